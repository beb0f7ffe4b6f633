#!/usr/bin/env bash
# Browser test of the built front end outside the desktop host: Debian's
# chromium (installed by scripts/setup, never a downloaded browser) driven by
# playwright-core. The screenshot lands in build/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -x /usr/bin/chromium ]; then
  echo "web_browser: /usr/bin/chromium is missing; run scripts/setup" >&2
  exit 1
fi
bash scripts/build.d/web.sh
mkdir -p build/artifacts
node --test --test-concurrency=1 web/e2e/launcher.e2e.mjs
