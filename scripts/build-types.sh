#!/usr/bin/env bash
# Builds Vantrel once in each build type beyond the default one, everything a packager's build
# holds (the executable, the tests and the benchmarks), with warnings as errors: Release in
# build-release/ (-O3 finds warnings of its own) and the sanitizer build in build-debug/ (Debug,
# address and undefined-behaviour checks). Nothing is run; ./scripts/test.sh calls this.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in release debug; do
  dir=build-$preset
  started=$SECONDS
  if ! grep -qs '^VANTREL_WERROR:BOOL=ON$' "$dir/CMakeCache.txt"; then
    cmake --preset "$preset" >/dev/null
  fi
  cmake --build --preset "$preset" "$@"
  echo "build-types: $preset built in $dir/ ($((SECONDS - started)) s)"
done
