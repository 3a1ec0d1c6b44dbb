#!/usr/bin/env python3
"""torvane.exe under Wine on an X display with no window manager, with code
page 1252 as on a European or American Windows: the main window's client
area and its controls where the layout puts them, the small refresh and stop
buttons' tooltips (the refresh button's shown under the pointer), then a
drive chosen with the mouse in the list, a SYNC clicked through the window
system (xdotool), its questions answered with Return and the clean-up
dialog's YES clicked, which writes the pages and captures the PSP_SYNC pages
from the sample server; meanwhile the busy star is whole and the log pane,
read back through the wide API, shows the Japanese lines, and as drawn wraps
an address wider than itself. Then the settings window: its labels whole,
the system's web browser control in its place, following BORD and back; and,
in a second program in a Japanese locale (code page 932) where Wine has no
such control, the place saying so. Last, a third program at 144 DPI: the
main window and its controls scaled from the layout's 96 DPI.

    desktop_test.py WIN_TOOLS FIXTURES RESOURCES [SCREENSHOT.png [SETTINGS.png]]

Needs DISPLAY and WINEPREFIX (scripts/with-wine gives both); exits 77
(skipped) without a display. With SCREENSHOT, the main window busy with its
star lit is saved there; with SETTINGS, the settings window's EXTRA tab.
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
WINE_RUN = str(HERE.parent.parent / "cmake" / "wine-run")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def winpath(path):
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


class Program:
    """torvane.exe with its state file."""

    def __init__(self, exe, work, state, **extra_env):
        env = dict(os.environ, TORVANE_TEST_STATE=winpath(state), **extra_env)
        self.state_file = state
        self.process = subprocess.Popen([WINE_RUN, winpath(exe)], cwd=work, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def state(self):
        try:
            return json.loads(pathlib.Path(self.state_file).read_text(encoding="utf-8", errors="replace"))
        except (OSError, ValueError):
            return None

    def wait(self, what, test, seconds=30):
        end = time.time() + seconds
        while time.time() < end:
            s = self.state()
            if s and test(s):
                return s
            time.sleep(0.1)
        fail("waited in vain for " + what + ": " + json.dumps(self.state())[:3000])

    def close(self):
        self.process.kill()
        self.process.wait()


def form(state, name):
    for f in state["forms"]:
        if f["name"] == name:
            return f
    return None


def component(state, form_name, name):
    f = form(state, form_name)
    for c in (f or {}).get("components", []):
        if c["name"] == name:
            return c
    return None


def showing(state, name):
    f = form(state, name)
    return bool(f and f["showing"])


def set_dpi(dpi):
    """The prefix's screen DPI (None: Wine's default), for programs started
    after it; Wine reads it when its server starts."""
    key = r"HKCU\Control Panel\Desktop"
    args = ["reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"] if dpi else \
        ["reg", "delete", key, "/v", "LogPixels", "/f"]
    subprocess.run([WINE_RUN, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


def click(c):
    x, y, w, h = c["screen"]
    xdo("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")


def choose_with_mouse(program, s, form_name, name, entry):
    """A person's mouse: the list's arrow, then the entry in the list that
    drops down below it."""
    index = component(s, form_name, name)["items"].index(entry)
    for _ in range(3):
        x, y, w, h = component(s, form_name, name)["screen"]
        xdo("mousemove", str(x + w - 6), str(y + h // 2), "click", "1")
        dropped = program.wait("the list to drop down", lambda t: component(t, form_name, name).get("list"), 10)
        combo = component(dropped, form_name, name)
        lx, ly, lw, lh = combo["list"]
        step = combo["itemHeight"]
        xdo("mousemove", str(lx + lw // 2), str(ly + 1 + index * step + step // 2), "click", "1")
        end = time.time() + 5
        while time.time() < end:
            t = program.state() or {"forms": []}
            c = component(t, form_name, name) or {}
            if not c.get("list") and c.get("itemIndex") == index:
                return t
            time.sleep(0.1)
        s = program.state()
    fail("choosing %s with the mouse left %s" % (entry, json.dumps(component(program.state(), form_name, name))))


def check_whole(state, form_name, name):
    """A label is at least as wide and high as its text."""
    c = component(state, form_name, name)
    if c["bounds"][2] < c["textSize"][0] or c["bounds"][3] < c["textSize"][1]:
        fail("%s (%r) is %s, its text %s" % (name, c["caption"], c["bounds"][2:], c["textSize"]))


def check_wrapped(state):
    """The log pane as drawn: the long address fills line after line up to
    the pane's right edge, where one line without wrapping would run out of
    sight."""
    x, y, w, h = component(state, "Form1", "Memo1")["screen"]
    # Inside the sunken edge.
    x, y, w, h = x + 3, y + 3, w - 6, h - 6
    xdo("mousemove", "0", "0")
    time.sleep(0.3)
    pixels = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                             "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    if len(pixels) != w * h * 3:
        fail("the log pane's pixels: %d bytes for %d x %d" % (len(pixels), w, h))
    rightmost = []  # per band of rows holding white text, its rightmost white pixel
    in_band = False
    for py in range(h):
        row = pixels[py * w * 3:(py + 1) * w * 3]
        right = max((px for px in range(w) if row[px * 3] > 200), default=-1)
        if right >= 0 and not in_band:
            rightmost.append(right)
        if right >= 0:
            rightmost[-1] = max(rightmost[-1], right)
        in_band = right >= 0
    # The address takes seven lines or more; a pane that does not wrap
    # shows at most three long lines together (the address's and the
    # capture's, cut at the edge).
    longest = run = 0
    for right in rightmost:
        run = run + 1 if right >= w - 25 else 0
        longest = max(longest, run)
    if longest < 5:
        fail("the log pane's lines end at %s in a pane %d wide" % (rightmost, w))


def browser(state):
    return (component(state, "Form2", "CppWebBrowser1") or {}).get("browser", "")


def open_settings(program):
    s = program.wait("the idle window", lambda s: showing(s, "Form1") and component(s, "Form1", "BitBtn1")["enabled"])
    # A window just mapped may miss its first click; a second one does no harm
    # once the settings window is open (it is modal).
    for _ in range(3):
        click(component(s, "Form1", "Label3"))
        end = time.time() + 5
        while time.time() < end:
            if showing(program.state() or {"forms": []}, "Form2"):
                return
            time.sleep(0.1)
    fail("the settings window did not open (exit %s): " % program.process.poll() + json.dumps(program.state())[:300])


def screenshot_of(s, form_name, path):
    """The client area of a window as drawn on the screen."""
    x, y = form(s, form_name)["origin"]
    w, h = form(s, form_name)["client"]
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path],
                   check=True)


def check_settings_browser(program, shot=None):
    """The system's web browser control fills the layout's place and shows
    the INFO page; BORD and back take it to the board page and back."""
    open_settings(program)
    s = program.wait("the INFO page", lambda s: "info.html" in browser(s).lower())
    if shot:
        # The EXTRA tab (the fourth header) says what this build offers.
        x, y = form(s, "Form2")["origin"]
        xdo("mousemove", str(x + 196), str(y + 12), "click", "1")
        shown = program.wait("the EXTRA tab", lambda t: component(t, "Form2", "CheckBoxHttps").get("shown"), 10)
        time.sleep(0.5)
        screenshot_of(shown, "Form2", shot)
        xdo("mousemove", str(x + 31), str(y + 12), "click", "1")
        s = program.wait("the browser tab again", lambda t: component(t, "Form2", "ButtonBBS").get("shown"), 10)
    # The EXTRA tab offers what this build honours: https, images, parallel
    # downloads, the pages for the PSP and the reader pages.
    for name, enabled in (("CheckBoxHttps", True), ("CheckBoxPspImages", True), ("ComboBoxParallel", True),
                          ("CheckBoxPspPages", True), ("CheckBoxReader", True)):
        if component(s, "Form2", name)["enabled"] != enabled:
            fail("on the EXTRA tab %s is %s" % (name, "disabled" if enabled else "enabled"))
    for name, caption in (("CheckBoxPspPages", "PAGES FOR THE PSP (LAZY PICTURES, NO SCRIPTS, STYLESHEETS CAPTURED)"),
                          ("CheckBoxReader", "READER PAGES (THE ARTICLE ALONE, LINKED FROM PSP_SYNC)")):
        if component(s, "Form2", name)["caption"] != caption:
            fail("the EXTRA tab's %s: %r" % (name, component(s, "Form2", name)["caption"]))
    if component(s, "Form2", "LabelParallelNote")["caption"] != "":
        fail("the EXTRA tab's note: %r" % component(s, "Form2", "LabelParallelNote")["caption"])
    web = component(s, "Form2", "CppWebBrowser1")
    if not browser(s).startswith("control ") or web.get("bounds", [])[2:] != [523, 272] or not web.get("shown"):
        fail("the web browser control: %s" % web)
    click(component(s, "Form2", "ButtonBBS"))
    s = program.wait("the board page", lambda s: "board.html" in browser(s).lower())
    click(component(s, "Form2", "ButtonBack"))
    s = program.wait("the INFO page again", lambda s: "info.html" in browser(s).lower())
    click(component(s, "Form2", "Button5"))
    program.wait("the settings window to close", lambda s: not showing(s, "Form2"))


def main():
    if not os.environ.get("DISPLAY") or shutil.which("xdotool") is None:
        print("skipped: no X display or no xdotool")
        return 77
    exe = pathlib.Path(sys.argv[1]) / "torvane.exe"
    server_exe = pathlib.Path(sys.argv[1]) / "torvane-sample-server.exe"
    fixtures = pathlib.Path(sys.argv[2])
    resources = pathlib.Path(sys.argv[3])
    screenshot = sys.argv[4] if len(sys.argv) > 4 else None
    settings_shot = sys.argv[5] if len(sys.argv) > 5 else None
    prefix = pathlib.Path(os.environ.get("WINEPREFIX", ""))
    if not prefix.is_dir():
        subprocess.run([WINE_RUN, "cmd", "/c", "exit"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    root = pathlib.Path(tempfile.mkdtemp(prefix="torvane-desktop-"))
    link = prefix / "dosdevices" / "q:"
    server = None
    program = None
    try:
        # The site, served by the Windows sample server.
        server = subprocess.Popen([WINE_RUN, winpath(server_exe), winpath(fixtures / "site"), "--latency-ms", "600"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = server.stdout.readline()
        if not line.startswith("port "):
            fail("the sample server did not start: " + line)
        base = "http://127.0.0.1:" + line.split()[1].strip() + "/"

        # The stick as drive Q:, the Favorites of the prefix's user, the icons
        # in the working folder.
        stick = root / "stick"
        (stick / "PSP" / "SYSTEM" / "BROWSER").mkdir(parents=True)
        (stick / "PSP" / "SYSTEM" / "BROWSER" / "bookmarks.html").write_bytes(b"<DL><p>\r\n</DL><p>\r\n")
        if link.is_symlink() or link.exists():
            link.unlink()
        link.symlink_to(stick)
        user = subprocess.run([WINE_RUN, "cmd", "/c", "echo %USERNAME%"], capture_output=True,
                              text=True).stdout.strip()
        favorites = prefix / "drive_c" / "Documents and Settings" / user / "Favorites"
        shutil.rmtree(favorites, ignore_errors=True)
        (favorites / "PSP_SYNC").mkdir(parents=True)
        (favorites / "Top.url").write_bytes(b"[InternetShortcut]\r\nURL=http://top.example/\r\n")
        (favorites / "PSP_SYNC" / "A.url").write_bytes(
            b"[InternetShortcut]\r\nURL=" + (base + "a.html").encode() + b"\r\n")
        # An address far wider than the log pane.
        long_url = base + "a.html?" + "W" * 160
        (favorites / "PSP_SYNC" / "B.url").write_bytes(
            b"[InternetShortcut]\r\nURL=" + long_url.encode() + b"\r\n")
        work = root / "work"
        shutil.copytree(resources / "icons", work)

        # Code page 1252: "C" is English for Wine.
        program = Program(exe, work, root / "state.json", LANG="C", LC_ALL="C")
        s = program.wait("the main window", lambda s: showing(s, "Form1") and
                         "Q:\\" in (component(s, "Form1", "ComboBox1") or {}).get("items", []))

        # The window: client area and controls as the layout has them.
        main_form = form(s, "Form1")
        if main_form["client"] != [221, 318]:
            fail("client area %s, not 221 x 318" % main_form["client"])
        expected = {"Panel1": [0, 0, 221, 121], "ComboBox1": [80, 16, 73], "BitBtn1": [72, 48, 73, 65],
                    "Memo1": [0, 121, 221, 197], "ButtonDetectDrive": [66, 21, 10, 10]}
        for name, bounds in expected.items():
            c = component(s, "Form1", name)
            if not c or c.get("bounds", [])[:len(bounds)] != bounds or not c.get("shown"):
                fail("%s at %s, not %s" % (name, c and c.get("bounds"), bounds))
        if (component(s, "Form1", "BitBtn1") or {}).get("caption") != "SYNC":
            fail("no SYNC button")
        if component(s, "Form1", "ButtonStop").get("shown"):
            fail("the stop button shows while idle")
        # The two small captionless buttons say what they do, from their
        # window's tooltip control; the pointer resting on one shows it.
        for name, text in (("ButtonDetectDrive", "look for drives again"), ("ButtonStop", "stop the downloads")):
            if component(s, "Form1", name).get("tooltip") != text:
                fail("%s's tooltip is %r, not %r" % (name, component(s, "Form1", name).get("tooltip"), text))
        x, y, w, h = component(s, "Form1", "ButtonDetectDrive")["screen"]
        xdo("mousemove", str(x + w // 2), str(y + h // 2))
        program.wait("the tooltip over the refresh button",
                     lambda t: form(t, "Form1").get("tip") == "look for drives again", 15)
        xdo("mousemove", "0", "0")
        print("tooltips on the refresh and stop buttons; the refresh button's shows under the pointer")

        # The person: chooses Q: in the drive list with the mouse, presses
        # SYNC, answers.
        s = choose_with_mouse(program, s, "Form1", "ComboBox1", "Q:\\")
        if component(s, "Form1", "ComboBox1")["text"] != "Q:\\":
            fail("the drive field shows %r" % component(s, "Form1", "ComboBox1")["text"])
        click(component(s, "Form1", "BitBtn1"))
        end = time.time() + 90
        answered = []
        star_seen = False
        shot = False
        while time.time() < end:
            s = program.state() or {"forms": [], "box": None}
            memo = component(s, "Form1", "Memo1") or {}
            star = component(s, "Form1", "LabelStar") or {}
            if star.get("caption") == "*" and star.get("screenText") == "*":
                check_whole(s, "Form1", "LabelStar")
                star_seen = True
                # The picture once the Japanese log lines are there too.
                if screenshot and not shot and any(l.startswith("phase [3]") for l in memo.get("lines", [])):
                    screenshot_of(s, "Form1", screenshot)
                    shot = True
            if " END ----------------" in memo.get("lines", []) and not s["box"] and not showing(s, "Form3"):
                break
            if s["box"]:
                answered.append(s["box"]["text"])
                xdo("key", "Return")
                program.wait("the box to close", lambda t: not t["box"] or t["box"]["text"] != answered[-1] or
                             len(answered) > 10, 10)
            elif showing(s, "Form3"):
                click(component(s, "Form3", "Button1"))
                program.wait("the clean-up dialog to close", lambda t: not showing(t, "Form3"), 10)
            time.sleep(0.1)
        else:
            fail("the SYNC did not end: " + json.dumps(program.state())[:3000])

        www = stick / "www"
        for name in ("sync.html", "PSP_SYNC.html", "DL0.html", "DL0_0.gif", "folder.gif"):
            if not (www / name).is_file():
                fail("no %s after the SYNC: %s" % (name, sorted(p.name for p in www.iterdir())))
        if b'file://ms0:/www/sync.html' not in (stick / "PSP" / "SYSTEM" / "BROWSER" / "bookmarks.html").read_bytes():
            fail("no bookmark entry")
        s = program.wait("the idle window", lambda s: component(s, "Form1", "BitBtn1")["enabled"])
        print("main window 221 x 318 with its controls; SYNC by clicks wrote %d files (questions: %s)"
              % (len(list(www.iterdir())), answered))
        if not star_seen:
            fail("the busy star was never seen lit")
        # What the log pane shows, read back as UTF-16: the Japanese lines
        # whatever the code page.
        shown = component(s, "Form1", "Memo1")["screenText"].split("\r\n")
        for line in ("phase [2] (1分程度)\t" + base + "a.html", "phase [3] \t 関連ファイルのダウンロードループ開始"):
            if line not in shown:
                fail("the log pane does not show %r: %r" % (line, shown))

        check_wrapped(s)
        print("the log pane wraps the long address inside itself")

        check_settings_browser(program, settings_shot)
        program.close()

        # Without the system's control (Wine's is left out), the place says so.
        program = Program(exe, work, root / "state2.json",
                          WINEDLLOVERRIDES=os.environ.get("WINEDLLOVERRIDES", "") + ";ieframe,shdocvw=")
        program.wait("the main window", lambda s: showing(s, "Form1"))
        open_settings(program)
        s = program.wait("the browser's place", lambda s: browser(s) != "")
        if browser(s) != "label":
            fail("with no web browser control the place shows %r" % browser(s))
        print("settings window: the web browser control shows INFO, BORD and back; without it, a label")
        program.close()

        # At 144 DPI (150 %), the layout scaled from 96 DPI.
        set_dpi(144)
        program = Program(exe, work, root / "state3.json", LANG="C", LC_ALL="C")
        s = program.wait("the main window at 144 DPI", lambda s: showing(s, "Form1"))
        if form(s, "Form1")["client"] != [332, 477]:
            fail("at 144 DPI the client area is %s, not 332 x 477" % form(s, "Form1")["client"])
        scaled = {"Panel1": [0, 0, 332, 182], "ComboBox1": [120, 24, 110], "BitBtn1": [108, 72, 110, 98],
                  "Memo1": [0, 182, 332, 295], "ButtonDetectDrive": [99, 32, 15, 15]}
        for name, bounds in scaled.items():
            c = component(s, "Form1", name)
            if not c or c.get("bounds", [])[:len(bounds)] != bounds:
                fail("at 144 DPI %s is at %s, not %s" % (name, c and c.get("bounds"), bounds))
        print("at 144 DPI: the main window scaled by 1.5")
        return 0
    finally:
        if program:
            program.close()
        if server:
            server.kill()
            server.wait()
        set_dpi(None)
        if link.is_symlink():
            link.unlink()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
