#!/usr/bin/env bash
# Thread scaling of the engine: "bench" nodes per second for several thread
# counts (median of REPEATS runs, interleaved so that a burst of load from
# elsewhere hits every count alike), their ratio to one thread, and the time
# to reach a fixed depth from a few positions with 1 and TTD_THREADS threads.
#
#   bench/threads_scaling.sh [engine]        default: build/tarq
#   THREADS="1 2 4 8 14" REPEATS=3 DEPTH=13 HASH=64 TTD_DEPTH=18 bench/threads_scaling.sh
#
# The machine should be otherwise idle: the load average is printed first
# and last so that a disturbed run can be recognised.
set -euo pipefail

ENGINE="${1:-build/tarq}"
THREADS="${THREADS:-1 2 4 8 14}"
REPEATS="${REPEATS:-3}"
DEPTH="${DEPTH:-13}"
HASH="${HASH:-64}"
TTD_DEPTH="${TTD_DEPTH:-18}"
TTD_THREADS="${TTD_THREADS:-8}"
TTD_REPEATS="${TTD_REPEATS:-2}"

[ -x "$ENGINE" ] || { echo "no engine at $ENGINE" >&2; exit 1; }
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)  cores: $(nproc)"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

declare -A runs
for ((r = 1; r <= REPEATS; r++)); do
  for t in $THREADS; do
    nps=$("$ENGINE" "bench $HASH $t $DEPTH" | tr -d '\r' | sed -n 's/^Nodes\/second *: //p')
    runs[$t]="${runs[$t]:-} $nps"
  done
done

echo
echo "bench hash $HASH depth $DEPTH, median of $REPEATS"
printf '%8s %12s %8s   %s\n' threads nps ratio runs
base=""
for t in $THREADS; do
  m=$(printf '%s\n' ${runs[$t]} | median)
  [ -z "$base" ] && base=$m
  printf '%8s %12s %8s   %s\n' "$t" "$m" "$(awk -v a="$m" -v b="$base" 'BEGIN { printf "%.2f", a / b }')" "${runs[$t]# }"
done

# Time to depth: the "time" field of the last "info depth N" line, which the
# main thread prints when iteration N is complete.
TTD_POSITIONS=(
  "startpos"
  "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10"
  "fen 4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19"
  "fen r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16"
)
ttd() {  # threads position -> ms
  "$ENGINE" "setoption name Hash value $HASH;setoption name Threads value $1;isready;position $2;go depth $TTD_DEPTH;wait" |
    tr -d '\r' | awk -v d="$TTD_DEPTH" '$1 == "info" && $2 == "depth" && $3 == d && / multipv 1 / {
      for (i = 1; i < NF; i++) if ($i == "time") t = $(i + 1) } END { print t + 0 }'
}
echo
echo "time to depth $TTD_DEPTH (ms, median of $TTD_REPEATS), 1 vs $TTD_THREADS threads"
total1=0
totalN=0
for pos in "${TTD_POSITIONS[@]}"; do
  a=""; b=""
  for ((r = 1; r <= TTD_REPEATS; r++)); do
    a="$a $(ttd 1 "$pos")"
    b="$b $(ttd "$TTD_THREADS" "$pos")"
  done
  ma=$(printf '%s\n' $a | median)
  mb=$(printf '%s\n' $b | median)
  total1=$((total1 + ma))
  totalN=$((totalN + mb))
  printf '%-40.40s %8s %8s %8s\n' "$pos" "$ma" "$mb" "$(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')"
done
printf '%-40s %8s %8s %8s\n' "all" "$total1" "$totalN" "$(awk -v a="$total1" -v b="$totalN" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
