#!/usr/bin/env bash
# A whole SYNC with capture by torvane-sync.exe under Wine, onto a folder that
# Wine maps as drive P:, gives the same bytes as the Linux torvane-sync on the
# same Favorites, settings and site: pages, downloads, the bookmarks file and
# its backup, and the log. Then the same under a Japanese locale (code page
# 932): the Japanese page labels and log lines are Shift-JIS bytes there,
# everything else stays byte for byte the same.
#
#   sync_same_bytes.sh WIN_TOOLS LINUX_TOOLS FIXTURES
# Exits 77 (skipped) when the Linux programs have not been built.
set -euo pipefail
export LC_ALL=C
win_tools=$(realpath "$1") linux_tools=$(realpath "$2") fixtures=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -x "$linux_tools/torvane-sync" ] || [ ! -x "$linux_tools/torvane-sample-server" ]; then
  echo "skipped: no Linux build in $linux_tools"
  exit 77
fi
. "$here/wine_test_lib.sh" same-bytes p

# The site on the loopback.
"$linux_tools/torvane-sample-server" "$fixtures/site" >"$root/server.out" &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^port ' "$root/server.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/^port //p' "$root/server.out")
[ -n "$port" ] || fail "the sample server did not start"
base="http://127.0.0.1:$port"

# The Favorites: a top-level shortcut, a folder, and PSP_SYNC with two pages
# (one missing on the server).
url() { printf '[InternetShortcut]\r\nURL=%s\r\n' "$1"; }
fav="$root/fav/Favorites"
mkdir -p "$fav/Games" "$fav/PSP_SYNC"
url "http://top.example/" >"$fav/Top.url"
url "http://play.example/" >"$fav/Games/Play.url"
url "$base/a.html" >"$fav/PSP_SYNC/A.url"
url "$base/b.html" >"$fav/PSP_SYNC/B.url"
url "$base/missing.html" >"$fav/PSP_SYNC/C.url"

# One stick and one working folder (settings, a background image) per run.
prepare() {
  local dir=$1
  mkdir -p "$dir/stick/PSP/SYSTEM/BROWSER" "$dir/stick/www" "$dir/work/pics"
  printf '<DL><p>\r\n    <DT><A HREF="http://a/">A</A>\r\n</DL><p>\r\n' >"$dir/stick/PSP/SYSTEM/BROWSER/bookmarks.html"
  echo "left over" >"$dir/stick/www/old.html"
  printf '[GENERAL]\r\nBG_COLOR_ENABLE=1\r\nBG_COLOR=0x00FF00\r\nBG_IMAGE_ENABLE=1\r\nBG_IMAGE_PATH=pics\\bg.jpg\r\n' \
    >"$dir/work/TORVANE.ini"
  echo "JPEG" >"$dir/work/pics/bg.jpg"
}

# Linux, with the options given.
run_linux() {
  local dir=$1
  shift
  prepare "$dir"
  (cd "$dir/work" &&
    TORVANE_PREFIX="$dir/prefix" "$linux_tools/torvane-sync" --yes --favorites "$fav" "$@" "$dir/stick" \
      >"$dir/log" 2>"$dir/err") || fail "Linux run $*: $(cat "$dir/err")"
}
run_linux "$root/linux"

# Windows, onto the test's drive in the Wine prefix, in the locale given,
# with the options given.
run_windows() {
  local dir=$1 lang=$2
  shift 2
  prepare "$dir"
  "$wine_run" cmd /c exit 0 >/dev/null 2>&1 || true  # makes the prefix on first use
  map_stick "$dir/stick"
  (cd "$dir/work" &&
    LANG=$lang LC_ALL=$lang "$wine_run" "$(winpath "$win_tools/torvane-sync.exe")" --yes --favorites "$(winpath "$fav")" "$@" "$drive" \
      >"$dir/log.crlf" 2>"$dir/err") || fail "Windows run ($lang) $*: $(cat "$dir/err")"
  map_stick
  tr -d '\r' <"$dir/log.crlf" >"$dir/log"
}

run_windows "$root/win" C
diff -r "$root/linux/stick" "$root/win/stick" || fail "the trees differ (code page 1252)"
diff "$root/linux/log" "$root/win/log" || fail "the logs differ (code page 1252)"
[ -f "$root/win/stick/www/DL0_0.gif" ] && [ -f "$root/win/stick/PSP/SYSTEM/BROWSER/bookmarks.html.org" ] ||
  fail "no capture or no backup: $(ls -R "$root/win/stick")"
echo "same bytes as Linux with code page 1252: $(cd "$root/win/stick" && find . -type f | wc -l) files"

# Code page 932: the Linux output in Shift-JIS is what the pages and the log
# must hold (everything but the Japanese is ASCII).
run_windows "$root/ja" ja_JP.UTF-8
sjis() { iconv -f UTF-8 -t CP932 "$@"; }
(cd "$root/linux/stick" && find . -type f) | sort | while read -r f; do
  case "$f" in
    ./www/DL*) cmp "$root/linux/stick/$f" "$root/ja/stick/$f" || fail "$f differs" ;;
    ./www/*.html) sjis "$root/linux/stick/$f" | cmp - "$root/ja/stick/$f" || fail "$f is not the Shift-JIS of the Linux page" ;;
    *) cmp "$root/linux/stick/$f" "$root/ja/stick/$f" || fail "$f differs" ;;
  esac
done
(cd "$root/ja/stick" && find . -type f | sort) | diff <(cd "$root/linux/stick" && find . -type f | sort) - ||
  fail "other files with code page 932"
sjis "$root/linux/log" | cmp - "$root/ja/log" || fail "the log is not the Shift-JIS of the Linux log"
# The bytes themselves: the labels of every page head and the phase [3] line.
grep -qF "$(printf '>PSP\x96\x7b</a>')" "$root/ja/stick/www/sync.html" || fail "no Shift-JIS label PSP本 in sync.html"
grep -qF "$(printf '>PSP\x83\x5c\x83\x74\x83\x67</a>')" "$root/ja/stick/www/sync.html" ||
  fail "no Shift-JIS label PSPソフト in sync.html"
grep -qF "$(printf 'phase [3] \t \x8a\xd6\x98\x41\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x5f\x83\x45\x83\x93\x83\x8d\x81\x5b\x83\x68\x83\x8b\x81\x5b\x83\x76\x8a\x4a\x8e\x6e')" \
  "$root/ja/log" || fail "no Shift-JIS phase [3] line"
echo "Shift-JIS labels and log lines with code page 932"

# Pages for the PSP and reader pages: the same parser and rewrite on both,
# so the same bytes again.
run_linux "$root/linux-pages" --psp-pages --reader
run_windows "$root/win-pages" C --psp-pages --reader
diff -r "$root/linux-pages/stick" "$root/win-pages/stick" || fail "the trees differ with --psp-pages --reader"
diff "$root/linux-pages/log" "$root/win-pages/log" || fail "the logs differ with --psp-pages --reader"
[ -f "$root/win-pages/stick/www/DL0r.html" ] || fail "no reader page: $(ls "$root/win-pages/stick/www")"
echo "same bytes as Linux with pages for the PSP and reader pages: $(cd "$root/win-pages/stick" && find . -type f | wc -l) files"
