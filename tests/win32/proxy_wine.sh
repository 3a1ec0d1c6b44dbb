#!/usr/bin/env bash
# torvane-sync.exe under Wine downloads through a real HTTP proxy (tinyproxy,
# started here on the loopback with a configuration of its own): through the
# PROXY tab's proxy from TORVANE.ini, directly with --no-proxy, and past a
# proxy that refuses the connection or asks for credentials, with one log
# line that says so. TORVANE.ini is never changed.
#
#   proxy_wine.sh WIN_TOOLS LINUX_TOOLS FIXTURES
# Exits 77 (skipped) without tinyproxy or without the Linux sample server.
set -euo pipefail
export LC_ALL=C
win_tools=$(realpath "$1") linux_tools=$(realpath "$2") fixtures=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
tinyproxy=$(PATH="$PATH:/usr/sbin" command -v tinyproxy || true)
if [ -z "$tinyproxy" ]; then
  echo "skipped: tinyproxy is not installed"
  exit 77
fi
if [ ! -x "$linux_tools/torvane-sample-server" ]; then
  echo "skipped: no Linux build in $linux_tools"
  exit 77
fi
. "$here/wine_test_lib.sh" proxy-wine o

listens() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A tinyproxy on a free port, its log in $root/<name>.log; prints the port.
# Extra configuration lines come as further arguments.
start_proxy() {
  local name=$1 port pid
  shift
  for _ in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    listens "$port" && continue
    {
      printf 'Port %s\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nMaxClients 20\n' "$port"
      printf 'LogFile "%s"\nLogLevel Connect\nViaProxyName "torvane-test-proxy"\n' "$root/$name.log"
      for line in "$@"; do printf '%s\n' "$line"; done
    } >"$root/$name.conf"
    "$tinyproxy" -d -c "$root/$name.conf" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 200); do
      listens "$port" && { pids+=("$pid"); echo "$port"; return 0; }
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
  done
  fail "tinyproxy did not start"
}

proxy_port=$(start_proxy open)
locked_port=$(start_proxy locked "BasicAuth torvane secret")
# A port nothing listens on.
dead_port=
for _ in $(seq 1 20); do
  candidate=$((20000 + RANDOM % 40000))
  listens "$candidate" || { dead_port=$candidate; break; }
done
[ -n "$dead_port" ] || fail "no free port"

"$linux_tools/torvane-sample-server" "$fixtures/site" >"$root/server.out" &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^port ' "$root/server.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/^port //p' "$root/server.out")
[ -n "$port" ] || fail "the sample server did not start"
base="http://127.0.0.1:$port"

fav="$root/fav/Favorites"
mkdir -p "$fav/PSP_SYNC"
printf '[InternetShortcut]\r\nURL=%s\r\n' "$base/a.html" >"$fav/PSP_SYNC/A.url"
printf '[InternetShortcut]\r\nURL=%s\r\n' "$base/b.html" >"$fav/PSP_SYNC/B.url"
"$wine_run" cmd /c exit 0 >/dev/null 2>&1 || true  # makes the prefix on first use

# One run onto the stick's drive with the settings $1 and the options after it; the
# log (without CR) in $root/log.
run() {
  local ini=$1
  shift
  fresh_stick
  printf '%s' "$ini" >"$root/work/TORVANE.ini"
  sync_on_stick "$@"
  [ "$(cat "$root/work/TORVANE.ini")" = "$ini" ] || fail "TORVANE.ini changed by the run $*"
}
captured() { [ -f "$root/stick/www/DL0.html" ] && [ -f "$root/stick/www/DL0_0.gif" ] && [ -f "$root/stick/www/DL0_1.gif" ]; }
carried() { grep -c "Request (file descriptor [0-9]*): GET $base/" "$root/$1.log" || true; }
proxy_lines() { grep -c '^proxy ' "$root/log" || true; }

ticked=$(printf '[GENERAL]\r\nPROXY_ENABLE=1\r\nPROXY_HOST=127.0.0.1\r\nPROXY_PORT=%s\r\n' "$proxy_port")

# The PROXY tab's proxy carries the page and its two pictures.
run "$ticked"
captured || fail "nothing captured through the proxy: $(cat "$root/log")"
for path in a.html pics/one.gif pics/two.gif; do
  grep -q "Request (file descriptor [0-9]*): GET $base/$path HTTP/1.1" "$root/open.log" ||
    fail "the proxy did not carry $path: $(cat "$root/open.log")"
done
[ "$(proxy_lines)" = 0 ] || fail "a proxy line: $(cat "$root/log")"
echo "through the PROXY tab's proxy: $(carried open) requests carried"

# --no-proxy: directly, the proxy not asked.
before=$(carried open)
run "$ticked" --no-proxy
captured || fail "nothing captured directly: $(cat "$root/log")"
[ "$(carried open)" = "$before" ] || fail "--no-proxy went through the proxy"
echo "directly with --no-proxy"

# A proxy that refuses the connection, and one that asks for credentials:
# nothing captured, one line, and the second page not tried through it.
for case in "$dead_port:refused the connection" "$locked_port:answered 407 Proxy Authentication Required"; do
  p=${case%%:*} reason=${case#*:}
  run "$ticked" --proxy "127.0.0.1:$p"
  [ -f "$root/stick/www/DL0.html" ] && fail "captured past a failing proxy ($reason)"
  [ "$(proxy_lines)" = 1 ] && grep -qx "proxy 127.0.0.1:$p $reason" "$root/log" ||
    fail "not one line \"proxy 127.0.0.1:$p $reason\": $(cat "$root/log")"
  grep -qxF "phase [1] "$'\t'"$base/b.html" "$root/log" || fail "no second page: $(cat "$root/log")"
  echo "proxy 127.0.0.1:$p $reason: told once"
done
[ "$(grep -c 'Request (file descriptor' "$root/locked.log")" = 1 ] ||
  fail "the proxy that asks for credentials was asked again: $(cat "$root/locked.log")"
