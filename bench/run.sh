#!/usr/bin/env bash
# Measures `varzel import` on generated reports against a plain Python script, `wc -l`
# and `varzel convert`, and prints the figures side by side in one table; then the
# peak memory per byte of report for the shapes that cost the most memory.
#
#   bench/run.sh [--sizes 100M,1G] [--seed N] [--runs N] [--python-max SIZE]
#                [--shapes SIZE] [--cache DIR] [--no-build]
#
# Builds the release preset first (build/release). Reports are generated into a temporary
# folder that goes at the end, or kept in --cache DIR and reused by seed and size. Every
# file is read once before it is timed, so all programs read it from the page cache. The
# times are the best of --runs runs (Python runs once); peak memory comes from
# /usr/bin/time -v. Sizes are decimal (1M = 10^6 bytes) and so are MB and MB/s.
# --shapes SIZE (default 100M, 0 for none) sizes the memory table: a generated report
# beside files of one shape each (all commas, all line ends, one line, many short
# company blocks), one import each.
set -euo pipefail

usage() {
  sed -n '2,15s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

sizes="100M,1G"
seed=1
runs=3
python_max="1G"
shapes="100M"
cache=""
build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes="${2:?}"; shift 2 ;;
    --seed) seed="${2:?}"; shift 2 ;;
    --runs) runs="${2:?}"; shift 2 ;;
    --python-max) python_max="${2:?}"; shift 2 ;;
    --shapes) shapes="${2:?}"; shift 2 ;;
    --cache) cache="${2:?}"; shift 2 ;;
    --no-build) build=0; shift ;;
    -h|--help) usage ;;
    *) echo "run.sh: unknown argument: $1" >&2; usage ;;
  esac
done

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/release/bin"
varzel="$bin/varzel"
generator="$bin/generate_report"
reference="$root/bench/reference.py"

[ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time is missing (scripts/install-deps)" >&2; exit 1; }

# "100M" -> 100000000
bytes_of() {
  local n="${1%[KkMmGg]}" unit=1
  case "$1" in
    *[Kk]) unit=1000 ;;
    *[Mm]) unit=1000000 ;;
    *[Gg]) unit=1000000000 ;;
  esac
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "run.sh: not a size: $1" >&2; exit 2; }
  echo $((n * unit))
}
python_max_bytes="$(bytes_of "$python_max")"
shape_bytes="$(bytes_of "$shapes")"
IFS=',' read -r -a size_list <<< "$sizes"
for s in "${size_list[@]}"; do bytes_of "$s" > /dev/null; done

if [ "$build" = 1 ]; then
  echo "Building the release preset..." >&2
  (cd "$root" && cmake --preset release > /dev/null && cmake --build --preset release > /dev/null)
fi
for program in "$varzel" "$generator"; do
  [ -x "$program" ] || { echo "run.sh: $program is missing: build the release preset" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/varzel-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
reports="${cache:-$work}"
mkdir -p "$reports"
# The command and its library run from a copy, so the settings file that convert
# writes beside the library lands in the temporary folder, not in the build tree.
mkdir -p "$work/bin"
cp "$varzel" "$bin/brumo01.so" "$work/bin/"
varzel="$work/bin/varzel"

# `varzel convert` may not be there yet; then its row says n/a.
has_convert=0
"$varzel" convert --help > /dev/null 2>&1 && has_convert=1

# Runs a command with its standard output to $out (default /dev/null) and sets
# $seconds (wall clock, from bash's microsecond clock) and $rss_kb (peak resident memory).
out=/dev/null
measure() {
  local start end status=0
  start=$EPOCHREALTIME
  /usr/bin/time -v -o "$work/time.txt" "$@" > "$out" || status=$?
  end=$EPOCHREALTIME
  if [ "$status" != 0 ]; then
    echo "run.sh: failed with status $status: $*" >&2
    return 1
  fi
  seconds="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')"
  rss_kb="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")"
}

# Best time of $runs runs; sets $best and $best_rss (the largest peak seen).
best_of() {
  best="" best_rss=0
  local i
  for ((i = 0; i < runs; i++)); do
    measure "$@" || return 1
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best="$seconds"
    fi
    if [ "$rss_kb" -gt "$best_rss" ]; then best_rss="$rss_kb"; fi
  done
}

calc() { awk "BEGIN { printf \"$1\", $2 }"; }

declare -A t_import t_python t_wc t_convert rss file_bytes verdict
for s in "${size_list[@]}"; do
  report="$reports/report-seed$seed-$s.txt"
  if [ ! -s "$report" ]; then
    echo "Generating $s (seed $seed)..." >&2
    "$generator" --size "$s" --seed "$seed" --output "$report.part"
    mv "$report.part" "$report"
  fi
  file_bytes[$s]="$(stat -c %s "$report")"
  cat "$report" > /dev/null

  echo "Timing $s..." >&2
  best_of wc -l "$report"
  t_wc[$s]="$best"
  best_of "$varzel" import "$report"
  t_import[$s]="$best"
  rss[$s]="$best_rss"

  t_convert[$s]="n/a"
  if [ "$has_convert" = 1 ]; then
    folder="$work/export"
    mkdir -p "$folder"
    if best_of "$varzel" convert "$report" --name x.csv --folder "$folder"; then
      t_convert[$s]="$best"
    else
      t_convert[$s]="failed"
    fi
    rm -rf "$folder"
  fi

  t_python[$s]="n/a"
  if [ "$(bytes_of "$s")" -le "$python_max_bytes" ]; then
    echo "Running the Python reference on $s..." >&2
    out="$work/reference-$s.out"
    measure python3 "$reference" "$report"
    out=/dev/null
    t_python[$s]="$seconds"
    # Our bytes must be the reference's bytes.
    "$varzel" import "$report" > "$work/ours-$s.out"
    if cmp -s "$work/ours-$s.out" "$work/reference-$s.out"; then
      verdict[$s]="MATCH"
    else
      verdict[$s]="DIFFER"
      echo "$s report: the output of varzel import differs from the reference's" >&2
      python3 - "$work/ours-$s.out" "$work/reference-$s.out" <<'EOF' >&2
import sys
ours, ref = (open(p, "rb").read().split(b"<br>") for p in sys.argv[1:3])
for i, (a, b) in enumerate(zip(ours, ref)):
    if a != b:
        print(f"first differing record: #{i + 1}")
        print("  varzel:   ", a.decode("cp1252", "replace"))
        print("  reference:", b.decode("cp1252", "replace"))
        break
else:
    print(f"records: varzel {len(ours) - 1}, reference {len(ref) - 1}")
EOF
    fi
    rm -f "$work/reference-$s.out" "$work/ours-$s.out"
  fi
done

# The table.
cpu="$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo
echo "Machine: $cpu, $(nproc) threads, $(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo) RAM;" \
  "$(uname -sr); $(c++ --version | head -1)"
echo "Files read from the page cache; best of $runs runs (Python: one run); MB = 10^6 bytes."
echo
echo "| report | varzel import | MB/s | Python | x Python | wc -l | import / wc -l | peak RSS | RSS / report | varzel convert | convert / import | output vs Python |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
for s in "${size_list[@]}"; do
  mb="$(calc %.1f "${file_bytes[$s]} / 1e6")"
  ti="${t_import[$s]}"
  speed="$(calc %.0f "$mb / $ti")"
  if [ "${t_python[$s]}" = "n/a" ]; then
    py="not run" xpy="n/a"
  else
    py="$(calc %.2f "${t_python[$s]}") s" xpy="$(calc %.1f "${t_python[$s]} / $ti")"
  fi
  if [ "${t_convert[$s]}" = "n/a" ] || [ "${t_convert[$s]}" = "failed" ]; then
    conv="${t_convert[$s]}" xconv="n/a"
  else
    conv="$(calc %.3f "${t_convert[$s]}") s" xconv="$(calc %.2f "${t_convert[$s]} / $ti")"
  fi
  echo "| $mb MB | $(calc %.3f "$ti") s | $speed | $py | $xpy | $(calc %.3f "${t_wc[$s]}") s |" \
    "$(calc %.1f "$ti / ${t_wc[$s]}") | $(calc %.0f "${rss[$s]} / 1024") MiB |" \
    "$(calc %.2f "${rss[$s]} * 1024 / ${file_bytes[$s]}") | $conv | $xconv | ${verdict[$s]:-not compared} |"
done
echo
for ((i = 1; i < ${#size_list[@]}; i++)); do
  a="${size_list[i - 1]}" b="${size_list[i]}"
  echo "Scaling $a -> $b: $(calc %.2f "${file_bytes[$b]} / ${file_bytes[$a]}") times the input," \
    "$(calc %.2f "${t_import[$b]} / ${t_import[$a]}") times the import time."
done
[ "$has_convert" = 1 ] || echo "varzel convert: n/a (the command is not there yet)"

# Memory per byte of report for the shapes that cost the most: every field is an
# entry of colLinhas and every record stays in the text area, so the shape of a
# report, not only its size, says how much memory an import takes.
if [ "$shape_bytes" -gt 0 ]; then
  echo
  echo "Peak memory of varzel import by the shape of the report ($shapes; one run each):"
  echo
  echo "| shape | bytes | fields | records | varzel import | peak RSS | RSS / byte |"
  echo "|---|---|---|---|---|---|---|"
  shape_file() {  # shape_file NAME: writes $work/shape-NAME.txt of $shape_bytes bytes
    local f="$work/shape-$1.txt"
    case "$1" in
      realistic) "$generator" --size "$shapes" --seed "$seed" --output "$f" ;;
      commas) head -c "$shape_bytes" /dev/zero | tr '\0' ',' > "$f" ;;
      line-ends) head -c "$shape_bytes" /dev/zero | tr '\0' '\n' > "$f" ;;
      one-line) head -c "$shape_bytes" /dev/zero | tr '\0' 'x' > "$f" ;;
      short-blocks)
        { yes "$(printf 'RELATORIO CADASTRO DE EMPRESAS\n0001           Alfa\nC.P.:  01000-000')" || true; } |
          head -c "$shape_bytes" > "$f" ;;
    esac
    echo "$f"
  }
  for shape in realistic commas line-ends one-line short-blocks; do
    echo "Measuring the $shape shape..." >&2
    f="$(shape_file "$shape")"
    n="$(stat -c %s "$f")"
    cat "$f" > /dev/null
    out="$work/shape.out"
    measure "$varzel" import "$f"
    out=/dev/null
    records="$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(b"<br>"))' \
      "$work/shape.out")"
    # Fields as the reader splits them: commas and line ends (CR LF once), quotes aside.
    fields="$(python3 -c '
import sys
d = open(sys.argv[1], "rb").read()
ends = d.count(b",") + d.count(b"\n") + d.count(b"\r") - d.count(b"\r\n")
print(ends + (1 if d and d[-1:] not in (b",", b"\n", b"\r") else 0))' "$f")"
    echo "| $shape | $(calc %.1f "$n / 1e6") MB | $fields | $records | $(calc %.2f "$seconds") s |" \
      "$(calc %.0f "$rss_kb / 1024") MiB | $(calc %.2f "$rss_kb * 1024 / $n") |"
    rm -f "$f" "$work/shape.out"
  done
fi

# The goals, judged on the largest report (Python: the largest one it ran on).
echo
last="${size_list[-1]}"
goal() {  # goal TEXT FIGURE OK(0/1)
  if [ "$3" = 1 ]; then echo "  met      $1: $2"; else echo "  NOT MET  $1: $2"; fi
}
is() { awk "BEGIN { exit !($1) }" && echo 1 || echo 0; }
echo "Goals on the $last report:"
speed="$(calc %.0f "${file_bytes[$last]} / 1e6 / ${t_import[$last]}")"
goal "import at least 1000 MB/s" "$speed MB/s" "$(is "$speed >= 1000")"
py_size=""
for s in "${size_list[@]}"; do
  if [ "${t_python[$s]}" != "n/a" ]; then py_size="$s"; fi
done
if [ -n "$py_size" ]; then
  x="$(calc %.1f "${t_python[$py_size]} / ${t_import[$py_size]}")"
  goal "at least 35 x Python" "$x x on the $py_size report" "$(is "$x >= 35")"
fi
x="$(calc %.1f "${t_import[$last]} / ${t_wc[$last]}")"
goal "within 10 x wc -l" "$x x" "$(is "$x <= 10")"
if [ ${#size_list[@]} -gt 1 ]; then
  first="${size_list[0]}"
  grow="$(calc %.2f "${file_bytes[$last]} / ${file_bytes[$first]}")"
  x="$(calc %.2f "${t_import[$last]} / ${t_import[$first]}")"
  goal "linear (time grows at most 1.1 x the input)" "$x x the time for $grow x the input" \
    "$(is "$x <= 1.1 * $grow")"
fi
x="$(calc %.2f "${rss[$last]} * 1024 / ${file_bytes[$last]}")"
goal "peak RSS at most 3 x the report" "$x x" "$(is "$x <= 3")"
case "${t_convert[$last]}" in
  n/a|failed) goal "convert within 1.2 x import" "${t_convert[$last]}" 0 ;;
  *)
    x="$(calc %.2f "${t_convert[$last]} / ${t_import[$last]}")"
    goal "convert within 1.2 x import" "$x x" "$(is "$x <= 1.2")"
    ;;
esac
for s in "${size_list[@]}"; do
  if [ "${verdict[$s]:-}" = "DIFFER" ]; then
    echo "The output DIFFERS from the reference's on the $s report." >&2
    exit 1
  fi
done
exit 0
