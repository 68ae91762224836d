#!/usr/bin/env bash
# Sets up, builds and runs every test of Vantrel: the formatting and the folders' include order,
# the GoogleTest suites (in build/ and again in the sanitizer build, build-debug/), the Release
# build, the interface's Vitest tests, the end-to-end tests (headless Chromium over the loopback
# bridge, the native window on a virtual display of its own; screenshots land in e2e/artifacts/),
# and the Windows build's tests under Wine.
#
# The builds that no later test needs first (Release, the sanitizer build and its tests, the
# Windows build) run in the background beside the tests, with a lower priority; each writes its
# output to build-logs/<phase>.log, printed when it fails. Every phase prints its name and wall
# time as it ends, and a table of them closes the run.
#
# In CI (CI set) the interface build, Vitest and the end-to-end tests run on Node.js 18.20.4, the
# version Debian 12 installs (tools/node), whatever Node.js the machine has on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
logs=$root/build-logs
rm -rf "$logs"
mkdir -p "$logs"

# Milliseconds since the epoch, and a duration in seconds with one decimal.
ms() {
  local t=${EPOCHREALTIME/[.,]/}
  echo $((t / 1000))
}
seconds() { printf '%d.%d' $(($1 / 1000)) $(($1 % 1000 / 100)); }
slug() { echo "$1" | tr ' ' '-'; }

# The phases in the order of the closing table.
phases=(setup format layers build ctest "release build" "sanitizer build" "sanitizer tests"
        Vitest end-to-end Windows)

# phase NAME COMMAND...: runs one phase here, its output on ours.
phase() {
  local name=$1 start rc=0
  shift
  echo "== $name"
  start=$(ms)
  # In the background and waited for, so that a shell function keeps `set -e` inside.
  "$@" &
  wait $! || rc=$?
  echo "$rc $(($(ms) - start))" >"$logs/$(slug "$name").result"
  if [ "$rc" -eq 0 ]; then
    echo "== $name: passed in $(seconds $(($(ms) - start))) s"
  else
    echo "== $name: FAILED (exit $rc) in $(seconds $(($(ms) - start))) s"
    return "$rc"
  fi
}

# background_phase NAME COMMAND...: one phase of a background chain, its output in its log.
background_phase() {
  local name=$1 start rc=0 log
  shift
  log=$logs/$(slug "$name").log
  [ -e "$logs/stop" ] && return 1
  start=$(ms)
  "$@" >"$log" 2>&1 </dev/null &
  wait $! || rc=$?
  echo "$rc $(($(ms) - start))" >"$logs/$(slug "$name").result"
  if [ "$rc" -eq 0 ]; then
    echo "== $name: passed in $(seconds $(($(ms) - start))) s (background, build-logs/$(slug "$name").log)"
  else
    echo "== $name: FAILED (exit $rc) in $(seconds $(($(ms) - start))) s (background; its log follows at the end)"
  fi
  return "$rc"
}

chains=()
# chain COMMAND...: starts a background chain of phases at a lower priority.
chain() {
  (
    renice -n 10 -p "$BASHPID" >/dev/null 2>&1 || true
    "$@"
  ) &
  chains+=($!)
}

# The end: waits for the background chains, prints the logs of failed background phases and the
# table of every phase.
finish() {
  local status=$1 name file rc took total
  for pid in "${chains[@]}"; do wait "$pid" || true; done
  total=$(($(ms) - run_started))
  for name in "${phases[@]}"; do
    file=$logs/$(slug "$name")
    if [ -f "$file.log" ] && [ -f "$file.result" ] && [ "$(cut -d' ' -f1 "$file.result")" != 0 ]; then
      echo "== $name: its log (build-logs/$(slug "$name").log), last 300 lines"
      tail -n 300 "$file.log"
      status=1
    elif [ -f "$file.log" ] && [ ! -f "$file.result" ]; then
      status=1
    fi
  done
  echo
  echo "== phases (wall time; the background ones overlap the others)"
  printf '   %-18s %-8s %9s\n' phase result seconds
  for name in "${phases[@]}"; do
    file=$logs/$(slug "$name").result
    if [ -f "$file" ]; then
      read -r rc took <"$file"
      [ "$rc" -eq 0 ] && rc=passed || rc=FAILED
      printf '   %-18s %-8s %9s\n' "$name" "$rc" "$(seconds "$took")"
    else
      printf '   %-18s %-8s %9s\n' "$name" "not run" -
    fi
  done
  printf '   %-18s %-8s %9s\n' "whole run" "" "$(seconds "$total")"
  echo "== load at the end: $(load)"
  [ "$status" -eq 0 ] || {
    echo "test: FAILED" >&2
    exit 1
  }
  echo "test: every phase passed"
}
# The load averages over 1, 5 and 15 minutes, from the kernel: `uptime` comes with procps, which
# a minimal Debian lacks until the setup has run.
load() { echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"; }
run_started=$(ms)
echo "== load at the start: $(load)"
trap 'touch "$logs/stop"; finish 1' ERR

# Node.js 18.20.4 first on PATH in CI, for everything after the setup (which installs it).
pinned_node() {
  if [ -n "${CI:-}" ]; then
    PATH=$root/tools/node/bin:$PATH
    export PATH
  fi
}
node_version() { echo "Node.js $(node --version) ($(command -v node))"; }

cmake_build() {  # cmake_build PRESET [ninja options]: configures when needed and builds
  local preset=$1 dir
  shift
  case $preset in default) dir=build ;; *) dir=build-$preset ;; esac
  if ! grep -qs '^VANTREL_WERROR:BOOL=ON$' "$dir/CMakeCache.txt"; then
    cmake --preset "$preset" || return
  fi
  cmake --build --preset "$preset" "$@"
}
layers() { ./scripts/check-layers.sh && ./scripts/check-layers.sh --self-test; }
# The sanitizer build's suites. The native window's run without the leak check: its window is
# kept for the life of the process by design (other threads may still hold it), which
# LeakSanitizer reports at exit; every other check holds there too.
sanitizer_tests() {
  export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  local status=0
  ctest --preset debug -LE '^window$' || status=1
  ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 ctest --preset debug -L '^window$' || status=1
  return $status
}
vitest() { node_version && (cd ui && npm test); }
end_to_end() { node_version && (cd e2e && npm test); }
windows() { JOBS=$((jobs / 2 > 4 ? jobs / 2 : 4)) ./scripts/windows-build.sh; }
# (Each phase starts as a command of its own, never inside an `if` or beside `||`, where bash
# would stop honouring `set -e` in everything the phase runs.)
# The sanitizer build comes first, as its tests follow it; the Release build then compiles beside
# those tests, one compile at a time on each core either way.
background_builds() {
  local tests=
  background_phase "sanitizer build" cmake_build debug -j "$jobs" &
  if wait $!; then
    background_phase "sanitizer tests" sanitizer_tests &
    tests=$!
  fi
  background_phase "release build" cmake_build release -j "$jobs" &
  wait $! || true
  [ -z "$tests" ] || wait "$tests" || true
}

phase setup ./scripts/setup.sh
pinned_node
chain background_phase Windows windows
phase format ./scripts/check-format.sh
phase layers layers
phase build cmake_build default -j "$jobs"
chain background_builds
phase ctest ctest --preset default
phase Vitest vitest
phase end-to-end end_to_end
trap - ERR
finish 0
