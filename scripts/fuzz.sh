#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang and runs each for a bounded time, then prints
# the executions per target. A failing input is left in fuzz/out/<target>/ (crash-*, leak-*,
# oom-*, timeout-*), beside the log and the corpus the run grew (fuzz/out/<target>/corpus/).
#
#   scripts/fuzz.sh [target ...]      targets without the fuzz_ prefix; all when none are named
#
# Settings (environment): FUZZ_SECONDS per target (180), FUZZ_JOBS targets at once (1),
# FUZZ_RSS_MB (2048) and FUZZ_MALLOC_MB (1024): one input using more memory, or asking for more in
# one allocation, is a failure; FUZZ_MAX_LEN input bytes (131072); FUZZ_TIMEOUT seconds for one
# input (30); FUZZ_BUILD_JOBS (4). Exits non-zero when any target failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-180}
jobs=${FUZZ_JOBS:-1}
rss=${FUZZ_RSS_MB:-2048}
malloc=${FUZZ_MALLOC_MB:-1024}
maxlen=${FUZZ_MAX_LEN:-131072}
timeout=${FUZZ_TIMEOUT:-30}
build="${CORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}"

bash "$root/scripts/setup.sh"
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$root/scripts/fuzz-packages.txt")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCORVANE_FUZZ=ON -DCORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-4}" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/fuzz/fuzz_*; do
    name=$(basename "$f")
    [ "$name" = fuzz_seeds ] || targets+=("${name#fuzz_}")
  done
fi
for t in "${targets[@]}"; do
  [ -x "$build/fuzz/fuzz_$t" ] || { echo "No fuzz target “$t”." >&2; exit 2; }
done

# Seeds: the made ones, then the test fixtures each reader meets.
seeds="$build/seeds"
rm -rf "$seeds"
"$build/fuzz/fuzz_seeds" "$seeds"
shopt -s nullglob
add() {  # add TARGET FILE...
  local t=$1; shift
  mkdir -p "$seeds/$t"
  for f in "$@"; do cp "$f" "$seeds/$t/"; done
}
fx="$root/tests/fixtures"
add zip "$fx"/zip/*.zip "$fx"/docx/*.docx "$fx"/xlsx/*.xlsx
add docx "$fx"/docx/*.docx
add xlsx "$fx"/xlsx/*.xlsx
add csv "$fx"/csv/*.csv "$fx"/csv/*.tsv "$fx"/csv/*.txt
add pdf "$fx"/pdf/*.pdf
mkdir -p "$seeds/swap"
for f in "$fx"/restorer/*.csv; do { printf '\x00\x00\x00\x00'; cat "$f"; } >"$seeds/swap/$(basename "$f")"; done
mkdir -p "$seeds/spreadsheet"
for f in "$fx"/xlsx/*.xlsx; do { printf '\x03'; cat "$f"; } >"$seeds/spreadsheet/$(basename "$f")"; done
for f in "$fx"/docx/*.docx; do { printf '\x05'; cat "$f"; } >"$seeds/spreadsheet/$(basename "$f")"; done

run() {  # run TARGET
  local t=$1 out="$root/fuzz/out/$1" rss=$rss malloc=$malloc
  # poppler's glyph cache asks for up to about 1.5 GB at once for an absurdly scaled embedded
  # font, and copes when it is refused: the PDF readers get room for that one allocation.
  if [ "$t" = pdf ] || [ "$t" = spreadsheet ]; then
    malloc=$((malloc > 2048 ? malloc : 2048)); rss=$((rss > 2560 ? rss : 2560))
  fi
  mkdir -p "$out/corpus" "$seeds/$t"
  set +e
  ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp" \
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb="$rss" -malloc_limit_mb="$malloc" \
    -max_len="$maxlen" -timeout="$timeout" -use_value_profile=1 -print_final_stats=1 \
    -artifact_prefix="$out/" "$out/corpus" "$seeds/$t" >"$out/log" 2>&1
  echo $? >"$out/status"
}

echo "Fuzzing ${targets[*]} for ${seconds} s each, $jobs at a time."
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run "$t" &
done
wait

failed=0
printf '%-14s %14s  %s\n' target executions result
for t in "${targets[@]}"; do
  out="$root/fuzz/out/$t"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -1)
  status=$(cat "$out/status")
  result=ok
  if [ "$status" != 0 ]; then
    failed=1
    found=$(ls -t "$out" | grep -E '^(crash|leak|oom|timeout)-' | head -1 || true)
    result="FAILED (exit $status) ${found:+$out/$found}; see $out/log"
  fi
  printf '%-14s %14s  %s\n' "$t" "${execs:-?}" "$result"
done
exit $failed
