#!/usr/bin/env bash
# Browser test of the built front end outside the desktop host: Debian's
# chromium (installed by scripts/setup, never a downloaded browser) driven by
# playwright-core. The test pages of the 3-D preview and the studio widgets
# are built apart into build/e2e-pages. Screenshots land in build/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -x /usr/bin/chromium ]; then
  echo "web_browser: /usr/bin/chromium is missing; run scripts/setup" >&2
  exit 1
fi
bash scripts/build.d/web.sh
mkdir -p build/artifacts
(cd web && npx --no-install vite build --config e2e/viewer/vite.config.ts)
# The MX keycap's default build, made by the maker program (needs build/wasm).
if [ -f build/wasm/brelvo_maker.wasm ]; then
  env -u NODE_OPTIONS -u NODE_PATH node web/e2e/fixtures/make-clicky-kvtm.mjs build/e2e-pages/clicky.kvtm
fi
node --test --test-concurrency=1 web/e2e/launcher.e2e.mjs web/e2e/viewer.e2e.mjs web/e2e/maker-svg.e2e.mjs \
  web/e2e/maker-modes.e2e.mjs web/e2e/service.e2e.mjs web/e2e/tools.e2e.mjs web/e2e/templates.e2e.mjs \
  web/e2e/manufacturing.e2e.mjs web/e2e/picture-tools.e2e.mjs web/e2e/scad.e2e.mjs web/e2e/plyform.e2e.mjs \
  web/e2e/number-boxes.e2e.mjs web/e2e/console.e2e.mjs
