// The settings window, built from its layout file and driven as a person
// would: open it, look at the controls, change them, close it, read the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "html/document.h"
#include "platform/browser_bookmarks.h"
#include "platform/files.h"
#include "platform/headless/scripted_driver.h"
#include "platform/http_client.h"
#include "platform/images.h"
#include "platform/headless/scripted_ui.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "settings/favorites_source.h"
#include "settings/settings_form.h"
#include "settings/site_addresses.h"
#include "support/placed.h"
#include "support/temp_drives.h"

namespace torvane::settings {
namespace {

namespace fs = std::filesystem;
using platform::forms::Form;
using platform::forms::Kind;
using platform::headless::RecordingShell;
using platform::headless::ScopedDriver;
using platform::headless::ScopedShell;
using platform::headless::ScopedUi;
using platform::headless::ScriptedDriver;
using platform::headless::ScriptedUi;
namespace person = platform::headless::person;
using test::TempDrives;

// These are the ten keys the window writes on closing when every control is at its default, in the
// order written. The text ends with the blank line that closes the section. The first load case
// expects exactly this text.
constexpr const char* kDefaultsFile =
    "[GENERAL]\r\nPROXY_ENABLE=0\r\nPROXY_HOST=\r\nPROXY_PORT=8080\r\nBG_COLOR_ENABLE=0\r\nBG_COLOR=0xEEEEEE\r\n"
    "BG_IMAGE_ENABLE=0\r\nBG_IMAGE_PATH=\r\nICON=0\r\nEXEC_ENABLE=0\r\nEXEC_PATH=\r\n\r\n";

// Builds the window from its layout and compares the window bounds, and each named control's kind
// and position, with the design. Several controls share coordinates such as 8,8, so each entry is
// checked by name.
TEST(SettingsWindowLayout, ComponentsSitWhereTheDesignPutsThem) {
    TForm2 form2;
    Form& w = form2.Window();
    // Left, top, width and height of the window itself are packed into vectors, so one comparison
    // shows all four on failure.
    EXPECT_EQ((std::vector<int>{w.Left(), w.Top(), w.Width(), w.Height()}), (std::vector<int>{273, 139, 631, 343}));
    test::ExpectPlaced(w, {
        {"CppWebBrowser1", Kind::WebBrowser, 86, 9, 523, 272},
        {"ButtonBack", Kind::Button, 8, 8, 25, 25},
        {"ButtonFoward", Kind::Button, 48, 8, 25, 25},
        {"Button1", Kind::Button, 8, 48, 65, 25},
        {"ButtonHome", Kind::Button, 8, 80, 65, 25},
        {"ButtonBBS", Kind::Button, 8, 112, 65, 25},
        {"Button5", Kind::Button, 8, 256, 65, 25},
        {"CheckBoxBGColor", Kind::CheckBox, 8, 8, 161, 17},
        {"PanelColor", Kind::Panel, 24, 32, 377, 33},
        {"Button2", Kind::Button, 432, 40, 75, 25},
        {"Button3", Kind::Button, 432, 72, 75, 25},
        {"CheckBoxBGImage", Kind::CheckBox, 8, 80, 177, 17},
        {"EditBgImage", Kind::Edit, 24, 104, 377, 20},
        {"ButtonBGAdd", Kind::Button, 408, 104, 35, 25},
        {"ComboBoxIcon", Kind::ComboBox, 24, 152, 73, 20},
        {"CheckBoxExec", Kind::CheckBox, 8, 184, 209, 17},
        {"EditExec", Kind::Edit, 24, 208, 377, 20},
        {"ButtonExec", Kind::Button, 408, 208, 35, 25},
        {"CheckBox3", Kind::CheckBox, 16, 16, 97, 17},
        {"Edit6", Kind::Edit, 96, 56, 369, 20},
        {"MaskEdit1", Kind::MaskEdit, 96, 88, 41, 20},
    });
    // Tab captions are collected in the order of the page control's children. Later tests select
    // tabs by these indices: 1 is DESIGN, 2 is PROXY and 3 is EXTRA.
    std::vector<std::string> tabs;
    for (const auto& sheet : form2.PageControl1->Children()) tabs.push_back(sheet->Caption());
    EXPECT_EQ(tabs, (std::vector<std::string>{"Torvane", "DESIGN", "PROXY", "EXTRA"}));
    // The mask gives four digit positions for the port, which is why a short port reads back
    // padded with blanks.
    EXPECT_EQ(form2.MaskEdit1->Spec().mask, "9999;1;_");
    EXPECT_EQ(form2.OpenDialog1->Spec().filter, "*.jpg|*.jpg|*.gif|*.gif");
    // The field is read-only, so the background image path can only come from the file dialog.
    EXPECT_TRUE(form2.EditBgImage->Spec().readOnly);
}

// Fixture that installs fake UI, shell and form driver for each test and builds the window under
// them. Members are built in declaration order, so the three scopes exist before form2. They are
// destroyed in reverse, so form2 goes before the fakes are removed.
class SettingsWindow : public ::testing::Test {
protected:
    // Each test works in the work folder of fresh drives, where the window's settings file is read
    // and written.
    SettingsWindow() : ui_scope(ui), shell_scope(shell), driver_scope(driver) { drives.EnterWorkFolder(); }

    // Opens the window; `act` is what the person does in it before closing it
    // with CLOSE (unless the act closed it already).
    void Open(const std::function<void(Form&)>& act = {}) {
        // The driver runs this when Form2 appears. Button5 is the window's CLOSE button, so every
        // opening ends with a save.
        driver.WhenShown("Form2", [act](Form& f) {
            if (act) act(f);
            person::Click(f, "Button5");
        });
        // Returns only after the window has closed, so the settings file can be checked right
        // after Open.
        form2.ShowModal();
    }
    // Both helpers use the fixed name TORVANE.ini in the work folder.
    std::string Ini() const { return TempDrives::ReadFile(drives.Work() + "/TORVANE.ini"); }
    void WriteIni(const std::string& text) { TempDrives::WriteFile(drives.Work() + "/TORVANE.ini", text); }

    TempDrives drives;
    ScriptedUi ui;
    RecordingShell shell;
    ScriptedDriver driver;
    ScopedUi ui_scope;
    ScopedShell shell_scope;
    ScopedDriver driver_scope;
    TForm2 form2;
};

// Snapshot of the ten controls that map to the ten saved keys, so it can be compared as a whole.
struct Controls {
    bool proxy;
    std::string host;
    std::string port;
    bool colourOn;
    platform::forms::Colour colour;
    bool imageOn;
    std::string image;
    int icon;
    bool execOn;
    std::string exec;
    bool operator==(const Controls&) const = default;
};

// Lets gtest print a Controls value when a comparison fails. The colour is printed in hex, and the
// stream is switched back to decimal for the fields after it.
void PrintTo(const Controls& c, std::ostream* os) {
    *os << c.proxy << "|" << c.host << "|" << c.port << "|" << c.colourOn << "|" << std::hex << c.colour << std::dec
        << "|" << c.imageOn << "|" << c.image << "|" << c.icon << "|" << c.execOn << "|" << c.exec;
}

// The brace order must follow the field order of Controls: the proxy tab first, then the design
// tab.
Controls Read(const TForm2& f) {
    return {f.CheckBox3->Checked(),       f.Edit6->Text(),       f.MaskEdit1->Text(),
            f.CheckBoxBGColor->Checked(), f.PanelColor->GetColour(), f.CheckBoxBGImage->Checked(),
            f.EditBgImage->Text(),        f.ComboBoxIcon->ItemIndex(), f.CheckBoxExec->Checked(),
            f.EditExec->Text()};
}

// Each case records what the controls hold right after opening and what the file holds after
// closing at once. Keys already in the file, such as NO_DEL_WWW_DLG, keep their place, and added
// keys follow them. So in the ICON=7 case, ICON=-1 comes first, before the nine added keys.
TEST_F(SettingsWindow, LoadsWhatTheFileSaysAndWritesTheTenKeysBack) {
    struct Case {
        const char* ini;
        Controls shown;
        const char* saved;  // after closing at once
    };
    // Port 80 shows as "80  ", padded to the field's four positions, yet it is saved as 80.
    const Case cases[] = {
        {"", {false, "", "8080", false, 0xEEEEEE, false, "", 0, false, ""}, kDefaultsFile},
        {"[GENERAL]\r\nNO_DEL_WWW_DLG=1\r\nPROXY_ENABLE=1\r\nPROXY_HOST=proxy.example\r\nPROXY_PORT=80\r\n"
         "BG_COLOR_ENABLE=1\r\nBG_COLOR=0x0000FF\r\nBG_IMAGE_ENABLE=1\r\nBG_IMAGE_PATH=C:\\bg.jpg\r\nICON=1\r\n"
         "EXEC_ENABLE=1\r\nEXEC_PATH=C:\\a b\\run.exe\r\n",
         {true, "proxy.example", "80  ", true, 0x0000FF, true, "C:\\bg.jpg", 1, true, "C:\\a b\\run.exe"},
         "[GENERAL]\r\nNO_DEL_WWW_DLG=1\r\nPROXY_ENABLE=1\r\nPROXY_HOST=proxy.example\r\nPROXY_PORT=80\r\n"
         "BG_COLOR_ENABLE=1\r\nBG_COLOR=0x0000FF\r\nBG_IMAGE_ENABLE=1\r\nBG_IMAGE_PATH=C:\\bg.jpg\r\nICON=1\r\n"
         "EXEC_ENABLE=1\r\nEXEC_PATH=C:\\a b\\run.exe\r\n\r\n"},
        // An icon value outside the list shows no entry and is saved as -1.
        {"[GENERAL]\r\nICON=7\r\n",
         {false, "", "8080", false, 0xEEEEEE, false, "", -1, false, ""},
         "[GENERAL]\r\nICON=-1\r\nPROXY_ENABLE=0\r\nPROXY_HOST=\r\nPROXY_PORT=8080\r\nBG_COLOR_ENABLE=0\r\n"
         "BG_COLOR=0xEEEEEE\r\nBG_IMAGE_ENABLE=0\r\nBG_IMAGE_PATH=\r\nEXEC_ENABLE=0\r\nEXEC_PATH=\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // An empty case means no file at all, so the file left by the previous case is removed.
        if (*c.ini) WriteIni(c.ini);
        else fs::remove(drives.Work() + "/TORVANE.ini");
        Controls shown{};
        // The controls are read while the window is still open, before the close button saves.
        Open([&](Form&) { shown = Read(form2); });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(Ini(), c.saved);
    }
}

// Selecting the third tab during the first opening proves that the second opening resets the
// caption, the first tab and the information page, rather than keeping the last state.
TEST_F(SettingsWindow, CaptionFirstTabAndInformationPageAtEveryOpening) {
    for (int i = 0; i < 2; ++i) {
        Open([&](Form& f) {
            EXPECT_EQ(f.Caption(), "Torvane Ver.2.03");
            EXPECT_EQ(form2.PageControl1->ActivePageIndex(), 0);
            EXPECT_EQ(form2.CppWebBrowser1->LocationURL(),
                      platform::resources::FileUrl(site::kLocalInfoPage));
            person::SelectTab(f, "PageControl1", 2);
        });
    }
}

// Typing WHITE into the icon box selects its second entry, which is saved as ICON=1. Untouched
// keys keep their defaults in the usual order.
TEST_F(SettingsWindow, EditsByHandAreSaved) {
    Open([](Form& f) {
        person::SelectTab(f, "PageControl1", 2);
        person::Click(f, "CheckBox3");
        person::Type(f, "Edit6", "cache.local");
        person::Type(f, "MaskEdit1", "3128");
        person::SelectTab(f, "PageControl1", 1);
        person::Click(f, "CheckBoxExec");
        person::Type(f, "EditExec", "notepad.exe");
        person::Type(f, "ComboBoxIcon", "WHITE");
    });
    EXPECT_EQ(Ini(),
              "[GENERAL]\r\nPROXY_ENABLE=1\r\nPROXY_HOST=cache.local\r\nPROXY_PORT=3128\r\nBG_COLOR_ENABLE=0\r\n"
              "BG_COLOR=0xEEEEEE\r\nBG_IMAGE_ENABLE=0\r\nBG_IMAGE_PATH=\r\nICON=1\r\nEXEC_ENABLE=1\r\n"
              "EXEC_PATH=notepad.exe\r\n\r\n");
}

// The port field holds four positions; unfilled ones read as blanks after
// the digits. A port that still does not convert keeps the stored one and
// never costs the other keys.
TEST_F(SettingsWindow, PortField) {
    struct Case {
        const char* typed;
        const char* stored;  // PROXY_PORT afterwards
    };
    // An empty field and "8 0" do not convert, so they leave the stored 1234; " 80" still gives
    // 80.
    const Case cases[] = {
        {"80", "80"}, {"8080", "8080"}, {"1", "1"}, {"", "1234"}, {" 80", "80"}, {"8 0", "1234"},
    };
    // Each case restores the stored port 1234, then types a host after the port, so a bad port can
    // be seen not to stop the later keys.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        WriteIni("[GENERAL]\r\nPROXY_PORT=1234\r\n");
        Open([&](Form& f) {
            person::SelectTab(f, "PageControl1", 2);
            person::Type(f, "MaskEdit1", c.typed);
            person::Type(f, "Edit6", "host.example");
        });
        // The host and EXEC_PATH are checked as well: saving goes on past a port that does not
        // convert.
        const std::string ini = Ini();
        EXPECT_NE(ini.find(std::string("PROXY_PORT=") + c.stored + "\r\n"), std::string::npos) << ini;
        EXPECT_NE(ini.find("PROXY_HOST=host.example\r\n"), std::string::npos) << ini;
        EXPECT_NE(ini.find("EXEC_PATH=\r\n"), std::string::npos) << ini;
    }
    // PortFieldValue reads the four-position text. Trailing blanks are dropped, while all blanks
    // or a blank between digits make it fail.
    int port = 0;
    EXPECT_TRUE(PortFieldValue("80  ", port));
    EXPECT_EQ(port, 80);
    EXPECT_FALSE(PortFieldValue("    ", port));
    EXPECT_FALSE(PortFieldValue("8 0 ", port));
}

// Two clicks on the panel open the colour dialog twice. The first returns a colour; the second is
// cancelled and leaves the panel unchanged. So the saved BG_COLOR is the first choice, written as
// six hex digits.
TEST_F(SettingsWindow, ColourDialog) {
    ui.QueueColour(0x0000FFu);    // pure red
    ui.QueueColour(std::nullopt);  // cancelled
    Open([](Form& f) {
        person::SelectTab(f, "PageControl1", 1);
        person::Click(f, "PanelColor");
        person::Click(f, "PanelColor");
    });
    EXPECT_EQ(ui.colourDialogs, 2);
    EXPECT_EQ(form2.PanelColor->GetColour(), 0x0000FFu);
    EXPECT_NE(Ini().find("BG_COLOR=0x0000FF\r\n"), std::string::npos);
}

// The file dialogs may change the current directory. The window must restore the work folder after
// each dialog, whether confirmed or cancelled, so that the settings file still lands there on
// closing.
TEST_F(SettingsWindow, FileDialogsFillTheFieldAndKeepTheCurrentDirectory) {
    const std::string work = platform::files::CurrentDirectory();
    const std::string elsewhere = drives.Root();
    // Confirmed after wandering off to another folder; then cancelled after
    // wandering again.
    ui.QueueFile([&](const std::string&, std::string& path) {
        platform::files::SetCurrentDirectory(elsewhere);
        path = elsewhere + "/bg.jpg";
        return true;
    });
    ui.QueueFile([&](const std::string&, std::string&) {
        platform::files::SetCurrentDirectory(elsewhere);
        return false;
    });
    // The third dialog serves the program path; the blank in the chosen path is kept as it is.
    ui.QueueFile([&](const std::string&, std::string& path) {
        path = "/usr/bin/run me";
        return true;
    });
    Open([&](Form& f) {
        person::SelectTab(f, "PageControl1", 1);
        // Type returns false because the field is read-only.
        EXPECT_FALSE(person::Type(f, "EditBgImage", "typed"));  // read-only
        person::Click(f, "ButtonBGAdd");
        EXPECT_EQ(platform::files::CurrentDirectory(), work);
        person::Click(f, "ButtonBGAdd");
        EXPECT_EQ(platform::files::CurrentDirectory(), work);
        person::Click(f, "ButtonExec");
    });
    // Both background dialogs use the layout's image filter, while the program dialog uses its
    // own.
    EXPECT_EQ(ui.fileFilters,
              (std::vector<std::string>{"*.jpg|*.jpg|*.gif|*.gif", "*.jpg|*.jpg|*.gif|*.gif", "*.exe|*.exe|*.*|*.*"}));
    EXPECT_EQ(form2.EditBgImage->Text(), elsewhere + "/bg.jpg");
    EXPECT_EQ(form2.EditExec->Text(), "/usr/bin/run me");
    // The settings file landed where it always does.
    EXPECT_TRUE(TempDrives::Exists(drives.Work() + "/TORVANE.ini"));
}

// The back and forward buttons walk the embedded browser's history between the two local pages.
// Button1 opens the blog through the shell instead, leaving the browser where it was.
TEST_F(SettingsWindow, BrowserButtons) {
    const std::string info = platform::resources::FileUrl(site::kLocalInfoPage);
    const std::string board = platform::resources::FileUrl(site::kLocalBoardPage);
    Open([&](Form& f) {
        auto& browser = *form2.CppWebBrowser1;
        person::Click(f, "ButtonBack");  // no history: nothing happens
        EXPECT_EQ(browser.LocationURL(), info);
        person::Click(f, "ButtonBBS");
        EXPECT_EQ(browser.LocationURL(), board);
        person::Click(f, "ButtonFoward");  // nothing ahead
        EXPECT_EQ(browser.LocationURL(), board);
        person::Click(f, "ButtonBack");
        EXPECT_EQ(browser.LocationURL(), info);
        person::Click(f, "ButtonFoward");
        EXPECT_EQ(browser.LocationURL(), board);
        person::Click(f, "Button1");  // BLOG: outside the tool
        EXPECT_EQ(browser.LocationURL(), board);
        person::Click(f, "ButtonHome");
        EXPECT_EQ(browser.LocationURL(), info);
    });
    // Exactly one shell call is made, with the address passed as both file and parameters.
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].file, site::kBlogPage);
    EXPECT_EQ(shell.calls[0].parameters, site::kBlogPage);
    // The local pages ship with the tool.
    for (const char* page : {site::kLocalInfoPage, site::kLocalBoardPage}) {
        SCOPED_TRACE(page);
        // The pages are resolved through the resources path, so they must exist as regular files.
        EXPECT_TRUE(fs::is_regular_file(platform::resources::Path(page)));
    }
}

// The window's own message boxes take the focus and give it back: the user's
// unsaved edits stay.
TEST_F(SettingsWindow, EditsSurviveTheWindowsOwnMessageBoxes) {
    // Simulates the window regaining focus when each message box closes. Activation must not
    // reload the settings and undo the checked box or the tab choice.
    ui.onMessage = [&](const std::string&) { form2.Window().Activated(); };
    Open([&](Form& f) {
        person::SelectTab(f, "PageControl1", 1);
        person::Click(f, "CheckBoxBGColor");
        person::Click(f, "Button2");
        person::Click(f, "Button3");
        EXPECT_TRUE(form2.CheckBoxBGColor->Checked());
        EXPECT_EQ(form2.PageControl1->ActivePageIndex(), 1);
    });
    // In click order, Button2 shows "NT" and Button3 shows the logged-on user's name.
    EXPECT_EQ(ui.messages(), (std::vector<std::string>{"NT", platform::system::LoggedOnUserName()}));
    EXPECT_NE(Ini().find("BG_COLOR_ENABLE=1\r\n"), std::string::npos);
}

// The fourth tab: switches beyond the original tool. Their keys reach the
// file only once they are used.
TEST_F(SettingsWindow, ExtraTab) {
    // Skipped when only the folder source is offered.
    if (OfferedFavoritesSources().size() < 2) GTEST_SKIP() << "this build reads no browser bookmarks";
    Open([](Form& f) {
        // A control on a hidden tab cannot be clicked, so Click returns false.
        EXPECT_FALSE(person::Click(f, "CheckBoxHttps"));  // on another tab
        person::SelectTab(f, "PageControl1", 3);
        person::Click(f, "CheckBoxHttps");
        person::Choose(f, "ComboBoxParallel", "8");
        // A build without browser support offers none (the list is disabled).
        EXPECT_EQ(person::Choose(f, "ComboBoxFavorites", "Firefox"), platform::bookmarks::Available());
    });
    const std::string ini = Ini();
    // The ten window keys come first, exactly as in the defaults file. That file's final blank
    // line is cut off before comparing, because the extra keys are appended after the ten.
    EXPECT_EQ(ini.substr(0, std::string(kDefaultsFile).size() - 2),
              std::string(kDefaultsFile).substr(0, std::string(kDefaultsFile).size() - 2));
    EXPECT_NE(ini.find("HTTPS_ENABLE=1\r\n"), std::string::npos) << ini;
    // PSP_IMAGES was never touched, so it must not appear.
    EXPECT_EQ(ini.find("PSP_IMAGES"), std::string::npos) << ini;
    EXPECT_NE(ini.find("PARALLEL_DOWNLOADS=8\r\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("FAVORITES_SOURCE=firefox\r\n") != std::string::npos, platform::bookmarks::Available()) << ini;

    struct Case {
        const char* stored;
        const char* parallelShown;
        const char* favoritesShown;
    };
    // A stored parallel count is shown within 1 to 16: 40 shows as 16, 0 as 1, and a missing count
    // as 1. A favorites path is shown with its description.
    const Case cases[] = {
        {"PARALLEL_DOWNLOADS=40\r\nFAVORITES_SOURCE=Chromium\r\n", "16", "Chromium"},
        {"PARALLEL_DOWNLOADS=0\r\n", "1", "Favorites folder"},
        {"FAVORITES_SOURCE=/home/u/Bookmarks\r\n", "1", "Bookmarks file /home/u/Bookmarks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteIni(std::string("[GENERAL]\r\n") + c.stored);
        Open([&](Form&) {
            EXPECT_EQ(form2.ComboBoxParallel->Text(), c.parallelShown);
            EXPECT_EQ(form2.ComboBoxFavorites->Text(), c.favoritesShown);
        });
    }
    // The bookmarks file chosen elsewhere is kept.
    EXPECT_NE(Ini().find("FAVORITES_SOURCE=/home/u/Bookmarks\r\n"), std::string::npos);
}

// A switch the build cannot honour is disabled and says so; the stored value
// stays in the file as it was.
TEST_F(SettingsWindow, ExtrasTheBuildLacksAreDisabledAndSaySo) {
    // Before the window opens, every extra switch is on and the parallel count is 4.
    WriteIni("[GENERAL]\r\nHTTPS_ENABLE=1\r\nPSP_IMAGES=1\r\nPARALLEL_DOWNLOADS=4\r\nREADER=1\r\n");
    struct Case {
        const char* control;
        bool offered;
        const char* caption;  // "" for the drop-down, whose note says it
    };
    const Case cases[] = {
        {"CheckBoxHttps", platform::HttpsAvailable(), "HTTPS PAGES"},
        {"CheckBoxPspImages", platform::images::Available(), "CONVERT IMAGES FOR THE PSP"},
        {"CheckBoxReader", html::Available(), "READER PAGES"},
        {"ComboBoxParallel", platform::ParallelDownloadsAvailable(), ""},
    };
    Open([&](Form& f) {
        person::SelectTab(f, "PageControl1", 3);
        // The drop-down has no caption of its own, so this label carries its note.
        const std::string note = f.Get("LabelParallelNote", Kind::Label).Caption();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.control);
            // An empty caption marks the drop-down, which is looked up as a combo box.
            auto& control = f.Get(c.control, c.caption[0] != '\0' ? Kind::CheckBox : Kind::ComboBox);
            EXPECT_EQ(control.Enabled(), c.offered);
            const std::string says = c.caption[0] != '\0' ? control.Caption() : note;
            EXPECT_EQ(says.find("NOT AVAILABLE") != std::string::npos, !c.offered) << says;
            if (c.caption[0] != '\0') {
                // rfind at position 0 checks that the caption starts with the expected text; any
                // note follows it.
                EXPECT_EQ(says.rfind(c.caption, 0), 0u) << says;
                EXPECT_TRUE(control.Checked());
                // Clicking succeeds only on an enabled control, and a successful click turns the
                // switch off.
                EXPECT_EQ(person::Click(f, c.control), c.offered);
            } else {
                EXPECT_EQ(control.Text(), "4");
                EXPECT_EQ(person::Choose(f, c.control, "2"), c.offered);
            }
        }
    });
    const std::string ini = Ini();
    // An offered switch was clicked and saves 0, while one the build lacks keeps the stored 1. The
    // parallel count likewise becomes 2 or stays 4.
    EXPECT_NE(ini.find(platform::HttpsAvailable() ? "HTTPS_ENABLE=0\r\n" : "HTTPS_ENABLE=1\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find(platform::images::Available() ? "PSP_IMAGES=0\r\n" : "PSP_IMAGES=1\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find(html::Available() ? "READER=0\r\n" : "READER=1\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find(platform::ParallelDownloadsAvailable() ? "PARALLEL_DOWNLOADS=2\r\n" : "PARALLEL_DOWNLOADS=4\r\n"),
              std::string::npos)
        << ini;
}

// Closing through the window's close box, instead of Button5, must save as well.
TEST_F(SettingsWindow, TheCloseBoxSavesToo) {
    driver.WhenShown("Form2", [](Form& f) {
        person::SelectTab(f, "PageControl1", 2);
        person::Click(f, "CheckBox3");
        person::CloseBox(f);
    });
    form2.ShowModal();
    EXPECT_NE(Ini().find("PROXY_ENABLE=1\r\n"), std::string::npos);
}

} // namespace
} // namespace torvane::settings
