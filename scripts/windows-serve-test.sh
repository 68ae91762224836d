#!/usr/bin/env bash
# `vantrel.exe --serve` under Wine, from a fresh data folder: curl from Linux reaches the engine
# only through the guarded loopback bridge, and `app_version` answers the build's version.
#   windows-serve-test.sh VANTREL_EXE WINE_PREFIX VERSION
set -euo pipefail
exe=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
version=$3

fail() { echo "FAILED: $*" >&2; exit 1; }

# Wine's programs write to files here: one that lingers must not hold a pipe of ours open.
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || { kill $pid 2>/dev/null; wait $pid 2>/dev/null; } || true; rm -rf "$work"' EXIT

# The data folder lives under the prefix's LOCALAPPDATA; start without one.
wine cmd /c 'echo %LOCALAPPDATA%' </dev/null >"$work/lad" 2>/dev/null
local_win=$(tr -d '\r\n' <"$work/lad")
winepath -u "$local_win" </dev/null >"$work/lad" 2>/dev/null
local_unix=$(tr -d '\r\n' <"$work/lad")
[ -n "$local_unix" ] || fail "no LOCALAPPDATA in the Wine prefix"
rm -rf "$local_unix/Vantrel"

wine "$exe" --serve </dev/null >"$work/out" 2>"$work/err" &
pid=$!

for _ in $(seq 200); do
  grep -q '^VANTREL_URL=' "$work/out" 2>/dev/null && break
  kill -0 $pid 2>/dev/null || fail "vantrel.exe ended: $(cat "$work/err")"
  sleep 0.1
done
url=$(sed -n 's/^VANTREL_URL=//p' "$work/out" | tr -d '\r')
[ -n "$url" ] || fail "no launch address printed"
origin=${url%%/\?t=*}
echo "launch address: $origin/?t=…"

status() { curl -s -o "$work/body" -w '%{http_code}' "$@"; }

# Without the session cookie nothing answers.
[ "$(status -X POST -H "Origin: $origin" -d '{}' "$origin/invoke/app_version")" = 401 ] ||
  fail "a command answered without the session"
# The one-time launch address sets the session.
[ "$(status -c "$work/jar" "$url")" = 303 ] || fail "the launch address was not accepted"
[ "$(status -b "$work/jar" "$url")" = 403 ] || fail "the launch address worked twice"
# Another origin is refused even with the cookie; a foreign Host too.
[ "$(status -b "$work/jar" -X POST -H "Origin: http://127.0.0.1:1" -d '{}' "$origin/invoke/app_version")" = 403 ] ||
  fail "a foreign origin was let through"
[ "$(status -b "$work/jar" -H "Host: evil.example:${origin##*:}" "$origin/")" = 421 ] ||
  fail "a foreign Host was let through"
# The page's own origin with the session gets the answer.
[ "$(status -b "$work/jar" -X POST -H "Origin: $origin" -d '{}' "$origin/invoke/app_version")" = 200 ] ||
  fail "app_version did not answer: $(cat "$work/body")"
[ "$(cat "$work/body")" = "\"$version\"" ] || fail "app_version answered $(cat "$work/body")"
[ -f "$local_unix/Vantrel/vantrel.db" ] || fail "no database in the fresh data folder"
echo "app_version answered \"$version\"; data folder $local_win\\Vantrel"
