#!/usr/bin/env bash
# Builds the engine and its concurrency tests with ThreadSanitizer and runs them: scans that
# find values on several threads, a memo filled on several threads, and two scans and a
# restore at once on copies of one key.
# Kept out of scripts/test.sh, as it needs a build of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${CORVANE_TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${CORVANE_JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -DCORVANE_TSAN=ON -DCORVANE_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target ParallelScanTests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
"$build/ParallelScanTests" --gtest_filter='ConcurrentScans.*:ParallelLoop.*:ScanMemo.*:*customers_csv*'
