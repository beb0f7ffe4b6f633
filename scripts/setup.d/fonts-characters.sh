#!/usr/bin/env bash
# Fetches the TTF files of the "fonts-characters" pack (tools/font_pack/
# fonts-characters.tsv) from their npm packages into deps/fonts/, never into
# the repository. A file already there with the listed SHA-256 is kept; a
# package is fetched only when one of its files is missing. Every package
# must carry the SIL Open Font License and every file its listed digest.
set -euo pipefail
cd "$(dirname "$0")/../.."
manifest=tools/font_pack/fonts-characters.tsv
out=deps/fonts
mkdir -p "$out"

digest_ok() {  # file, expected sha256
  [ -f "$1" ] || return 1
  [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]
}

declare -A wanted=()
while IFS=$'\t' read -r member package version style sha; do
  case "$member" in '#'* | '') continue ;; esac
  digest_ok "$out/$member" "$sha" || wanted["$package@$version"]+="$member:$style:$sha "
done <"$manifest"

[ "${#wanted[@]}" -eq 0 ] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for spec in "${!wanted[@]}"; do
  echo "fonts-characters: fetching $spec"
  tarball=$(cd "$work" && npm pack "$spec" --silent --loglevel=error | tail -1)
  folder="$work/${tarball%.tgz}"
  mkdir -p "$folder"
  tar -xzf "$work/$tarball" -C "$folder" --wildcards 'package/LICENSE_FONT' 'package/*/*.ttf'
  if ! grep -q "SIL Open Font License" "$folder/package/LICENSE_FONT"; then
    echo "fonts-characters: $spec does not carry the SIL Open Font License" >&2
    exit 1
  fi
  for item in ${wanted[$spec]}; do
    IFS=: read -r member style sha <<<"$item"
    files=("$folder/package/$style"/*.ttf)
    if [ "${#files[@]}" -ne 1 ] || [ ! -f "${files[0]}" ]; then
      echo "fonts-characters: $spec has no single TTF in $style" >&2
      exit 1
    fi
    if ! digest_ok "${files[0]}" "$sha"; then
      echo "fonts-characters: $member from $spec does not match its SHA-256" >&2
      exit 1
    fi
    cp "${files[0]}" "$out/$member.part" && mv "$out/$member.part" "$out/$member"
  done
done
