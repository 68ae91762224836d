#!/usr/bin/env bash
# Checks that the folders under src/ include each other only downwards, in this order (a folder
# may include itself and any folder before it):
#
#   platform  core  shell  state  game  monitor  drivers  energy  cpu  tweaks  analysis  fps
#   benchmark  updates  gamesettings  gameadvice  gameprofiles  app
#
# One exception: platform may include core's two leaf headers, core/text.h and core/result.h,
# which include nothing of ours. src/main.cpp includes only app/. A folder that is not in the
# order fails the check until it is given its place here (and in the README).
#
# Every include of ours counts, written with quotes or angle brackets (src/ is on the include
# path), in any source or header file (.h, .hpp, .inl, .cpp, .in).
#
#   scripts/check-layers.sh [SRC_DIR]   check a tree (default: src/ of this checkout)
#   scripts/check-layers.sh --self-test plant upward includes of each form, a cycle and an
#                                       unplaced folder in a copy of src/ and expect each to fail
set -euo pipefail
cd "$(dirname "$0")/.."

ORDER=(platform core shell state game monitor drivers energy cpu tweaks analysis fps benchmark
       updates gamesettings gameadvice gameprofiles app)
LEAVES=(core/text.h core/result.h)

rank_of() {
  local i
  for i in "${!ORDER[@]}"; do
    if [ "${ORDER[$i]}" = "$1" ]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

is_leaf() {
  local l
  for l in "${LEAVES[@]}"; do [ "$l" = "$1" ] && return 0; done
  return 1
}

check() {
  local src=$1 bad=0 dir from leaf
  for dir in "$src"/*/; do
    from=$(basename "$dir")
    if [ "$(rank_of "$from")" -lt 0 ]; then
      echo "check-layers: src/$from/ has no place in the order (scripts/check-layers.sh, README)"
      bad=1
    fi
  done
  # Every include of the tree in one pass: "file<TAB>form<TAB>target", the form '"' or '<'.
  # An angle-bracket include is ours when its first folder is one of src/'s.
  grep -rE --include='*.h' --include='*.hpp' --include='*.inl' --include='*.cpp' \
      --include='*.in' '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$src" |
    sed -E "s#^$src/([^:]+):[[:space:]]*\#[[:space:]]*include[[:space:]]*([\"<])([^\">]+)[\">].*#\1\t\2\t\3#" |
    awk -F'\t' -v order="${ORDER[*]}" -v leaves="${LEAVES[*]}" '
      BEGIN {
        n = split(order, o, " "); for (i = 1; i <= n; i++) rank[o[i]] = i
        m = split(leaves, l, " "); for (i = 1; i <= m; i++) leaf[l[i]] = 1
      }
      {
        rel = $1; form = $2; target = $3
        from = rel; sub(/\/.*/, "", from); if (from == rel) from = "main"
        to = target
        if (sub(/\/.*/, "", to) == 0) {
          if (form == "<") next  # a library header
          if (rel in leaf) { print "check-layers: src/" rel " includes " target ": it must include nothing of ours (platform relies on it)"; bad = 1 }
          next  # a file beside it
        }
        if (form == "<" && !(to in rank)) next  # a library header
        if (rel in leaf) {
          print "check-layers: src/" rel " includes " target ": it must include nothing of ours (platform relies on it)"; bad = 1
          next
        }
        if (from == "main") {
          if (to != "app") { print "check-layers: src/" rel " includes " target " (main includes only app/)"; bad = 1 }
          next
        }
        if (!(from in rank)) next  # reported above
        if (!(to in rank)) {
          print "check-layers: src/" rel " includes " target ", outside src/ or in a folder with no place"; bad = 1
        } else if (rank[to] > rank[from] && !(from == "platform" && (target in leaf))) {
          print "check-layers: src/" rel " includes " target ": " from "/ may not include " to "/ (it comes later)"; bad = 1
        }
      }
      END { exit bad }' || bad=1
  return $bad
}

self_test() {
  local tmp failures=0
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  plant() {  # name, then pairs of a file to change (or create) and a line to add to it
    local name=$1
    shift
    rm -rf "$tmp/src"
    cp -r src "$tmp/src"
    while [ $# -ge 2 ]; do
      mkdir -p "$(dirname "$tmp/src/$1")"
      printf '%s\n' "$2" >>"$tmp/src/$1"
      shift 2
    done
    set -- "$name"
    if check "$tmp/src" >"$tmp/out" 2>&1; then
      echo "check-layers self-test: $1 was not caught"
      failures=$((failures + 1))
    else
      echo "check-layers self-test: $1 caught: $(head -1 "$tmp/out")"
    fi
  }
  rm -rf "$tmp/src"
  cp -r src "$tmp/src"
  if ! check "$tmp/src" >"$tmp/out" 2>&1; then
    cat "$tmp/out"
    echo "check-layers self-test: the tree itself does not pass"
    return 1
  fi
  plant "core including a module" core/json.h '#include "monitor/commands.h"'
  plant "platform including core beyond its leaves" platform/platform.h '#include "core/json.h"'
  plant "the shell including a module" shell/shell.h '#include "benchmark/commands.h"'
  plant "an upward include in angle brackets" core/json.h '#include <monitor/commands.h>'
  plant "an upward include in a .hpp file" core/extra.hpp '#include "monitor/commands.h"'
  plant "an upward include in a .inl file" shell/extra.inl '#  include <benchmark/commands.h>'
  # Two headers that include each other across folders: the edge that goes up is named.
  plant "a cycle between two modules" \
    monitor/cycle_a.h '#include "benchmark/cycle_b.h"' \
    benchmark/cycle_b.h '#include "monitor/cycle_a.h"'
  plant "a module including the application" monitor/commands.cpp '#include "app/setup.h"'
  plant "a folder with no place" extra/thing.h '#include "core/json.h"'
  plant "a leaf header that includes ours" core/result.h '#include "core/json.h"'
  plant "a leaf header that includes ours in angle brackets" core/text.h '#include <core/json.h>'
  plant "a leaf header that includes a file beside it" core/text.h '#include "json.h"'
  [ "$failures" -eq 0 ]
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
  exit $?
fi
if check "${1:-src}"; then
  echo "check-layers: every include goes downwards"
else
  exit 1
fi
