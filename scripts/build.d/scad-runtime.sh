#!/usr/bin/env bash
# The SCAD runtime that brelvo-service serves (BRELVO_TEMPLATE_RUNTIME_DIR)
# and the page downloads: the OpenSCAD WebAssembly build fetched by
# scripts/setup.d/scad-runtime.sh and a font with Vietnamese letters from
# Debian, copied into build/template-runtime/, with scad-manifest.json
# holding their SHA-256 digests and sizes, which the page build (web.sh)
# compiles in as the expected values.
set -euo pipefail
cd "$(dirname "$0")/../.."
wasm=deps/openscad/openscad.wasm
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
for file in "$wasm" "$font"; do
  if [ ! -f "$file" ]; then
    echo "scad-runtime: $file is missing; run scripts/setup" >&2
    exit 1
  fi
done
out=build/template-runtime
mkdir -p "$out"
copy() {  # source, name
  cmp -s "$1" "$out/$2" || { cp "$1" "$out/$2.part" && mv "$out/$2.part" "$out/$2"; }
}
copy "$wasm" scad-20261008.wasm
copy "$font" scad-font.ttf
entry() {  # name
  printf '{"file":"%s","sha256":"%s","bytes":%s}' "$1" "$(sha256sum "$out/$1" | cut -d' ' -f1)" "$(stat -c %s "$out/$1")"
}
manifest="[$(entry scad-20261008.wasm),$(entry scad-font.ttf)]"
if [ "$(cat "$out/scad-manifest.json" 2>/dev/null)" != "$manifest" ]; then
  echo "$manifest" >"$out/scad-manifest.json"
fi
