#!/usr/bin/env bash
# The timetable geometry program's own suite (geometry/timetable/test): the
# 3MF writer tables, the program's entry and boards on the npm Manifold
# module, and the exports checked with lib3mf and PrusaSlicer.
set -euo pipefail
cd "$(dirname "$0")/../.."
export BRELVO_BUILD_DIR="${BRELVO_BUILD_DIR:-$PWD/build/release}"
env -u NODE_OPTIONS -u NODE_PATH node --test geometry/timetable/test/
