#!/usr/bin/env bash
# Installs what is missing, builds Corvane optimised (without sanitizers or tests) in its own
# build folder, and starts it. Arguments are passed on to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="${CORVANE_RUN_BUILD_DIR:-$root/build-run}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_SANITIZE=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target corvane
exec "$build/corvane" "$@"
