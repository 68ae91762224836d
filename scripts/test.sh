#!/usr/bin/env bash
# Sets up, builds and runs every test of Vantrel: the GoogleTest suites, the interface's Vitest
# tests, the end-to-end tests (headless Chromium over the loopback bridge, the native window on a
# virtual display of its own; screenshots land in e2e/artifacts/), and the Windows build's tests
# under Wine. The Release and sanitizer builds are built once each (scripts/build-types.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/check-format.sh
./scripts/check-layers.sh
./scripts/check-layers.sh --self-test
./scripts/build.sh
ctest --preset default
./scripts/build-types.sh
(cd ui && npm test)
(cd e2e && npm test)
./scripts/windows-build.sh
