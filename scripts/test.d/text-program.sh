#!/usr/bin/env bash
# The text geometry program's own suite (geometry/text/test): parameter
# rules, SVG pictures, QR payload, logo layout, the bundled program in the
# real host bootstrap (the release build's bundle when there is one), and
# the exports read by lib3mf (brelvo-check-3mf of the release build) and
# sliced by PrusaSlicer.
set -euo pipefail
cd "$(dirname "$0")/../.."
export BRELVO_BUILD_DIR="${BRELVO_BUILD_DIR:-$PWD/build/release}"
bundle="$BRELVO_BUILD_DIR/generated/geometry_programs/text_program.js"
[ -f "$bundle" ] && export BRELVO_TEXT_PROGRAM="$bundle"
env -u NODE_OPTIONS -u NODE_PATH node --test geometry/text/test/
