// The SYNC command on temporary drives, driven as a person would: the drive
// is chosen, questions are answered from a script, the shell records.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/sync_command.h"
#include "platform/headless/scripted_ui.h"
#include "platform/headless/scripted_window.h"
#include "support/browser_profiles.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/small_volume.h"
#include "support/temp_drives.h"
#include "support/test_server.h"
#include "sync/browser_favorites.h"

namespace torvane::app {
namespace {

using platform::headless::RecordingShell;
using platform::headless::ScopedShell;
using platform::headless::ScopedUi;
using platform::headless::ScriptedUi;
using platform::headless::ScriptedWindow;
using test::TempDrives;

// The stick's bookmarks hold one entry, A. A successful SYNC appends its own entry after it, as
// kBookmarksWithEntry shows.
constexpr const char* kBookmarks = "<DL><p>\n    <DT><A HREF=\"http://a/\">A</A>\n</DL><p>\n";

// BitBtn1Click drives a ScriptedWindow. Its fields give the chosen drive and the clean-up dialog's
// answer, and record the log, the idle state, the busy star and how often that dialog was shown.
class SyncCommandTest : public ::testing::Test {
protected:
    SyncCommandTest() : ui_scope(ui), shell_scope(shell) {
        // The stick is drive E, and window.drive holds it as already chosen.
        stick = drives.AddDrive('E');
        drives.EnterWorkFolder();
        window.drive = "E:\\";
    }

    // Passing false leaves www missing, so the "make it?" question is asked.
    void MakeStick(bool withWww = true) {
        TempDrives::WriteFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html", kBookmarks);
        if (withWww) TempDrives::MakeDir(stick + "/www");
    }
    void Settings(const std::string& lines) { TempDrives::WriteFile(drives.Work() + "/TORVANE.ini", "[GENERAL]\r\n" + lines); }

    TempDrives drives;
    std::string stick;
    ScriptedUi ui;
    RecordingShell shell;
    ScopedUi ui_scope;
    ScopedShell shell_scope;
    ScriptedWindow window;
};

TEST_F(SyncCommandTest, NoDriveChosenOnlyAsks) {
    MakeStick();
    // An empty drive entry means nothing is chosen. StopFlag is set to show it is left untouched,
    // so the flag is cleared only after a drive check passes.
    window.drive = "";
    window.StopFlag = true;
    EXPECT_EQ(BitBtn1Click(window), SyncOutcome::Stopped);
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"Pls. choose PSP Drive."});
    EXPECT_TRUE(window.StopFlag);
    EXPECT_TRUE(window.log.empty());
    // Asking for a drive happens before any folder is made, so no PSP_SYNC folder exists.
    EXPECT_FALSE(TempDrives::Exists(drives.Favorites() + "/PSP_SYNC"));
}

TEST_F(SyncCommandTest, MissingWwwFolderIsMadeOnlyAfterOk) {
    MakeStick(/*withWww=*/false);
    EXPECT_EQ(BitBtn1Click(window), SyncOutcome::Stopped);  // no answer queued: Cancel
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Question");
    EXPECT_EQ(ui.shown[0].text, "WWW folder has not found in your PSP.\n Can I make it?");
    EXPECT_FALSE(TempDrives::Exists(stick + "/www"));

    ui.shown.clear();
    ui.QueueAnswer(true);  // make www
    ui.QueueAnswer(true);  // add the bookmark
    // Two answers are queued, one to make www and one to add the bookmark.
    EXPECT_EQ(BitBtn1Click(window), SyncOutcome::Completed);
    EXPECT_TRUE(TempDrives::Exists(stick + "/www/sync.html"));
    const auto texts = ui.messages();
    ASSERT_GE(texts.size(), 3u);
    // texts[0] is the make-www question; the two success messages follow in this order.
    EXPECT_EQ(texts[1], "making folder success");
    EXPECT_EQ(texts[2], "making PSP_SYNC folder success");
}

TEST_F(SyncCommandTest, MissingBookmarksFileStopsAfterTheFolders) {
    TempDrives::MakeDir(stick + "/www");
    EXPECT_EQ(BitBtn1Click(window), SyncOutcome::Stopped);
    // The PSP_SYNC folder is made before the bookmarks file is opened, so it exists even though
    // the run stopped.
    EXPECT_EQ(ui.messages(), (std::vector<std::string>{"making PSP_SYNC folder success", "fail to open psp bookmark"}));
    EXPECT_TRUE(TempDrives::Exists(drives.Favorites() + "/PSP_SYNC"));
    EXPECT_TRUE(window.idle);
    EXPECT_FALSE(TempDrives::Exists(stick + "/www/sync.html"));
}

TEST_F(SyncCommandTest, DecliningTheCleanUpKeepsWwwAndLeavesTheWindowIdle) {
    MakeStick();
    TempDrives::WriteFile(stick + "/www/old.html", "old");
    ui.QueueAnswer(true);  // bookmark
    window.cleanDialogAnswer = false;
    EXPECT_EQ(BitBtn1Click(window), SyncOutcome::Stopped);
    EXPECT_EQ(window.cleanDialogShown, 1);
    EXPECT_TRUE(TempDrives::Exists(stick + "/www/old.html"));
    EXPECT_FALSE(TempDrives::Exists(stick + "/www/sync.html"));
    // The bookmark entry was added before the clean-up dialog, so declining still leaves it in the
    // file.
    EXPECT_NE(TempDrives::ReadFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html").find("file://ms0:/www/sync.html"),
              std::string::npos);
    EXPECT_TRUE(window.idle);
    EXPECT_FALSE(window.busyStar);
}

TEST_F(SyncCommandTest, DontShowAgainIsStoredAtTheClickAndSkipsTheDialogNextTime) {
    MakeStick();
    ui.QueueAnswer(true);
    // CheckBox1Click writes the setting at once. With it stored, the dialog is skipped and
    // cleanDialogAnswer is never consulted.
    CheckBox1Click(true);  // ticked, then "&NO"
    window.cleanDialogAnswer = false;
    EXPECT_EQ(BitBtn1Click(window), SyncOutcome::Completed);  // the stored choice already holds
    EXPECT_EQ(window.cleanDialogShown, 0);
    EXPECT_EQ(TempDrives::ReadFile(drives.Work() + "/TORVANE.ini"), "[GENERAL]\r\nNO_DEL_WWW_DLG=1\r\n\r\n");

    CheckBox1Click(false);
    // Clearing the box rewrites the same key as 0.
    EXPECT_EQ(TempDrives::ReadFile(drives.Work() + "/TORVANE.ini"), "[GENERAL]\r\nNO_DEL_WWW_DLG=0\r\n\r\n");
}

TEST_F(SyncCommandTest, CleanUpLeavesFoldersHiddenAndReadOnlyFiles) {
    MakeStick();
    const std::string www = stick + "/www";
    TempDrives::WriteFile(www + "/page.html", "p");
    TempDrives::WriteFile(www + "/DL0_1.gif", "g");
    TempDrives::WriteFile(www + "/sub/keep.txt", "k");
    TempDrives::WriteFile(www + "/.hidden", "h");
    TempDrives::WriteFile(www + "/locked.html", "r");
    TempDrives::MakeReadOnly(www + "/locked.html");
    // What a killed run left: a temporary file of its own making.
    const std::string leftover = www + "/.DL0_2.gif.tmp" + std::to_string(test::EndedProcessId()) + "_9";
    TempDrives::WriteFile(leftover, "part");

    CleanWwwFolder(window);
    EXPECT_FALSE(TempDrives::Exists(www + "/page.html"));
    EXPECT_FALSE(TempDrives::Exists(www + "/DL0_1.gif"));
    EXPECT_FALSE(TempDrives::Exists(leftover));
    EXPECT_TRUE(TempDrives::Exists(www + "/sub/keep.txt"));
    EXPECT_TRUE(TempDrives::Exists(www + "/.hidden"));
    EXPECT_TRUE(TempDrives::Exists(www + "/locked.html"));
    // Only files directly in www are deleted: the subfolder, the dot file and the read-only file
    // stay, and the log gains one line.
    EXPECT_EQ(window.log, std::vector<std::string>{"cleanning WWW folder..."});
}

// Every file under a folder, path -> bytes (links are followed).
std::map<std::string, std::string> Tree(const std::string& folder) {
    // Keys are full path strings, so two trees compare equal only if every path and its content
    // match.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files[e.path().string()] = TempDrives::ReadFile(e.path().string());
    return files;
}

// A www folder or a bookmarks file (or a folder on the way to it) that is a
// link: the stick's layout as usual, but the linked part stands in a folder of
// the user's (with a document beside it) unless it is elsewhere on the stick.
// Off the stick it is refused with the message of a part that cannot be used,
// and nothing outside the stick is deleted or written.
TEST_F(SyncCommandTest, LinksOffTheStickAreRefusedAndNothingOutsideIsTouched) {
    // Each case makes one part of the stick's layout a symbolic link, either to elsewhere on the
    // stick or to a folder outside it. The case also gives the captionless messages that must
    // result.
    const struct {
        std::string linked;  // the stick's part that is a link
        bool onTheStick;     // the link leads to another place on the stick
        std::vector<std::string> messages;
    } cases[] = {
        {"www", false, {"fail to make WWW folder"}},
        {"PSP", false, {"fail to open psp bookmark"}},
        {"PSP/SYSTEM/BROWSER", false, {"fail to open psp bookmark"}},
        {"PSP/SYSTEM/BROWSER/bookmarks.html", false, {"fail to open psp bookmark"}},
        {"www", true, {}},
        {"PSP/SYSTEM/BROWSER", true, {}},
        {"PSP/SYSTEM/BROWSER/bookmarks.html", true, {}},
    };
    TempDrives::MakeDir(drives.Favorites() + "/PSP_SYNC");
    // Each case gets a fresh drive letter from F upward, so no case sees files from an earlier
    // one.
    char letter = 'F';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.linked + (c.onTheStick ? " on the stick" : " off the stick"));
        const std::string root = drives.AddDrive(letter);
        window.drive = std::string(1, letter++) + ":\\";
        // For the first case, "elsewhere" is Root()/docsF. Cases on the stick use the drive's own
        // "moved" folder.
        const std::string elsewhere = c.onTheStick ? root + "/moved" : drives.Root() + "/docs" + window.drive[0];
        // For linked "PSP/SYSTEM/BROWSER", target is elsewhere/BROWSER.
        const std::string target = elsewhere + "/" + std::filesystem::path(c.linked).filename().string();
        // A part under the linked path is written at its real place behind the link. With linked
        // "PSP", "PSP/SYSTEM/BROWSER/bookmarks.html" lands at target +
        // "/SYSTEM/BROWSER/bookmarks.html".
        const auto place = [&](const std::string& part) {
            return part.starts_with(c.linked) ? target + part.substr(c.linked.size()) : root + "/" + part;
        };
        TempDrives::WriteFile(place("PSP/SYSTEM/BROWSER/bookmarks.html"), kBookmarks);
        TempDrives::WriteFile(place("www/old.html"), "old");
        TempDrives::WriteFile(elsewhere + "/thesis.docx", "my thesis");
        // The link's parent must exist before create_symlink; for "www" or "PSP" that parent is
        // the drive root itself.
        TempDrives::MakeDir(std::filesystem::path(root + "/" + c.linked).parent_path().string());
        std::filesystem::create_symlink(target, root + "/" + c.linked);
        // This snapshot, including thesis.docx, must be unchanged after a refused run.
        const auto before = Tree(elsewhere);

        ui.shown.clear();
        ui.QueueAnswer(true);  // add the bookmark
        const SyncOutcome outcome = BitBtn1Click(window);
        std::vector<std::string> messages;
        // Captioned boxes are questions. Only captionless texts count as the run's messages.
        for (const auto& shown : ui.shown)
            if (shown.caption.empty()) messages.push_back(shown.text);
        EXPECT_EQ(messages, c.messages);
        EXPECT_TRUE(window.idle);
        if (c.onTheStick) {
            EXPECT_EQ(outcome, SyncOutcome::Completed);
            EXPECT_TRUE(TempDrives::Exists(place("www/sync.html")));
            EXPECT_FALSE(TempDrives::Exists(place("www/old.html")));
            EXPECT_NE(TempDrives::ReadFile(place("PSP/SYSTEM/BROWSER/bookmarks.html")).find("file://ms0:/www/sync.html"),
                      std::string::npos);
        } else {
            EXPECT_EQ(outcome, SyncOutcome::Stopped);
            // An unchanged tree means nothing outside the stick was deleted or written.
            EXPECT_EQ(Tree(elsewhere), before);
            EXPECT_FALSE(TempDrives::Exists(place("www/sync.html")));
        }
    }
}

// The clean-up itself never empties a www folder off the stick; a link inside
// www is removed, never followed.
TEST_F(SyncCommandTest, CleanUpRemovesLinksInsideWwwButNeverEmptiesAFolderElsewhere) {
    MakeStick(/*withWww=*/false);
    const std::string docs = drives.Root() + "/docs";
    TempDrives::WriteFile(docs + "/thesis.docx", "my thesis");
    TempDrives::WriteFile(docs + "/notes.html", "notes");
    const std::string www = stick + "/www";
    // Here www itself is a link to a folder outside the stick.
    std::filesystem::create_symlink(docs, www);
    CleanWwwFolder(window);
    EXPECT_EQ(Tree(docs), (std::map<std::string, std::string>{{docs + "/notes.html", "notes"},
                                                              {docs + "/thesis.docx", "my thesis"}}));
    // Not even the "cleanning WWW folder..." line is logged, so the clean-up gave up before
    // starting.
    EXPECT_TRUE(window.log.empty());

    // remove deletes the link, not the docs folder it points to.
    std::filesystem::remove(www);
    TempDrives::MakeDir(www);
    // A link inside a real www folder is removed; its target file keeps its content.
    std::filesystem::create_symlink(docs + "/thesis.docx", www + "/thesis.docx");
    CleanWwwFolder(window);
    EXPECT_FALSE(TempDrives::Exists(www + "/thesis.docx"));
    EXPECT_EQ(TempDrives::ReadFile(docs + "/thesis.docx"), "my thesis");
}

TEST_F(SyncCommandTest, ExternalProgramStartsBeforeThePagesEvenWithAnEmptyPath) {
    MakeStick();
    // EXEC_ENABLE=1 is set with no program path, so the shell is called with an empty file name.
    Settings("EXEC_ENABLE=1\r\n");
    ui.QueueAnswer(true);
    shell.succeed = false;
    bool pagesAtStart = true;
    // Records whether the top page already existed when the program was started.
    shell.onOpen = [&] { pagesAtStart = TempDrives::Exists(stick + "/www/sync.html"); };
    EXPECT_EQ(BitBtn1Click(window), SyncOutcome::Completed);
    EXPECT_FALSE(pagesAtStart);
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].file, "");
    // A failed start only shows a message: the pages are still written and the run logs its END
    // line.
    EXPECT_EQ(ui.messages().back(), "プロセス作成失敗");
    EXPECT_TRUE(TempDrives::Exists(stick + "/www/sync.html"));
    EXPECT_EQ(window.log.back(), " END ----------------");
}

TEST_F(SyncCommandTest, AnErrorInsideTheRunLeavesTheWindowIdleAndPassesOn) {
    MakeStick();
    // A folder where sync.html must go makes writing the top page throw.
    TempDrives::MakeDir(stick + "/www/sync.html");  // a folder where the top page must go
    ui.QueueAnswer(true);
    // The exception passes out of BitBtn1Click, yet idle state and the busy star are restored
    // first.
    EXPECT_ANY_THROW(BitBtn1Click(window));
    EXPECT_TRUE(window.idle);
    EXPECT_FALSE(window.busyStar);
}

TEST_F(SyncCommandTest, EachSyncClearsTheStopFlagFirst) {
    MakeStick();
    ui.QueueAnswer(true);
    window.StopFlag = true;
    // Starting with StopFlag set still completes, because the flag is cleared at the start of
    // SYNC.
    EXPECT_EQ(BitBtn1Click(window), SyncOutcome::Completed);
    EXPECT_FALSE(window.StopFlag);
}

TEST_F(SyncCommandTest, ABrowserSourceThatCannotBeReadLeavesTheStickAsItWas) {
    MakeStick(/*withWww=*/false);
    const std::string corrupt = drives.Root() + "/places.sqlite";
    // This file starts like an SQLite database, but the rest is filler, so it cannot be read as
    // one.
    TempDrives::WriteFile(corrupt, "SQLite format 3" + std::string(1, '\0') + std::string(3000, '?'));
    const std::string truncated = drives.Root() + "/Bookmarks";
    // This is JSON cut off in the middle of a list.
    TempDrives::WriteFile(truncated, "{\"roots\": {\"bookmark_bar\": {\"children\": [");
    TempDrives::MakeDir(drives.Root() + "/home");
    // With HOME pointing to an empty folder, the named browsers "firefox" and "chrome" find no
    // bookmarks.
    test::ScopedEnv home("HOME", drives.Root() + "/home");  // no browser there

    for (const std::string& source : {corrupt, truncated, std::string("firefox"), std::string("chrome")}) {
        SCOPED_TRACE(source);
        ui.shown.clear();
        ui.QueueAnswer(true);  // would make www
        Settings("FAVORITES_SOURCE=" + source + "\r\n");
        // Every source fails before anything is made on the stick: www is not created despite the
        // queued answer, the bookmarks stay as they were, and no PSP_SYNC folder appears.
        EXPECT_EQ(BitBtn1Click(window), SyncOutcome::Stopped);
        EXPECT_EQ(ui.messages(), std::vector<std::string>{"fail to read bookmarks of " + source});
        EXPECT_FALSE(TempDrives::Exists(stick + "/www"));
        EXPECT_EQ(TempDrives::ReadFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html"), kBookmarks);
        EXPECT_FALSE(TempDrives::Exists(drives.Favorites() + "/PSP_SYNC"));
        EXPECT_TRUE(window.idle);
    }
}

TEST_F(SyncCommandTest, ABrowserSourceMakesNoPspSyncFolder) {
    // Builds that read no browser bookmarks skip this test.
    if (!platform::bookmarks::Available()) GTEST_SKIP() << "this build reads no browser bookmarks";
    MakeStick();
    platform::bookmarks::BrowserBookmarks b;
    b.toolbar.children = {test::Bookmark("Top", "http://top.example/")};
    test::WritePlaces(drives.Root() + "/places.sqlite", b);
    Settings("FAVORITES_SOURCE=" + drives.Root() + "/places.sqlite\r\n");
    ui.QueueAnswer(true);  // add the bookmark
    EXPECT_EQ(BitBtn1Click(window), SyncOutcome::Completed);
    EXPECT_FALSE(TempDrives::Exists(drives.Favorites() + "/PSP_SYNC"));
    for (const auto& text : ui.messages()) EXPECT_EQ(text.find("PSP_SYNC"), std::string::npos) << text;
    // The toolbar bookmark appears on the top page, and a PSP_SYNC.html page is still written
    // without the folder.
    EXPECT_NE(TempDrives::ReadFile(stick + "/www/sync.html").find(">Top</A>"), std::string::npos);
    EXPECT_TRUE(TempDrives::Exists(stick + "/www/PSP_SYNC.html"));
}

// A stick that fails under the capture (full, read-only), unlike a download
// that fails on the network, ends the run with a message that names the
// cause; the window is idle again, the bookmarks file whole, and no part of a
// file is left behind.
class FailingStickTest : public SyncCommandTest {
protected:
    FailingStickTest() {
        const std::string site = drives.Root() + "/site";
        // The second image is larger than the room the stick has left.
        TempDrives::WriteFile(site + "/p.html",
                              "<img src=\"small.gif\"><img src=\"/hostile/bytes?n=1000000\"><img src=\"after.gif\">\n");
        // The first image is saved as DL0_0.gif. The failing middle one would be DL0_1.gif, so
        // after.gif (DL0_2.gif) is never reached.
        TempDrives::WriteFile(site + "/small.gif", "GIF");
        TempDrives::WriteFile(site + "/after.gif", "GIF");
        server = std::make_unique<test::TestServer>(site);
        TempDrives::WriteFile(drives.Favorites() + "/PSP_SYNC/P.url",
                              "[InternetShortcut]\r\nURL=" + server->Url("/p.html") + "\r\n");
    }

    SyncOutcome Sync() {
        ui.QueueAnswer(true);  // add the bookmark
        return BitBtn1Click(window);
    }

    void ExpectEndedWith(SyncOutcome outcome, const std::string& message) {
        EXPECT_EQ(outcome, SyncOutcome::Stopped);
        std::vector<std::string> messages;
        for (const auto& shown : ui.shown)
            if (shown.caption.empty()) messages.push_back(shown.text);
        EXPECT_EQ(messages, std::vector<std::string>{message});
        EXPECT_TRUE(window.idle);
        EXPECT_FALSE(window.busyStar);
        EXPECT_EQ(std::count(window.log.begin(), window.log.end(), " END ----------------"), 0);
        EXPECT_EQ(TempDrives::ReadFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html"), kBookmarksWithEntry);
        EXPECT_FALSE(TempDrives::Exists(stick + "/www/DL0_2.gif"));
        for (const auto& e : std::filesystem::directory_iterator(stick + "/www"))
            EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
    }

    // This is kBookmarks with the sync entry added before the closing list.
    static constexpr const char* kBookmarksWithEntry =
        "<DL><p>\n    <DT><A HREF=\"http://a/\">A</A>\n    <DT><A HREF=\"file://ms0:/www/sync.html\">Torvane</A>\n"
        "</DL><p>\n";
    std::unique_ptr<test::TestServer> server;
};

TEST_F(FailingStickTest, AStickThatFillsUp) {
    // A 200 KiB volume mounted over the stick cannot hold the 1,000,000-byte image. The test is
    // skipped when mounting is not possible.
    test::SmallVolume volume(stick, 200 * 1024);
    if (!volume.Mounted()) GTEST_SKIP() << volume.WhyNot();
    MakeStick();
    ExpectEndedWith(Sync(), "the PSP drive is full");
    // The small image was written before the stick filled up.
    EXPECT_EQ(TempDrives::ReadFile(stick + "/www/DL0_0.gif"), "GIF");
}

// The same where nothing may be mounted: a file-size limit fails the large
// file as a full stick does.
TEST_F(FailingStickTest, AFileTooLargeForTheStick) {
    MakeStick();
    SyncOutcome outcome;
    {
        // The 64 KiB limit lasts only for this block, so the checks that follow read and write
        // without it.
        test::FileSizeLimit limit(64 * 1024);
        outcome = Sync();
    }
    ExpectEndedWith(outcome, "the PSP drive is full");
}

TEST_F(FailingStickTest, AStickThatTurnsReadOnly) {
    // 4 MiB leaves room for every file, so the only failure is the stick turning read-only.
    test::SmallVolume volume(stick, 4 * 1024 * 1024);
    if (!volume.Mounted()) GTEST_SKIP() << volume.WhyNot();
    MakeStick();
    // While the page is scanned, before its rewritten copy is saved.
    bool turned = false;
    window.onPump = [&](int) {
        // The volume is made read-only once, when the log's last line starts with "phase [2]".
        if (!turned && !window.log.empty() && window.log.back().starts_with("phase [2]")) turned = volume.MakeReadOnly();
    };
    ExpectEndedWith(Sync(), "cannot write to the PSP drive");
    EXPECT_TRUE(turned);
}

} // namespace
} // namespace torvane::app
