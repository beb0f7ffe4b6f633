#!/usr/bin/env bash
# The solid kernel program's own suite (geometry/kernel/test): its table of
# solids and contexts on the Manifold library in plain Node. The native
# client's tests (tests/charm) run the bundled program in the real host.
set -euo pipefail
cd "$(dirname "$0")/../.."
env -u NODE_OPTIONS -u NODE_PATH node --test geometry/kernel/test/solid_kernel.test.js
