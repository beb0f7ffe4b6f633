#!/usr/bin/env bash
# ONNX Runtime for the local picture tools, into deps/onnxruntime/:
#   lib/libonnxruntime.so.1  the CPU runtime bundled in the npm package
#                            onnxruntime-node (packed, never installed: its
#                            install script fetches from elsewhere), checked
#                            against its known digest;
#   include/                 the C API header from the libonnxruntime-dev
#                            package of Debian trixie, downloaded through a
#                            private apt state and unpacked, never installed;
#   copyright                that package's copyright file, the licence of
#                            the library (the npm package carries none),
#                            which the page's notices quote.
# Does nothing once all three are in place.
set -euo pipefail
cd "$(dirname "$0")/../.."

ORT_NPM_VERSION=1.30.0
ORT_SHA256=ffb75a925ba05e47b235bb66e3e3911714a80b328a9c9425539feb204aa32a23
dest=deps/onnxruntime
lib="$dest/lib/libonnxruntime.so.1"
header="$dest/include/onnxruntime_c_api.h"
copyright="$dest/copyright"

lib_ok() { [ -f "$lib" ] && echo "$ORT_SHA256  $lib" | sha256sum -c --status; }

if ! lib_ok; then
  work=$(mktemp -d)
  chmod 755 "$work"
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack "onnxruntime-node@$ORT_NPM_VERSION" --silent --ignore-scripts >/dev/null)
  tar -xzf "$work/onnxruntime-node-$ORT_NPM_VERSION.tgz" -C "$work" \
    package/bin/napi-v6/linux/x64/libonnxruntime.so.1
  mkdir -p "$dest/lib"
  cp "$work/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$lib.tmp"
  mv "$lib.tmp" "$lib"
  if ! lib_ok; then
    rm -f "$lib"
    echo "setup: libonnxruntime.so.1 does not have the expected digest" >&2
    exit 1
  fi
  rm -rf "$work"
  trap - EXIT
fi

if [ ! -f "$header" ] || [ ! -s "$copyright" ]; then
  work=$(mktemp -d)
  chmod 755 "$work"
  trap 'rm -rf "$work"' EXIT
  # The mirror already configured for this machine, with the newer suite.
  uri=$(grep -hoE '^URIs:[[:space:]]*[^[:space:]]+' /etc/apt/sources.list.d/*.sources 2>/dev/null |
    head -n1 | awk '{print $2}')
  if [ -z "$uri" ]; then
    uri=$(grep -hoE '^deb[[:space:]]+[^[:space:]]+' /etc/apt/sources.list 2>/dev/null | head -n1 | awk '{print $2}')
  fi
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/etc"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" >"$work/etc/sources.list"
  apt_opts=(
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "Dir::Etc::SourceList=$work/etc/sources.list"
    -o "Dir::Etc::SourceParts=/nonexistent"
    -o "Acquire::IndexTargets::deb::Contents-deb::DefaultEnabled=false"
    -o "APT::Get::List-Cleanup=false"
  )
  apt-get "${apt_opts[@]}" update -qq
  (cd "$work" && apt-get "${apt_opts[@]}" download -qq libonnxruntime-dev)
  dpkg -x "$work"/libonnxruntime-dev_*.deb "$work/root"
  mkdir -p "$dest/include.tmp"
  cp -r "$work/root/usr/include/onnxruntime/." "$dest/include.tmp/"
  rm -rf "$dest/include"
  mv "$dest/include.tmp" "$dest/include"
  cp "$work/root/usr/share/doc/libonnxruntime-dev/copyright" "$copyright.tmp"
  mv "$copyright.tmp" "$copyright"
  rm -rf "$work"
  trap - EXIT
fi
