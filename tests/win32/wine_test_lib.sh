# Sourced by the Wine tests after their own checks:
#   . "$here/wine_test_lib.sh" NAME LETTER
# A scratch folder $root, the Wine prefix, the servers the test starts (their
# process ids added to pids) and the stick's drive LETTER ($drive, "P:"), all
# gone when the test ends; fail, winpath, map_stick, and a run of
# torvane-sync.exe onto a fresh stick as that drive. Each test has a letter of
# its own, since CTest runs them side by side in one prefix.
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/torvane-wine-$(id -u)}"
drive_link="$WINEPREFIX/dosdevices/${2,,}:"
drive="${2^^}:"
wine_run="$here/../../cmake/wine-run"
root=$(mktemp -d "${TMPDIR:-/tmp}/torvane-$1-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -f "$drive_link"
  rm -rf "$root"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
# The folder $1 as the stick's drive, or no such drive without $1.
map_stick() { if [ $# -gt 0 ]; then ln -sfn "$1" "$drive_link"; else rm -f "$drive_link"; fi; }

# A fresh stick ($root/stick, with an empty bookmarks file) and working
# folder ($root/work).
fresh_stick() {
  rm -rf "$root/stick" "$root/work"
  mkdir -p "$root/stick/PSP/SYSTEM/BROWSER" "$root/stick/www" "$root/work"
  printf '<DL><p>\r\n</DL><p>\r\n' >"$root/stick/PSP/SYSTEM/BROWSER/bookmarks.html"
}

# torvane-sync.exe in $root/work with the Favorites $fav, the options given
# and the stick as the test's drive; the log (without CR) in $root/log.
sync_on_stick() {
  map_stick "$root/stick"
  (cd "$root/work" &&
    "$wine_run" "$(winpath "$win_tools/torvane-sync.exe")" --yes --favorites "$(winpath "$fav")" "$@" "$drive" \
      >"$root/log.crlf" 2>"$root/err") || fail "run $*: $(cat "$root/err")"
  map_stick
  tr -d '\r' <"$root/log.crlf" >"$root/log"
}
