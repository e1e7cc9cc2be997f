#!/usr/bin/env bash
# End-to-end checks of the Windows executable under wine. Most checks feed the
# same input to the Windows build and to the Linux build and require the same
# output once times and speeds are masked: the engine logic is one source, so
# any difference is a fault of the Windows platform layer or of code that
# depends on the data model (long is 32 bits on Windows).
#
#   tests/windows/e2e.sh TARQ_EXE LINUX_TARQ [SHARED_DIR]
#
# Expects wine on PATH and WINEPREFIX pointing at a booted prefix (see
# tools/windows/ci.sh). Prints one line per check; exit code 1 if any failed.
# A check whose subsystem the Linux build does not show yet is skipped.
set -u

here=$(dirname "$(readlink -f "$0")")
exe=$(readlink -f "$1")
linux=$(readlink -f "$2")
shared=$(readlink -f "${3:-$(dirname "$0")/../../../shared}")
work=$(mktemp -d /tmp/tarq-win-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

target=(wine "$exe")
ref=$linux
tag=win
label=wine
# shellcheck source=../cross/compare.sh
. "$here/../cross/compare.sh"

start=$'Tarq 2.00 x64\r\n'

# ---- process: start line, end of input, closed standard input ----
run_target startline ''
if [ "$(cat startline.win.rc)" = 0 ] && [ "$(cat startline.win)" = "${start%$'\n'}" ] &&
  [ "$(od -An -c startline.win | tr -d ' \n')" = 'Tarq2.00x64\r\n' ]; then
  pass "start line, CR LF, exit 0 at end of input"
else
  fail "start line, CR LF, exit 0 at end of input" "rc $(cat startline.win.rc), output $(od -An -c startline.win | head -2)"
fi

timeout "$LIMIT" wine "$exe" <&- >closed.win 2>/dev/null
rc=$?
if [ $rc = 0 ] && cmp -s closed.win <(printf '%s' "$start"); then
  pass "closed standard input ends the process cleanly"
else
  fail "closed standard input ends the process cleanly" "rc $rc"
fi

# ---- the uci block, byte for byte including line ends ----
run_target uci $'uci\nisready\nquit\n'
run_ref uci $'uci\nisready\nquit\n'
if cmp -s uci.win uci.lin && grep -q $'^uciok\r$' uci.win && grep -q $'^readyok\r$' uci.win; then
  pass "uci block and readyok, byte for byte"
else
  fail "uci block and readyok, byte for byte" "$(cmp uci.lin uci.win 2>&1 | head -1)"
fi

# ---- perft: known counts, and the per-move breakdown as on Linux ----
# The first positions of the suite, each to the deepest depth with at most
# 600000 leaves, so the whole table takes a few seconds.
perft_suite "$shared/testdata/perft.txt" 8 600000

# ---- command line: commands separated by ";" instead of standard input ----
# wine quotes the program path, so this also covers the quoted program name.
same "command line: position and perft, stdin ignored" 'Nodes searched' $'uci\n' \
  position startpos moves e2e4 'e7e5;' perft 3
same "command line: uci; isready" 'readyok' '' 'uci;isready'
# One argument holding blanks reaches wine's command line in quotes, as any
# caller that quotes its arguments sends it: the commands see no quotes.
same "command line: one quoted argument of several commands" '^bestmove' '' \
  'position startpos moves e2e4; d; go depth 3; wait'
same "command line: quoted perft" 'Nodes searched' '' 'perft 1'

# ---- a long perft looks at its input: isready answered, stop ends it ----
# The later lines come after a pause, so that they usually find perft
# counting and must be seen through the pipe's peek, not the read buffer.
(printf 'perft 8\n'; sleep 2; printf 'isready\nstop\nisready\n') |
  timeout "$LIMIT" "${target[@]}" >perftstop.win 2>perftstop.win.err
rc=$?
if [ $rc = 0 ] && [ "$(tr -d '\r' <perftstop.win | grep -c '^readyok$')" = 2 ] &&
  tr -d '\r' <perftstop.win | grep -qx 'info string perft stopped'; then
  pass "perft 8: isready answered, stop ends it"
else
  fail "perft 8: isready answered, stop ends it" "rc $rc, output $(tr -d '\r' <perftstop.win | tail -3 | tr '\n' ' ')"
fi

# ---- search, bench, threads ----
same "go depth 9 from a middle-game position" '^bestmove' \
  $'position fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4\ngo depth 9\nwait\n'
same "bench 16 1 8: node count as on Linux" '^Nodes searched' '' bench 16 1 8
bench_line "bench 16 1 8: node count as on Linux"
# The network's kernels are picked at run time (AVX2 where the processor has
# it): the same node count shows they compute what the Linux build does.
same "bench 16 1 8 with the network: node count as on Linux" '^Nodes searched' '' \
  setoption name ClassicalEval value 'false;bench' 16 1 8

run_ref threads $'setoption name Threads value 4\nposition startpos\ngo depth 10\nwait\nquit\n'
if tr -d '\r' <threads.lin | grep -q '^bestmove'; then
  run_target threads $'setoption name Threads value 4\nposition startpos\ngo depth 10\nwait\nquit\n'
  # Helpers make the search order-dependent: only the shape is compared.
  if [ "$(cat threads.win.rc)" = 0 ] && tr -d '\r' <threads.win | grep -q '^bestmove [a-h][1-8][a-h][1-8]'; then
    pass "four threads search and end"
  else
    fail "four threads search and end" "rc $(cat threads.win.rc), last line $(tail -1 threads.win)"
  fi
else
  skip "four threads search and end" "the Linux build does not search yet"
fi

# ---- NUMA nodes: the system's topology, bound threads, node memory ----
# Wine reports the host's nodes, not necessarily as sysfs does, so the table
# must only be a real one (not the pseudo-node) and take bound workers; the
# pseudo-node text is the same bytes as on Linux. Wine also opens "/sys/..."
# as a host path, so this cannot tell the topology query from the sysfs
# reader; platform_check tests the query itself.
numa_in=$'setoption name NodeAffinity value all\nsetoption name Threads value 4\nposition startpos\ngo depth 8\nwait\nquit\n'
run_ref numa "$numa_in"
if tr -d '\r' <numa.lin | grep -q '^info string node 0 parent'; then
  run_target numa "$numa_in"
  nodeline='^info string node [0-9]+ parent [0-9]+ cores [1-9][0-9]* group [0-9]+ mask 0x[0-9a-f]{16}$'
  if [ "$(cat numa.win.rc)" = 0 ] && tr -d '\r' <numa.win | grep -Eq "$nodeline" &&
    ! tr -d '\r' <numa.win | grep -q '^info string node -1' &&
    tr -d '\r' <numa.win | grep -q '^bestmove [a-h][1-8][a-h][1-8]'; then
    pass "NodeAffinity all: the system's nodes, four bound workers search"
  else
    fail "NodeAffinity all: the system's nodes, four bound workers search" \
      "rc $(cat numa.win.rc), $(tr -d '\r' <numa.win | grep '^info string node' | head -2 | tr '\n' ' ')"
  fi
  echo "      nodes: Linux $(tr -d '\r' <numa.lin | grep -c '^info string node [0-9]* parent'), wine $(tr -d '\r' <numa.win | grep -c '^info string node [0-9]* parent');" \
    "wine's first: $(tr -d '\r' <numa.win | grep -m1 '^info string node [0-9]* parent' | sed 's/^info string //')"
else
  skip "NodeAffinity all: the system's nodes, four bound workers search" "the Linux build prints no node table yet"
fi
same "NodeAffinity none: the pseudo-node" '^info string node -1 parent -1' $'setoption name NodeAffinity value none\n'

# ---- tablebases: file discovery, mapping and probes ----
tb=$'setoption name SyzygyPath value '"$shared/syzygy"$'\n'
same "syzygy: discovery and a probed search" 'found [1-9][0-9]* of' \
  "$tb"$'position fen 8/8/8/4k3/8/8/8/KBN5 w - - 0 1\ngo depth 8\nwait\nposition fen 8/8/8/8/8/2k5/1p6/1K1B4 b - - 0 1\ngo depth 8\nwait\n'
# The same directory spelled the Windows way must find the same files.
winpath="Z:$(printf '%s' "$shared/syzygy" | tr / '\\')"
run_target tbwin "setoption name SyzygyPath value $winpath"$'\n'
t=$(key "syzygy: discovery and a probed search")
if [ -s "$t.lin" ] && tr -d '\r' <"$t.lin" | grep -q 'found [1-9]'; then
  want=$(tr -d '\r' <"$t.lin" | grep -E '^info string found [0-9]+ of' | head -1)
  got=$(tr -d '\r' <tbwin.win | grep -E '^info string found [0-9]+ of' | head -1)
  if [ -n "$want" ] && [ "$got" = "$want" ]; then pass "syzygy: drive-letter path with backslashes"; else fail "syzygy: drive-letter path with backslashes" "got '$got', want '$want'"; fi
else
  skip "syzygy: drive-letter path with backslashes" "the Linux build finds no tablebases yet"
fi

# ---- opening book: loading, tree listing, book move ----
book=$'setoption name BookFile value '"$shared/books/gnuchess-book.bin"$'\n'
same "book: load, bookprobe 2, book move" 'entries in book' \
  "$book"$'position startpos\nbookprobe 2\nsetoption name OwnBook value true\nsetoption name BestBookMove value true\nposition startpos moves e2e4\ngo depth 5\nwait\n'

# ---- transposition-table file: the saved image is the same bytes ----
ttrun() { # FILE: search, then save the table to FILE
  printf 'setoption name TTFile value %s\nposition startpos moves d2d4\ngo depth 8\nwait\nsetoption name TTSave\nquit\n' "$1"
}
run_ref ttsave "$(ttrun "$work/tt.lin.bin")"
if tr -d '\r' <ttsave.lin | grep -q '^info string finished'; then
  run_target ttsave "$(ttrun "$work/tt.win.bin")"
  if [ "$(cat ttsave.win.rc)" = 0 ] && diff <(normalise ttsave.lin | sed 's/tt\.lin\.bin/TT/') <(normalise ttsave.win | sed 's/tt\.win\.bin/TT/') >/dev/null &&
    cmp -s tt.lin.bin tt.win.bin; then
    pass "TTSave: same messages and same table image as Linux"
  else
    fail "TTSave: same messages and same table image as Linux" "$(cmp tt.lin.bin tt.win.bin 2>&1 | head -1)"
  fi
  # Loading the Linux image into the Windows build and searching on.
  same "TTLoad of the saved image, then search" '^bestmove' \
    "setoption name TTFile value $work/tt.lin.bin"$'\nsetoption name TTLoad\nposition startpos moves d2d4\ngo depth 9\nwait\n'
else
  skip "TTSave: same messages and same table image as Linux" "the Linux build does not save tables yet"
fi

# ---- log file: the same conversation, apart from the time stamps ----
logrun() {
  printf 'setoption name LogFile value %s\nuci\nposition startpos moves g1f3\ngo depth 7\nwait\nperft 2\nsetoption name LogFile value <empty>\nisready\n' "$1"
}
run_ref logfile "$(logrun "$work/log.lin.txt")"
if [ -s log.lin.txt ]; then
  run_target logfile "$(logrun "$work/log.win.txt")"
  # "wait" is read while the search prints, so where its input line falls
  # among the info lines depends on timing: it is compared on its own.
  mask() { sed -E -e 's/^(<<|>>)[0-9]+:/\1T:/' -e 's/ time [0-9]+/ time T/g' -e 's/ nps [0-9]+/ nps N/g' \
    -e '/^(>>T: )?(Total time|Nodes\/second)/d' -e 's/log\.(lin|win)\.txt/LOG/' -e '/^<<T: wait$/d' "$1"; }
  if [ -s log.win.txt ] && diff <(mask log.lin.txt) <(mask log.win.txt) >log.diff &&
    grep -q '^<<[0-9]*: wait$' log.lin.txt && grep -q '^<<[0-9]*: wait$' log.win.txt; then
    pass "LogFile: same conversation as Linux"
  else
    fail "LogFile: same conversation as Linux" "$(head -5 log.diff 2>/dev/null)"
  fi
else
  skip "LogFile: same conversation as Linux" "the Linux build writes no log yet"
fi

# ---- a table the system cannot give: not fatal ----
# With the address space limited to 6 GB, an 8 GB table cannot be committed:
# both builds keep the size that was there, say so in one line and go on.
hash_in=$'setoption name Hash value 8192\nisready\nposition startpos\ngo depth 3\nwait\n'
(ulimit -v 6000000 && run_ref hashlimit "$hash_in" && run_target hashlimit "$hash_in")
hash_line='info string hash set to 16 MB no large pages (8192 MB cannot be had)'
if [ "$(cat hashlimit.lin.rc)" = 0 ] && [ "$(cat hashlimit.win.rc)" = 0 ] &&
  tr -d '\r' <hashlimit.win | grep -qxF "$hash_line" && grep -q '^bestmove ' hashlimit.win &&
  ! grep -q '__imp_' hashlimit.win.err; then
  pass "a table that cannot be had: the old size, one line, exit 0"
else
  fail "a table that cannot be had: the old size, one line, exit 0" \
    "rc $(cat hashlimit.win.rc), stdout $(head -c 200 hashlimit.win), stderr $(head -c 200 hashlimit.win.err)"
fi

echo "windows e2e: $passed passed, $failed failed, $skipped skipped"
[ $failed = 0 ]
