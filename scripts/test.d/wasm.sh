#!/usr/bin/env bash
# The native and WebAssembly maker builds must agree to the byte: builds
# the module if needed and runs the parity tests that use it (snapshots and
# pictures, with and without edit lists, and the native product builds;
# outlines and masks) against the release build, failing (not skipping)
# when the module is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build.d/wasm.sh
BRELVO_REQUIRE_WASM=1 ctest --test-dir build/release -R 'MakerWasmParity|MaskWasmParity' --no-tests=error \
  --output-on-failure
