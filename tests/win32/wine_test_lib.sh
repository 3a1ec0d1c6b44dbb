# Sourced by the Wine tests after their own checks:
#   . "$here/wine_test_lib.sh" NAME
# A scratch folder $root, the Wine prefix, the servers the test starts (their
# process ids added to pids) and drive P:, all gone when the test ends;
# fail, winpath, and a run of torvane-sync.exe onto a fresh stick as drive P:.
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/torvane-wine-$(id -u)}"
wine_run="$here/../../cmake/wine-run"
root=$(mktemp -d "${TMPDIR:-/tmp}/torvane-$1-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -f "$WINEPREFIX/dosdevices/p:"
  rm -rf "$root"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }

# A fresh stick ($root/stick, with an empty bookmarks file) and working
# folder ($root/work).
fresh_stick() {
  rm -rf "$root/stick" "$root/work"
  mkdir -p "$root/stick/PSP/SYSTEM/BROWSER" "$root/stick/www" "$root/work"
  printf '<DL><p>\r\n</DL><p>\r\n' >"$root/stick/PSP/SYSTEM/BROWSER/bookmarks.html"
}

# torvane-sync.exe in $root/work with the Favorites $fav, the options given
# and the stick as drive P:; the log (without CR) in $root/log.
sync_on_p() {
  ln -sfn "$root/stick" "$WINEPREFIX/dosdevices/p:"
  (cd "$root/work" &&
    "$wine_run" "$(winpath "$win_tools/torvane-sync.exe")" --yes --favorites "$(winpath "$fav")" "$@" P: \
      >"$root/log.crlf" 2>"$root/err") || fail "run $*: $(cat "$root/err")"
  rm -f "$WINEPREFIX/dosdevices/p:"
  tr -d '\r' <"$root/log.crlf" >"$root/log"
}
