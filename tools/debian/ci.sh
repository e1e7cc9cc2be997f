#!/usr/bin/env bash
# CI step for the Debian package: builds it with `dpkg-buildpackage -b -us -uc`
# from a clean copy of the tree under /tmp (the build writes its results
# beside the source folder, so never in the checkout), then checks what the
# package installs, that the packaged engine gives the bench signature of
# build/tarq, and that lintian reports no error.
#
#   tools/debian/ci.sh [--nocheck] [REFERENCE_TARQ]      (default build/tarq)
#
# --nocheck builds the package without its unit tests (DEB_BUILD_OPTIONS=
# nocheck), as CI does: they are the ones the release build has just run,
# and compiling them again would double the step's time.
#
# Run as root with apt-get at hand, it installs dpkg-dev, debhelper and
# lintian when one is missing (log in /tmp/tarq-deb-apt.log); skipped (exit 0,
# with a message) only when they are missing and cannot be installed.
set -uo pipefail

cd "$(dirname "$0")/../.." || exit 1
root=$(pwd)
options=
if [ "${1:-}" = --nocheck ]; then
  options=nocheck
  shift
fi
JOBS=${JOBS:-4}
[ "$JOBS" -gt 4 ] 2>/dev/null && JOBS=4
start=$(date +%s)
exec </dev/null

say() { echo "== debian: $*"; }
missing() {
  local tool
  for tool in dpkg-buildpackage dh lintian; do
    command -v "$tool" >/dev/null || { echo "$tool"; return 0; }
  done
  return 1
}
if missing >/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    say "installing dpkg-dev, debhelper and lintian"
    export DEBIAN_FRONTEND=noninteractive
    pkgs=(dpkg-dev debhelper lintian)
    # Another apt run (a second checkout's CI) may hold the lock for a while.
    apt_install() { timeout 900 apt-get install -y -q -o DPkg::Lock::Timeout=600 "${pkgs[@]}" >>/tmp/tarq-deb-apt.log 2>&1; }
    apt_install || { timeout 300 apt-get update -q >>/tmp/tarq-deb-apt.log 2>&1 && apt_install; }
  fi
  if tool=$(missing); then
    say "skipped: $tool is not installed and could not be installed (apt-get install dpkg-dev debhelper lintian)"
    exit 0
  fi
fi

work=$(mktemp -d /tmp/tarq-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
src=$work/tarq
mkdir -p "$src"
# The files git knows (committed or not yet), not build folders or scratch.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$src"
else
  tar -C "$root" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$src" -xf -
fi

say "dpkg-buildpackage -b -us -uc${options:+ (DEB_BUILD_OPTIONS=$options)}"
if ! (cd "$src" && DEB_BUILD_OPTIONS="$options parallel=$JOBS" dpkg-buildpackage -b -us -uc) >"$work/build.log" 2>&1; then
  tail -40 "$work/build.log"
  say "FAILED: the package does not build"
  exit 1
fi
say "built in $(($(date +%s) - start)) s"

status=0
ok() { echo "ok    $1"; }
bad() {
  echo "FAIL  $1: $2"
  status=1
}

version=$(cd "$src" && dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$work/tarq_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
  bad "package file" "no $(basename "$deb") among $(cd "$work" && echo *.deb)"
  exit 1
fi
ok "$(basename "$deb") built"

if [ "$options" = nocheck ]; then
  echo "skip  unit tests during the build: built with nocheck"
elif grep -Eq '100% tests passed, 0 tests failed out of [1-9]' "$work/build.log" &&
  grep -Eq 'Test +#[0-9]+: board ' "$work/build.log" && ! grep -Eq 'Test +#[0-9]+: e2e ' "$work/build.log"; then
  ok "unit tests ran during the build, the end-to-end suite did not"
else
  bad "tests during the build" "$(grep -E 'tests passed|tests failed' "$work/build.log" | tail -1)"
fi

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' ')
want="./usr/games/tarq ./usr/share/doc/tarq/changelog.gz ./usr/share/doc/tarq/copyright ./usr/share/man/man6/tarq.6.gz "
if [ "$files" = "$want" ]; then ok "contents: the engine, its page, changelog and copyright"; else bad "contents" "$files"; fi

dpkg-deb -x "$deb" "$work/root"
ref=${1:-$root/build/tarq}
nodes=$("$work/root/usr/games/tarq" "bench 16 1 8" | tr -d '\r' | sed -n 's/^Nodes searched *: //p')
if [ -x "$ref" ]; then
  want_nodes=$("$ref" "bench 16 1 8" | tr -d '\r' | sed -n 's/^Nodes searched *: //p')
else
  want_nodes="(no reference binary)"
fi
if [ -n "$nodes" ] && [ "$nodes" = "$want_nodes" ]; then
  ok "packaged engine: bench 16 1 8 gives $nodes nodes, as $ref"
else
  bad "packaged engine bench" "$nodes nodes, reference $want_nodes"
fi

# The package is for any machine of its architecture.
if grep -q -- '-march=native' "$work/build.log"; then bad "portable build" "compiled with -march=native"; else ok "portable build (no -march=native)"; fi

lintian --pedantic --info "$work"/*.changes >"$work/lintian.txt" 2>&1
sed -n '/^[EWIP]: /p' "$work/lintian.txt" | sed 's/^/      lintian /'
if grep -q '^E: ' "$work/lintian.txt"; then bad "lintian" "errors above"; else ok "lintian: no errors ($(grep -c '^W: ' "$work/lintian.txt") warnings)"; fi

if [ $status = 0 ]; then say "all passed in $(($(date +%s) - start)) s"; else say "FAILED after $(($(date +%s) - start)) s"; fi
exit $status
