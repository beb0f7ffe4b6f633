#!/usr/bin/env bash
# Native products of real pictures, in every native mode: every photo of
# python3-skimage's data folder (at its size and enlarged to 1024 px) and
# every BRELVO_PICTURE_SWEEP_STRIDE-th of Debian's PNG icons (Adwaita,
# hicolor; at their size and 512 px): every part closed, every edge of two
# faces, no folded cap, caps facing out and covering their regions, the
# base covering the outline's raster. Runs against the release build.
set -euo pipefail
cd "$(dirname "$0")/../.."
# Some twenty minutes on two cores: run only when asked for with
# BRELVO_PICTURE_SWEEP=1 (a sample of it runs in the test suite).
if [ "${BRELVO_PICTURE_SWEEP:-0}" != 1 ]; then
  echo "picture_sweep: skipped (BRELVO_PICTURE_SWEEP=1 runs it)"
  exit 0
fi
folders=""
for folder in /usr/lib/python3/dist-packages/skimage/data /usr/share/icons/Adwaita /usr/share/icons/hicolor; do
  if [ -d "$folder" ]; then folders="${folders:+$folders:}$folder"; fi
done
if [ -z "$folders" ]; then
  echo "picture_sweep: no picture folders (scripts/setup installs them)" >&2
  exit 1
fi
BRELVO_PICTURE_SWEEP_FOLDERS="$folders" BRELVO_PICTURE_SWEEP_STRIDE="${BRELVO_PICTURE_SWEEP_STRIDE:-24}" \
  ctest --test-dir build/release -R '^maker\.MakerProductPictures\.PictureSweep$' --no-tests=error \
  --output-on-failure --verbose
