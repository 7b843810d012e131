#!/usr/bin/env bash
# Measures `varzel import` on generated reports, at 1, 2, 4 and all threads, against
# `wc -l` and a plain Python script with the same rules, with peak memory and page
# faults, and `varzel convert` and `varzel check` (plain and --json) against the
# import, and prints the figures side by side; then `varzel table` (CSV and JSON
# lines in the same rounds, XLSX once on reports up to 300 MB) against the import;
# then the same for the shapes of report that cost the most (all commas, all line
# ends, one line, short blocks).
#
#   bench/run.sh [--sizes 300M,3G] [--seed N] [--runs N] [--threads 1,2,4,all]
#                [--python-max SIZE] [--shapes SIZE] [--cache DIR] [--no-build]
#
# Builds the release preset first (build/release). Reports are generated into a temporary
# folder that goes at the end, or kept in --cache DIR and reused by seed and size. Every
# file is read once before it is timed, so all programs read it from the page cache. The
# timed commands run in turn, round after round (--runs rounds, default 5), and each
# figure is the median of its rounds, so that a machine whose speed drifts moves all of
# them alike; Python runs once. Peak memory and page faults come from /usr/bin/time -v.
# The threads are set with BRUMO01_THREADS ("all": as many as the cores). The records of
# the first and the last thread count are checked byte for byte against the script's.
# Sizes are decimal (1M = 10^6 bytes) and so are MB and MB/s. --shapes SIZE (default
# 100M, 0 for none) sizes the table of shapes, each imported once at all threads.
set -euo pipefail

usage() {
  sed -n '2,20s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

sizes="300M,3G"
seed=1
runs=5
threads="1,2,4,all"
python_max="300M"
shapes="100M"
cache=""
build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes="${2:?}"; shift 2 ;;
    --seed) seed="${2:?}"; shift 2 ;;
    --runs) runs="${2:?}"; shift 2 ;;
    --threads) threads="${2:?}"; shift 2 ;;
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
IFS=',' read -r -a thread_list <<< "$threads"
for t in "${thread_list[@]}"; do
  [[ "$t" = all || "$t" =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: not a thread count: $t" >&2; exit 2; }
done
cores="$(nproc)"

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

# Runs a command with its standard output to $out (default /dev/null) and sets $seconds
# (wall clock, from bash's microsecond clock), $rss_kb (peak resident memory) and
# $faults (page faults, minor and major).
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
  faults="$(awk -F': ' '/page faults/ { n += $2 } END { print n }' "$work/time.txt")"
}

# measure, for a command whose status 0 or 4 (findings) are both success.
measure_status() {
  local start end status=0
  start=$EPOCHREALTIME
  /usr/bin/time -v -o "$work/time.txt" "$@" > "$out" || status=$?
  end=$EPOCHREALTIME
  if [ "$status" != 0 ] && [ "$status" != 4 ]; then
    echo "run.sh: failed with status $status: $*" >&2
    return 1
  fi
  seconds="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')"
}

# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

calc() { awk "BEGIN { printf \"$1\", $2 }"; }

# The environment of an import at thread count $1.
threads_env() { if [ "$1" = all ]; then echo "BRUMO01_THREADS=$cores"; else echo "BRUMO01_THREADS=$1"; fi; }

declare -A t_import rss fault t_python t_wc t_convert rss_convert t_check t_json t_table t_jsonl rss_table t_xlsx file_bytes verdict
xlsx_max_bytes="$(bytes_of 300M)"
for s in "${size_list[@]}"; do
  report="$reports/report-seed$seed-$s.txt"
  if [ ! -s "$report" ]; then
    echo "Generating $s (seed $seed)..." >&2
    "$generator" --size "$s" --seed "$seed" --output "$report.part"
    mv "$report.part" "$report"
  fi
  file_bytes[$s]="$(stat -c %s "$report")"
  cat "$report" > /dev/null

  echo "Timing $s: $runs rounds of wc -l, varzel import at ${threads} threads, varzel convert," \
    "varzel check..." >&2
  declare -A times=() peaks=() counts=()
  folder="$work/export"
  mkdir -p "$folder"
  for ((r = 0; r < runs; r++)); do
    measure wc -l "$report"
    times[wc]+=" $seconds"
    for t in "${thread_list[@]}"; do
      measure env "$(threads_env "$t")" "$varzel" import "$report"
      times[$t]+=" $seconds" peaks[$t]+=" $rss_kb" counts[$t]+=" $faults"
    done
    measure "$varzel" convert "$report" --name x.csv --folder "$folder"
    times[convert]+=" $seconds" peaks[convert]+=" $rss_kb"
    # Its status is 4 when the report has findings, as generated reports do.
    measure_status "$varzel" check "$report"
    times[check]+=" $seconds"
    measure_status "$varzel" check --json "$report"
    times[json]+=" $seconds"
    measure "$varzel" table "$report"
    times[table]+=" $seconds" peaks[table]+=" $rss_kb"
    measure "$varzel" table --format jsonl "$report"
    times[jsonl]+=" $seconds"
  done
  rm -rf "$folder"
  # shellcheck disable=SC2086
  {
    t_wc[$s]="$(median ${times[wc]})"
    t_convert[$s]="$(median ${times[convert]})"
    rss_convert[$s]="$(median ${peaks[convert]})"
    t_check[$s]="$(median ${times[check]})"
    t_json[$s]="$(median ${times[json]})"
    t_table[$s]="$(median ${times[table]})"
    t_jsonl[$s]="$(median ${times[jsonl]})"
    rss_table[$s]="$(median ${peaks[table]})"
    for t in "${thread_list[@]}"; do
      t_import[$s,$t]="$(median ${times[$t]})"
      rss[$s,$t]="$(median ${peaks[$t]})"
      fault[$s,$t]="$(median ${counts[$t]})"
    done
  }
  unset times peaks counts
  t_xlsx[$s]="n/a"
  if [ "$(bytes_of "$s")" -le "$xlsx_max_bytes" ]; then
    echo "Writing $s as XLSX..." >&2
    measure "$varzel" table --format xlsx -o "$work/table.xlsx" "$report"
    t_xlsx[$s]="$seconds"
    rm -f "$work/table.xlsx"
  fi

  t_python[$s]="n/a"
  if [ "$(bytes_of "$s")" -le "$python_max_bytes" ]; then
    echo "Running the Python reference on $s..." >&2
    out="$work/reference-$s.out"
    measure python3 "$reference" "$report"
    out=/dev/null
    t_python[$s]="$seconds"
    # Our bytes must be the reference's bytes, on one thread and on the most.
    verdict[$s]="MATCH"
    for t in "${thread_list[0]}" "${thread_list[-1]}"; do
      env "$(threads_env "$t")" "$varzel" import "$report" > "$work/ours-$s.out"
      if ! cmp -s "$work/ours-$s.out" "$work/reference-$s.out"; then
        verdict[$s]="DIFFER"
        echo "$s report: varzel import at $t threads differs from the reference" >&2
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
    done
    rm -f "$work/reference-$s.out" "$work/ours-$s.out"
  fi
done

# The tables.
cpu="$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo
echo "Machine: $cpu, $cores threads, $(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo) RAM;" \
  "$(uname -sr); $(c++ --version | head -1)"
echo "Files read from the page cache; medians of $runs interleaved rounds (Python: one run);" \
  "MB = 10^6 bytes; \"all\" = $cores threads."
echo
header="| report | wc -l |"
rule="|---|---|"
for t in "${thread_list[@]}"; do header+=" import, $t |"; rule+="---|"; done
for t in "${thread_list[@]}"; do header+=" MB/s, $t |"; rule+="---|"; done
for t in "${thread_list[@]}"; do header+=" / wc -l, $t |"; rule+="---|"; done
echo "$header"
echo "$rule"
for s in "${size_list[@]}"; do
  mb="$(calc %.1f "${file_bytes[$s]} / 1e6")"
  row="| $mb MB | $(calc %.3f "${t_wc[$s]}") s |"
  for t in "${thread_list[@]}"; do row+=" $(calc %.3f "${t_import[$s,$t]}") s |"; done
  for t in "${thread_list[@]}"; do row+=" $(calc %.0f "$mb / ${t_import[$s,$t]}") |"; done
  for t in "${thread_list[@]}"; do row+=" $(calc %.1f "${t_import[$s,$t]} / ${t_wc[$s]}") |"; done
  echo "$row"
done
last_t="${thread_list[-1]}"
echo
echo "| report | Python | x Python ($last_t) | peak RSS ($last_t) | RSS / report | page faults ($last_t) | faults / MB | peak RSS (${thread_list[0]}) | varzel convert | convert / import | varzel check | check / import | output vs Python |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for s in "${size_list[@]}"; do
  mb="$(calc %.1f "${file_bytes[$s]} / 1e6")"
  ti="${t_import[$s,$last_t]}"
  if [ "${t_python[$s]}" = "n/a" ]; then
    py="not run" xpy="n/a"
  else
    py="$(calc %.2f "${t_python[$s]}") s" xpy="$(calc %.1f "${t_python[$s]} / $ti")"
  fi
  echo "| $mb MB | $py | $xpy | $(calc %.0f "${rss[$s,$last_t]} / 1024") MiB |" \
    "$(calc %.2f "${rss[$s,$last_t]} * 1024 / ${file_bytes[$s]}") | ${fault[$s,$last_t]} |" \
    "$(calc %.0f "${fault[$s,$last_t]} / $mb") | $(calc %.0f "${rss[$s,${thread_list[0]}]} / 1024") MiB |" \
    "$(calc %.3f "${t_convert[$s]}") s | $(calc %.2f "${t_convert[$s]} / $ti") |" \
    "$(calc %.3f "${t_check[$s]}") s | $(calc %.2f "${t_check[$s]} / $ti") |" \
    "${verdict[$s]:-not compared} |"
done
echo
echo "| report | import ($last_t) | table --format csv | table / import | table --format jsonl | jsonl / import | check --json | check --json / import | peak RSS (table) | peak RSS (convert) | table --format xlsx (once) | xlsx / import |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
for s in "${size_list[@]}"; do
  mb="$(calc %.1f "${file_bytes[$s]} / 1e6")"
  ti="${t_import[$s,$last_t]}"
  if [ "${t_xlsx[$s]}" = "n/a" ]; then
    xl="not run" xxl="n/a"
  else
    xl="$(calc %.2f "${t_xlsx[$s]}") s" xxl="$(calc %.1f "${t_xlsx[$s]} / $ti")"
  fi
  echo "| $mb MB | $(calc %.3f "$ti") s | $(calc %.3f "${t_table[$s]}") s |" \
    "$(calc %.2f "${t_table[$s]} / $ti") | $(calc %.3f "${t_jsonl[$s]}") s |" \
    "$(calc %.2f "${t_jsonl[$s]} / $ti") | $(calc %.3f "${t_json[$s]}") s |" \
    "$(calc %.2f "${t_json[$s]} / $ti") | $(calc %.0f "${rss_table[$s]} / 1024") MiB |" \
    "$(calc %.0f "${rss_convert[$s]} / 1024") MiB | $xl | $xxl |"
done
echo
for ((i = 1; i < ${#size_list[@]}; i++)); do
  a="${size_list[i - 1]}" b="${size_list[i]}"
  echo "Scaling $a -> $b: $(calc %.2f "${file_bytes[$b]} / ${file_bytes[$a]}") times the input," \
    "$(calc %.2f "${t_import[$b,$last_t]} / ${t_import[$a,$last_t]}") times the import time ($last_t threads)."
done

# Memory and time by the shape of the report: every field is an entry of colLinhas
# and every record stays in the text area, so the shape of a report, not only its
# size, says how much memory an import takes.
if [ "$shape_bytes" -gt 0 ]; then
  echo
  echo "varzel import by the shape of the report ($shapes; one run each, all threads):"
  echo
  echo "| shape | bytes | fields | records | varzel import | peak RSS | RSS / byte | page faults |"
  echo "|---|---|---|---|---|---|---|---|"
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
      "$(calc %.0f "$rss_kb / 1024") MiB | $(calc %.2f "$rss_kb * 1024 / $n") | $faults |"
    rm -f "$f" "$work/shape.out"
  done
fi

# The goals, judged on the first report (the one the Python script ran on, when it
# ran on one), the growth from the first to the last.
echo
first="${size_list[0]}"
last="${size_list[-1]}"
one="${thread_list[0]}"
goal() {  # goal TEXT FIGURE OK(0/1)
  if [ "$3" = 1 ]; then echo "  met      $1: $2"; else echo "  NOT MET  $1: $2"; fi
}
is() { awk "BEGIN { exit !($1) }" && echo 1 || echo 0; }
echo "Goals on the $first report ($last_t threads unless said):"
speed="$(calc %.0f "${file_bytes[$first]} / 1e6 / ${t_import[$first,$last_t]}")"
goal "import at least 1000 MB/s" "$speed MB/s" "$(is "$speed >= 1000")"
x="$(calc %.1f "${t_import[$first,$last_t]} / ${t_wc[$first]}")"
goal "within 6 x wc -l" "$x x" "$(is "$x <= 6")"
if [ "${t_python[$first]}" != "n/a" ]; then
  x="$(calc %.1f "${t_python[$first]} / ${t_import[$first,$last_t]}")"
  goal "at least 20 x Python" "$x x" "$(is "$x >= 20")"
fi
if [ ${#size_list[@]} -gt 1 ]; then
  grow="$(calc %.2f "${file_bytes[$last]} / ${file_bytes[$first]}")"
  x="$(calc %.2f "${t_import[$last,$last_t]} / ${t_import[$first,$last_t]}")"
  goal "linear (time grows at most 1.1 x the input)" "$x x the time for $grow x the input" \
    "$(is "$x <= 1.1 * $grow")"
fi
x="$(calc %.2f "${rss[$first,$last_t]} * 1024 / ${file_bytes[$first]}")"
goal "peak RSS at most 2 x the report" "$x x" "$(is "$x <= 2")"
x="$(calc %.2f "${t_table[$first]} / ${t_import[$first,$last_t]}")"
goal "table --format csv within 1.3 x import" "$x x" "$(is "$x <= 1.3")"
speed="$(calc %.0f "${file_bytes[$first]} / 1e6 / ${t_import[$first,$one]}")"
goal "on $one thread(s), at least 450 MB/s" "$speed MB/s" "$(is "$speed >= 450")"
x="$(calc %.1f "${t_import[$first,$one]} / ${t_wc[$first]}")"
goal "on $one thread(s), within 10 x wc -l" "$x x" "$(is "$x <= 10")"
# On every report: the import within 3 x wc -l; convert, check (plain and JSON) and
# JSON lines within 1.3 x the import; the peak memory of the import, the table and
# convert within 1.5 x the report.
for s in "${size_list[@]}"; do
  x="$(calc %.1f "${t_import[$s,$last_t]} / ${t_wc[$s]}")"
  goal "$s: import within 3 x wc -l" "$x x" "$(is "$x <= 3")"
  x="$(calc %.2f "${t_convert[$s]} / ${t_import[$s,$last_t]}")"
  goal "$s: varzel convert within 1.3 x the import" "$x x" "$(is "$x <= 1.3")"
  x="$(calc %.2f "${t_check[$s]} / ${t_import[$s,$last_t]}")"
  goal "$s: varzel check within 1.3 x the import" "$x x" "$(is "$x <= 1.3")"
  x="$(calc %.2f "${t_json[$s]} / ${t_import[$s,$last_t]}")"
  goal "$s: varzel check --json within 1.3 x the import" "$x x" "$(is "$x <= 1.3")"
  x="$(calc %.2f "${t_jsonl[$s]} / ${t_import[$s,$last_t]}")"
  goal "$s: table --format jsonl within 1.3 x the import" "$x x" "$(is "$x <= 1.3")"
  for c in table convert; do
    if [ "$c" = table ]; then kb="${rss_table[$s]}"; else kb="${rss_convert[$s]}"; fi
    x="$(calc %.2f "$kb * 1024 / ${file_bytes[$s]}")"
    goal "$s: peak RSS of $c at most 1.5 x the report" "$x x" "$(is "$x <= 1.5")"
  done
  x="$(calc %.2f "${rss[$s,$last_t]} * 1024 / ${file_bytes[$s]}")"
  goal "$s: peak RSS at most 1.5 x the report" "$x x" "$(is "$x <= 1.5")"
done
for s in "${size_list[@]}"; do
  if [ "${verdict[$s]:-}" = "DIFFER" ]; then
    echo "The output DIFFERS from the reference's on the $s report." >&2
    exit 1
  fi
done
exit 0
