#!/usr/bin/env bash
# The tests' own tools that read files as users' programs do (the slicer
# project reader).
set -euo pipefail
cd "$(dirname "$0")/../.."
env -u NODE_OPTIONS -u NODE_PATH node --test tests/support/
