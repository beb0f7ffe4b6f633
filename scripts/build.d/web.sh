#!/usr/bin/env bash
# Builds the web front end (web/) into dist/, which the native build embeds.
# Skipped when neither the sources nor the lock changed since the last build
# and dist/ still holds its entry page. Concurrent builds wait for each other.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f web/package.json ] || exit 0
mkdir -p build
exec 9>build/.web-build.lock
flock 9

stamp_file=build/.web-build.stamp
# The SCAD runtime's manifest and glue (scad-runtime.sh), the plyform
# runtime's manifest (plyform-runtime.sh) and font list, the font lists and
# the catalogues the samples are drawn for go into the page too, and so do
# the licence files and package lock that its notices quote.
inputs=(build/template-runtime/scad-manifest.json build/template-runtime/plyform-manifest.json
  deps/openscad/openscad.js deps/onnxruntime/copyright tools/font_pack/fonts-characters.tsv
  tools/font_pack/template-fonts.tsv geometry/plyform/fonts.js geometry/package-lock.json
  src/native_text/text_catalog.json src/timetable/timetable_catalog.json
  tools/waifu2x_models/waifu2x-notice.txt)
stamp="$({ find web -path web/node_modules -prune -o -type f -print; ls "${inputs[@]}" 2>/dev/null || true; } | LC_ALL=C sort | xargs sha256sum | sha256sum)"
if [ -f dist/index.html ] && [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$stamp" ]; then
  exit 0
fi
if [ ! -d web/node_modules ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi
echo "web: building the front end into dist/"
(cd web && npx --no-install vite build --logLevel warn)
echo "$stamp" >"$stamp_file"
