#!/usr/bin/env bash
# The notices the page ships (dist/native-geometry-NOTICES.txt, embedded in
# the executables) against the built program folder: every library that the
# executables load directly comes from a Debian package that
# web/scripts/native-packages.txt lists and the notices quote, and the ONNX
# Runtime, the models, the fonts and the page's packages have their parts.
set -euo pipefail
cd "$(dirname "$0")/../.."
apps="${BRELVO_BUILD_DIR:-$PWD/build/release}/apps"
notices=dist/native-geometry-NOTICES.txt
[ -s "$notices" ] || { echo "notices: $notices is missing (build the page)" >&2; exit 1; }

failures=0
fail() {
  echo "notices: $*" >&2
  failures=$((failures + 1))
}

libraries=()
for exe in "$apps"/brelvo/brelvo "$apps"/brelvo-cli/brelvo-cli "$apps"/brelvo-service/brelvo-service; do
  [ -x "$exe" ] || continue
  libraries+=($(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'))
done
[ "${#libraries[@]}" -gt 0 ] || fail "no executables under $apps (build release first)"
libraries=($(printf '%s\n' "${libraries[@]}" | sort -u))

# One look-up for all: the package of each library file of this machine's
# architecture, wherever (with or without /usr) its package put it.
owners=$(dpkg -S "${libraries[@]/#/*/}" 2>/dev/null | grep '/x86_64-linux-gnu/' || true)
listed=$(grep -v '^#' web/scripts/native-packages.txt | cut -f1)
for library in "${libraries[@]}"; do
  package=$(awk -v l="/$library" 'substr($NF, length($NF) - length(l) + 1) == l && !p { p = $1; sub(/:.*/, "", p) } END { print p }' <<<"$owners")
  if [ -z "$package" ]; then
    fail "the executables load $library, which no installed Debian package holds"
  elif ! grep -qx "$package" <<<"$listed"; then
    fail "the executables load $library of $package, which web/scripts/native-packages.txt does not list"
  fi
done

for package in $listed; do
  grep -q "^$package [^ ]* (Debian)" "$notices" || fail "the notices do not quote $package"
done
for part in 'ONNX Runtime 1.30.0' 'Mô hình waifu2x' '^manifold-3d ' '^libpolyclipping22 ' 'BeVietnamProBold.ttf: ' \
  'TiltWarp.ttf: ' '^react ' '^three ' '^OpenSCAD' '^@iconify-json/twemoji '; do
  grep -q -- "$part" "$notices" || fail "the notices have no part for $part"
done
if grep -q 'Chưa có tệp giấy phép' "$notices"; then
  fail "$(grep -m1 'Chưa có tệp giấy phép' "$notices")"
fi
[ "$failures" -eq 0 ] && echo "notices: every shipped part has its licence"
exit $((failures > 0))
