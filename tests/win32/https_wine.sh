#!/usr/bin/env bash
# torvane-sync.exe --https under Wine against https servers on the loopback
# (serve_https.py, Python's server with its ssl module) at "localhost", with a test authority added to the trusted root store
# of the Wine prefix: a certificate of that authority naming 127.0.0.1 in its
# subjectAltName is trusted and the page captured; one of an authority the
# store does not hold, one made out to another host, and one naming the host
# only in its Common Name are refused, each with its log line; without
# --https nothing is fetched.
#
#   https_wine.sh WIN_TOOLS FIXTURES
set -euo pipefail
export LC_ALL=C
win_tools=$(realpath "$1") fixtures=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
command -v openssl >/dev/null || { echo "skipped: no openssl"; exit 77; }
. "$here/wine_test_lib.sh" https-wine n

# The authorities and the servers' certificates.
cd "$root"
authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 30 -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
# leaf NAME AUTHORITY SUBJECT [SAN]
leaf() {
  local ext=$root/$1.ext
  printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$ext"
  [ -n "${4:-}" ] && printf 'subjectAltName=%s\n' "$4" >>"$ext"
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$3" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 30 -extfile "$ext" \
    -out "$1.leaf" 2>/dev/null
  # The server sends its chain, as servers do.
  cat "$1.leaf" "$2.pem" >"$1.pem"
}
authority ca "Torvane Test Authority"
authority stranger "Unknown Test Authority"
leaf good ca "Torvane test server" "IP:127.0.0.1,DNS:localhost"
leaf other ca "Torvane test server" "DNS:other.example"
leaf cn_only ca "localhost"
leaf untrusted stranger "Torvane test server" "IP:127.0.0.1"

# One server per certificate, serving the fixtures' site; its port in $port.
serve() {
  local out=$root/$1.out
  "$here/serve_https.py" "$root/$1.pem" "$root/$1.key" "$fixtures/site" >"$out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 1 100); do grep -q '^port ' "$out" 2>/dev/null && break; sleep 0.05; done
  port=$(sed -n 's/^port //p' "$out")
  [ -n "$port" ] || fail "the https server did not start"
}

"$wine_run" cmd /c exit 0 >/dev/null 2>&1 || true  # makes the prefix on first use
openssl x509 -in ca.pem -outform der -out ca.der
"$wine_run" "$(winpath "$win_tools/trust_authority.exe")" "$(winpath ca.der)" ||
  fail "the test authority could not be added to the prefix's root store"

fav="$root/fav/Favorites"
mkdir -p "$fav/PSP_SYNC"
# One run onto the stick's drive capturing $1; the log (without CR) in $root/log.
run() {
  local url=$1
  shift
  fresh_stick
  printf '[InternetShortcut]\r\nURL=%s\r\n' "$url" >"$fav/PSP_SYNC/A.url"
  sync_on_stick "$@"
}

serve good
good=$port
run "https://localhost:$good/a.html" --https
cmp -s "$root/stick/www/DL0_0.gif" "$fixtures/site/pics/one.gif" ||
  fail "the page of the trusted server was not captured with its pictures: $(cat "$root/log")"
grep -q 'certificate not trusted' "$root/log" && fail "a trusted certificate refused: $(cat "$root/log")"
echo "trusted by the test authority: captured"

run "https://localhost:$good/a.html"
[ -f "$root/stick/www/DL0_0.gif" ] && fail "https fetched without --https: $(cat "$root/log")"
echo "without --https: not fetched"

for case in "untrusted:unknown authority" "other:wrong host" "cn_only:wrong host"; do
  name=${case%%:*} reason=${case#*:}
  serve "$name"
  run "https://localhost:$port/a.html" --https
  grep -qx "certificate not trusted: $reason" "$root/log" ||
    fail "$name: no line \"certificate not trusted: $reason\": $(cat "$root/log")"
  [ -f "$root/stick/www/DL0_0.gif" ] && fail "$name: captured past the refusal"
  echo "$name: certificate not trusted: $reason"
done
