#!/usr/bin/env bash
# The plyform model program's own suite (geometry/plyform/test): every kind's
# variants and system templates build into printable parts, the shared
# helpers, the bundled runtime run as the page's adapter runs it, the system
# template packs, and two kinds' STL checked by admesh and sliced by
# PrusaSlicer.
set -euo pipefail
cd "$(dirname "$0")/../.."
env -u NODE_OPTIONS -u NODE_PATH node --test geometry/plyform/test/
