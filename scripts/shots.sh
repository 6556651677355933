#!/usr/bin/env bash
# Draws every screen (or those whose name starts with PREFIX) into OUTPUT_FOLDER under a private Xvfb.
# Usage: scripts/shots.sh OUTPUT_FOLDER [PREFIX]   (CORVANE_BUILD_DIR picks the build, default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${CORVANE_BUILD_DIR:-$root/build}"
cmake --build "$build" -j "${CORVANE_JOBS:-3}" --target corvane-shots >/dev/null
export ASAN_OPTIONS=detect_leaks=0
exec xvfb-run -a -s "-screen 0 1600x1200x24" env QT_QPA_PLATFORM=xcb "$build/corvane-shots" "$@"
