#!/usr/bin/env bash
# CI step for `make install` / `make uninstall` and the manual page: installs
# into throw-away DESTDIR trees (default PREFIX and another one), checks that
# exactly the engine and doc/tarq.6 land where the README says, that the
# installed engine runs, that the page renders without a single warning, and
# that uninstall leaves no file behind.
#
#   tools/install/ci.sh
#
# Needs the release build (made if missing); the page checks skip when groff
# or man is not installed. Nothing is installed or written outside /tmp.
set -uo pipefail

cd "$(dirname "$0")/../.." || exit 1
JOBS=${JOBS:-4}
[ "$JOBS" -gt 4 ] 2>/dev/null && JOBS=4
exec </dev/null

say() { echo "== install: $*"; }
status=0
ok() { echo "ok    $1"; }
bad() {
  echo "FAIL  $1: $2"
  status=1
}

work=$(mktemp -d /tmp/tarq-install.XXXXXX)
trap 'rm -rf "$work"' EXIT

make tarq JOBS="$JOBS" >"$work/build.log" 2>&1 || {
  tail -40 "$work/build.log"
  say "FAILED: the engine does not build"
  exit 1
}

# check_tree PREFIX [DESTDIR_NAME]: install, inspect, uninstall under
# $work/DESTDIR_NAME (default: dest and PREFIX as a name).
check_tree() {
  local prefix=$1 dest want got
  dest=$work/${2:-dest$(printf '%s' "$prefix" | tr / _)}
  mkdir -p "$dest"
  if ! make install DESTDIR="$dest" ${prefix:+PREFIX="$prefix"} >"$work/install.log" 2>&1; then
    bad "make install${prefix:+ PREFIX=$prefix}" "$(tail -5 "$work/install.log")"
    return
  fi
  [ -n "$prefix" ] || prefix=/usr/local
  want=$(printf '%s\n' "$prefix/games/tarq" "$prefix/share/man/man6/tarq.6")
  got=$(cd "$dest" && find . ! -type d | sed 's/^\.//' | sort)
  if [ "$got" = "$want" ]; then
    ok "install into DESTDIR, PREFIX $prefix: the engine and its page, nothing else"
  else
    bad "install into DESTDIR, PREFIX $prefix" "installed: $(printf '%s ' $got)"
  fi
  if [ -x "$dest$prefix/games/tarq" ] &&
    "$dest$prefix/games/tarq" "perft 3" | tr -d '\r' | grep -qx 'Nodes searched  : 8902'; then
    ok "the installed engine runs"
  else
    bad "the installed engine runs" "no perft 3 count from $dest$prefix/games/tarq"
  fi
  if [ "$(stat -c %a "$dest$prefix/share/man/man6/tarq.6" 2>/dev/null)" = 644 ] &&
    [ "$(stat -c %a "$dest$prefix/games/tarq" 2>/dev/null)" = 755 ]; then
    ok "modes 755 for the engine, 644 for the page"
  else
    bad "file modes" "$(cd "$dest" && find . ! -type d -exec stat -c '%a %n' {} +)"
  fi
  # Split into words at its blanks, DESTDIR would begin with this path,
  # which uninstall must leave alone.
  local decoy=${dest%% *}
  [ "$decoy" = "$dest" ] || echo decoy >"$decoy"
  make uninstall DESTDIR="$dest" PREFIX="$prefix" >"$work/uninstall.log" 2>&1 ||
    bad "make uninstall, PREFIX $prefix" "$(tail -5 "$work/uninstall.log")"
  got=$(cd "$dest" && find . ! -type d)
  if [ -z "$got" ]; then
    ok "uninstall removes what install put there"
  else
    bad "uninstall removes what install put there" "left: $(printf '%s ' "$got")"
  fi
  if [ "$decoy" != "$dest" ]; then
    if [ "$(cat "$decoy" 2>/dev/null)" = decoy ]; then
      ok "uninstall touches nothing else"
    else
      bad "uninstall touches nothing else" "$decoy is gone"
    fi
  fi
}
check_tree ""
check_tree /opt/tarq-test
# Blanks in both: every path must reach the shell quoted.
check_tree "/opt/tarq test" "staging area"

# Warnings go to standard error with exit code 0, so any text there fails.
page=doc/tarq.6
if command -v groff >/dev/null; then
  msg=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  if [ -z "$msg" ]; then ok "groff -man -ww: no warnings"; else bad "groff -man -ww" "$msg"; fi
else
  echo "skip  groff -man -ww: groff is not installed"
fi
if command -v man >/dev/null; then
  # The way lintian renders pages to find their errors.
  msg=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  if [ -z "$msg" ]; then ok "man --warnings -l: no warnings"; else bad "man --warnings -l" "$msg"; fi
  # Every option the engine lists is on the page with its type, default and
  # range, written "Name (type, default D, MIN–MAX)" as the engine lists it.
  LC_ALL=C.UTF-8 MANWIDTH=300 man -l "$page" 2>/dev/null >"$work/page.txt"
  missing=$(./build/tarq uci | tr -d '\r' | sed -n 's/^option name //p' | awk '{
      n = index($0, " type "); name = substr($0, 1, n - 1); split(substr($0, n + 6), f, " ")
      head = name " (" f[1]; vars = ""
      for (i = 2; i <= length(f); i += 2) {
        if (f[i] == "default") head = head ", default " f[i + 1]
        else if (f[i] == "min") head = head ", " f[i + 1]
        else if (f[i] == "max") head = head "\342\200\223" f[i + 1]
        else if (f[i] == "var") vars = vars (vars == "" ? "; " : ", ") f[i + 1]
      }
      print head vars ")"
    }' | while IFS= read -r head; do
    grep -qF -- "$head" "$work/page.txt" || printf '[%s] ' "$head"
  done)
  if [ -z "$missing" ]; then
    ok "every option of the uci answer is on the page with its type, default and range"
  else
    bad "options on the page" "not found: $missing"
  fi
else
  echo "skip  man --warnings -l: man is not installed"
fi

if [ $status = 0 ]; then say "all passed"; else say "FAILED"; fi
exit $status
