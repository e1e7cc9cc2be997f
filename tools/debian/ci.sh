#!/usr/bin/env bash
# CI step for the Debian package: builds it with `dpkg-buildpackage -b -us -uc`
# from a clean copy of the tree under /tmp (the build writes its results
# beside the source folder, so never in the checkout), then checks what the
# package installs, that the packaged engine gives the bench signature of
# build/tarq, and that lintian reports no error.
#
#   tools/debian/ci.sh [REFERENCE_TARQ]      (default build/tarq)
#
# Skipped (exit 0, with a message) when dpkg-buildpackage, debhelper or
# lintian is not installed; nothing is installed from here.
set -uo pipefail

cd "$(dirname "$0")/../.." || exit 1
root=$(pwd)
JOBS=${JOBS:-4}
[ "$JOBS" -gt 4 ] 2>/dev/null && JOBS=4
start=$(date +%s)
exec </dev/null

say() { echo "== debian: $*"; }
for tool in dpkg-buildpackage dh lintian; do
  command -v "$tool" >/dev/null || { say "skipped: $tool is not installed (apt-get install dpkg-dev debhelper lintian)"; exit 0; }
done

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

say "dpkg-buildpackage -b -us -uc"
if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$JOBS" dpkg-buildpackage -b -us -uc) >"$work/build.log" 2>&1; then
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

grep -Eq '100% tests passed, 0 tests failed' "$work/build.log" && ! grep -q 'Start .*: e2e$' "$work/build.log" &&
  ok "unit tests ran during the build, the end-to-end suite did not" ||
  bad "tests during the build" "$(grep -E 'tests passed|tests failed' "$work/build.log" | tail -1)"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' ')
want="./usr/games/tarq ./usr/share/doc/tarq/changelog.gz ./usr/share/doc/tarq/copyright ./usr/share/man/man6/tarq.6.gz "
[ "$files" = "$want" ] && ok "contents: the engine, its page, changelog and copyright" ||
  bad "contents" "$files"

dpkg-deb -x "$deb" "$work/root"
ref=${1:-$root/build/tarq}
nodes=$("$work/root/usr/games/tarq" "bench 16 1 8" | tr -d '\r' | sed -n 's/^Nodes searched *: //p')
if [ -x "$ref" ]; then
  want_nodes=$("$ref" "bench 16 1 8" | tr -d '\r' | sed -n 's/^Nodes searched *: //p')
else
  want_nodes="(no reference binary)"
fi
[ -n "$nodes" ] && [ "$nodes" = "$want_nodes" ] && ok "packaged engine: bench 16 1 8 gives $nodes nodes, as $ref" ||
  bad "packaged engine bench" "$nodes nodes, reference $want_nodes"

# The package is for any machine of its architecture.
if grep -q -- '-march=native' "$work/build.log"; then bad "portable build" "compiled with -march=native"; else ok "portable build (no -march=native)"; fi

lintian --pedantic --info "$work"/*.changes >"$work/lintian.txt" 2>&1
sed -n '/^[EWIP]: /p' "$work/lintian.txt" | sed 's/^/      lintian /'
if grep -q '^E: ' "$work/lintian.txt"; then bad "lintian" "errors above"; else ok "lintian: no errors ($(grep -c '^W: ' "$work/lintian.txt") warnings)"; fi

if [ $status = 0 ]; then say "all passed in $(($(date +%s) - start)) s"; else say "FAILED after $(($(date +%s) - start)) s"; fi
exit $status
