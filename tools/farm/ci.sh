#!/usr/bin/env bash
# CI step for the build conventions of distributed test farms: from a clean
# copy of the tree (as a farm worker gets it), `make EXE=<path> CXX=<compiler>`
# must leave the engine at <path>, compiled by that compiler; and `<path>
# bench` must end with the two lines such a worker reads, parsed the way it
# parses them: the last line containing "Nodes searched" and the last one
# containing "Nodes/second", each split at ": ", the second field stripped of
# blanks (and the CR of the engine's line ends) and read as a number. The
# node count must be build/tarq's bench signature.
#
#   tools/farm/ci.sh [REFERENCE_TARQ]      (default build/tarq)
set -uo pipefail

cd "$(dirname "$0")/../.." || exit 1
root=$(pwd)
JOBS=${JOBS:-4}
[ "$JOBS" -gt 4 ] 2>/dev/null && JOBS=4  # the machine is shared
start=$(date +%s)
exec </dev/null

say() { echo "== farm: $*"; }
status=0
ok() { echo "ok    $1"; }
bad() {
  echo "FAIL  $1: $2"
  status=1
}

work=$(mktemp -d /tmp/tarq-farm.XXXXXX)
trap 'rm -rf "$work"' EXIT
src=$work/tarq
mkdir -p "$src" "$work/bin"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$src"
else
  tar -C "$root" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$src" -xf -
fi

# The compiler the farm names, seen to be the one used: a wrapper that
# notes each call and hands it to the real compiler.
real_cxx=${CXX:-g++}
cat >"$work/bin/farm-c++" <<WRAPPER
#!/bin/sh
echo x >>"$work/compiler-calls"
exec $real_cxx "\$@"
WRAPPER
chmod +x "$work/bin/farm-c++"

exe=$work/out/tarq-farm
mkdir -p "$work/out"
say "make EXE=$exe CXX=$work/bin/farm-c++"
if ! make -C "$src" EXE="$exe" CXX="$work/bin/farm-c++" JOBS="$JOBS" >"$work/build.log" 2>&1; then
  tail -40 "$work/build.log"
  say "FAILED: make EXE= does not build"
  exit 1
fi
say "built in $(($(date +%s) - start)) s"
if [ -x "$exe" ]; then ok "the engine is at the EXE path"; else bad "EXE" "no executable at $exe"; fi
calls=$(wc -l <"$work/compiler-calls" 2>/dev/null || echo 0)
if [ "$calls" -gt 0 ]; then ok "compiled by the CXX given ($calls calls)"; else bad "CXX" "the given compiler was never called"; fi

# farm_value LABEL FILE: the value of the last line containing LABEL, as
# `line.split(": ")[1].strip()` gives it.
farm_value() { awk -v label="$1" 'index($0, label) { n = split($0, f, ": "); v = n > 1 ? f[2] : "" } END { gsub(/[ \t\r\n]/, "", v); print v }' "$2"; }

(cd "$work" && "$exe" bench) >"$work/bench.txt" 2>"$work/bench.err"
nodes=$(farm_value "Nodes searched" "$work/bench.txt")
nps=$(farm_value "Nodes/second" "$work/bench.txt")
last2=$(tail -2 "$work/bench.txt" | tr -d '\r' | sed 's/ *:.*//' | tr '\n' '|')
if [ "$last2" = "Nodes searched|Nodes/second|" ]; then
  ok "bench ends with the node count and the speed"
else
  bad "bench's last lines" "$(tail -2 "$work/bench.txt" | tr -d '\r' | tr '\n' '|')"
fi
if [[ "$nodes" =~ ^[0-9]+$ ]] && [[ "$nps" =~ ^[0-9]+(\.[0-9]+)?$ ]] && [ "$nps" != 0 ]; then
  ok "parsed: $nodes nodes, $nps nodes/second"
else
  bad "bench parse" "nodes '$nodes', nodes/second '$nps'"
fi
ref=${1:-$root/build/tarq}
if [ -x "$ref" ]; then
  want=$(cd "$work" && "$ref" bench </dev/null | tr -d '\r' | sed -n 's/^Nodes searched *: //p')
  if [ "$nodes" = "$want" ]; then ok "signature $nodes, as $ref"; else bad "signature" "$nodes, $ref gives $want"; fi
else
  bad "reference" "no executable $ref"
fi

if [ $status = 0 ]; then say "all passed in $(($(date +%s) - start)) s"; else say "FAILED after $(($(date +%s) - start)) s"; fi
exit $status
