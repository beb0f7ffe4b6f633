#!/usr/bin/env bash
# Outlines of real pictures: every colour of the snapshots of about 300 of
# the system's own PNG icons (hicolor and Adwaita themes, program icons), at
# their size, 512 and (every fourth) 1280 px, under the default, k 8, k 16
# and "dia" settings, must form a valid polygon set. Runs against the
# release build; skips folders that are not there.
set -euo pipefail
cd "$(dirname "$0")/../.."
folders=""
for folder in /usr/share/icons/hicolor /usr/share/icons/Adwaita /usr/share/pixmaps; do
  if [ -d "$folder" ]; then folders="${folders:+$folders:}$folder"; fi
done
if [ -z "$folders" ]; then
  echo "icon_outlines: no icon folders, skipped"
  exit 0
fi
BRELVO_ICON_SWEEP="$folders" BRELVO_ICON_SWEEP_STRIDE="${BRELVO_ICON_SWEEP_STRIDE:-16}" \
  ctest --test-dir build/release -R '^maker\.IconOutlines\.DebianIconSweep$' --no-tests=error \
  --output-on-failure
