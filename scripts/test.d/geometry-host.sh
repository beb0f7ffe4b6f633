#!/usr/bin/env bash
# The geometry host bootstrap, spoken to in frames by node --test.
set -euo pipefail
cd "$(dirname "$0")/../.."
env -u NODE_OPTIONS -u NODE_PATH node --test geometry/host/bootstrap.test.js
