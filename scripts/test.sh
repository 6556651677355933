#!/usr/bin/env bash
# Sets up, builds with the sanitizers and runs every test. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
# The engine's folders include only downward, and no two units include each other.
python3 "$root/scripts/check-layers.py" >/dev/null
build="${CORVANE_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCORVANE_SANITIZE=ON -DCORVANE_TESTS=ON >/dev/null
# CORVANE_JOBS lets several builds share one machine.
jobs="${CORVANE_JOBS:-$(nproc)}"
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
