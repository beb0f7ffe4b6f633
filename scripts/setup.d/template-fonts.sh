#!/usr/bin/env bash
# Fetches the template runtime's fonts that the "fonts-characters" pack
# does not hold (tools/font_pack/template-fonts.tsv) with their licence
# texts into deps/fonts/, as fonts-characters.sh fetches the pack's; fonts
# already there with their listed digest are kept.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec /usr/bin/python3 tools/font_pack/fetch_fonts.py tools/font_pack/template-fonts.tsv deps/fonts
