#!/usr/bin/env bash
# Sets up, builds and runs every test of Vantrel.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
ctest --preset default
(cd ui && npm test)
./scripts/windows-build.sh
