#!/usr/bin/env bash
# End-to-end checks of the aarch64 executable under qemu-user. Each check
# feeds the same input to the ARM build and to the x86-64 Linux build and
# requires the same output once times and speeds are masked: the source is
# one, so a difference is a fault of code that depends on the processor
# (unsigned char, the bit-count path, the vector kernels, the file images).
#
#   tests/arm64/e2e.sh TARQ_ARM64 X86_TARQ [SHARED_DIR]
#
# QEMU names the emulator (default qemu-aarch64-static). Prints one line per
# check; exit code 1 if any failed.
set -u

here=$(dirname "$(readlink -f "$0")")
arm=$(readlink -f "$1")
x86=$(readlink -f "$2")
shared=$(readlink -f "${3:-$here/../../../shared}")
work=$(mktemp -d /tmp/tarq-arm-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

target=("${QEMU:-qemu-aarch64-static}" "$arm")
ref=$x86
tag=arm
label=qemu
# shellcheck source=../cross/compare.sh
. "$here/../cross/compare.sh"

# ---- the start line and the uci block, byte for byte ----
run_target uci $'uci\nisready\nquit\n'
run_ref uci $'uci\nisready\nquit\n'
if [ "$(cat uci.arm.rc)" = 0 ] && cmp -s uci.arm uci.lin && grep -q $'^uciok\r$' uci.arm; then
  pass "start line, uci block and readyok, byte for byte"
else
  fail "start line, uci block and readyok, byte for byte" "rc $(cat uci.arm.rc), $(cmp uci.lin uci.arm 2>&1 | head -1)"
fi

# ---- perft: the whole suite, Chess960 included ----
# Up to 5 million leaves a position: a few seconds under qemu for all of it.
perft_suite "$shared/testdata/perft.txt" 1000 5000000 chess960

# ---- command line, search, bench, threads ----
same "command line: position and perft" 'Nodes searched' '' 'position startpos moves e2e4 e7e5;perft 4'
same "go depth 11 from a middle-game position" '^bestmove' \
  $'position fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4\ngo depth 11\nwait\n'
same "MultiPV 3, Chess960 castling" '^bestmove' \
  $'setoption name UCI_Chess960 value true\nsetoption name MultiPV value 3\nposition fen bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9\ngo depth 8\nwait\n'
same "bench 16 1 8: node count as on x86-64" '^Nodes searched' '' bench 16 1 8
bench_line "bench 16 1 8: node count as on x86-64"
# The network runs NEON kernels here and AVX2 or SSE2 ones on x86-64: the
# same node count shows they compute the same values.
same "bench 16 1 8 with the network: node count as on x86-64" '^Nodes searched' '' \
  'setoption name ClassicalEval value false;bench 16 1 8'
bench_line "bench 16 1 8 with the network: node count as on x86-64"

threads_in=$'setoption name Threads value 4\nposition startpos\ngo depth 10\nwait\nquit\n'
run_target threads "$threads_in"
# Helpers make the search order-dependent: only the shape is compared.
if [ "$(cat threads.arm.rc)" = 0 ] && tr -d '\r' <threads.arm | grep -q '^bestmove [a-h][1-8][a-h][1-8]'; then
  pass "four threads search and end"
else
  fail "four threads search and end" "rc $(cat threads.arm.rc), last line $(tail -1 threads.arm)"
fi

# ---- tablebases, book: files read byte by byte ----
same "syzygy: discovery and probed searches" 'found [1-9][0-9]* of' \
  "setoption name SyzygyPath value $shared/syzygy"$'\nposition fen 8/8/8/4k3/8/8/8/KBN5 w - - 0 1\ngo depth 8\nwait\nposition fen 8/8/8/8/8/2k5/1p6/1K1B4 b - - 0 1\ngo depth 8\nwait\n'
same "book: load, bookprobe 2, book move" 'entries in book' \
  "setoption name BookFile value $shared/books/gnuchess-book.bin"$'\nposition startpos\nbookprobe 2\nsetoption name OwnBook value true\nsetoption name BestBookMove value true\nposition startpos moves e2e4\ngo depth 5\nwait\n'

# ---- transposition-table file: the saved image is the same bytes ----
ttrun() { # FILE: search, then save the table to FILE
  printf 'setoption name TTFile value %s\nposition startpos moves d2d4\ngo depth 8\nwait\nsetoption name TTSave\nquit\n' "$1"
}
run_ref ttsave "$(ttrun "$work/tt.lin.bin")"
run_target ttsave "$(ttrun "$work/tt.arm.bin")"
if [ "$(cat ttsave.arm.rc)" = 0 ] && [ -s tt.lin.bin ] && cmp -s tt.lin.bin tt.arm.bin; then
  pass "TTSave: the same table image as x86-64"
else
  fail "TTSave: the same table image as x86-64" "rc $(cat ttsave.arm.rc), $(cmp tt.lin.bin tt.arm.bin 2>&1 | head -1)"
fi
same "TTLoad of the x86-64 image, then search" '^bestmove' \
  "setoption name TTFile value $work/tt.lin.bin"$'\nsetoption name TTLoad\nposition startpos moves d2d4\ngo depth 9\nwait\n'

echo "arm64 e2e: $passed passed, $failed failed, $skipped skipped"
[ $failed = 0 ]
