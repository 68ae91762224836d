#!/usr/bin/env bash
# Configures and builds Vantrel (the executable, the tests and the benchmarks) in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
# A tree configured before the preset turned warnings into errors is configured again.
if ! grep -qs '^VANTREL_WERROR:BOOL=ON$' build/CMakeCache.txt; then
  cmake --preset default
fi
cmake --build --preset default "$@"
