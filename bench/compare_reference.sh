#!/usr/bin/env bash
# Checks that `varzel import` gives the plain Python script's records byte for byte on
# generated reports of a few MB, so a change made for speed cannot change a record.
#
#   bench/compare_reference.sh GENERATOR VARZEL
set -euo pipefail
generator="$1"
varzel="$2"
reference="$(dirname "$0")/reference.py"
work="$(mktemp -d "${TMPDIR:-/tmp}/varzel-compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT

for seed in 1 7 42; do
  "$generator" --size 3M --seed "$seed" -o "$work/report.txt"
  "$varzel" import "$work/report.txt" > "$work/ours"
  python3 "$reference" "$work/report.txt" > "$work/theirs"
  if ! cmp -s "$work/ours" "$work/theirs"; then
    echo "seed $seed: varzel import and reference.py differ" >&2
    cmp "$work/ours" "$work/theirs" >&2 || true
    exit 1
  fi
  echo "seed $seed: $(wc -c < "$work/ours") bytes of records, identical"
done
