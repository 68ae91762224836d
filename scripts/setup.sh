#!/usr/bin/env bash
# Installs what a fresh Debian 12 lacks to build, run and test Vantrel. Safe to run again, and
# quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl python3 sqlite3
  libsqlite3-dev libssl-dev nlohmann-json3-dev libcpp-httplib-dev libsodium-dev libicu-dev libbrotli-dev libboost1.81-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev clang-format-14
  libwebkit2gtk-4.1-dev xvfb xauth imagemagick chromium fonts-symbola
  locales xdotool x11-utils python3-pandas openssl minisign
)

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js: Debian's own only when none is on PATH (these machines bring a newer one).
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# One locale that writes numbers with a decimal comma, for the tests that read numbers whatever
# the locale says.
if ! locale -a 2>/dev/null | grep -qix 'es_ES\.utf-\?8'; then
  echo "setup: generating the es_ES.UTF-8 locale"
  if grep -q '^# *es_ES\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $sudo sed -i 's/^# *\(es_ES\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^es_ES\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'es_ES.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  $sudo locale-gen >/dev/null
fi

# JavaScript dependencies from the committed lock files; in CI also Node.js 18.20.4, the version
# Debian 12 installs, on which scripts/test.sh runs the JavaScript phases there.
dirs=(ui e2e)
[ -n "${CI:-}" ] && dirs+=(tools/node)
for dir in "${dirs[@]}"; do
  if [ -f "$dir/package-lock.json" ]; then
    stamp="$dir/node_modules/.package-lock.json"
    if [ ! -f "$stamp" ] || [ "$dir/package-lock.json" -nt "$stamp" ]; then
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
  fi
done
