#!/usr/bin/env bash
# Measures the page host in Debian's chromium against `varzel import` on one
# generated report, best of --runs each:
#
#   bench/page_bench.sh [--size 100M] [--runs 3] [--no-build]
#
# Needs chromium (BRUMO01_CHROMIUM, or /usr/lib/chromium/chromium) and
# playwright-core: the browser tests' packages (npm ci in tests/e2e), or a
# folder given as PLAYWRIGHT_CORE.
set -euo pipefail
cd "$(dirname "$0")/.."

size=100M
runs=3
build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="${2:?}"; shift 2 ;;
    --runs) runs="${2:?}"; shift 2 ;;
    --no-build) build=0; shift ;;
    *) sed -n '2,9s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
done

if [ "$build" = 1 ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target varzel brumo01 generate_report >/dev/null
fi
bin=build/release/bin
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/generate_report" --size "$size" --seed 1 -o "$work/report.txt"
cat "$work/report.txt" >/dev/null
best=""
for _ in $(seq "$runs"); do
  start=$EPOCHREALTIME
  "$bin/varzel" import "$work/report.txt" >/dev/null
  best=$(awk -v s="$start" -v e="$EPOCHREALTIME" -v b="$best" \
    'BEGIN { t = e - s; if (b == "" || t < b) b = t; print b }')
done

mkfifo "$work/out"
BRUMO01_REGISTRY="$work/registry" "$bin/varzel" serve --no-open --port 0 >"$work/out" 2>"$work/log" &
server=$!
exec 3<"$work/out"
read -r url <&3
echo "report: $size, best of $runs"
node bench/page_bench.js "$url" "$work/report.txt" "$best" "$runs"
