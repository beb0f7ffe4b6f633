#!/usr/bin/env bash
# The system template packs that brelvo-service serves (BRELVO_TEMPLATE_DIR),
# drawn by tools/template_packs from shapes of our own into build/templates.
set -euo pipefail
cd "$(dirname "$0")/../.."
env -u NODE_OPTIONS -u NODE_PATH node tools/template_packs/make-packs.mjs build/templates
