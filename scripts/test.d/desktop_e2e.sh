#!/usr/bin/env bash
# End-to-end tests of the desktop window: starts Xvfb on a free display and
# runs tests/e2e/desktop with Node's test runner against the release build
# (BRELVO_BIN overrides the binary). Artifacts (screenshot, round-trip
# figures) land in build/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
export BRELVO_BIN="${BRELVO_BIN:-$PWD/build/release/apps/brelvo/brelvo}"
if [ ! -x "$BRELVO_BIN" ]; then
  echo "desktop_e2e: no desktop binary at $BRELVO_BIN" >&2
  exit 1
fi
mkdir -p build/artifacts

display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
if [ ! -s "$display_file" ]; then
  echo "desktop_e2e: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$display_file")"
node --test --test-concurrency=1 tests/e2e/desktop/

# The window beside the local service stores its token: that needs a
# Secret Service, so those files (the service's connection and library,
# the template roads, every app in one window) run on a private session
# bus with a throw-away unlocked keyring in a throw-away home folder.
home="$(mktemp -d)"
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"; rm -rf "$home"' EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" \
  BRELVO_E2E_KEYRING=1 dbus-run-session -- bash -c '
    set -euo pipefail
    eval "$(printf "brelvo-test" | gnome-keyring-daemon --unlock --components=secrets)"
    trap "kill \"\${GNOME_KEYRING_PID:-}\" 2>/dev/null || true" EXIT
    node --test --test-concurrency=1 tests/e2e/desktop/service.test.mjs tests/e2e/desktop/templates.test.mjs tests/e2e/desktop/allApps.test.mjs
  '
