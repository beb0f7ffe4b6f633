#!/usr/bin/env bash
# The stored token's protection against a real Secret Service, in three
# throw-away sessions, each with its own home folder:
#  - a private session bus with a gnome-keyring-daemon whose login keyring
#    is unlocked with a throw-away password (the keyring holds the key
#    across reloads; a daemon that stops answering holds neither the
#    delivering thread nor the command beyond its time limit);
#  - the same, with the keyring locked by the test and no prompter to
#    unlock it;
#  - no session bus at all, so no Secret Service.
# The desktop suite's keyring tests run there (they are skipped elsewhere).
set -euo pipefail
cd "$(dirname "$0")/../.."
tests="${BRELVO_TEST_BIN:-$PWD/build/release/tests/test_desktop}"
if [ ! -x "$tests" ]; then
  echo "keyring: no desktop test binary at $tests" >&2
  exit 1
fi
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

# with_keyring <variable> <gtest filter>: runs the filter beside an
# unlocked keyring daemon, with <variable>=1 set.
with_keyring() {
  local session="$home/$1"
  mkdir -p "$session/run" && chmod 700 "$session/run"
  HOME="$session" XDG_DATA_HOME="$session/.local/share" XDG_RUNTIME_DIR="$session/run" \
    KEYRING_MODE="$1" FILTER="$2" dbus-run-session -- bash -c '
      set -euo pipefail
      # A login keyring made with a throw-away password, so no prompt is shown.
      eval "$(printf "brelvo-test" | gnome-keyring-daemon --unlock --components=secrets)"
      # The daemon that owns the Secret Service name on this bus (started
      # by the bus on first use), which the silent-keyring test stops and
      # continues.
      dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.StartServiceByName string:org.freedesktop.secrets uint32:0 >/dev/null
      GNOME_KEYRING_PID="$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
        string:org.freedesktop.secrets | awk "{print \$2}")"
      export GNOME_KEYRING_PID
      trap "kill -CONT \"\${GNOME_KEYRING_PID:-}\" 2>/dev/null; kill \"\${GNOME_KEYRING_PID:-}\" 2>/dev/null || true" EXIT
      env "$KEYRING_MODE=1" "$0" --gtest_filter="$FILTER"
    ' "$tests"
}

with_keyring BRELVO_KEYRING_TEST \
  "ServiceConnection.KeyringHoldsTheKeyAcrossReloads:ServiceConnection.ASilentKeyringHoldsNeitherTheWindowNorTheCommandForever:LocalServiceConnection.AStoppedKeyringHoldsNeitherTheCallerNorThePagesConnection"
with_keyring BRELVO_KEYRING_LOCKED "ServiceConnection.ALockedKeyringKeepsTheStoredConnectionAndSaysSo"

# No bus: libsecret finds no Secret Service (and cannot start a bus
# without a display).
mkdir -p "$home/absent"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home/absent" XDG_RUNTIME_DIR="$home/absent" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$home/absent/no-bus" BRELVO_KEYRING_ABSENT=1 \
  "$tests" --gtest_filter="ServiceConnection.WithoutASecretServiceTheFailuresNameTheKeyStore"
