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
#   scripts/check-layers.sh [SRC_DIR]   check a tree (default: src/ of this checkout)
#   scripts/check-layers.sh --self-test plant an upward include, a cycle and an unplaced folder
#                                       in a copy of src/ and expect each to fail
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
  for leaf in "${LEAVES[@]}"; do
    if grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src/$leaf" 2>/dev/null; then
      echo "check-layers: src/$leaf must include nothing of ours (platform relies on it)"
      bad=1
    fi
  done
  # Every include of the tree in one pass: "file<TAB>target".
  grep -rE --include='*.h' --include='*.cpp' --include='*.in' \
      '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src" |
    sed -E "s#^$src/([^:]+):[[:space:]]*\#[[:space:]]*include[[:space:]]*\"([^\"]+)\".*#\1\t\2#" |
    awk -F'\t' -v order="${ORDER[*]}" -v leaves="${LEAVES[*]}" '
      BEGIN {
        n = split(order, o, " "); for (i = 1; i <= n; i++) rank[o[i]] = i
        m = split(leaves, l, " "); for (i = 1; i <= m; i++) leaf[l[i]] = 1
      }
      {
        rel = $1; target = $2
        from = rel; sub(/\/.*/, "", from); if (from == rel) from = "main"
        to = target; if (sub(/\/.*/, "", to) == 0) next  # a file beside it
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
  plant() {  # name, file to change, line to add
    rm -rf "$tmp/src"
    cp -r src "$tmp/src"
    if [ -n "$2" ]; then
      mkdir -p "$(dirname "$tmp/src/$2")"
      printf '%s\n' "$3" >>"$tmp/src/$2"
    fi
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
  plant "a cycle between two modules" monitor/sampler.cpp '#include "benchmark/session.h"'
  plant "a module including the application" monitor/commands.cpp '#include "app/setup.h"'
  plant "a folder with no place" extra/thing.h '#include "core/json.h"'
  plant "a leaf header that includes ours" core/result.h '#include "core/json.h"'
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
