#!/usr/bin/env bash
# Unit tests of the web front end (Vitest) and its type check.
set -euo pipefail
cd "$(dirname "$0")/../../web"
npx --no-install tsc --noEmit -p .
npx --no-install vitest run
