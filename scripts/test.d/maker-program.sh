#!/usr/bin/env bash
# The maker geometry program's own suite (geometry/maker/test): request
# checks and engine on the WebAssembly maker core, golden writer texts, the
# bundled program in the real host bootstrap, and the packed program of the
# release build in a bare context.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build.d/wasm.sh
export BRELVO_BUILD_DIR="${BRELVO_BUILD_DIR:-$PWD/build/release}"
env -u NODE_OPTIONS -u NODE_PATH node --test geometry/maker/test/
