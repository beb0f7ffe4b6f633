#!/usr/bin/env bash
# The system template packs that brelvo-service serves (BRELVO_TEMPLATE_DIR),
# drawn by tools/template_packs from shapes of our own into build/templates,
# the plyform packs from the kinds of geometry/plyform, the text designs
# from the text catalogue and pictured in the page's typeface. Skipped when
# none of those sources, the printer settings the projects name, nor the
# geometry lock changed since the last run.
set -euo pipefail
cd "$(dirname "$0")/../.."
mkdir -p build
stamp_file=build/.templates.stamp
stamp="$({
  find tools/template_packs geometry/plyform -path geometry/plyform/test -prune -o -type f -print | LC_ALL=C sort | xargs sha256sum
  sha256sum geometry/package-lock.json geometry/maker/printer_settings.js geometry/maker/project_settings.js src/native_text/text_catalog.json web/src/timetable/beVietnamProBold.typeface.json
} | sha256sum)"
if [ -f build/templates/v4/maker.json ] && [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$stamp" ]; then
  exit 0
fi
env -u NODE_OPTIONS -u NODE_PATH node tools/template_packs/make-packs.mjs build/templates
echo "$stamp" >"$stamp_file"
