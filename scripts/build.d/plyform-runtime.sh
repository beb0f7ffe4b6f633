#!/usr/bin/env bash
# The plyform template runtime (geometry/plyform/build.mjs) into
# build/template-runtime/plyform/ and its manifest
# build/template-runtime/plyform-manifest.json, which the front end is built
# with (so this runs before web.sh). Skipped when neither the program's
# sources, the geometry lock nor the font files changed since the last build.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f geometry/plyform/build.mjs ] || exit 0
mkdir -p build
exec 9>build/.plyform-runtime.lock
flock 9

out=build/template-runtime
stamp_file=build/.plyform-runtime.stamp
stamp="$({
  find geometry/plyform -path geometry/plyform/test -prune -o -type f -print | LC_ALL=C sort | xargs sha256sum
  sha256sum geometry/package-lock.json
  # The runtime's font files (Debian's and those fetched into deps/fonts).
  env -u NODE_OPTIONS -u NODE_PATH node --input-type=module -e "
    import { FONTS } from './geometry/plyform/fonts.js';
    import { fontPath } from './geometry/plyform/font_files.js';
    console.log(FONTS.map(fontPath).join('\\n'));" | xargs stat -c '%n %s %Y' 2>/dev/null || true
} | sha256sum)"
if [ -f "$out/plyform-manifest.json" ] && [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$stamp" ]; then
  exit 0
fi
if [ ! -d geometry/node_modules ]; then
  (cd geometry && npm ci --no-audit --no-fund --loglevel=error)
fi
echo "plyform-runtime: building the template runtime into $out/plyform"
env -u NODE_OPTIONS -u NODE_PATH node geometry/plyform/build.mjs "$out" >/dev/null
echo "$stamp" >"$stamp_file"
