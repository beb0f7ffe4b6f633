#!/usr/bin/env bash
# JavaScript twins of the native benchmarks (bench/node: earcut, compared
# with the mesh kernels by bench_mesh). Installs from the lock file, and
# only again when it changes.
set -euo pipefail
cd "$(dirname "$0")/../../bench/node"
stamp=node_modules/.brelvo-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
