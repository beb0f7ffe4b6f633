#!/usr/bin/env bash
# The dispatcher's concurrency tests under ThreadSanitizer: the stress test
# of many concurrent calls, two saves behind the write lock beside an open
# dialog, and the runtime's pools, locks and job slots.
# Only these two test executables are built in the tsan configuration.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build tsan test_desktop_races test_runtime
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
build/tsan/tests/desktop/test_desktop_races --gtest_filter='DispatcherStress.*:ProjectCommands.DialogsHoldNoLockAndSavesTakeTurns'
build/tsan/tests/test_runtime
