#!/usr/bin/env bash
# Opens and scans every crafted input that once crashed, hung or exhausted a reader, in an
# optimised build without sanitizers, each in its own process: prints processor time, peak
# memory and how it ended, and fails when one escapes, ends abnormally, or passes 10 s or 1 GB.
# Usage: bash scripts/bench-hostile.sh [NAME…]   (names as bench_Hostile prints them)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${CORVANE_BENCH_DIR:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_BENCH=ON >/dev/null
cmake --build "$build" -j "${CORVANE_JOBS:-$(nproc)}" --target bench_Hostile
"$build/bench_Hostile" "$@"
