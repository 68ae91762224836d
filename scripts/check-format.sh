#!/usr/bin/env bash
# Fails on C++ files that Debian's clang-format 14 would change (the .clang-format at the root)
# and on interface and end-to-end files that Prettier (from the lock files) would change.
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    rewrite the files in place
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=clang-format-14
command -v "$clang_format" >/dev/null || { echo "check-format: $clang_format is missing (./scripts/setup.sh installs it)" >&2; exit 1; }

mapfile -d '' cpp < <(find src tests bench tools -name node_modules -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ "${1:-}" = "--fix" ]; then
  "$clang_format" -i "${cpp[@]}"
  (cd ui && npm run --silent format)
  (cd e2e && npm run --silent format)
  exit 0
fi

status=0
if ! "$clang_format" --dry-run --Werror "${cpp[@]}" 2>/tmp/vantrel-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/vantrel-format.$$ | cut -d: -f1 | sort -u |
    sed 's/^/check-format: not formatted: /'
  status=1
fi
rm -f /tmp/vantrel-format.$$
(cd ui && npm run --silent format:check) || status=1
(cd e2e && npm run --silent format:check) || status=1
[ "$status" -eq 0 ] && echo "check-format: C++, interface and end-to-end files are formatted"
[ "$status" -eq 0 ] || echo "check-format: run ./scripts/check-format.sh --fix" >&2
exit $status
