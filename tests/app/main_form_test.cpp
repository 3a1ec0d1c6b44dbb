// The main window and the clean-up dialog, built from their layout files and
// driven as a person would: choose a drive, click, answer, let the timer tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/clean_confirm_form.h"
#include "app/main_form.h"
#include "platform/headless/scripted_driver.h"
#include "platform/headless/scripted_ui.h"
#include "settings/settings_form.h"
#include "support/placed.h"
#include "support/temp_drives.h"
#include "support/test_server.h"

namespace torvane::app {
namespace {

using platform::forms::Form;
using platform::forms::Kind;
using platform::forms::Rgb;
using platform::headless::RecordingShell;
using platform::headless::ScopedDriver;
using platform::headless::ScopedShell;
using platform::headless::ScopedUi;
using platform::headless::ScriptedDriver;
using platform::headless::ScriptedUi;
namespace person = platform::headless::person;
using test::TempDrives;

// Every visible component where the window's design puts it.
TEST(MainWindowLayout, ComponentsSitWhereTheDesignPutsThem) {
    // TForm1 is built but never shown here, so the caption is still the bare "Torvane". The
    // version is added only when the window is shown, as the first-show test checks against
    // "Torvane Ver.2.03".
    TForm1 form1;
    Form& w = form1.Window();
    EXPECT_EQ(w.ClientWidth(), 221);
    EXPECT_EQ(w.ClientHeight(), 318);
    EXPECT_EQ(w.Spec().border, "dialog");
    EXPECT_EQ(w.Caption(), "Torvane");
    // Each entry is name, kind, left, top, width and height. Memo1 starts at top 121, which is
    // Panel1's height, so the memo fills the remaining 318 - 121 = 197 of the client area below
    // the panel.
    test::ExpectPlaced(w, {
        {"Panel1", Kind::Panel, 0, 0, 221, 121},
        {"Label1", Kind::Label, 12, 20, 48, 12},
        {"ComboBox1", Kind::ComboBox, 80, 16, 73, 22},
        {"BitBtn1", Kind::BitBtn, 72, 48, 73, 65},
        {"Label3", Kind::Label, 176, 96, 34, 12},
        {"ButtonDetectDrive", Kind::Button, 66, 21, 10, 10},
        {"LabelStar", Kind::Label, 32, 99, 4, 12},
        {"ButtonStop", Kind::Button, 15, 100, 10, 10},
        {"Memo1", Kind::Memo, 0, 121, 221, 197},
    });
    EXPECT_EQ(form1.Memo1->GetColour(), Rgb(0, 64, 128));
    EXPECT_EQ(form1.Memo1->Spec().fontColour, Rgb(255, 255, 255));
    // A hidden ButtonStop and a disabled Timer1 are the idle state that the fixture's Idle()
    // reports as true.
    EXPECT_FALSE(form1.ButtonStop->Visible());
    EXPECT_FALSE(form1.Timer1->Enabled());
    // The interval is 1000 ms, which is why the tests treat each Timer1 elapse as one second
    // passing.
    EXPECT_EQ(form1.Timer1->Interval(), 1000);
    EXPECT_EQ(form1.ComboBox1->Spec().itemHeight, 16);
    EXPECT_EQ(form1.BitBtn1->Caption(), "SYNC");
    ASSERT_TRUE(w.Spec().font);
    EXPECT_EQ(w.Spec().font->name, "ＭＳ Ｐゴシック");
    EXPECT_EQ(w.Spec().font->height, 12);
}

TEST(CleanDialogLayout, ComponentsSitWhereTheDesignPutsThem) {
    TForm3 form3;
    Form& w = form3.Window();
    // The clean-up dialog is checked by its outer position and size, not by its client area as the
    // main window is.
    EXPECT_EQ((std::vector<int>{w.Left(), w.Top(), w.Width(), w.Height()}), (std::vector<int>{52, 202, 473, 197}));
    test::ExpectPlaced(w, {
        {"Label1", Kind::Label, 16, 16, 393, 57},
        {"Button1", Kind::Button, 280, 128, 75, 25},
        {"Button2", Kind::Button, 368, 128, 75, 25},
        {"CheckBox1", Kind::CheckBox, 16, 128, 209, 17},
    });
    EXPECT_EQ(form3.Label1->Caption(), "Can I DELETE all files into WWW folder of PSP Drive ?");
    // Tab order runs Button1, Button2, CheckBox1, numbered 0, 1, 2.
    EXPECT_EQ((std::vector<int>{form3.Button1->Spec().tabOrder, form3.Button2->Spec().tabOrder,
                                form3.CheckBox1->Spec().tabOrder}),
              (std::vector<int>{0, 1, 2}));
}

// Members are built in declaration order, so ui, shell and driver exist before the scopes that
// take them. The windows are declared near the end, so they are destroyed before the scopes while
// the scripted services are still installed.
class MainWindow : public ::testing::Test {
protected:
    MainWindow() : ui_scope(ui), shell_scope(shell), driver_scope(driver) {
        drives.AddDrive('D');
        stick = drives.AddDrive('F');
        // The work folder is entered before the windows are made, because the settings file
        // TORVANE.ini is read and written in drives.Work().
        drives.EnterWorkFolder();
        windows = std::make_unique<Windows>();
        form1 = windows->Form1.get();
        // Showing the window runs the first drive detection, which writes the two log lines the
        // first-show test expects.
        form1->Window().Show();
    }

    std::vector<std::string> Log() const { return form1->Memo1->Lines(); }
    Form& W() { return form1->Window(); }
    // What a person sees of the busy state, in the order of the state table.
    std::vector<bool> Idle() const {
        // ButtonStop's visibility and Timer1's state are negated, so an idle window gives seven
        // trues and a busy one seven falses.
        return {form1->BitBtn1->Enabled(), form1->ComboBox1->Enabled(), form1->Label1->Enabled(),
                form1->ButtonDetectDrive->Visible(), form1->Label3->Enabled(), !form1->ButtonStop->Visible(),
                !form1->Timer1->Enabled()};
    }
    // The stick gets an empty bookmark list and an existing www folder, so no "make www" question
    // is asked. Only the add-bookmark question needs a queued answer.
    void MakeStick() {
        TempDrives::WriteFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html", "<DL><p>\n</DL><p>\n");
        TempDrives::MakeDir(stick + "/www");
    }
    // Only the section header is supplied here, so each caller's lines must end with their own
    // CRLF.
    void Settings(const std::string& lines) {
        TempDrives::WriteFile(drives.Work() + "/TORVANE.ini", "[GENERAL]\r\n" + lines);
    }

    TempDrives drives;
    std::string stick;
    ScriptedUi ui;
    RecordingShell shell;
    ScriptedDriver driver;
    ScopedUi ui_scope;
    ScopedShell shell_scope;
    ScopedDriver driver_scope;
    // Owns the windows; form1 points into it and is valid only while it lives.
    std::unique_ptr<Windows> windows;
    TForm1* form1 = nullptr;
};

TEST_F(MainWindow, FirstShowGivesTheVersionTheDrivesAndNoChoice) {
    EXPECT_EQ(W().Caption(), "Torvane Ver.2.03");
    EXPECT_EQ(form1->ComboBox1->Items(), (std::vector<std::string>{"C:\\", "D:\\", "F:\\"}));
    // Index -1 with an empty entry means no drive is chosen until the person picks one.
    EXPECT_EQ(form1->SelectedDriveIndex(), -1);
    EXPECT_EQ(form1->DriveEntry(), "");
    EXPECT_EQ(Log(), (std::vector<std::string>{"checking drive letters...", "...complete"}));
    EXPECT_EQ(Idle(), std::vector<bool>(7, true));
    EXPECT_EQ(form1->LabelStar->Caption(), "");
}

TEST_F(MainWindow, ChoosingADriveAndDetectingAgain) {
    // Choose returns false when the person could not act. Index 2 follows from the C:, D:, F:
    // list.
    ASSERT_TRUE(person::Choose(W(), "ComboBox1", "F:\\"));
    EXPECT_EQ(form1->SelectedDriveIndex(), 2);
    // The www path is built from the chosen entry, e.g. "F:\" plus "www" gives "F:\www".
    EXPECT_EQ(platform::GetPspWwwPath(*form1), "F:\\www");

    // A drive attached since is listed only after the next detection, which
    // also clears the choice.
    drives.AddDrive('E');
    // E: was added after the last detection, so the list still holds three items.
    EXPECT_EQ(form1->ComboBox1->Items().size(), 3u);
    ASSERT_TRUE(person::Click(W(), "ButtonDetectDrive"));
    EXPECT_EQ(form1->ComboBox1->Items(), (std::vector<std::string>{"C:\\", "D:\\", "E:\\", "F:\\"}));
    EXPECT_EQ(form1->SelectedDriveIndex(), -1);

    // Earlier messages are cleared so that only the one from this SYNC is compared.
    ui.shown.clear();
    ASSERT_TRUE(person::Click(W(), "BitBtn1"));
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"Pls. choose PSP Drive."});
}

TEST_F(MainWindow, BusyAndIdleStatesAndTheStar) {
    form1->EnableControls(false);
    form1->ShowBusyIndicator(true);
    EXPECT_EQ(Idle(), std::vector<bool>(7, false));
    // Out of reach while busy.
    EXPECT_FALSE(person::Click(W(), "Label3"));
    EXPECT_FALSE(person::Choose(W(), "ComboBox1", "C:\\"));
    EXPECT_FALSE(person::Click(W(), "BitBtn1"));
    EXPECT_TRUE(driver.modalsShown.empty());

    std::vector<std::string> star;
    // The star starts dark, so four ticks give lit, dark, lit, dark.
    for (int i = 0; i < 4; ++i) {
        person::Elapse(W(), "Timer1");
        star.push_back(form1->LabelStar->Caption());
    }
    EXPECT_EQ(star, (std::vector<std::string>{"*", "", "*", ""}));
    person::Elapse(W(), "Timer1");  // lit
    form1->EnableControls(true);
    // This is the fifth tick, with the star lit. Going idle must clear it even mid-blink.
    form1->ShowBusyIndicator(false);
    EXPECT_EQ(form1->LabelStar->Caption(), "");
    EXPECT_EQ(Idle(), std::vector<bool>(7, true));
    // With Timer1 disabled, an elapse no longer toggles the star.
    person::Elapse(W(), "Timer1");  // stopped: nothing lights up
    EXPECT_EQ(form1->LabelStar->Caption(), "");
}

TEST_F(MainWindow, StopButtonLogsOnceAndStaysGone) {
    // EnableControls(false) alone is enough to show ButtonStop. The click then hides it, so the
    // second click fails.
    form1->EnableControls(false);
    ASSERT_TRUE(person::Click(W(), "ButtonStop"));
    EXPECT_TRUE(form1->StopFlag);
    EXPECT_FALSE(person::Click(W(), "ButtonStop"));
    const auto log = Log();
    EXPECT_EQ(log.back(), "break!!!!!!!!!!!!");
    // A count of one proves the failed second click logged nothing.
    EXPECT_EQ(std::count(log.begin(), log.end(), "break!!!!!!!!!!!!"), 1);
    form1->EnableControls(true);
    EXPECT_TRUE(form1->StopFlag);  // until the next SYNC
}

TEST_F(MainWindow, DetailOpensTheSettingsWindow) {
    // Label3 opens Form2 modally; the scripted driver records each modal window it shows.
    ASSERT_TRUE(person::Click(W(), "Label3"));
    EXPECT_EQ(driver.modalsShown, std::vector<std::string>{"Form2"});
    EXPECT_EQ(Log().size(), 2u);  // nothing on the main window changed
}

TEST_F(MainWindow, CleanDialogAnswersAndItsBox) {
    MakeStick();
    TempDrives::WriteFile(stick + "/www/old.html", "x");
    ui.QueueAnswer(true);  // add the bookmark
    // Tick the box, then NO: nothing deleted, but the choice is stored.
    driver.WhenShown("Form3", [](Form& f) {
        // This runs while Form3 is modal, acting as the person inside the dialog.
        person::Click(f, "CheckBox1");
        person::Click(f, "Button2");
    });
    ASSERT_TRUE(person::Choose(W(), "ComboBox1", "F:\\"));
    ASSERT_TRUE(person::Click(W(), "BitBtn1"));
    EXPECT_EQ(driver.modalsShown, std::vector<std::string>{"Form3"});
    // NO ends the run before any page is written, so the old file stays and sync.html is not made.
    EXPECT_TRUE(TempDrives::Exists(stick + "/www/old.html"));
    EXPECT_FALSE(TempDrives::Exists(stick + "/www/sync.html"));
    EXPECT_EQ(Idle(), std::vector<bool>(7, true));
    // NO_DEL_WWW_DLG=1 is stored even though the answer was NO: the box's state is saved on its
    // own.
    EXPECT_EQ(TempDrives::ReadFile(drives.Work() + "/TORVANE.ini"), "[GENERAL]\r\nNO_DEL_WWW_DLG=1\r\n\r\n");

    // The next SYNC empties the folder without asking.
    ASSERT_TRUE(person::Click(W(), "BitBtn1"));
    // modalsShown still holds one entry, so Form3 was not shown for the second SYNC.
    EXPECT_EQ(driver.modalsShown.size(), 1u);
    EXPECT_FALSE(TempDrives::Exists(stick + "/www/old.html"));
    EXPECT_TRUE(TempDrives::Exists(stick + "/www/sync.html"));
}

TEST_F(MainWindow, CleanDialogBoxTickedAndClearedStoresFalseAndTheCloseBoxIsNo) {
    MakeStick();
    ui.QueueAnswer(true);
    // Ticking twice leaves the box clear, and the close box counts as NO.
    driver.WhenShown("Form3", [](Form& f) {
        person::Click(f, "CheckBox1");
        person::Click(f, "CheckBox1");
        person::CloseBox(f);
    });
    ASSERT_TRUE(person::Choose(W(), "ComboBox1", "F:\\"));
    ASSERT_TRUE(person::Click(W(), "BitBtn1"));
    // A cleared box stores 0, so the dialog will be asked again on the next SYNC.
    EXPECT_EQ(TempDrives::ReadFile(drives.Work() + "/TORVANE.ini"), "[GENERAL]\r\nNO_DEL_WWW_DLG=0\r\n\r\n");
    EXPECT_FALSE(TempDrives::Exists(stick + "/www/sync.html"));
    EXPECT_FALSE(windows->Form3->CheckBox1->Checked());

    // YES: the box keeps its state between showings.
    driver.WhenShown("Form3", [](Form& f) {
        // With 0 stored, Form3 shows again; this time the box is ticked and YES is clicked.
        person::Click(f, "CheckBox1");
        person::Click(f, "Button1");
    });
    ASSERT_TRUE(person::Click(W(), "BitBtn1"));
    EXPECT_TRUE(TempDrives::Exists(stick + "/www/sync.html"));
    // The tick made in the dialog is still there after the dialog closed.
    EXPECT_TRUE(windows->Form3->CheckBox1->Checked());
}

TEST_F(MainWindow, AnErrorInsideTheRunIsShownAndTheWindowIsIdleAgain) {
    MakeStick();
    ui.QueueAnswer(true);
    // A settings file that exists but cannot be read fails the clean-up stage
    // after the window went busy.
    TempDrives::MakeDir(drives.Work() + "/TORVANE.ini");
    // A folder named TORVANE.ini exists but cannot be read as a file.
    ASSERT_TRUE(person::Choose(W(), "ComboBox1", "F:\\"));
    ASSERT_TRUE(person::Click(W(), "BitBtn1"));
    ASSERT_FALSE(ui.shown.empty());
    // The failure surfaces as a message captioned "Error", and the window is still left idle.
    EXPECT_EQ(ui.shown.back().caption, "Error");
    EXPECT_EQ(Idle(), std::vector<bool>(7, true));
    EXPECT_EQ(form1->LabelStar->Caption(), "");
    // And the window still works.
    ASSERT_TRUE(person::Click(W(), "ButtonDetectDrive"));
}

// A whole SYNC by clicks against a loopback server: the star blinks and the
// stop button works while the capture waits for the network, and the window
// is idle again at the end.
TEST_F(MainWindow, WholeSyncByClicksWithAStopDuringTheCapture) {
    // The 30 ms latency keeps the capture waiting, so onPump runs many times during the run.
    test::TestServer server(std::string(TORVANE_FIXTURES) + "/site");
    server.SetLatencyMs(30);
    const std::string fav = drives.Favorites();
    // The shortcut outside PSP_SYNC becomes News.html. The two PSP_SYNC shortcuts give the two
    // pages checked as DL0.html and DL1.html.
    TempDrives::WriteFile(fav + "/News/a.url", "[InternetShortcut]\r\nURL=http://example.org/\r\n");
    TempDrives::WriteFile(fav + "/PSP_SYNC/a.url", "[InternetShortcut]\r\nURL=" + server.Url("/a.html") + "\r\n");
    TempDrives::WriteFile(fav + "/PSP_SYNC/b.url", "[InternetShortcut]\r\nURL=" + server.Url("/b.html") + "\r\n");
    // No www folder is made, so two answers are queued: one to make it and one to add the
    // bookmark.
    TempDrives::MakeDir(stick + "/PSP/SYSTEM/BROWSER");
    TempDrives::WriteFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html", "<DL><p>\n</DL><p>\n");

    ui.QueueAnswer(true);  // make www
    ui.QueueAnswer(true);  // add the bookmark
    // YES in the clean-up dialog lets the run go on.
    driver.WhenShown("Form3", [](Form& f) { person::Click(f, "Button1"); });

    std::vector<std::string> star;
    bool stopped = false;
    // The int argument is not used here.
    ui.onPump = [&](int) {
        // Each time the window gets its turn, a second passes.
        person::Elapse(W(), "Timer1");
        star.push_back(form1->LabelStar->Caption());
        // BitBtn1 is disabled during the run, so a second SYNC cannot start inside the first.
        EXPECT_FALSE(person::Click(W(), "BitBtn1"));  // never entered twice
        // Stop once the first page's files are being fetched.
        if (!stopped && TempDrives::Exists(stick + "/www/DL0.html")) stopped = person::Click(W(), "ButtonStop");
    };

    ASSERT_TRUE(person::Choose(W(), "ComboBox1", "F:\\"));
    ASSERT_TRUE(person::Click(W(), "BitBtn1"));

    // stopped becomes true only when the stop click succeeded. Until then the click is retried on
    // later pumps.
    EXPECT_TRUE(stopped);
    ASSERT_GE(star.size(), 2u);
    // The first pump sees the star lit and the second sees it dark: it blinks while the run waits.
    EXPECT_EQ(star[0], "*");
    EXPECT_EQ(star[1], "");
    const auto log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "break!!!!!!!!!!!!"), log.end());
    // Even after the stop, the run reaches its END line.
    EXPECT_EQ(log.back(), " END ----------------");
    EXPECT_TRUE(TempDrives::Exists(stick + "/www/sync.html"));
    EXPECT_TRUE(TempDrives::Exists(stick + "/www/News.html"));
    EXPECT_TRUE(TempDrives::Exists(stick + "/www/DL0.html"));
    EXPECT_FALSE(TempDrives::Exists(stick + "/www/DL1.html"));  // the stop spared the second page
    EXPECT_EQ(Idle(), std::vector<bool>(7, true));
    EXPECT_EQ(form1->LabelStar->Caption(), "");
    // The stop flag stays set after the run; it is cleared only when the next SYNC starts.
    EXPECT_TRUE(form1->StopFlag);
}

// Closing the window during a capture stops it, as the stop button does.
TEST_F(MainWindow, ClosingTheWindowDuringACaptureStopsIt) {
    test::TestServer server(std::string(TORVANE_FIXTURES) + "/site");
    const std::string fav = drives.Favorites();
    TempDrives::WriteFile(fav + "/PSP_SYNC/a.url", "[InternetShortcut]\r\nURL=" + server.Url("/a.html") + "\r\n");
    TempDrives::WriteFile(fav + "/PSP_SYNC/b.url", "[InternetShortcut]\r\nURL=" + server.Url("/b.html") + "\r\n");
    MakeStick();
    // NO_DEL_WWW_DLG=1 skips the clean-up dialog, and www already exists, so the one queued answer
    // adds the bookmark.
    Settings("NO_DEL_WWW_DLG=1\r\n");
    ui.QueueAnswer(true);
    ui.onPump = [&](int) {
        // The Showing check makes the close happen only once, on the first pump after DL0.html
        // exists.
        if (W().Showing() && TempDrives::Exists(stick + "/www/DL0.html")) person::CloseBox(W());
    };
    ASSERT_TRUE(person::Choose(W(), "ComboBox1", "F:\\"));
    ASSERT_TRUE(person::Click(W(), "BitBtn1"));
    // The window stays closed after the run, and the stop flag shows that the capture was stopped.
    EXPECT_FALSE(W().Showing());
    EXPECT_TRUE(form1->StopFlag);
    EXPECT_TRUE(TempDrives::Exists(stick + "/www/DL0.html"));
    EXPECT_FALSE(TempDrives::Exists(stick + "/www/DL1.html"));
}

} // namespace
} // namespace torvane::app
