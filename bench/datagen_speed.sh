#!/usr/bin/env bash
# Self-play data speed: positions per second of "datagen" for several table
# sizes at a thread count, written to /dev/null so that the disk plays no
# part. Each run plays POSITIONS positions; sizes are interleaved over
# REPEATS rounds so that a burst of load from elsewhere hits every size alike,
# and the median is reported with the CPU seconds per 1000 positions (which
# load from elsewhere disturbs less than the wall clock).
#
#   bench/datagen_speed.sh [engine]          default: build/tarq
#   THREADS=14 NODES=5000 POSITIONS=100000 HASHES="2 8" REPEATS=3 bench/datagen_speed.sh
#
# The speed goal is stated for an otherwise idle machine: the load average is
# printed first and last so that a disturbed run can be recognised.
set -euo pipefail

ENGINE="${1:-build/tarq}"
THREADS="${THREADS:-14}"
NODES="${NODES:-5000}"
POSITIONS="${POSITIONS:-100000}"
HASHES="${HASHES:-8}"
REPEATS="${REPEATS:-1}"

[ -x "$ENGINE" ] || { echo "no engine at $ENGINE" >&2; exit 1; }
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)  cores: $(nproc)"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

declare -A pps cpu
times=$(mktemp "${TMPDIR:-/tmp}/datagen_speed.XXXXXX")
trap 'rm -f "$times"' EXIT
for ((r = 1; r <= REPEATS; r++)); do
  for h in $HASHES; do
    line=$(/usr/bin/env time -f '%U %S' -o "$times" "$ENGINE" \
      "datagen out /dev/null positions $POSITIONS threads $THREADS nodes $NODES seed $r hash $h" |
      tr -d '\r' | grep ' done$')
    p=$(sed -n 's/.* pps \([0-9]*\) .*/\1/p' <<<"$line")
    c=$(awk -v n="$POSITIONS" '{ printf "%d", ($1 + $2) * 1000 * 1000 / n }' "$times")
    pps[$h]="${pps[$h]:-} $p"
    cpu[$h]="${cpu[$h]:-} $c"
  done
done

echo
echo "datagen threads $THREADS nodes $NODES positions $POSITIONS, median of $REPEATS"
printf '%8s %10s %18s   %s\n' hash pps "cpu ms/1000 pos" runs
for h in $HASHES; do
  m=$(tr ' ' '\n' <<<"${pps[$h]}" | grep . | median)
  c=$(tr ' ' '\n' <<<"${cpu[$h]}" | grep . | median)
  printf '%8s %10s %18s  %s\n' "$h" "$m" "$c" "${pps[$h]}"
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
