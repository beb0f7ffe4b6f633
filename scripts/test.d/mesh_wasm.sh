#!/usr/bin/env bash
# The mesh kernels must give the same bytes natively and in WebAssembly:
# builds a small module of the kernels (with the tracer, for the committed
# corpus's masks) and the corpus side of
# tests/maker/test_mesh_wasm_parity.cpp into build/mesh-wasm (rebuilt only
# when a source is newer), then runs that test against the release build,
# failing (not skipping) when the module is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
export NODE_PATH=/usr/share/nodejs
out=build/mesh-wasm
sources=(src/maker/mesh.cpp src/maker/extrude.cpp src/maker/triangulator.cpp
         src/maker/vectorize.cpp src/maker/containment.cpp src/maker/contours.cpp src/maker/simplify.cpp
         src/maker/mask_ops.cpp src/maker/portable_trig.cpp src/maker/outline_guard.cpp src/maker/sheets.cpp src/maker/windings.cpp
         tests/maker/test_mesh_wasm_parity.cpp)
headers=(src/maker/mesh.h src/maker/extrude.h src/maker/triangulator.h src/maker/polygon.h
         src/maker/cancel.h src/maker/vectorize.h src/maker/containment.h src/maker/contours.h src/maker/simplify.h
         src/maker/mask_ops.h src/maker/mask_window.h src/maker/maker_mask.h src/maker/portable_trig.h src/maker/outline_guard.h src/maker/sheets.h src/maker/windings.h
         src/common/cancel.h src/common/expected.h src/common/numeric.h
         tests/maker/mesh_corpus.h tests/maker/mesh_fixtures.h)
mkdir -p "$out"
stale=0
[ -f "$out/mesh_corpus.wasm" ] || stale=1
for f in "${sources[@]}" "${headers[@]}" "$0"; do
  [ "$f" -nt "$out/mesh_corpus.wasm" ] && stale=1
done
if [ "$stale" = 1 ]; then
  em++ -std=c++20 -O2 -ffp-contract=off -fno-fast-math -Wall -Wextra -Isrc -Itests/maker \
    "${sources[@]}" -o "$out/mesh_corpus.js" \
    -sMODULARIZE=1 -sEXPORT_NAME=createMeshCorpus -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1 \
    -sFILESYSTEM=0 -sEXPORTED_FUNCTIONS=[_mesh_corpus_run,_mesh_fixture_run,_mesh_corpus_data,_mesh_corpus_size,_malloc,_free] \
    -sEXPORTED_RUNTIME_METHODS=[HEAPU8]
fi
BRELVO_REQUIRE_WASM=1 ctest --test-dir build/release -R 'MeshWasmParity' --no-tests=error --output-on-failure
