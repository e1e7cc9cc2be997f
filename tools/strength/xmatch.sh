#!/usr/bin/env bash
# One calibration match of a strength-limited Tarq against a reference
# engine at 10 s + 0.1 s, with cutechess-cli (must be on PATH), which speaks
# the xboard protocol the weaker references need as well as UCI. Prints
# cutechess-cli's closing score and Elo difference with its error bar.
#
#   tools/strength/xmatch.sh ELO OPPONENT GAMES [OPENINGS.epd] [CONCURRENCY]
#   tools/strength/xmatch.sh 1670 fairymax 100 /work/tools/openings.epd 3
#   PGN=/tmp/g.pgn tools/strength/xmatch.sh 1400 hoichess 10
#   DEBUG=1 LOG=/tmp/m.log tools/strength/xmatch.sh 1400 hoichess 10  # for mistakes.py
#   SHOW_WDL=1 DEBUG=1 LOG=/tmp/m.log PGN=/tmp/m.pgn tools/strength/xmatch.sh ...  # for wdl_check.py
#
# OPPONENT: fairymax, sjeng, phalanx, hoichess (xboard), gnuchess, toga2,
# ethereal (UCI) or tarq:ELO (a limited Tarq). The references play on one
# thread, without their books where they have an option for it, with 16 MB
# of hash where they take a size (Fairy-Max's sizes go in powers of two: 12
# MB). Games are played in pairs, each opening
# once with either colour; with no openings file both start from the
# initial position.
set -euo pipefail
elo=$1 opponent=$2 games=$3
openings=${4:-}
concurrency=${5:-2}
here="$(cd "$(dirname "$0")/../.." && pwd)"
engine="${TARQ:-$here/build/tarq}"

# The same filter as match.sh: no tournament manager need cope with the CR
# of Tarq's CR LF lines. cutechess-cli sends no UCI_ option but the strength
# ones: SHOW_WDL=1 has the wrapper turn UCI_ShowWDL on itself (for
# wdl_check.py).
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tarq="$work/tarq"
if [ -n "${SHOW_WDL:-}" ]; then
  printf '#!/bin/sh\n{ echo "setoption name UCI_ShowWDL value true"; cat; } | "%s" | stdbuf -oL tr -d "\\r"\n' "$engine" > "$tarq"
else
  printf '#!/bin/sh\n"%s" | stdbuf -oL tr -d "\\r"\n' "$engine" > "$tarq"
fi
chmod +x "$tarq"

# TARQ_OPTIONS: more options for the Tarq under test, as
# "option.Contempt=0".
tarq_side() {  # name, elo or "full", more options
  if [ "$2" = full ]; then
    echo "-engine cmd=$tarq name=$1 proto=uci option.Hash=16 option.Threads=1 ${3:-}"
  else
    echo "-engine cmd=$tarq name=$1 proto=uci option.Hash=16 option.Threads=1 option.UCI_LimitStrength=true option.UCI_Elo=$2 ${3:-}"
  fi
}

# Engines that read their books or tables from the working directory get an
# empty one of their own.
case "$opponent" in
  fairymax) other="-engine cmd=/usr/games/fairymax arg=20 name=fairymax proto=xboard dir=$work" ;;
  sjeng)
    # Sjeng learns from its games into .sjeng in the home directory the
    # password file gives (not $HOME), so what it learnt would carry over
    # from match to match. Run as root where unshare is, it gets a fresh
    # directory of its own per match, mounted over that one in a private
    # mount namespace, with a settings file that sizes its tables to 16 MB
    # (entries of 48 bytes); elsewhere it plays with what it has learnt.
    sjeng="/usr/games/sjeng"
    pwhome="$(getent passwd "$(id -un)" | cut -d: -f6)"
    if [ "$(id -u)" = 0 ] && command -v unshare > /dev/null && [ -n "$pwhome" ]; then
      mkdir -p "$work/sjeng-home" "$pwhome/.sjeng"
      awk '!/^#/ && !done[1] { print 333333; done[1] = 1; next } { print }' /etc/sjeng.rc > "$work/sjeng-home/sjeng.rc"
      printf '#!/bin/sh\nexec unshare -m sh -c '"'"'mount --bind "%s" "%s" && exec /usr/games/sjeng'"'"'\n' \
        "$work/sjeng-home" "$pwhome/.sjeng" > "$work/sjeng"
      chmod +x "$work/sjeng"
      sjeng="$work/sjeng"
    else
      echo "note: Sjeng plays with what it has learnt in $pwhome/.sjeng" >&2
    fi
    other="-engine cmd=$sjeng name=sjeng proto=xboard dir=$work" ;;
  phalanx) other="-engine cmd=/usr/games/phalanx arg=-b- arg=-t16384 name=phalanx proto=xboard dir=$work" ;;
  hoichess) other="-engine cmd=/usr/games/hoichess arg=-x name=hoichess proto=xboard dir=$work" ;;
  gnuchess) other="-engine cmd=/usr/games/gnuchess arg=-u name=gnuchess proto=uci option.OwnBook=false option.Hash=16 option.Threads=1" ;;
  toga2) other="-engine cmd=/usr/games/toga2 name=toga2 proto=uci option.OwnBook=false option.Hash=16 option.Threads=1" ;;
  ethereal) other="-engine cmd=/usr/games/ethereal-chess name=ethereal proto=uci option.Hash=16 option.Threads=1" ;;
  tarq:*) other="$(tarq_side "tarq-${opponent#tarq:}" "${opponent#tarq:}")" ;;
  *) echo "unknown opponent $opponent" >&2; exit 2 ;;
esac

# Phalanx calls an en passant capture that a FEN allows illegal: it gets the
# openings without an en passant square.
if [ -n "$openings" ] && [ "$opponent" = phalanx ]; then
  awk '$4 == "-"' "$openings" > "$work/openings.epd"
  openings="$work/openings.epd"
fi
book=()
if [ -n "$openings" ]; then book=(-openings "file=$openings" format=epd order=random -srand "$RANDOM"); fi

log="${LOG:-$work/log}"
# shellcheck disable=SC2046,SC2086
cutechess-cli $(tarq_side "tarq-$elo" "$elo" "${TARQ_OPTIONS:-}") $other \
  -each tc=10+0.1 \
  "${book[@]}" -games 2 -rounds $((games / 2)) -repeat -concurrency "$concurrency" \
  -recover -ratinginterval 0 ${PGN:+-pgnout "$PGN"} ${DEBUG:+-debug all} > "$log" 2>&1
grep -E 'Score of' "$log" | tail -n 1
grep -E '^Elo difference' "$log" | tail -n 1
# Games lost to a crash, a disconnection or an illegal move are worth a look.
grep -ciE 'disconnect|crash|illegal|stall' "$log" | sed 's/^/games ended abnormally: /' || true
