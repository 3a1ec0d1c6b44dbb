// The real desktop program on a private X server: the main window's size and
// controls where the layout puts them, a drive chosen and SYNC clicked
// through the window system with the boxes answered by keys, the stop button
// during a capture, and the settings window. A person's hands are xdotool's.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "desktop/x_session.h"
#include "support/paths.h"
#include "support/temp_drives.h"
#include "support/test_server.h"

namespace torvane::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBookmarks = "<DL><p>\n    <DT><A HREF=\"http://a/\">A</A>\n</DL><p>\n";

std::string Shortcut(const std::string& url) { return "[InternetShortcut]\r\nURL=" + url + "\r\n"; }

bool HasLine(const Json& state, const std::string& line) {
    const Json* memo = FindComponent(state, "Form1", "Memo1");
    if (!memo || !memo->contains("lines")) return false;
    for (const Json& l : (*memo)["lines"])
        if (l.get<std::string>() == line) return true;
    return false;
}

// One line per component: what a failed wait saw.
std::string Summary(const Json& state) {
    if (!state.is_object()) return "(no state)";
    std::string out = "box: " + state["box"].dump() + "\n";
    for (const Json& f : state["forms"]) {
        out += f.value("name", "") + (f.value("showing", false) ? " (showing)\n" : " (hidden)\n");
        for (const Json& c : f["components"])
            out += "  " + c.value("name", "") + " text=" + c["text"].dump() + " caption=" + c["caption"].dump() +
                   " enabled=" + c["enabled"].dump() + " shown=" + c.value("shown", Json(false)).dump() +
                   (c.value("focused", false) ? " focused" : "") + "\n";
    }
    return out;
}

bool Idle(const Json& state) {
    const Json* sync = FindComponent(state, "Form1", "BitBtn1");
    return sync && sync->value("enabled", false) && state["box"].is_null() && !FormShowing(state, "Form3");
}

class DesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { x_ = new XServer(); }
    static void TearDownTestSuite() {
        delete x_;
        x_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(x_->Ok()) << "Xvfb did not start (scripts/setup installs it)";
        stick_ = drives_.AddDrive('E');
        TempDrives::WriteFile(stick_ + "/PSP/SYSTEM/BROWSER/bookmarks.html", kBookmarks);
        TempDrives::WriteFile(drives_.Favorites() + "/News.url", Shortcut("http://news.example/"));
        for (const auto& icon : fs::directory_iterator(ResourcesDir() + "/icons"))
            fs::copy_file(icon.path(), fs::path(drives_.Work()) / icon.path().filename());
    }

    // Whatever the test did, GTK complained of nothing (a control without
    // room for itself, a widget used after it went).
    void TearDown() override {
        if (app_) {
            EXPECT_EQ(app_->Output().find("CRITICAL"), std::string::npos) << app_->Output();
        }
    }

    void Settings(const std::string& lines) {
        TempDrives::WriteFile(drives_.Work() + "/TORVANE.ini", "[GENERAL]\r\n" + lines);
    }

    // Starts the program and waits for its main window.
    void Start() {
        app_ = std::make_unique<Desktop>(*x_, ProgramsDir() + "/torvane", drives_.Work(),
                                         std::map<std::string, std::string>{{"TORVANE_PREFIX", drives_.Prefix()}});
        bool ok = false;
        const Json state = app_->WaitFor(
            [](const Json& s) {
                const Json* f = FindForm(s, "Form1");
                return f && (*f)["showing"] == true && HasLine(s, "...complete");
            },
            ok);
        ASSERT_TRUE(ok) << "no main window; the program said:\n" << app_->Output();
    }

    Json WaitFor(const std::function<bool(const Json&)>& ready, const char* what, int timeoutMs = 30000) {
        bool ok = false;
        Json state = app_->WaitFor(ready, ok, timeoutMs);
        EXPECT_TRUE(ok) << "timed out waiting for " << what << "\nstate:\n" << Summary(state)
                        << "\nthe program said:\n" << app_->Output();
        return state;
    }

    // Waits like WaitFor, answering OK to every box and YES in the clean-up
    // dialog meanwhile (unless told not to), as a person who wants the SYNC
    // to go on does.
    Json WaitAnswering(const std::function<bool(const Json&)>& ready, const char* what, int timeoutMs = 60000,
                       bool answerCleanUp = true) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string lastBox;
        Json state;
        while (std::chrono::steady_clock::now() < deadline) {
            state = app_->State();
            if (state.is_object() && ready(state)) return state;
            if (state.is_object() && !state["box"].is_null()) {
                const std::string text = state["box"]["text"];
                if (text != lastBox) boxes_.push_back(text);
                lastBox = text;
                AnswerBox(state, "Return");
            } else if (answerCleanUp && state.is_object() && FormShowing(state, "Form3")) {
                ClickComponent("Form3", "Button1", /*required=*/false);
            } else {
                lastBox.clear();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        ADD_FAILURE() << "timed out waiting for " << what << "\nthe program said:\n" << app_->Output();
        return state;
    }

    // The state once `form` stands still: under a window manager a window is
    // framed and placed after it shows, and a loaded machine may report it
    // before it got there; a person clicks what they see in its place.
    Json Settled(const std::string& form) {
        Json state = app_->State();
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            Json again = app_->State();
            const Json* was = FindForm(state, form);
            const Json* now = FindForm(again, form);
            const bool still = was && now && (*was)["screen"] == (*now)["screen"];
            state = std::move(again);
            if (still) break;
        }
        return state;
    }

    // The log pane as drawn, the pointer away from it.
    struct Drawn {
        int w = 0, h = 0;
        std::string pixels;  // RGB, row after row
        std::vector<int> At(int px, int py) const {
            const std::size_t i = static_cast<std::size_t>((py * w + px) * 3);
            return {static_cast<unsigned char>(pixels[i]), static_cast<unsigned char>(pixels[i + 1]),
                    static_cast<unsigned char>(pixels[i + 2])};
        }
    };
    Drawn LogPane() {
        const Json memo = *FindComponent(app_->State(), "Form1", "Memo1");
        Drawn d;
        d.w = memo["rect"][2].get<int>();
        d.h = memo["rect"][3].get<int>();
        x_->MovePointer(1000, 700);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        d.pixels = x_->Pixels(memo["screen"][0].get<int>(), memo["screen"][1].get<int>(), d.w, d.h);
        return d;
    }

    // Waits until the X window `id` is on the screen and stands still (a
    // dialog being mapped, a window coming back from a minimise), so that
    // a click lands where its geometry says.
    void WaitStill(const std::string& id) {
        std::vector<int> was;
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            const std::vector<int> now = x_->Geometry(id);
            if (now == was && x_->Tool({"xwininfo", "-id", id}).find("IsViewable") != std::string::npos) return;
            was = now;
        }
    }

    // A click in the middle of a component; one that went meanwhile (a
    // dialog closed by keys) is a failure only when `required`.
    void ClickComponent(const std::string& form, const std::string& name, bool required = true) {
        const Json state = Settled(form);
        const Json* c = FindComponent(state, form, name);
        int cx = 0, cy = 0;
        const bool shown = c && Centre(*c, cx, cy);
        if (!shown && !required) return;
        ASSERT_TRUE(shown) << form << "." << name << " is not on the screen";
        x_->Click(cx, cy);
    }

    // Chooses a list entry as a person does: a click on the list's arrow
    // opens it, the pointer moves off it (keys go to the window under the
    // pointer), then Down to the entry and Return.
    void Choose(const std::string& form, const std::string& name, const std::string& entry) {
        const Json state = Settled(form);
        const Json* combo = FindComponent(state, form, name);
        ASSERT_TRUE(combo && (*combo)["shown"] == true) << form << "." << name << " is not on the screen";
        const auto& items = (*combo)["items"];
        const auto it = std::find(items.begin(), items.end(), entry);
        ASSERT_NE(it, items.end()) << entry << " is not in " << name << ": " << items.dump();
        const int index = static_cast<int>(it - items.begin());
        const Json& rect = (*combo)["rect"];
        const int arrowX = (*combo)["screen"][0].get<int>() + rect[2].get<int>() - 6;
        const int arrowY = (*combo)["screen"][1].get<int>() + rect[3].get<int>() / 2;
        // Away from the list: the form's far corner.
        const Json* f = FindForm(state, form);
        const int awayX = (*f)["screen"][0].get<int>() + (*f)["client"][0].get<int>() - 8;
        const int awayY = (*f)["screen"][1].get<int>() + (*f)["client"][1].get<int>() - 8;
        // The list opens with its current entry lit, if it has one (a list
        // with a field keeps it lit when the pointer leaves); else Down
        // lights the first.
        const int current = (*combo)["itemIndex"].get<int>();
        const auto keysFrom = [index](int lit) {
            std::vector<std::string> keys(static_cast<std::size_t>(std::abs(index - lit)), index < lit ? "Up" : "Down");
            keys.push_back("Return");
            return keys;
        };
        // A slow machine may open the list after the keys came: then the
        // list is closed with Escape and the person tries again.
        for (int attempt = 0; attempt < 4; ++attempt) {
            x_->Click(arrowX, arrowY);
            std::this_thread::sleep_for(std::chrono::milliseconds(500 + 250 * attempt));
            x_->MovePointer(awayX, awayY);
            x_->Keys(keysFrom(attempt % 2 == 0 && current >= 0 ? current : -1));
            bool ok = false;
            app_->WaitFor([&](const Json& s) { return (*FindComponent(s, form, name))["itemIndex"] == index; }, ok,
                          8000);
            if (ok) return;
            x_->Keys({"Escape"});
        }
        ADD_FAILURE() << "could not choose " << entry << " in " << name << "\n" << app_->Output();
    }

    void ChooseDrive(const std::string& entry) { Choose("Form1", "ComboBox1", entry); }

    // "detail..." clicked: the settings window, on its first tab.
    Json OpenSettings() {
        ClickComponent("Form1", "Label3");
        return WaitFor([](const Json& s) { return FormShowing(s, "Form2"); }, "the settings window");
    }

    // A click on the settings window's tab header.
    void SelectTab(int page) {
        const Json state = app_->State();
        const Json* pages = FindComponent(state, "Form2", "PageControl1");
        ASSERT_TRUE(pages) << "no settings window";
        const Json tabs = (*pages)["tabs"];
        ASSERT_TRUE(tabs.size() > static_cast<std::size_t>(page) && tabs[page].is_array());
        x_->Click(tabs[page][0].get<int>() + tabs[page][2].get<int>() / 2, tabs[page][1].get<int>() + 8);
        WaitFor([page](const Json& s) { return (*FindComponent(s, "Form2", "PageControl1"))["activePage"] == page; },
                "the tab");
    }

    // CLOSE on the settings window's first tab; what the file holds then.
    std::string CloseSettings() {
        SelectTab(0);
        ClickComponent("Form2", "Button5");
        WaitFor([](const Json& s) { return !FormShowing(s, "Form2"); }, "the settings window to close");
        return TempDrives::ReadFile(drives_.Work() + "/TORVANE.ini");
    }

    // Answers the open message box with a key, the pointer over the box.
    void AnswerBox(const Json& state, const std::string& key) {
        const std::string caption = state["box"]["caption"];
        for (const std::string& id : x_->Windows("^" + caption + "$")) {
            const std::vector<int> g = x_->Geometry(id);
            // Form3 has the same title as a message box; the box is another window.
            const Json* form3 = FindForm(state, "Form3");
            if (form3 && (*form3)["showing"] == true && (*form3)["screen"][0] == g[0] && (*form3)["screen"][1] == g[1])
                continue;
            x_->MovePointer(g[0] + g[2] / 2, g[1] + g[3] / 2);
            x_->Keys({key});
            return;
        }
    }

    // Plays the person through one SYNC: OK to every box, YES in the
    // clean-up dialog, until the window is idle again with the pages written.
    void RunSync() {
        ClickComponent("Form1", "BitBtn1");
        WaitAnswering([this](const Json& s) { return Idle(s) && TempDrives::Exists(stick_ + "/www/sync.html"); },
                      "the SYNC to end", 90000);
    }

    static XServer* x_;
    TempDrives drives_;
    std::string stick_;
    std::unique_ptr<Desktop> app_;
    std::vector<std::string> boxes_;  // the texts of the boxes answered, in order
};

XServer* DesktopTest::x_ = nullptr;

TEST_F(DesktopTest, MainWindowHasTheLayoutsClientSizeAndPlaces) {
    Start();
    const std::vector<std::string> ids = x_->Windows("^Torvane Ver\\.2\\.03$");
    ASSERT_EQ(ids.size(), 1u);
    // Without a window manager the X window is exactly the client area.
    const std::vector<int> g = x_->Geometry(ids[0]);
    EXPECT_EQ(g[2], 221);
    EXPECT_EQ(g[3], 318);

    const Json state = app_->State();
    EXPECT_EQ((*FindForm(state, "Form1"))["client"], Json::array({221, 318}));
    struct Place {
        const char* name;
        int left, top, width, height;
    };
    // Controls take the layout's rectangle exactly.
    for (const Place& p : {Place{"Panel1", 0, 0, 221, 121}, Place{"ComboBox1", 80, 16, 73, 22},
                           Place{"BitBtn1", 72, 48, 73, 65}, Place{"ButtonDetectDrive", 66, 21, 10, 10},
                           Place{"Memo1", 0, 121, 221, 197}}) {
        const Json* c = FindComponent(state, "Form1", p.name);
        ASSERT_TRUE(c) << p.name;
        EXPECT_EQ((*c)["rect"], Json::array({p.left, p.top, p.width, p.height})) << p.name;
        EXPECT_EQ((*c)["shown"], true) << p.name;
    }
    // Labels start where the layout says and never cut their text: they are
    // at least as large as the layout's rectangle.
    for (const Place& p : {Place{"Label1", 12, 20, 48, 12}, Place{"Label3", 176, 96, 34, 12},
                           Place{"LabelStar", 32, 99, 4, 12}}) {
        const Json& r = (*FindComponent(state, "Form1", p.name))["rect"];
        EXPECT_EQ(r[0], p.left) << p.name;
        EXPECT_EQ(r[1], p.top) << p.name;
        EXPECT_GE(r[2].get<int>(), p.width) << p.name;
        EXPECT_GE(r[3].get<int>(), p.height) << p.name;
        EXPECT_LE(r[0].get<int>() + r[2].get<int>(), 221) << p.name << " leaves the window";
    }
    EXPECT_EQ((*FindComponent(state, "Form1", "ButtonStop"))["shown"], false);
    EXPECT_EQ((*FindComponent(state, "Form1", "Memo1"))["lines"],
              Json::array({"checking drive letters...", "...complete"}));
    const Json& items = (*FindComponent(state, "Form1", "ComboBox1"))["items"];
    EXPECT_NE(std::find(items.begin(), items.end(), "C:\\"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "E:\\"), items.end());
    EXPECT_EQ((*FindComponent(state, "Form1", "ComboBox1"))["itemIndex"], -1);
}

TEST_F(DesktopTest, SyncChosenAndClickedThroughTheWindowSystemWritesThePages) {
    test::TestServer server(FixturesDir() + "/site");
    TempDrives::WriteFile(drives_.Favorites() + "/PSP_SYNC/a.url", Shortcut(server.Url("/a.html")));
    Start();

    // No drive chosen: SYNC only asks for one.
    ClickComponent("Form1", "BitBtn1");
    Json state = WaitFor([](const Json& s) { return !s["box"].is_null(); }, "the message box");
    EXPECT_EQ(state["box"]["text"], "Pls. choose PSP Drive.");
    AnswerBox(state, "Return");
    WaitFor([](const Json& s) { return s["box"].is_null(); }, "the box to close");

    ChooseDrive("E:\\");
    RunSync();
    // The www folder was missing: asked, made, told.
    ASSERT_GE(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0], "WWW folder has not found in your PSP.\n Can I make it?");
    EXPECT_EQ(boxes_[1], "making folder success");

    EXPECT_TRUE(TempDrives::Exists(stick_ + "/www/sync.html"));
    EXPECT_TRUE(TempDrives::Exists(stick_ + "/www/PSP_SYNC.html"));
    EXPECT_TRUE(TempDrives::Exists(stick_ + "/www/DL0.html"));
    EXPECT_TRUE(TempDrives::Exists(stick_ + "/www/DL0_0.gif"));
    EXPECT_NE(TempDrives::ReadFile(stick_ + "/PSP/SYSTEM/BROWSER/bookmarks.html").find("file://ms0:/www/sync.html"),
              std::string::npos);
    state = app_->State();
    EXPECT_TRUE(HasLine(state, "cleanning WWW folder..."));
    EXPECT_EQ((*FindComponent(state, "Form1", "ButtonStop"))["shown"], false);
    EXPECT_EQ((*FindComponent(state, "Form1", "LabelStar"))["caption"], "");
    // The dialog was answered and its box left clear: it is asked again next time.
    EXPECT_EQ(TempDrives::Exists(drives_.Work() + "/TORVANE.ini") &&
                  TempDrives::ReadFile(drives_.Work() + "/TORVANE.ini").find("NO_DEL_WWW_DLG=1") != std::string::npos,
              false);
}

TEST_F(DesktopTest, StopButtonClickedDuringACaptureEndsIt) {
    test::TestServer server(FixturesDir() + "/site");
    server.SetLatencyMs(1500);
    for (int i = 0; i < 6; ++i)
        TempDrives::WriteFile(drives_.Favorites() + "/PSP_SYNC/p" + std::to_string(i) + ".url",
                              Shortcut(server.Url(i % 2 ? "/a.html" : "/b.html")));
    TempDrives::MakeDir(stick_ + "/www");
    TempDrives::MakeDir(drives_.Favorites() + "/PSP_SYNC");
    Settings("NO_DEL_WWW_DLG=1\r\n");
    Start();
    ChooseDrive("E:\\");
    ClickComponent("Form1", "BitBtn1");

    // Busy: the star blinks while the capture waits for the network, which
    // is when the window handles its messages.
    Json state = WaitAnswering(
        [](const Json& s) {
            const Json* stop = FindComponent(s, "Form1", "ButtonStop");
            const Json* star = FindComponent(s, "Form1", "LabelStar");
            return stop && (*stop)["shown"] == true && (*star)["caption"] == "*";
        },
        "the stop button and the lit star", 60000);
    EXPECT_EQ((*FindComponent(state, "Form1", "BitBtn1"))["enabled"], false);
    EXPECT_EQ((*FindComponent(state, "Form1", "Label3"))["enabled"], false);

    ClickComponent("Form1", "ButtonStop");
    state = WaitFor([](const Json& s) { return Idle(s); }, "the run to end after the stop", 60000);
    EXPECT_TRUE(HasLine(state, "break!!!!!!!!!!!!"));
    // Stopped before the last page: fewer than six copies.
    EXPECT_FALSE(TempDrives::Exists(stick_ + "/www/DL5.html"));
    EXPECT_EQ((*FindComponent(state, "Form1", "LabelStar"))["caption"], "");
}

TEST_F(DesktopTest, SettingsWindowOpensFromDetailAndSavesWhenClosed) {
    Start();
    ClickComponent("Form1", "Label3");
    Json state = WaitFor([](const Json& s) { return FormShowing(s, "Form2"); }, "the settings window");
    EXPECT_EQ((*FindForm(state, "Form2"))["caption"], "Torvane Ver.2.03");
    // Where the layout puts it, at its outer size (no window manager draws a frame here).
    EXPECT_EQ((*FindForm(state, "Form2"))["screen"], Json::array({273, 139}));
    EXPECT_EQ((*FindForm(state, "Form2"))["client"], Json::array({631, 343}));
    const Json tabs = (*FindComponent(state, "Form2", "PageControl1"))["tabs"];
    ASSERT_GE(tabs.size(), 3u);
    // The PROXY tab, by a click on its header.
    ASSERT_TRUE(tabs[2].is_array());
    x_->Click(tabs[2][0].get<int>() + tabs[2][2].get<int>() / 2, tabs[2][1].get<int>() + 8);
    state = WaitFor([](const Json& s) { return (*FindComponent(s, "Form2", "PageControl1"))["activePage"] == 2; },
                    "the PROXY tab");
    EXPECT_EQ((*FindComponent(state, "Form2", "MaskEdit1"))["shown"], true);
    EXPECT_EQ((*FindComponent(state, "Form2", "CheckBox3"))["shown"], true);

    // Type a port into the masked field, over what the file gave it.
    ClickComponent("Form2", "MaskEdit1");
    x_->Keys({"Home", "Delete", "Delete", "Delete", "Delete", "8", "1"});
    WaitFor([](const Json& s) { return (*FindComponent(s, "Form2", "MaskEdit1"))["text"] == "81  "; },
            "the typed port");

    ClickComponent("Form2", "CheckBox3");
    WaitFor([](const Json& s) { return (*FindComponent(s, "Form2", "CheckBox3"))["checked"] == true; },
            "the ticked box");

    // Back to the first tab, then CLOSE: the window goes and the file holds the keys.
    x_->Click(tabs[0][0].get<int>() + tabs[0][2].get<int>() / 2, tabs[0][1].get<int>() + 8);
    WaitFor([](const Json& s) { return (*FindComponent(s, "Form2", "PageControl1"))["activePage"] == 0; },
            "the first tab");
    ClickComponent("Form2", "Button5");
    WaitFor([](const Json& s) { return !FormShowing(s, "Form2"); }, "the settings window to close");
    const std::string ini = TempDrives::ReadFile(drives_.Work() + "/TORVANE.ini");
    EXPECT_NE(ini.find("PROXY_ENABLE=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("PROXY_PORT=81"), std::string::npos) << ini;
    EXPECT_NE(ini.find("ICON=0"), std::string::npos) << ini;
    EXPECT_TRUE(app_->Running());
}

TEST_F(DesktopTest, WwwQuestionAnsweredByKeys) {
    // The question box: Return is OK, Escape is Cancel (which ends the SYNC
    // silently, with nothing made).
    struct Case {
        const char* key;
        bool made;
    };
    for (const Case& c : {Case{"Escape", false}, Case{"Return", true}}) {
        SCOPED_TRACE(c.key);
        TempDrives::MakeDir(drives_.Favorites() + "/PSP_SYNC");
        Start();
        ChooseDrive("E:\\");
        ClickComponent("Form1", "BitBtn1");
        Json state = WaitFor([](const Json& s) { return !s["box"].is_null(); }, "the question");
        EXPECT_EQ(state["box"]["caption"], "Question");
        AnswerBox(state, c.key);
        if (c.made) {
            state = WaitFor([](const Json& s) { return !s["box"].is_null() && s["box"]["caption"] == "Torvane"; },
                            "the message after the question");
            EXPECT_EQ(state["box"]["text"], "making folder success");
        } else {
            state = WaitFor([](const Json& s) { return s["box"].is_null() && Idle(s); }, "the idle window");
        }
        EXPECT_EQ(TempDrives::Exists(stick_ + "/www"), c.made);
        app_.reset();
    }
}

TEST_F(DesktopTest, CloseBoxesGiveNoAndEndTheProgram) {
    TempDrives::MakeDir(stick_ + "/www");
    TempDrives::WriteFile(stick_ + "/www/old.html", "x");
    TempDrives::MakeDir(drives_.Favorites() + "/PSP_SYNC");
    Start();
    ChooseDrive("E:\\");
    ClickComponent("Form1", "BitBtn1");
    // The clean-up dialog's close box: the answer is NO, nothing is deleted,
    // the window is idle again.
    Json state = WaitAnswering([](const Json& s) { return FormShowing(s, "Form3"); }, "the clean-up dialog");
    EXPECT_EQ((*FindForm(state, "Form3"))["screen"], Json::array({52, 202}));
    EXPECT_EQ((*FindForm(state, "Form3"))["client"], Json::array({473, 197}));
    const std::vector<std::string> dialogs = x_->Windows("^Torvane$");
    ASSERT_EQ(dialogs.size(), 1u);
    x_->CloseBox(dialogs[0]);
    state = WaitFor([](const Json& s) { return Idle(s); }, "the idle window");
    EXPECT_TRUE(TempDrives::Exists(stick_ + "/www/old.html"));
    EXPECT_FALSE(HasLine(state, "cleanning WWW folder..."));
    EXPECT_EQ((*FindComponent(state, "Form1", "ButtonStop"))["shown"], false);

    // The main window's close box ends the program, with status 0.
    const std::vector<std::string> main = x_->Windows("^Torvane Ver\\.2\\.03$");
    ASSERT_EQ(main.size(), 1u);
    x_->CloseBox(main[0]);
    EXPECT_EQ(app_->WaitExit(15000), 0) << app_->Output();
}

TEST_F(DesktopTest, FolderThatCannotBeMadeIsToldAndEndsTheSync) {
    // A file where the folder would go: the folder cannot be made.
    struct Case {
        const char* file;  // relative to the stick, or to Favorites
        bool onStick;
        std::vector<std::string> boxes;
    };
    for (const Case& c : {Case{"www", true, {"WWW folder has not found in your PSP.\n Can I make it?",
                                             "fail to make WWW folder"}},
                          Case{"PSP_SYNC", false, {"fail to make PSP_SYNC folder"}}}) {
        SCOPED_TRACE(c.file);
        if (!c.onStick) TempDrives::MakeDir(stick_ + "/www");
        TempDrives::WriteFile((c.onStick ? stick_ : drives_.Favorites()) + "/" + c.file, "not a folder");
        boxes_.clear();
        Start();
        ChooseDrive("E:\\");
        ClickComponent("Form1", "BitBtn1");
        WaitAnswering([&](const Json& s) { return Idle(s) && boxes_.size() >= c.boxes.size(); }, "the idle window");
        EXPECT_EQ(boxes_, c.boxes);
        EXPECT_FALSE(TempDrives::Exists(stick_ + "/www/sync.html"));
        EXPECT_EQ(TempDrives::ReadFile(stick_ + "/PSP/SYSTEM/BROWSER/bookmarks.html"), kBookmarks);
        app_.reset();
        std::filesystem::remove((c.onStick ? stick_ : drives_.Favorites()) + "/" + c.file);
    }
}

TEST_F(DesktopTest, LogPaneIsDrawnWhiteOnBlueWithoutScrollBars) {
    Start();
    const Drawn pane = LogPane();
    ASSERT_EQ(pane.pixels.size(), static_cast<std::size_t>(pane.w * pane.h * 3));
    const int w = pane.w, h = pane.h;
    const auto at = [&](int px, int py) { return pane.At(px, py); };
    const std::vector<int> blue{0, 64, 128};
    // The right and bottom edges, where scroll bars would be, are the pane's
    // own colour all along; the text is white.
    for (int py = 0; py < h; ++py)
        for (int px = w - 12; px < w; ++px) ASSERT_EQ(at(px, py), blue) << px << "," << py;
    for (int px = 0; px < w; ++px)
        for (int py = h - 12; py < h; ++py) ASSERT_EQ(at(px, py), blue) << px << "," << py;
    int light = 0;  // the text's pixels, smoothed at their edges
    for (int py = 0; py < 40; ++py)
        for (int px = 0; px < w; ++px) {
            const std::vector<int> p = at(px, py);
            light += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    EXPECT_GT(light, 20);
}

TEST_F(DesktopTest, LogPaneWrapsALongLineInsideItself) {
    // A page address far wider than the pane, logged as the capture reads it.
    test::TestServer server(FixturesDir() + "/site");
    const std::string url = server.Url("/a.html?" + std::string(160, 'W'));
    TempDrives::WriteFile(drives_.Favorites() + "/PSP_SYNC/long.url", Shortcut(url));
    TempDrives::MakeDir(stick_ + "/www");
    Settings("NO_DEL_WWW_DLG=1\r\n");
    Start();
    ChooseDrive("E:\\");
    ClickComponent("Form1", "BitBtn1");
    WaitAnswering([&](const Json& s) { return Idle(s) && HasLine(s, "phase [1] \t" + url); }, "the logged address", 60000);
    const Drawn pane = LogPane();
    ASSERT_EQ(pane.pixels.size(), static_cast<std::size_t>(pane.w * pane.h * 3));
    const int w = pane.w, h = pane.h;
    // The text's lines as drawn: bands of rows holding white, each with the
    // rightmost white pixel in it.
    std::vector<int> rightmost;
    bool inBand = false;
    for (int py = 0; py < h; ++py) {
        int right = -1;
        for (int px = 0; px < w; ++px)
            if (pane.At(px, py)[0] > 200) right = px;
        if (right >= 0 && !inBand) rightmost.push_back(right);
        if (right >= 0) rightmost.back() = std::max(rightmost.back(), right);
        inBand = right >= 0;
    }
    // The address fills line after line up to the pane's right edge (seven
    // lines or more), where one line without wrapping would run out of
    // sight: a pane that does not wrap shows at most three long lines
    // together (the address's and the capture's, cut at the edge).
    int longest = 0, run = 0;
    for (const int right : rightmost) {
        run = right >= w - 25 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_GE(longest, 5) << "the lines end at " << Json(rightmost).dump() << " in a pane " << w << " wide";
}

TEST_F(DesktopTest, MainWindowClosedDuringACaptureEndsTheProgram) {
    test::TestServer server(FixturesDir() + "/site");
    server.SetLatencyMs(1500);
    for (int i = 0; i < 6; ++i)
        TempDrives::WriteFile(drives_.Favorites() + "/PSP_SYNC/p" + std::to_string(i) + ".url",
                              Shortcut(server.Url(i % 2 ? "/a.html" : "/b.html")));
    TempDrives::MakeDir(stick_ + "/www");
    Settings("NO_DEL_WWW_DLG=1\r\n");
    Start();
    ChooseDrive("E:\\");
    ClickComponent("Form1", "BitBtn1");
    WaitAnswering([](const Json& s) { return (*FindComponent(s, "Form1", "ButtonStop"))["shown"] == true; },
                  "the capture", 60000);
    const std::vector<std::string> main = x_->Windows("^Torvane Ver\\.2\\.03$");
    ASSERT_EQ(main.size(), 1u);
    x_->CloseBox(main[0]);
    EXPECT_EQ(app_->WaitExit(60000), 0) << app_->Output();
    // Nothing half-written stays on the stick.
    for (const auto& e : fs::recursive_directory_iterator(stick_))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(DesktopTest, IconListChoiceIsWhatTheFileGets) {
    // The list with its arrow and the keys, then CLOSE; a stored value the
    // list does not hold shows nothing and is saved as none.
    struct Case {
        const char* stored;
        const char* choose;  // nullptr: left alone
        const char* shown;
        const char* saved;
    };
    for (const Case& c : {Case{"", "WHITE", "WHITE", "ICON=1"}, Case{"ICON=1\r\n", "BLACK", "BLACK", "ICON=0"},
                          Case{"ICON=2\r\n", nullptr, "", "ICON=-1"}}) {
        SCOPED_TRACE(c.stored);
        Settings(c.stored);
        Start();
        OpenSettings();
        SelectTab(1);
        if (c.choose) Choose("Form2", "ComboBoxIcon", c.choose);
        EXPECT_EQ((*FindComponent(app_->State(), "Form2", "ComboBoxIcon"))["shownText"], std::string(c.shown));
        const std::string ini = CloseSettings();
        EXPECT_NE(ini.find(std::string("\n") + c.saved + "\r\n"), std::string::npos) << ini;
        app_.reset();
    }
}

TEST_F(DesktopTest, BackgroundImageChosenInTheFileDialogReachesTheStick) {
    // A picture outside every drive, as a Linux file dialog gives it.
    const std::string picture = drives_.Work() + "/pics/bg.jpg";
    TempDrives::WriteFile(picture, "\xFF\xD8\xFF\xE0 a picture");
    Start();
    OpenSettings();
    SelectTab(1);
    ClickComponent("Form2", "CheckBoxBGImage");
    WaitFor([](const Json& s) { return (*FindComponent(s, "Form2", "CheckBoxBGImage"))["checked"] == true; },
            "the ticked box");
    ClickComponent("Form2", "ButtonBGAdd");
    // GTK's file dialog: a typed "/" opens its location field.
    std::vector<std::string> dialogs;
    for (int i = 0; i < 100 && dialogs.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        dialogs = x_->Windows("^Select a file$");
    }
    ASSERT_EQ(dialogs.size(), 1u) << "no file dialog\n" << app_->Output();
    EXPECT_EQ(app_->State()["dialog"]["filter"], "*.jpg|*.jpg|*.gif|*.gif");
    // The dialog fits the 1024x768 screen, once it has taken its size.
    WaitStill(dialogs[0]);
    const std::vector<int> g = x_->Geometry(dialogs[0]);
    EXPECT_GE(g[0], 0);
    EXPECT_GE(g[1], 0);
    EXPECT_LE(g[0] + g[2], 1024) << g[2] << "x" << g[3];
    EXPECT_LE(g[1] + g[3], 768) << g[2] << "x" << g[3];
    x_->MovePointer(std::clamp(g[0] + g[2] / 2, 0, 1023), std::clamp(g[1] + g[3] / 2, 0, 767));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_->Type(picture);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_->Keys({"Return"});
    WaitFor([](const Json& s) { return !(*FindComponent(s, "Form2", "EditBgImage"))["text"].get<std::string>().empty(); },
            "the chosen file in its field");
    const std::string ini = CloseSettings();
    EXPECT_NE(ini.find("BG_IMAGE_ENABLE=1"), std::string::npos) << ini;

    ChooseDrive("E:\\");
    RunSync();
    EXPECT_EQ(TempDrives::ReadFile(stick_ + "/www/bg.jpg"), "\xFF\xD8\xFF\xE0 a picture");
    EXPECT_NE(TempDrives::ReadFile(stick_ + "/www/sync.html").find("<BODY BACKGROUND=\"bg.jpg\">"), std::string::npos);
}

TEST_F(DesktopTest, ProgramDialogListsAllFilesFirst) {
    // Windows programs alone would list nothing here.
    Start();
    OpenSettings();
    SelectTab(1);
    ClickComponent("Form2", "ButtonExec");
    const Json state = WaitFor([](const Json& s) { return s.contains("dialog"); }, "the file dialog");
    EXPECT_EQ(state["dialog"]["kind"], "file");
    EXPECT_EQ(state["dialog"]["filter"], "*.*|*.*|*.exe|*.exe");
    std::vector<std::string> dialogs;
    for (int i = 0; i < 100 && dialogs.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        dialogs = x_->Windows("^Select a file$");
    }
    ASSERT_EQ(dialogs.size(), 1u);
    x_->CloseBox(dialogs[0]);
    WaitFor([](const Json& s) { return !s.contains("dialog"); }, "the file dialog to close");
    EXPECT_EQ((*FindComponent(app_->State(), "Form2", "EditExec"))["text"], "");
}

TEST_F(DesktopTest, ColourDialogStartsBlackThenWithTheColourConfirmedLast) {
    Start();
    OpenSettings();
    SelectTab(1);
    const auto open = [this] {
        ClickComponent("Form2", "PanelColor");
        const Json state = WaitFor([](const Json& s) { return s.contains("dialog"); }, "the colour dialog");
        std::vector<std::string> dialogs;
        for (int i = 0; i < 100 && dialogs.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            dialogs = x_->Windows("^Choose colour$");
        }
        EXPECT_EQ(dialogs.size(), 1u);
        if (!dialogs.empty()) WaitStill(dialogs[0]);
        return std::make_pair(state["dialog"], dialogs.empty() ? std::vector<int>{} : x_->Geometry(dialogs[0]));
    };
    auto [dialog, g] = open();
    EXPECT_EQ(dialog, Json({{"kind", "colour"}, {"colour", 0}}));
    ASSERT_EQ(g.size(), 4u);
    // Red typed into the colour name field, then Select (bottom right).
    x_->Click(g[0] + 369, g[1] + 155);
    x_->Keys({"ctrl+a"});
    x_->Type("#FF0000");
    x_->Keys({"Return"});
    x_->Click(g[0] + g[2] - 56, g[1] + g[3] - 30);
    WaitFor([](const Json& s) { return !s.contains("dialog"); }, "the colour dialog to close");
    EXPECT_EQ((*FindComponent(app_->State(), "Form2", "PanelColor"))["colour"], 0x0000FF);

    std::tie(dialog, g) = open();
    EXPECT_EQ(dialog["colour"], 0x0000FF);
    ASSERT_EQ(g.size(), 4u);
    x_->MovePointer(g[0] + g[2] / 2, g[1] + g[3] / 2);
    x_->Keys({"Escape"});
    WaitFor([](const Json& s) { return !s.contains("dialog"); }, "the colour dialog to close");
    EXPECT_EQ((*FindComponent(app_->State(), "Form2", "PanelColor"))["colour"], 0x0000FF);
}

TEST_F(DesktopTest, BackAndForwardFollowTheBrowsersOwnHistory) {
    Start();
    OpenSettings();
    const auto showing = [this](const char* page) {
        WaitFor([page](const Json& s) {
            return (*FindComponent(s, "Form2", "CppWebBrowser1"))["shownUrl"].get<std::string>().find(page) !=
                   std::string::npos;
        }, page);
    };
    showing("/info.html");
    ClickComponent("Form2", "ButtonBBS");
    showing("/board.html");
    // The board page's first link, to the INFO page, reached with Tab from
    // inside the page and followed with Return.
    const Json web = *FindComponent(app_->State(), "Form2", "CppWebBrowser1");
    x_->Click(web["screen"][0].get<int>() + web["rect"][2].get<int>() - 20,
              web["screen"][1].get<int>() + web["rect"][3].get<int>() - 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_->Keys({"Tab", "Return"});
    showing("/info.html");
    ClickComponent("Form2", "ButtonBack");
    showing("/board.html");
    ClickComponent("Form2", "ButtonFoward");
    showing("/info.html");
}

// The name of the form's component that has the keyboard focus, "" for none:
// the innermost, as a panel holding the focused control has it too.
std::string Focused(const Json& state, const std::string& form) {
    const Json* f = FindForm(state, form);
    std::string name;
    if (!f) return name;
    for (const Json& c : (*f)["components"])
        if (c.value("focused", false)) name = c.value("name", "");
    return name;
}

TEST_F(DesktopTest, TabGoesThroughTheMainWindowInItsOrderAndTheSmallButtonsShowFocusAndTips) {
    Start();
    Json state = app_->State();
    EXPECT_EQ((*FindComponent(state, "Form1", "ButtonDetectDrive"))["tooltip"], "look for drives again");
    EXPECT_EQ((*FindComponent(state, "Form1", "ButtonStop"))["tooltip"], "stop the downloads");
    const Json& button = *FindComponent(state, "Form1", "ButtonDetectDrive");
    const int bx = button["screen"][0].get<int>(), by = button["screen"][1].get<int>();
    const std::string unfocused = x_->Pixels(bx, by, 10, 10);
    ASSERT_EQ(unfocused.size(), 300u);

    // Keys go to the window under the pointer.
    int mx = 0, my = 0;
    ASSERT_TRUE(Centre(*FindComponent(state, "Form1", "Memo1"), mx, my));
    x_->MovePointer(mx, my);
    // The focus starts on the drive list; the stop button is hidden while
    // idle, so Tab skips it.
    const std::vector<std::string> cycle{"ComboBox1", "BitBtn1", "ButtonDetectDrive", "Memo1"};
    state = WaitFor([](const Json& s) { return Focused(s, "Form1") == "ComboBox1"; }, "the focus on the list", 10000);
    std::string at = Focused(state, "Form1");
    for (std::size_t i = 0; i < cycle.size() + 1; ++i) {
        const auto it = std::find(cycle.begin(), cycle.end(), at);
        const std::string next = it == cycle.end() ? "" : *(it + 1 == cycle.end() ? cycle.begin() : it + 1);
        x_->Keys({"Tab"});
        state = WaitFor([&](const Json& s) {
            const std::string now = Focused(s, "Form1");
            return !now.empty() && now != at && (next.empty() || now == next);
        }, ("the focus after " + at).c_str(), 10000);
        at = Focused(state, "Form1");
        if (at == "ButtonDetectDrive") {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_NE(x_->Pixels(bx, by, 10, 10), unfocused) << "the focus does not show on the small button";
        }
    }
}

TEST_F(DesktopTest, CleanUpDialogTakesItsAccessKeysAndTabsInItsOrder) {
    struct Case {
        const char* key;
        bool deleted;
    };
    for (const Case& c : {Case{"alt+n", false}, Case{"alt+y", true}}) {
        SCOPED_TRACE(c.key);
        TempDrives::MakeDir(stick_ + "/www");
        TempDrives::WriteFile(stick_ + "/www/old.html", "x");
        TempDrives::MakeDir(drives_.Favorites() + "/PSP_SYNC");
        Start();
        ChooseDrive("E:\\");
        ClickComponent("Form1", "BitBtn1");
        Json state = WaitAnswering([](const Json& s) { return FormShowing(s, "Form3"); }, "the clean-up dialog");
        int lx = 0, ly = 0;
        ASSERT_TRUE(Centre(*FindComponent(state, "Form3", "Label1"), lx, ly));
        x_->MovePointer(lx, ly);
        WaitFor([](const Json& s) { return Focused(s, "Form3") == "Button1"; }, "the focus on YES", 10000);
        for (const char* next : {"Button2", "CheckBox1", "Button1"}) {
            x_->Keys({"Tab"});
            WaitFor([next](const Json& s) { return Focused(s, "Form3") == next; }, next, 10000);
        }
        x_->Keys({c.key});
        // The keys answered the dialog: nobody clicks it while it goes.
        WaitAnswering([](const Json& s) { return Idle(s); }, "the idle window", 60000, /*answerCleanUp=*/false);
        EXPECT_EQ(TempDrives::Exists(stick_ + "/www/old.html"), !c.deleted);
        EXPECT_EQ(TempDrives::Exists(stick_ + "/www/sync.html"), c.deleted);
        app_.reset();
    }
}

TEST(DesktopProgram, PrintsUsageOrVersionWithoutAWindowAndEndsWithoutADisplay) {
    struct Case {
        const char* command;  // run by the shell, from the programs' folder
        int status;
        const char* output;   // how standard output and error begin
    };
    const std::string program = ProgramsDir() + "/torvane";
    for (const Case& c : {Case{" --help", 0, "usage: torvane"}, Case{" --version", 0, "torvane "},
                          Case{"", 1, "torvane: cannot start the window system"}}) {
        SCOPED_TRACE(c.command);
        // No display at all: a window would not open, and the program must
        // not wait for one.
        const std::string line = "env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 " + program + c.command + " 2>&1";
        FILE* out = popen(line.c_str(), "r");
        ASSERT_TRUE(out);
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
        const int status = pclose(out);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << text;
        EXPECT_EQ(text.rfind(c.output, 0), 0u) << text;
    }
}

// The same program under a window manager (openbox), which frames and places
// the windows.
class DesktopWmTest : public DesktopTest {
protected:
    static void SetUpTestSuite() { x_ = new XServer(true); }
};

TEST_F(DesktopWmTest, DialogsOpenWhereTheLayoutsPutThemEveryTime) {
    TempDrives::MakeDir(stick_ + "/www");
    TempDrives::WriteFile(stick_ + "/www/old.html", "x");
    TempDrives::MakeDir(drives_.Favorites() + "/PSP_SYNC");
    Start();
    ChooseDrive("E:\\");
    // The client area sits inside the frame, whose corner is the layout's.
    const auto expectPlaced = [](const Json& state, const char* name, int left, int top) {
        const Json& at = (*FindForm(state, name))["screen"];
        EXPECT_GE(at[0].get<int>(), left) << name << " at " << at.dump();
        EXPECT_LE(at[0].get<int>(), left + 10) << name << " at " << at.dump();
        EXPECT_GE(at[1].get<int>(), top) << name << " at " << at.dump();
        EXPECT_LE(at[1].get<int>(), top + 40) << name << " at " << at.dump();
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        OpenSettings();
        // Placed once mapped: the window manager may move it after that.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        expectPlaced(app_->State(), "Form2", 273, 139);
        CloseSettings();

        ClickComponent("Form1", "BitBtn1");
        WaitAnswering([](const Json& s) { return FormShowing(s, "Form3"); }, "the clean-up dialog");
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        expectPlaced(app_->State(), "Form3", 52, 202);
        ClickComponent("Form3", "Button2");
        WaitFor([](const Json& s) { return Idle(s); }, "the idle window");
    }
}

// The numbers of an X property as xprop prints them ("NAME(TYPE) = 0x3, 0x2c, ...").
std::vector<unsigned long> PropertyNumbers(const std::string& xprop) {
    std::vector<unsigned long> numbers;
    const auto at = xprop.find('=');
    if (at == std::string::npos) return numbers;
    std::istringstream in(xprop.substr(at + 1));
    for (std::string n; std::getline(in, n, ',');) numbers.push_back(std::stoul(n, nullptr, 0));
    return numbers;
}

TEST_F(DesktopWmTest, MainWindowOffersWhatItsFixedFrameDoes) {
    Start();
    const std::vector<std::string> ids = x_->Windows("^Torvane Ver\\.2\\.03$");
    ASSERT_EQ(ids.size(), 1u);
    const std::string id = ids[0];
    // What the window asks of any window manager (Motif hints: flags,
    // functions, decorations): move, minimise and close; no resizing, no
    // maximising.
    const std::vector<unsigned long> hints = PropertyNumbers(x_->Tool({"xprop", "-id", id, "_MOTIF_WM_HINTS"}));
    ASSERT_GE(hints.size(), 3u);
    struct Bit {
        const char* what;
        unsigned long field, bit;
        bool set;
    };
    for (const Bit& b : {Bit{"all functions", 1, 0x1, false}, Bit{"resize", 1, 0x2, false}, Bit{"move", 1, 0x4, true},
                         Bit{"minimise", 1, 0x8, true}, Bit{"maximise", 1, 0x10, false}, Bit{"close", 1, 0x20, true},
                         Bit{"all decorations", 2, 0x1, false}, Bit{"resize handles", 2, 0x4, false},
                         Bit{"minimise button", 2, 0x20, true}, Bit{"maximise button", 2, 0x40, false}})
        EXPECT_EQ((hints[b.field] & b.bit) != 0, b.set) << b.what << " in _MOTIF_WM_HINTS " << hints[b.field];
    // What openbox then offers.
    const std::string allowed = x_->Tool({"xprop", "-id", id, "_NET_WM_ALLOWED_ACTIONS"});
    struct Action {
        const char* name;
        bool offered;
    };
    for (const Action& a : {Action{"_NET_WM_ACTION_MOVE", true}, Action{"_NET_WM_ACTION_MINIMIZE", true},
                            Action{"_NET_WM_ACTION_CLOSE", true}, Action{"_NET_WM_ACTION_RESIZE", false},
                            Action{"_NET_WM_ACTION_MAXIMIZE_HORZ", false}, Action{"_NET_WM_ACTION_MAXIMIZE_VERT", false}})
        EXPECT_EQ(allowed.find(std::string(a.name) + ",") != std::string::npos ||
                      allowed.find(std::string(a.name) + "\n") != std::string::npos,
                  a.offered)
            << a.name << " in " << allowed;
    // Minimising works: the window goes to an icon and comes back, and the
    // program still answers.
    // The window manager says so in WM_STATE, soon but not at once.
    const auto state = [&](const char* wanted) {
        for (int i = 0; i < 50; ++i) {
            if (x_->Tool({"xprop", "-id", id, "WM_STATE"}).find(wanted) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    x_->Tool({"xdotool", "windowminimize", "--sync", id});
    EXPECT_TRUE(state("Iconic"));
    x_->Tool({"xdotool", "windowactivate", "--sync", id});
    EXPECT_TRUE(state("Normal"));
    // openbox animates the way back: the person clicks once the window is
    // still in its place.
    WaitStill(id);
    OpenSettings();
    CloseSettings();
}

TEST_F(DesktopWmTest, SettingsBrowserIsDrawnWholeInAWindowMadeSmaller) {
    Start();
    Json state = OpenSettings();
    WaitFor([](const Json& s) {
        return (*FindComponent(s, "Form2", "CppWebBrowser1"))["shownUrl"].get<std::string>().find("/info.html") !=
               std::string::npos;
    }, "the INFO page");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    state = app_->State();
    const Json web = *FindComponent(state, "Form2", "CppWebBrowser1");
    // The page's top left corner (its heading), which stays in sight.
    const int x = web["screen"][0].get<int>(), y = web["screen"][1].get<int>(), w = 200, h = 45;
    x_->MovePointer(1000, 700);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string before = x_->Pixels(x, y, w, h);
    ASSERT_EQ(before.size(), static_cast<std::size_t>(w * h * 3));

    // The window made smaller by its frame (xdotool stands in for the
    // person's drag), so that the browser's place reaches past its bottom.
    const Json& form = *FindForm(state, "Form2");
    std::string id;
    for (const std::string& candidate : x_->Windows("^Torvane Ver\\.2\\.03$")) {
        const std::vector<int> g = x_->Geometry(candidate);
        if (g[0] == form["screen"][0].get<int>() && g[1] == form["screen"][1].get<int>()) id = candidate;
    }
    ASSERT_FALSE(id.empty()) << "no window for the settings window at " << form["screen"].dump();
    const int width = form["client"][0].get<int>() - 100, height = form["client"][1].get<int>() - 70;
    x_->Tool({"xdotool", "windowsize", "--sync", id, std::to_string(width), std::to_string(height)});
    WaitFor([&](const Json& s) { return (*FindForm(s, "Form2"))["client"] == Json::array({width, height}); },
            "the smaller settings window");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string after = x_->Pixels(x, y, w, h);
    ASSERT_EQ(after.size(), before.size());
    int differ = 0;
    for (std::size_t i = 0; i < after.size(); i += 3) differ += after.compare(i, 3, before, i, 3) != 0;
    EXPECT_LT(differ, w * h / 50) << "the page's top is not drawn as before";
}

// Not a test: the pictures of docs/screenshots, taken by scripts/screenshots
// (TORVANE_SCREENSHOTS names the folder).
TEST_F(DesktopTest, Screenshots) {
    const char* folder = std::getenv("TORVANE_SCREENSHOTS");
    if (!folder) GTEST_SKIP() << "TORVANE_SCREENSHOTS is not set";
    const std::string out = folder;
    test::TestServer server(FixturesDir() + "/site");
    server.SetLatencyMs(1200);
    TempDrives::WriteFile(drives_.Favorites() + "/ニュース/Weather.url", Shortcut("http://weather.example/"));
    for (int i = 0; i < 6; ++i)
        TempDrives::WriteFile(drives_.Favorites() + "/PSP_SYNC/p" + std::to_string(i) + ".url",
                              Shortcut(server.Url(i % 2 ? "/a.html" : "/b.html")));
    TempDrives::MakeDir(stick_ + "/www");
    Settings("NO_DEL_WWW_DLG=1\r\n");
    Start();
    const auto windowRect = [&](const char* form) {
        const Json state = app_->State();
        const Json* f = FindForm(state, form);
        return std::vector<int>{(*f)["screen"][0].get<int>(), (*f)["screen"][1].get<int>(),
                                (*f)["client"][0].get<int>(), (*f)["client"][1].get<int>()};
    };

    ChooseDrive("E:\\");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    x_->MovePointer(1000, 700);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(x_->Screenshot(out + "/main-idle.png", windowRect("Form1")));

    ClickComponent("Form1", "BitBtn1");
    x_->MovePointer(1000, 700);
    // Taken as soon as the star is seen lit, with a few log lines below it.
    WaitAnswering(
        [](const Json& s) {
            const Json* star = FindComponent(s, "Form1", "LabelStar");
            const Json* memo = FindComponent(s, "Form1", "Memo1");
            return star && (*star)["caption"] == "*" && (*memo)["lines"].size() > 8;
        },
        "a busy window with the star lit", 60000);
    EXPECT_TRUE(x_->Screenshot(out + "/main-busy.png", windowRect("Form1")));
    ClickComponent("Form1", "ButtonStop");
    WaitFor([](const Json& s) { return Idle(s); }, "the run to end", 60000);

    ClickComponent("Form1", "Label3");
    Json state = WaitFor([](const Json& s) { return FormShowing(s, "Form2"); }, "the settings window");
    const Json tabs = (*FindComponent(state, "Form2", "PageControl1"))["tabs"];
    const char* names[] = {"settings-browser", "settings-design", "settings-proxy", "settings-extra"};
    for (std::size_t i = 0; i < tabs.size() && i < 4; ++i) {
        if (!tabs[i].is_array()) continue;
        x_->Click(tabs[i][0].get<int>() + tabs[i][2].get<int>() / 2, tabs[i][1].get<int>() + 8);
        WaitFor([i](const Json& s) { return (*FindComponent(s, "Form2", "PageControl1"))["activePage"] == i; },
                "the tab");
        x_->MovePointer(1000, 700);
        // The browser tab waits for its page.
        std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 2500 : 400));
        EXPECT_TRUE(x_->Screenshot(out + "/" + names[i] + ".png", windowRect("Form2")));
    }
}

} // namespace
} // namespace torvane::test
