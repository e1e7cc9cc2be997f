# shellcheck shell=bash
# Helpers for the end-to-end checks of a cross-built engine (Windows under
# wine, aarch64 under qemu): the same input goes to the cross build and to the
# native Linux build, and the outputs must agree once times and speeds are
# masked. Sourced, not run. The caller sets, before sourcing:
#   target   array: how to start the cross build, e.g. (wine /path/tarq.exe)
#   ref      the native build, /path/build/tarq
#   tag      file suffix and short name of the cross build ("win", "arm")
#   label    how messages name it ("wine", "qemu")
# and runs in a scratch directory: every run leaves NAME.$tag / NAME.lin
# (stdout), .err (stderr) and .rc (exit code) there.

passed=0
failed=0
skipped=0
pass() { passed=$((passed + 1)); echo "ok    $1"; }
fail() { failed=$((failed + 1)); echo "FAIL  $1: $2"; }
skip() { skipped=$((skipped + 1)); echo "skip  $1: $2"; }

# Generous: the slowest check (bench) takes a few seconds under either
# runner; a hang must not stall the CI run.
LIMIT=${TARQ_E2E_TIMEOUT:-120}

# File names are derived from the check's name (which may hold a FEN).
key() { printf '%s' "$1" | tr -c 'A-Za-z0-9' '_' | cut -c1-80; }

# run_as SUFFIX NAME INPUT COMMAND... : one run, its files NAME.SUFFIX[.err|.rc]
run_as() {
  local suffix=$1 name input=$3
  name=$(key "$2")
  shift 3
  printf '%s' "$input" | timeout "$LIMIT" "$@" >"$name.$suffix" 2>"$name.$suffix.err"
  echo $? >"$name.$suffix.rc"
}
# run_target NAME INPUT [ARGS...] / run_ref ...
run_target() { run_as "$tag" "$1" "$2" "${target[@]}" "${@:3}"; }
run_ref() { run_as lin "$1" "$2" "$ref" "${@:3}"; }

# Times and speeds differ from run to run; everything else must not.
normalise() {
  tr -d '\r' <"$1" | sed -E \
    -e 's/ time [0-9]+/ time T/g' -e 's/ nps [0-9]+/ nps N/g' \
    -e 's/ +[0-9]+ knps +[0-9]+ ms$/ K knps M ms/' \
    -e '/^Total time \(ms\)/d' -e '/^Nodes\/second/d'
}

# same NAME MARKER INPUT [ARGS...]: both builds, same normalised output and
# exit code. MARKER (an extended regex) must appear in the native output,
# else the subsystem is not there yet and the check is skipped.
same() {
  local name=$1 marker=$2 input=$3 k
  k=$(key "$1")
  shift 3
  run_ref "$name" "$input" "$@"
  if [ -n "$marker" ] && ! tr -d '\r' <"$k.lin" | grep -Eq "$marker"; then
    skip "$name" "the Linux build does not answer yet (no /$marker/)"
    return 1
  fi
  run_target "$name" "$input" "$@"
  if [ "$(cat "$k.$tag.rc")" != "$(cat "$k.lin.rc")" ]; then
    fail "$name" "exit code $(cat "$k.$tag.rc") under $label, $(cat "$k.lin.rc") on Linux"
    return 1
  fi
  if ! diff <(normalise "$k.lin") <(normalise "$k.$tag") >"$k.diff"; then
    fail "$name" "output differs from the Linux build (< Linux, > $label):"
    head -20 "$k.diff" | sed 's/^/        /'
    return 1
  fi
  pass "$name"
  return 0
}

# perft_suite FILE MAX_CASES MAX_LEAVES [chess960]: the first MAX_CASES
# positions of the perft suite, each to the deepest depth with at most
# MAX_LEAVES leaves, must give the suite's count and the same per-move
# breakdown as the native build. Chess960 positions only with "chess960".
perft_suite() {
  local file=$1 max_cases=$2 max_leaves=$3 with960=${4:-} cases=0 line fen depth expected f d n setup name got
  local -a fields
  while IFS= read -r line && [ "$cases" -lt "$max_cases" ]; do
    case "$line" in
      *"chess960 0"*) setup= ;;
      *"chess960 1"*)
        [ "$with960" = chess960 ] || continue
        setup=$'setoption name UCI_Chess960 value true\n' ;;
      *) continue ;;
    esac
    fen=${line%% ;*}
    depth=0
    expected=0
    IFS=';' read -ra fields <<<"$line"
    for f in "${fields[@]:2}"; do
      read -r d n <<<"$f"
      if [ "$n" -le "$max_leaves" ] 2>/dev/null; then
        depth=$d
        expected=$n
      fi
    done
    [ "$depth" -gt 0 ] || continue
    cases=$((cases + 1))
    name="perft $depth of $fen"
    if same "$name" 'Nodes searched' "${setup}position fen $fen"$'\n'"perft $depth"$'\n'; then
      got=$(tr -d '\r' <"$(key "$name").$tag" | sed -n 's/^Nodes searched *: //p')
      [ "$got" = "$expected" ] || fail "$name" "$got nodes, expected $expected"
    fi
  done <"$file"
}

# bench_line NAME: the bench summary of a check run by same.
bench_line() {
  local k nodes_lin nodes_tgt nps_lin nps_tgt
  k=$(key "$1")
  [ -s "$k.$tag" ] || return 0
  nodes_lin=$(tr -d '\r' <"$k.lin" | sed -n 's/^Nodes searched *: //p')
  nodes_tgt=$(tr -d '\r' <"$k.$tag" | sed -n 's/^Nodes searched *: //p')
  nps_lin=$(tr -d '\r' <"$k.lin" | sed -n 's/^Nodes\/second *: //p')
  nps_tgt=$(tr -d '\r' <"$k.$tag" | sed -n 's/^Nodes\/second *: //p')
  echo "      bench nodes: Linux $nodes_lin, $label $nodes_tgt; nodes/second: Linux $nps_lin, $label $nps_tgt"
}
