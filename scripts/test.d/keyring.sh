#!/usr/bin/env bash
# The stored token's protection against a real Secret Service: a private
# session bus with a gnome-keyring-daemon whose login keyring is unlocked
# with a throw-away password, in a throw-away home folder; runs the keyring
# test of the desktop suite there (it is skipped elsewhere).
set -euo pipefail
cd "$(dirname "$0")/../.."
tests="${BRELVO_TEST_BIN:-$PWD/build/release/tests/test_desktop}"
if [ ! -x "$tests" ]; then
  echo "keyring: no desktop test binary at $tests" >&2
  exit 1
fi
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" \
  BRELVO_KEYRING_TEST=1 dbus-run-session -- bash -c '
    set -euo pipefail
    # A login keyring made with a throw-away password, so no prompt is shown.
    eval "$(printf "brelvo-test" | gnome-keyring-daemon --unlock --components=secrets)"
    trap "kill \"\${GNOME_KEYRING_PID:-}\" 2>/dev/null || true" EXIT
    "$0" --gtest_filter="ServiceConnection.KeyringHoldsTheKeyAcrossReloads"
  ' "$tests"
