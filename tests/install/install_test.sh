#!/usr/bin/env bash
# The programs as a user gets them: installed into a temporary prefix that is
# then moved (the programs must find their resources beside themselves), a
# whole SYNC from an empty working folder, the desktop entry, the AppStream
# metadata and the manual pages checked by their validators, and the Debian
# package checked by lintian, unpacked and run; the 32- and 64-bit Windows
# installers and zips that scripts/package puts beside it, with the licences.
# usage: tests/install/install_test.sh BUILD   (a build folder made by scripts/package)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: install_test.sh BUILD}" && pwd)
app_id=io.github.torvane.Torvane
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/torvane-install.XXXXXX")
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
fail() { echo "install test: FAILED: $*" >&2; exit 1; }
step() { echo "install test: $*"; }

step "cmake --install into a temporary prefix, then moved"
cmake --install "$build" --prefix "$tmp/installed" >/dev/null
mv "$tmp/installed" "$tmp/moved"
prefix=$tmp/moved
expected=(bin/torvane-sync lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/torvane/torvane-http.so libexec/torvane/torvane-images share/torvane/sync.bmp share/man/man1/torvane-sync.1.gz
          share/doc/torvane/copyright share/doc/torvane/changelog.gz)
for icon in folder txt mstick; do expected+=(share/torvane/icons/$icon.gif share/torvane/icons/${icon}_w.gif); done
desktop=false
if [ -e "$prefix/bin/torvane" ]; then
  desktop=true
  expected+=(share/man/man1/torvane.1.gz share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml
             share/icons/hicolor/scalable/apps/$app_id.svg)
  for size in 16 24 32 48 64 128 256; do expected+=(share/icons/hicolor/${size}x$size/apps/$app_id.png); done
fi
for f in "${expected[@]}"; do [ -f "$prefix/$f" ] || fail "not installed: $f"; done
[ ! -e "$prefix/share/torvane/demo" ] || fail "demo material installed"

step "installed torvane-sync --version"
out=$(env -u TORVANE_RESOURCES "$prefix/bin/torvane-sync" --version)
[ "$out" = "torvane-sync $version (Ver.2.03)" ] || fail "--version printed '$out'"

step "a whole SYNC from an empty working folder, icons from the install"
# One installed icon differs from the source tree's, so the copy on the stick
# shows where it came from.
cp "$prefix/share/torvane/icons/txt_w.gif" "$prefix/share/torvane/icons/txt.gif"
stick=$tmp/stick fav=$tmp/Favorites work=$tmp/work
mkdir -p "$stick/PSP/SYSTEM/BROWSER" "$fav/PSP_SYNC" "$work"
cp "$src/resources/demo/bookmarks.html" "$stick/PSP/SYSTEM/BROWSER/"
coproc SERVER { exec "$build/tools/torvane-sample-server" "$src/resources/demo/site"; }
server_pid=$SERVER_PID
read -r _ port <&"${SERVER[0]}"
printf '[InternetShortcut]\r\nURL=http://127.0.0.1:%s/news/today.html\r\n' "$port" > "$fav/PSP_SYNC/Today.url"
printf '[InternetShortcut]\r\nURL=http://example.org/\r\n' > "$fav/Example.url"
(cd "$work" && env -u TORVANE_RESOURCES TORVANE_PREFIX="$tmp/prefix" \
   "$prefix/bin/torvane-sync" --favorites "$fav" --yes "$stick" >"$tmp/sync.log" 2>&1) ||
  { cat "$tmp/sync.log"; fail "torvane-sync exited with $?"; }
for f in sync.html PSP_SYNC.html DL0.html folder.gif txt.gif mstick.gif; do
  [ -s "$stick/www/$f" ] || { cat "$tmp/sync.log"; fail "www/$f missing after the SYNC"; }
done
cmp -s "$stick/www/folder.gif" "$prefix/share/torvane/icons/folder.gif" || fail "folder.gif is not the installed one"
cmp -s "$stick/www/txt.gif" "$prefix/share/torvane/icons/txt.gif" || fail "txt.gif is not the installed one"
grep -q 'file://ms0:/www/sync.html' "$stick/PSP/SYSTEM/BROWSER/bookmarks.html" || fail "no PSP bookmark"
[ -z "$(ls -A "$work")" ] || fail "the working folder was written to: $(ls -A "$work")"

step "installed torvane-sync with pages and images for the PSP (the converter from libexec)"
if [ -x "$prefix/libexec/torvane/torvane-images" ]; then
  coproc MODERN { exec "$build/tools/torvane-sample-server" "$src/tests/fixtures/modern_site"; }
  read -r _ mport <&"${MODERN[0]}"
  rm -rf "$fav/PSP_SYNC"/* "$stick/www"
  printf '[InternetShortcut]\r\nURL=http://127.0.0.1:%s/news.html\r\n' "$mport" > "$fav/PSP_SYNC/News.url"
  (cd "$work" && env -u TORVANE_RESOURCES TORVANE_PREFIX="$tmp/prefix" \
     "$prefix/bin/torvane-sync" --favorites "$fav" --yes --psp-pages --psp-images "$stick" >"$tmp/sync.log" 2>&1) ||
    { cat "$tmp/sync.log"; fail "torvane-sync --psp-pages --psp-images exited with $?"; }
  kill "$MODERN_PID" 2>/dev/null || true
  file "$stick/www/DL0_2.jpg" | grep -q "480x270" || { file "$stick/www/DL0_2.jpg"; fail "the 640-pixel picture was not scaled to 480"; }
  grep -q '<script' "$stick/www/DL0.html" && fail "a script is left in the page for the PSP"
  [ -z "$(ls -A "$work")" ] || fail "the working folder was written to: $(ls -A "$work")"
fi

step "desktop entry and AppStream metadata"
if $desktop; then
  entry=$prefix/share/applications/$app_id.desktop
  meta=$prefix/share/metainfo/$app_id.metainfo.xml
else
  # No desktop program in this build: check the files it would install.
  entry=$src/packaging/$app_id.desktop
  meta=$build/packaging/$app_id.metainfo.xml
fi
desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
appstreamcli validate --no-net "$meta" >"$tmp/appstream.log" 2>&1 || { cat "$tmp/appstream.log"; fail "appstreamcli validate"; }
grep -q '<project_license>MIT</project_license>' "$meta" || fail "no project_license MIT in $meta"

step "manual pages render without warnings"
for page in "$prefix"/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l $(basename "$page"): $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^EXIT STATUS' || fail "$(basename "$page") has no EXIT STATUS"
done

deb=$build/torvane_${version}_$(dpkg --print-architecture).deb
step "Debian package $(basename "$deb")"
[ -f "$deb" ] || fail "no package $deb"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || fail "Depends not computed: '$depends'"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer field"
lintian --fail-on error,warning "$deb" \
  >"$tmp/lintian.log" 2>&1 || { cat "$tmp/lintian.log"; fail "lintian found errors or warnings"; }
grep -v "running with root privileges" "$tmp/lintian.log" || true
dpkg-deb -x "$deb" "$tmp/unpacked"
grep -q '^License: Expat' "$tmp/unpacked/usr/share/doc/torvane/copyright" || fail "the package's copyright names no licence"
out=$(env -u TORVANE_RESOURCES "$tmp/unpacked/usr/bin/torvane-sync" --version)
[ "$out" = "torvane-sync $version (Ver.2.03)" ] || fail "packaged --version printed '$out'"

step "the Windows installers and zips beside it carry the licences"
for arch in win32 win64; do
  setup=$build/torvane-$version-setup.exe
  [ "$arch" = win64 ] && setup=$build/torvane-$version-win64-setup.exe
  zip=$build/torvane-$version-$arch.zip
  [ -f "$setup" ] || fail "no Windows installer $setup"
  python3 - "$zip" "$arch" "$setup" <<'PY' || fail "$zip lacks a program or the licences, or holds another machine's"
import struct, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
names = archive.namelist()
for n in ("Torvane/torvane.exe", "Torvane/torvane-sync.exe", "Torvane/resources/layouts/form1.json"):
    assert n in names, n
notices = archive.read("Torvane/LICENSES.txt").decode()
for text in ("The Torvane authors", "mingw-w64", "Lockless Inc.", "GCC RUNTIME LIBRARY EXCEPTION", "Niels Lohmann"):
    assert text in notices, text
# The installer and every program of the zip are built for their machine:
# a 64-bit installer runs where no 32-bit program may.
machine = {"win32": 0x14C, "win64": 0x8664}[sys.argv[2]]
def check(name, exe):
    at = struct.unpack_from("<I", exe, 0x3C)[0]
    assert exe[:2] == b"MZ" and struct.unpack_from("<H", exe, at + 4)[0] == machine, name
check(sys.argv[3], open(sys.argv[3], "rb").read())
for n in names:
    if n.endswith(".exe"):
        check(n, archive.read(n))
PY
done

step "passed"
