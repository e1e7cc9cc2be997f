#!/usr/bin/env bash
# CI step for the browser build: make wasm, the WebAssembly engine's bench
# against the native one under node (the node counts must agree), then the
# analysis page built and driven in headless Chromium (test/browser-test.mjs).
#
#   web/ci.sh [NATIVE_TARQ]      (default build/tarq, built if missing)
#
# Run as root with apt-get at hand, it installs what is missing: emscripten,
# chromium, and node with npm (log in /tmp/tarq-web-apt.log), then the
# page's packages with npm ci. It fails when they cannot be had there;
# elsewhere (not root, no apt-get) it is skipped with a message.
set -uo pipefail

cd "$(dirname "$0")/.." || exit 1
root=$(pwd)
JOBS=${JOBS:-4}
[ "$JOBS" -gt 4 ] 2>/dev/null && JOBS=4  # the machine is shared
start=$(date +%s)
exec </dev/null

say() { echo "== web: $*"; }
fail() {
  say "FAILED: $*"
  exit 1
}

CHROMIUM=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
have_tools() {
  command -v emcc >/dev/null && command -v node >/dev/null && command -v npm >/dev/null && [ -n "$CHROMIUM" ]
}
if ! have_tools; then
  if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
    say "skipped: emscripten, node, npm or chromium is missing, and without root and apt-get it cannot be installed"
    exit 0
  fi
  pkgs=(emscripten chromium)
  command -v node >/dev/null || pkgs+=(nodejs)
  command -v npm >/dev/null || pkgs+=(npm)
  say "installing ${pkgs[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_install() { timeout 900 apt-get install -y -q --no-install-recommends "$@" >>/tmp/tarq-web-apt.log 2>&1; }
  apt_install "${pkgs[@]}" ||
    { timeout 300 apt-get update -q >>/tmp/tarq-web-apt.log 2>&1 && apt_install "${pkgs[@]}"; }
  CHROMIUM=$(command -v chromium || true)
  have_tools || fail "could not install ${pkgs[*]} (see /tmp/tarq-web-apt.log)"
fi
export CHROMIUM
say "emscripten $(emcc --version 2>/dev/null | sed -n '1s/.* \([0-9][0-9.]*\) .*/\1/p'), node $(node --version), $("$CHROMIUM" --version 2>/dev/null | tail -1)"

log=$(mktemp /tmp/tarq-web-build.XXXXXX)
trap 'rm -f "$log"' EXIT

say "make wasm"
t0=$(date +%s)
make wasm JOBS="$JOBS" >"$log" 2>&1 || {
  tail -40 "$log"
  fail "the WebAssembly build does not compile"
}
say "built in $(($(date +%s) - t0)) s ($(du -k build-wasm/tarq.wasm | cut -f1) KB of WebAssembly)"

native=${1:-$root/build/tarq}
if [ ! -x "$native" ]; then
  say "building the native reference binary"
  make tarq JOBS="$JOBS" >"$log" 2>&1 || {
    tail -40 "$log"
    fail "the native build does not compile"
  }
  native=$root/build/tarq
fi

# The same search must visit the same nodes: anything else is a difference
# in the compiled engine (arithmetic, the network's kernels, memory).
nodes() { sed -n 's/^Nodes searched *: *\([0-9]*\).*/\1/p'; }
nps() { sed -n 's/^Nodes\/second *: *\([0-9]*\).*/\1/p'; }
t0=$(date +%s)
native_out=$("$native" bench 2>&1)
wasm_out=$(timeout 600 node build-wasm/tarq.js bench 2>&1)
n_native=$(nodes <<<"$native_out")
n_wasm=$(nodes <<<"$wasm_out")
if [ -z "$n_wasm" ] || [ "$n_wasm" != "$n_native" ]; then
  tail -5 <<<"$wasm_out"
  fail "bench under node searched ${n_wasm:-no} nodes, the native engine $n_native"
fi
say "bench: $n_wasm nodes in both; $(nps <<<"$wasm_out") nodes/s under node, $(nps <<<"$native_out") native ($(($(date +%s) - t0)) s)"

cd web || exit 1
say "npm ci"
npm ci --no-audit --no-fund >"$log" 2>&1 || {
  tail -20 "$log"
  fail "npm ci failed"
}
npm run --silent build >"$log" 2>&1 || {
  tail -20 "$log"
  fail "the page does not build"
}
say "the page in $(basename "$CHROMIUM") (screenshot in web/test-output/analysis.png)"
t0=$(date +%s)
TARQ_BENCH_NODES=$n_native timeout 300 node test/browser-test.mjs | tee "$log" || fail "browser checks failed"
browser_nps=$(sed -n "s/^browser bench: \([0-9]*\).*/\1/p" "$log")
say "bench nodes per second: $browser_nps in Chromium, $(nps <<<"$wasm_out") under node, $(nps <<<"$native_out") native"
say "browser checks took $(($(date +%s) - t0)) s; all passed in $(($(date +%s) - start)) s"
