#!/usr/bin/env bash
# Runs the PDF reader's fuzz target for a bounded time (default 600 s) from the PDF fixtures, with
# the limits of scripts/fuzz.sh except one: poppler's glyph cache for an absurdly scaled embedded
# font asks for up to about 1.5 GB in one allocation (it copes when that fails), so the limit for
# one allocation is 2048 MB. A failing input is left in fuzz/out/pdf/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
build="${CORVANE_FUZZ_PDF_BUILD_DIR:-$root/build-fuzz-pdf}"
cmake -S "$root/fuzz/PDFReader" -B "$build" >/dev/null
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-4}" >/dev/null
out="$root/fuzz/out/pdf"
mkdir -p "$out/corpus" "$out/seeds"
cp "$root"/tests/fixtures/pdf/*.pdf "$root"/tests/fixtures/pdf/*/*.pdf "$out/seeds/" 2>/dev/null || true
set +e
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/fuzz_pdf" -max_total_time="$seconds" -rss_limit_mb=2560 -malloc_limit_mb=2048 -max_len=131072 \
  -timeout=30 -use_value_profile=1 -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "$out/seeds" \
  >"$out/log" 2>&1
status=$?
set -e
echo "pdf: $(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -1) executions, exit $status (log: $out/log)"
exit $status
