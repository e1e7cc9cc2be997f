#!/usr/bin/env bash
# CI step for 64-bit ARM: cross-compiles build-arm64/ with
# g++-aarch64-linux-gnu, runs the unit tests under qemu-user and the
# end-to-end comparison with the x86-64 build (tests/arm64/e2e.sh).
#
#   tools/arm64/ci.sh [X86_TARQ]      (default build/tarq, built if missing)
#
# Skipped (exit 0, with a message) when the cross compiler or qemu is missing
# and cannot be installed; run as root with apt-get at hand, it installs
# g++-aarch64-linux-gnu and qemu-user-static (log in /tmp/tarq-arm-apt.log).
# The end-to-end tests of tests/e2e are not run here: they check the engine
# logic, which the native run covers, and would take many minutes under qemu.
set -uo pipefail

cd "$(dirname "$0")/../.." || exit 1
root=$(pwd)
JOBS=${JOBS:-4}
[ "$JOBS" -gt 4 ] 2>/dev/null && JOBS=4  # the machine is shared
start=$(date +%s)
exec </dev/null

say() { echo "== arm64: $*"; }
skip() {
  say "skipped: $*"
  exit 0
}

CROSS=${TARQ_CROSS_CXX:-aarch64-linux-gnu-g++}
find_qemu() { QEMU=$(command -v qemu-aarch64-static || command -v qemu-aarch64 || true); }
have_tools() { command -v "$CROSS" >/dev/null && find_qemu && [ -n "$QEMU" ] && [ -f /usr/src/googletest/CMakeLists.txt ]; }

if ! have_tools; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    say "installing g++-aarch64-linux-gnu, qemu-user-static and googletest"
    export DEBIAN_FRONTEND=noninteractive
    apt_install() { timeout 600 apt-get install -y -q --no-install-recommends "$@" >>/tmp/tarq-arm-apt.log 2>&1; }
    pkgs=(g++-aarch64-linux-gnu googletest)
    # Debian releases name the statically linked emulator differently.
    { apt_install "${pkgs[@]}" qemu-user-static || apt_install "${pkgs[@]}" qemu-user; } ||
      { timeout 300 apt-get update -q >>/tmp/tarq-arm-apt.log 2>&1 &&
        { apt_install "${pkgs[@]}" qemu-user-static || apt_install "${pkgs[@]}" qemu-user; }; }
  fi
  have_tools || skip "$CROSS, qemu-aarch64(-static) or the googletest sources are not installed and could not be installed"
fi
export QEMU
# Several checkouts may run CI at once: each keeps its own build log.
log=$(mktemp /tmp/tarq-arm-build.XXXXXX)
trap 'rm -f "$log"' EXIT

# The unit tests whose subject may behave differently on ARM: bit tricks and
# counts (board, eval), the vector kernels (nnue), atomics and the table
# image (tt), bytes read from files (tablebase, book, datagen records), the
# POSIX layer and number formatting. The search, thread-pool and command
# tests check logic that the native run covers and e2e.sh compares, and
# qemu runs the threads with the host's memory order, so they add nothing.
tests=(platform io board eval tt nnue tablebase book datagen)

say "cross-compiling the engine and the unit tests (${tests[*]})"
t0=$(date +%s)
{ make arm64 JOBS="$JOBS" &&
  cmake --build build-arm64 -j "$JOBS" --target "${tests[@]/#/test_}"; } >"$log" 2>&1 || {
  tail -40 "$log"
  say "FAILED: the aarch64 build does not compile"
  exit 1
}
# Copied to an ARM board, the engine must need no loader or library there.
READELF=${CROSS%g++}readelf
if ! "$READELF" -h build-arm64/tarq | grep -q 'Machine: *AArch64' ||
  "$READELF" -l build-arm64/tarq | grep -q 'INTERP'; then
  say "FAILED: build-arm64/tarq is not a static aarch64 executable"
  exit 1
fi
say "built in $(($(date +%s) - t0)) s"

x86=${1:-$root/build/tarq}
if [ ! -x "$x86" ]; then
  say "building the x86-64 reference binary"
  make tarq JOBS="$JOBS" >"$log" 2>&1 || {
    tail -40 "$log"
    say "FAILED: the x86-64 build does not compile"
    exit 1
  }
  x86=$root/build/tarq
fi

status=0
say "unit tests under $(basename "$QEMU")"
t0=$(date +%s)
# qemu runs the code about five times slower, so heavy tests shrink as they
# do under the sanitizers. The whole perft suite is the native run's job;
# e2e.sh compares the suite's trees with the x86-64 build at a depth qemu
# does quickly. qemu-user ignores address-space limits (they would bind the
# emulator itself), so the test of refused allocations cannot work here.
only=$(IFS='|' && echo "${tests[*]}")
(cd build-arm64 && TARQ_SANITIZED=1 GTEST_FILTER=-Perft.SharedSuiteCounts:Memory.RefusedAllocationsAndFatalTexts \
  ctest --output-on-failure -j "$JOBS" -R "^($only)\$") || status=1
say "unit tests took $(($(date +%s) - t0)) s"

say "end-to-end comparison with $x86"
t0=$(date +%s)
tests/arm64/e2e.sh build-arm64/tarq "$x86" || status=1
say "end-to-end checks took $(($(date +%s) - t0)) s"

if [ $status = 0 ]; then
  say "all passed in $(($(date +%s) - start)) s"
else
  say "FAILED after $(($(date +%s) - start)) s"
fi
exit $status
