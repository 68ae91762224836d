#!/usr/bin/env bash
# Sets up, builds and starts Vantrel on the simulated Windows machine.
#   ./scripts/run.sh            the window when a display is available, else the loopback bridge
#   ./scripts/run.sh --serve    the loopback bridge: open the printed VANTREL_URL in a browser
# The simulated machine lives in $VANTREL_SIM_DIR (default ~/.local/share/vantrel/sim).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh --target vantrel
args=("$@")
if [ ${#args[@]} -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; serving the interface on the loopback bridge instead." >&2
  args=(--serve)
fi
exec ./build/vantrel "${args[@]}"
