#!/usr/bin/env bash
# CI step for the Windows build: cross-compiles build-win/tarq.exe with
# mingw-w64, runs the platform check program and the end-to-end checks of
# tests/windows/e2e.sh under wine, comparing against the Linux build.
#
#   tools/windows/ci.sh [LINUX_TARQ]      (default build/tarq, built if missing)
#
# Skipped (exit 0, with a message) when mingw-w64 or wine is missing and
# cannot be installed. Needs no display and no standard input; every wine
# run goes to a fresh prefix under /tmp that is removed at the end.
set -uo pipefail

cd "$(dirname "$0")/../.." || exit 1
root=$(pwd)
JOBS=${JOBS:-4}
[ "$JOBS" -gt 4 ] 2>/dev/null && JOBS=4  # the machine is shared
start=$(date +%s)
exec </dev/null  # nothing below may wait for a terminal

say() { echo "== windows: $*"; }
skip() {
  say "skipped: $*"
  exit 0
}

MINGW=${TARQ_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
have_tools() { command -v "$MINGW" >/dev/null && command -v wine >/dev/null && [ -x /usr/lib/wine/wine64 -o -x /usr/bin/wine64 ] ; }

if ! have_tools; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    say "installing mingw-w64 and wine"
    export DEBIAN_FRONTEND=noninteractive
    pkgs="g++-mingw-w64-x86-64-posix wine wine64"
    timeout 600 apt-get install -y -q $pkgs >/tmp/tarq-win-apt.log 2>&1 ||
      { timeout 300 apt-get update -q >>/tmp/tarq-win-apt.log 2>&1 &&
        timeout 600 apt-get install -y -q $pkgs >>/tmp/tarq-win-apt.log 2>&1; }
  fi
  have_tools || skip "mingw-w64 ($MINGW) or wine (wine64) is not installed and could not be installed"
fi

# Several checkouts may run CI at once: each keeps its own build log.
log=$(mktemp /tmp/tarq-win-build.XXXXXX)
trap 'rm -f "$log"' EXIT

say "cross-compiling tarq.exe"
make windows JOBS="$JOBS" >"$log" 2>&1 || {
  tail -40 "$log"
  say "FAILED: the Windows build does not compile"
  exit 1
}
exe=$root/build-win/tarq.exe
# Only kernel32 and the C runtime every Windows has may be imported.
if command -v x86_64-w64-mingw32-objdump >/dev/null; then
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^.*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  if [ "$imports" != "kernel32.dll msvcrt.dll " ]; then
    say "FAILED: tarq.exe imports $imports(expected kernel32.dll and msvcrt.dll only)"
    exit 1
  fi
fi

"$MINGW" -std=c++20 -O2 -Wall -Wextra -Wshadow -Werror -Isrc tools/windows/platform_check.cpp \
  src/platform/platform_win.cpp src/platform/cmdline.cpp -static -static-libgcc -static-libstdc++ -o build-win/platform_check.exe || {
  say "FAILED: the platform check program does not compile"
  exit 1
}

linux=${1:-$root/build/tarq}
if [ ! -x "$linux" ]; then
  say "building the Linux reference binary"
  make tarq JOBS="$JOBS" >"$log" 2>&1 || {
    tail -40 "$log"
    say "FAILED: the Linux build does not compile"
    exit 1
  }
  linux=$root/build/tarq
fi

# No display: a message box must fail at once instead of waiting for a click.
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all WINEARCH=win64
WINEPREFIX=$(mktemp -d /tmp/tarq-wine.XXXXXX)
export WINEPREFIX
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$WINEPREFIX" "$log" "$log.boot"
}
trap cleanup EXIT

t0=$(date +%s)
timeout 180 wine wineboot -i >"$log.boot" 2>&1 || {
  cat "$log.boot"
  say "FAILED: wineboot did not finish"
  exit 1
}
say "wine prefix ready in $(($(date +%s) - t0)) s"

status=0
say "platform checks"
(cd "$WINEPREFIX" && timeout 120 wine "$root/build-win/platform_check.exe") | tr -d '\r' | sed 's/^/   /'
[ "${PIPESTATUS[0]}" = 0 ] || status=1
(cd "$WINEPREFIX" && timeout 60 wine "$root/build-win/platform_check.exe" fatal) 2>"$WINEPREFIX/fatal.err"
rc=$?
if [ $rc = 1 ] && grep -q '__imp_CreateThread failed' "$WINEPREFIX/fatal.err"; then
  echo "   ok fatal error: exit code 1, text on stderr, no hang without a display"
else
  echo "   FAIL fatal error: exit code $rc, stderr: $(head -c 200 "$WINEPREFIX/fatal.err")"
  status=1
fi

say "end-to-end checks against $linux"
tests/windows/e2e.sh "$exe" "$linux" || status=1

if [ $status = 0 ]; then
  say "all passed in $(($(date +%s) - start)) s"
else
  say "FAILED after $(($(date +%s) - start)) s"
fi
exit $status
