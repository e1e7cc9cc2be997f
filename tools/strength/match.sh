#!/usr/bin/env bash
# One calibration match of a strength-limited Tarq against a reference
# engine at 10 s + 0.1 s, with fastchess (must be on PATH). Prints
# fastchess's result block (score, Elo difference with its error bar).
#
#   tools/strength/match.sh ELO OPPONENT GAMES [OPENINGS.epd] [CONCURRENCY]
#   tools/strength/match.sh 2300 gnuchess 40 /tmp/openings.epd 3
#   tools/strength/match.sh full toga2 40          # Tarq at full strength
#
# OPPONENT: ethereal, toga2, gnuchess, or tarq:ELO (a limited Tarq). The
# references play on one thread with 16 MB hash and without their books.
# Openings: an EPD file (tools/openings/make_openings.py makes one); games
# are played in pairs, each opening once with either colour.
set -euo pipefail
elo=$1 opponent=$2 games=$3
openings=${4:-}
concurrency=${5:-2}
here="$(cd "$(dirname "$0")/../.." && pwd)"
engine="${TARQ:-$here/build/tarq}"

# fastchess keeps the carriage return of a line ending CR LF in the move of
# a "bestmove" without "ponder" and calls the move illegal: Tarq is run
# through a filter that drops the CRs.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tarq="$work/tarq"
printf '#!/bin/sh\n"%s" | stdbuf -oL tr -d "\\r"\n' "$engine" > "$tarq"
chmod +x "$tarq"

tarq_side() {  # name, elo or "full"
  if [ "$2" = full ]; then
    echo "-engine cmd=$tarq name=$1"
  else
    echo "-engine cmd=$tarq name=$1 option.UCI_LimitStrength=true option.UCI_Elo=$2"
  fi
}

case "$opponent" in
  ethereal) other="-engine cmd=/usr/games/ethereal-chess name=ethereal" ;;
  toga2) other="-engine cmd=/usr/games/toga2 name=toga2 option.OwnBook=false" ;;
  gnuchess) other="-engine cmd=/usr/games/gnuchess args=-u name=gnuchess option.OwnBook=false" ;;
  tarq:*) other="$(tarq_side "tarq-${opponent#tarq:}" "${opponent#tarq:}")" ;;
  *) echo "unknown opponent $opponent" >&2; exit 2 ;;
esac

book=()
if [ -n "$openings" ]; then book=(-openings "file=$openings" format=epd order=random -srand "$RANDOM"); fi

# shellcheck disable=SC2046
fastchess $(tarq_side "tarq-$elo" "$elo") $other \
  -each tc=10+0.1 option.Hash=16 option.Threads=1 \
  "${book[@]}" -rounds $((games / 2)) -games 2 -repeat -concurrency "$concurrency" \
  -recover -ratinginterval 0 ${PGN:+-pgnout file="$PGN"} 2>&1 |
  sed -n '/^Results of/,/^-----/p' | tail -n 12
