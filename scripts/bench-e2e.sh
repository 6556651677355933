#!/usr/bin/env bash
# The engine end to end on realistic files: installs what the benchmark needs, generates a
# 100,000-row customer CSV, a workbook of the same rows and a Word document of letters with
# their ground truth, builds optimised, swaps and restores them with bench_EndToEnd, and checks
# that LibreOffice opens the swapped workbook and Word document and shows the stand-ins.
# Usage: bash scripts/bench-e2e.sh [--rows N] [--customers N] [--paragraphs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
data="$build/e2e-data"
out="$data/out"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
bash "$root/scripts/setup.sh"
# Only this benchmark needs LibreOffice and Node; the test command never does.
missing=()
for p in libreoffice-calc-nogui libreoffice-writer-nogui; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
(cd "$root/bench/data" && npm ci --no-audit --no-fund --loglevel=error)

rm -rf "$data"
node "$root/bench/data/generate.mjs" "$data" "$@"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_BENCH=ON >/dev/null
cmake --build "$build" -j "${CORVANE_JOBS:-$(( $(nproc) < 3 ? $(nproc) : 3 ))}" --target bench_EndToEnd
echo "== every core ($(nproc))"
"$build/bench_EndToEnd" "$data" "$out"
# The same on one core: the scan's parallel passes run on the caller's thread alone.
if command -v taskset >/dev/null; then
  echo
  echo "== one core"
  taskset -c 0 "$build/bench_EndToEnd" "$data" "$out/one-core" | sed -n '/^| file/,$p'
fi

# LibreOffice reads the swapped copies: each must open, hold stand-ins and none of the
# originals' e-mail addresses.
echo
echo "== LibreOffice reads the swapped copies"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
convert() {  # FILE FORMAT → the converted file's path
  soffice -env:UserInstallation="file://$profile" --headless --convert-to "$2" --outdir "$profile" "$1" >/dev/null 2>&1
  local base
  base=$(basename "$1")
  echo "$profile/${base%.*}.${2%%:*}"
}
check() {  # SWAPPED_FILE FORMAT ORIGINAL_TEXT_FILE
  local converted
  converted=$(convert "$1" "$2")
  [ -s "$converted" ] || { echo "FAILED: LibreOffice could not read $(basename "$1")"; return 1; }
  /usr/bin/python3 - "$converted" "$3" "$(basename "$1")" <<'EOF'
import re, sys
converted, original, name = open(sys.argv[1], encoding="utf-8", errors="replace").read(), \
    open(sys.argv[2], encoding="utf-8").read(), sys.argv[3]
mail = re.compile(r"[A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,}")
stand_ins = set(m for m in mail.findall(converted) if re.search(r"@example\.(com|net|org)$", m))
real = set(m for m in mail.findall(original) if not re.search(r"@example\.(com|net|org)$", m))
kept = real & set(mail.findall(converted))
phones = len(re.findall(r"555[\s.\-]?01\d\d", converted))
print(f"{name}: LibreOffice shows {len(stand_ins)} stand-in e-mail addresses and {phones} stand-in phone numbers; "
      f"{len(kept)} of {len(real)} original e-mail addresses remain")
sys.exit(0 if stand_ins and phones and not kept else 1)
EOF
}
status=0
check "$out/customers (stand-ins).xlsx" csv:"Text - txt - csv (StarCalc)":44,34,76 "$data/customers.csv" || status=1
check "$out/letters (stand-ins).docx" txt:Text "$data/letters.json" || status=1
exit $status
