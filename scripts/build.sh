#!/usr/bin/env bash
# Configures and builds Vantrel (the executable, the tests and the benchmarks) in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then
  cmake --preset default
fi
cmake --build --preset default "$@"
