#!/usr/bin/env python3
"""The Windows installer as a user runs it, under Wine in a private prefix of
its own: torvane-<version>-setup.exe /S installs for the user without
administrator rights under %LOCALAPPDATA%\\Programs\\Torvane; the Start menu
entry, read back from the .lnk file, starts torvane.exe --menu in
%APPDATA%\\Torvane; started through it, the main window shows (a screenshot
is saved); the program list has the uninstaller; a SYNC through the
installed torvane-sync.exe captures a page, and with --psp-images a photo
800 pixels wide comes out 480 wide; the uninstaller, run silently as
the program list would, leaves the settings folder with TORVANE.ini and
nothing else of the install. Last, /ALLUSERS installs into the Program
Files of the installer's machine (the 64-bit one for the 64-bit installer)
and the machine's list of programs in that registry view, and uninstalls.

    installer_test.py SETUP.exe WIN_TOOLS FIXTURES [SCREENSHOT.png]

Exits 77 (skipped) without an X display.
"""
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

WINE_RUN = str(pathlib.Path(__file__).resolve().parent.parent.parent / "cmake" / "wine-run")
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Torvane"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def winpath(path):
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def read_link(data):
    """Target, arguments and working folder of a shell link (.lnk)."""
    if len(data) < 76 or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        fail("not a shell link")
    flags = struct.unpack_from("<I", data, 20)[0]
    pos = 76
    if flags & 0x1:  # HasLinkTargetIDList
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    target = None
    if flags & 0x2:  # HasLinkInfo
        size, header, info_flags, _vol, base = struct.unpack_from("<IIIII", data, pos)
        if info_flags & 0x1:
            if header >= 0x24:
                ubase = struct.unpack_from("<I", data, pos + 28)[0]
                end = data.index(b"\0\0", pos + ubase)
                target = data[pos + ubase:end + (end - pos - ubase) % 2].decode("utf-16-le").rstrip("\0")
            else:
                end = data.index(b"\0", pos + base)
                target = data[pos + base:end].decode("mbcs" if os.name == "nt" else "latin-1")
        pos += size
    unicode = bool(flags & 0x80)
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            pos += 2
            width = 2 if unicode else 1
            raw = data[pos:pos + count * width]
            # Some writers count the closing NUL too.
            strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            pos += count * width
    return target, strings.get("arguments", ""), strings.get("workdir", "")


def pe_machine(data):
    """The machine a Windows program is built for: 0x14C x86, 0x8664 x86-64."""
    at = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<H", data, at + 4)[0]


def jpeg_size(data):
    """Width and height from a JPEG's frame header, or None."""
    at = 2
    while data[:2] == b"\xff\xd8" and at + 9 < len(data) and data[at] == 0xFF:
        marker, length = data[at + 1], struct.unpack_from(">H", data, at + 2)[0]
        if 0xC0 <= marker <= 0xC2:
            height, width = struct.unpack_from(">HH", data, at + 5)
            return width, height
        at += 2 + length
    return None


class Wine:
    """A private Wine prefix with its own wineserver. Programs start through
    cmake/wine-run, which picks the loader for the program's machine."""

    def __init__(self, root):
        self.env = dict(os.environ, WINEPREFIX=str(root / "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8", LANG="C.UTF-8")
        self.prefix = root / "prefix"
        self.wine("cmd", "/c", "exit", timeout=240)  # makes the prefix
        self.wait()

    def run(self, args, **kw):
        return subprocess.run(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                              **kw)

    def wine(self, *args, **kw):
        return self.run([WINE_RUN, *args], **kw)

    def popen(self, args, **kw):
        return subprocess.Popen([WINE_RUN, *args], env=self.env, **kw)

    def wait(self):
        self.run(["wineserver", "-w"], timeout=240)

    def unix(self, windows_path):
        return pathlib.Path(self.wine("winepath", "-u", windows_path).stdout.strip())

    def expand(self, variable):
        return self.wine("cmd", "/c", "echo", "%" + variable + "%").stdout.strip()

    def reg_value(self, key, name, *view):
        out = self.wine("reg", "query", key, "/v", name, *view).stdout
        for line in out.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[0] == name:
                return parts[2]
        return None

    def close(self):
        self.run(["wineserver", "-k"])


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*")) if folder.exists() else []


def main():
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        print("skipped: no X display or no xdotool")
        return 77
    setup = pathlib.Path(sys.argv[1]).resolve()
    tools = pathlib.Path(sys.argv[2]).resolve()
    fixtures = pathlib.Path(sys.argv[3]).resolve()
    screenshot = sys.argv[4] if len(sys.argv) > 4 else None
    root = pathlib.Path(tempfile.mkdtemp(prefix="torvane-installer-"))
    wine = None
    processes = []
    try:
        wine = Wine(root)
        local = wine.expand("LOCALAPPDATA")
        appdata = wine.expand("APPDATA")
        install = wine.unix(local + r"\Programs\Torvane")
        settings = wine.unix(appdata + r"\Torvane")
        menu = wine.unix(appdata + r"\Microsoft\Windows\Start Menu\Programs\Torvane.lnk")

        # Silent, per user, no administrator rights asked.
        result = wine.wine(winpath(setup), "/S", timeout=240)
        wine.wait()
        if result.returncode != 0:
            fail("setup /S exited with %d" % result.returncode)
        expected = ["LICENSES.txt", "resources", "resources/layouts/form1.json", "resources/sync.bmp",
                    "torvane-images.exe", "torvane-sync.exe", "torvane.exe", "uninstall.exe"]
        present = files_under(install)
        for name in expected:
            if name not in present:
                fail("not installed: %s (%s)" % (name, present))
        if "Copyright (c) 2026 The Torvane authors" not in (install / "LICENSES.txt").read_text(encoding="utf-8"):
            fail("LICENSES.txt holds no licence of Torvane")

        # Its --help says how it is installed and where its settings are.
        usage = wine.wine(str(install / "torvane-sync.exe"), "--help").stdout
        own_setup = re.sub(r"-\d+\.\d+\.\d+", "-<version>", setup.name, count=1)
        for text in (own_setup, r"%LOCALAPPDATA%\Programs\Torvane", r"%APPDATA%\Torvane", "TORVANE.ini"):
            if text not in usage:
                fail("torvane-sync.exe --help does not say %r:\n%s" % (text, usage))

        # The Start menu entry: the installed program, --menu, the settings folder.
        if not menu.is_file():
            fail("no Start menu entry at " + str(menu))
        target, arguments, workdir = read_link(menu.read_bytes())
        if target is None or target.lower() != (local + r"\Programs\Torvane\torvane.exe").lower():
            fail("the entry starts %r" % target)
        if arguments != "--menu":
            fail("the entry's arguments are %r" % arguments)
        if workdir.lower() != (appdata + r"\Torvane").lower() or not settings.is_dir():
            fail("the entry's working folder is %r" % workdir)

        # The program list's entry and its uninstaller.
        if wine.reg_value(UNINSTALL_KEY, "DisplayName") != "Torvane":
            fail("no Torvane in the list of programs")
        quiet = wine.reg_value(UNINSTALL_KEY, "QuietUninstallString")
        if not quiet or "uninstall.exe" not in quiet or not quiet.endswith("/S"):
            fail("QuietUninstallString is %r" % quiet)

        # Started through the entry, as a click in the Start menu does.
        state = root / "state.json"
        wine.env["TORVANE_TEST_STATE"] = winpath(state)
        program = wine.popen(["start", "/unix", str(menu)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(program)
        end = time.time() + 60
        shown = None
        while time.time() < end and not shown:
            try:
                s = json.loads(state.read_text(encoding="utf-8", errors="replace"))
                shown = next((f for f in s["forms"] if f["name"] == "Form1" and f["showing"]), None)
            except (OSError, ValueError, KeyError):
                pass
            time.sleep(0.2)
        if not shown:
            fail("the main window did not show")
        time.sleep(1)
        if screenshot:
            subprocess.run(["import", "-window", "root", screenshot], check=True)
        del wine.env["TORVANE_TEST_STATE"]

        # A SYNC through the installed torvane-sync.exe, in the settings
        # folder as the Start menu entry's program works.
        def serve(folder):
            server = wine.popen([winpath(tools / "torvane-sample-server.exe"), winpath(folder)],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            processes.append(server)
            line = server.stdout.readline()
            if not line.startswith("port "):
                fail("the sample server did not start: " + line)
            return "http://127.0.0.1:" + line.split()[1].strip() + "/"
        base = serve(fixtures / "site")
        photos = serve(fixtures / "images")
        stick = root / "stick"
        (stick / "PSP" / "SYSTEM" / "BROWSER").mkdir(parents=True)
        (stick / "PSP" / "SYSTEM" / "BROWSER" / "bookmarks.html").write_bytes(b"<DL><p>\r\n</DL><p>\r\n")
        favorites = root / "Favorites"
        (favorites / "PSP_SYNC").mkdir(parents=True)
        (favorites / "PSP_SYNC" / "A.url").write_bytes(b"[InternetShortcut]\r\nURL=" + base.encode() + b"a.html\r\n")
        (favorites / "PSP_SYNC" / "B.url").write_bytes(
            b"[InternetShortcut]\r\nURL=" + photos.encode() + b"page.html\r\n")
        (settings / "TORVANE.ini").write_bytes(b"[GENERAL]\r\nBG_COLOR_ENABLE=1\r\nBG_COLOR=0x00FF00\r\n")
        sync = wine.run([WINE_RUN, str(install / "torvane-sync.exe"), "--favorites", winpath(favorites), "--yes",
                         "--psp-images", winpath(stick)], cwd=settings, timeout=120)
        if sync.returncode != 0 or "END" not in sync.stdout:
            fail("the installed torvane-sync.exe: %d\n%s" % (sync.returncode, sync.stdout))
        for name in ("sync.html", "PSP_SYNC.html", "DL0.html", "folder.gif", "DL1.html"):
            if not (stick / "www" / name).is_file():
                fail("www/%s missing after the SYNC:\n%s" % (name, sync.stdout))
        # The photo 800 pixels wide, scaled to the PSP's 480 by the installed
        # converter.
        photo = (stick / "www" / "DL1_0.jpg").read_bytes() if (stick / "www" / "DL1_0.jpg").is_file() else b""
        if jpeg_size(photo) != (480, 180):
            fail("DL1_0.jpg is %r, not a JPEG of 480 x 180:\n%s" % (jpeg_size(photo), sync.stdout))

        # Uninstalled as the program list does it, silently.
        for p in processes:
            p.kill()
            p.wait()
        processes.clear()
        wine.run(["wineserver", "-k"])
        uninstall = wine.wine(winpath(install / "uninstall.exe"), "/S", timeout=120)
        wine.wait()
        if uninstall.returncode != 0:
            fail("uninstall /S exited with %d" % uninstall.returncode)
        if install.exists():
            fail("left after uninstalling: %s" % files_under(install))
        if menu.exists():
            fail("the Start menu entry is left")
        if wine.reg_value(UNINSTALL_KEY, "DisplayName") is not None:
            fail("the program list still names Torvane")
        if files_under(settings) != ["TORVANE.ini"]:
            fail("the settings folder holds %s" % files_under(settings))

        # For every user (/ALLUSERS): the Program Files of the installer's
        # machine, the program list of the machine in its registry view.
        sixty_four = pe_machine(setup.read_bytes()) == 0x8664
        folder = wine.expand("ProgramW6432" if sixty_four else "ProgramFiles(x86)") + r"\Torvane"
        view = "/reg:64" if sixty_four else "/reg:32"
        machine_key = "HKLM" + UNINSTALL_KEY[4:]
        result = wine.wine(winpath(setup), "/S", "/ALLUSERS", timeout=240)
        wine.wait()
        if result.returncode != 0:
            fail("setup /S /ALLUSERS exited with %d" % result.returncode)
        if "torvane.exe" not in files_under(wine.unix(folder)):
            fail("/ALLUSERS did not install into %s" % folder)
        location = wine.reg_value(machine_key, "InstallLocation", view)
        if location is None or location.lower() != folder.lower():
            fail("the machine's program list (%s) names %r, not %r" % (view, location, folder))
        wine.wine(winpath(wine.unix(folder) / "uninstall.exe"), "/ALLUSERS", "/S", timeout=120)
        wine.wait()
        if wine.unix(folder).exists() or wine.reg_value(machine_key, "DisplayName", view) is not None:
            fail("/ALLUSERS uninstall left %s" % files_under(wine.unix(folder)))
        print("installer: passed (for the user in %s, for every user in %s)" % (install, folder))
        return 0
    finally:
        for p in processes:
            p.kill()
            p.wait()
        if wine:
            wine.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
