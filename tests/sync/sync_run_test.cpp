// The sync run on temporary drives: which pages and files land in www, which
// icon set, the background image, the PSP_SYNC branch and the closing line.
#include "sync/sync_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "html/document.h"
#include "platform/headless/scripted_ui.h"
#include "platform/headless/scripted_window.h"
#include "support/paths.h"
#include "support/temp_drives.h"
#include "support/test_server.h"

namespace torvane::sync {
namespace {

namespace fs = std::filesystem;
using platform::headless::ScopedUi;
using platform::headless::ScriptedUi;
using platform::headless::ScriptedWindow;
using test::TempDrives;

// Builds an Internet shortcut body with CR LF line ends; the run takes the link address from its
// URL line.
std::string Shortcut(const std::string& url) { return "[InternetShortcut]\r\nURL=" + url + "\r\n"; }

// Each test gets E:\www, a work folder filled with every icon from the test resources, and `fav`
// as the favorites folder the run reads.
class SyncRun : public ::testing::Test {
protected:
    SyncRun() : ui_scope(ui) {
        www = drives.AddDrive('E') + "/www";
        TempDrives::MakeDir(www);
        drives.EnterWorkFolder();
        // Copies every file from the resource icons folder, so later checks can compare www's gifs
        // byte for byte against these copies.
        for (const auto& icon : fs::directory_iterator(test::ResourcesDir() + "/icons"))
            fs::copy_file(icon.path(), fs::path(drives.Work()) / icon.path().filename());
        fav = drives.Favorites();
        window.drive = "E:\\";
    }

    // Only the top level of www is listed, by file name.
    std::set<std::string> WwwFiles() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(www)) names.insert(e.path().filename().string());
        return names;
    }
    std::string Page(const std::string& name) const { return TempDrives::ReadFile(www + "/" + name); }
    // Pages are expected to use CR LF; the text must be followed directly by the line end, so a
    // match that runs on within the same line fails.
    static bool Holds(const std::string& page, const std::string& line) {
        return page.find(line + "\r\n") != std::string::npos;
    }
    // The two link shapes the run writes: a folder links its own page name.html with folder.gif, a
    // shortcut links its URL with txt.gif and the shortcut's file name as text.
    static std::string FolderLine(const std::string& name) {
        return "<img src=\"./folder.gif\" ALT=\"=>\" /><A HREF=\"" + name + ".html\">" + name + "</A><BR>";
    }
    static std::string ShortcutLine(const std::string& url, const std::string& name) {
        return "<img src=\"./txt.gif\" ALT=\"=>\" /><A HREF=\"" + url + "\">" + name + "</A><BR>";
    }

    TempDrives drives;
    std::string www, fav;
    ScriptedUi ui;
    ScopedUi ui_scope;
    ScriptedWindow window;
};

// Top-level shortcuts and folders go on sync.html, and each top-level folder, even the empty B,
// gets its own page; A.html has neither "deep" nor folder.gif, so subfolders like A/Deeper are not
// followed.
TEST_F(SyncRun, FavoritesBecomeOnePagePerFolder) {
    TempDrives::WriteFile(fav + "/x.url", Shortcut("http://x/"));
    TempDrives::WriteFile(fav + "/y.url", Shortcut("http://y/"));
    TempDrives::WriteFile(fav + "/A/a.url", Shortcut("http://a/"));
    TempDrives::WriteFile(fav + "/A/Deeper/deep.url", Shortcut("http://deep/"));
    TempDrives::MakeDir(fav + "/B");
    TempDrives::MakeDir(fav + "/PSP_SYNC");

    EXPECT_TRUE(SyncBookMarks(window));
    EXPECT_EQ(WwwFiles(), (std::set<std::string>{"folder.gif", "txt.gif", "mstick.gif", "sync.html", "A.html",
                                                 "B.html", "PSP_SYNC.html"}));
    const std::string top = Page("sync.html");
    for (const auto& line : {FolderLine("A"), FolderLine("B"), ShortcutLine("http://x/", "x"),
                             ShortcutLine("http://y/", "y")})
        EXPECT_TRUE(Holds(top, line)) << line;
    // PSP_SYNC gets a page but not an ordinary folder line on the top page; its line uses
    // mstick.gif, as the case test below shows.
    EXPECT_FALSE(Holds(top, FolderLine("PSP_SYNC")));
    EXPECT_TRUE(Holds(Page("A.html"), ShortcutLine("http://a/", "a")));
    EXPECT_EQ(Page("A.html").find("deep"), std::string::npos);
    EXPECT_EQ(Page("A.html").find("folder.gif"), std::string::npos);
    // With no shortcuts in PSP_SYNC, its page links no captured DL pages.
    EXPECT_EQ(Page("PSP_SYNC.html").find("file://ms0:/www/DL"), std::string::npos);
    // With nothing else to report, the log holds only the closing line.
    EXPECT_EQ(window.log, std::vector<std::string>{" END ----------------"});
    EXPECT_EQ(TempDrives::ReadFile(www + "/folder.gif"), TempDrives::ReadFile(drives.Work() + "/folder.gif"));
}

// Only the exact name PSP_SYNC is special: "psp_sync" is linked like any folder, and no DL0
// capture is made.
TEST_F(SyncRun, AFolderNamedInOtherCaseIsAnOrdinaryFolder) {
    TempDrives::WriteFile(fav + "/psp_sync/p.url", Shortcut("http://p/"));
    SyncBookMarks(window);
    EXPECT_TRUE(Holds(Page("sync.html"), FolderLine("psp_sync")));
    EXPECT_TRUE(Holds(Page("psp_sync.html"), ShortcutLine("http://p/", "p")));
    EXPECT_FALSE(TempDrives::Exists(www + "/DL0.html"));
}

// The stick's FAT ignores letter case: two folders whose names differ only in
// case, or a folder named like a page the run writes itself, would share one
// page file there. Each gets a page of its own, linked under that name.
TEST_F(SyncRun, FolderPagesNeverShareANameInAnyLetterCase) {
    // Folders that differ only in letter case need a file system that tells
    // them apart (not Windows, nor the stick).
    TempDrives::MakeDir(fav + "/CaseProbe");
    // The probe folder is looked up under a lower-case name; if it is found, the file system folds
    // case, and folders like NEWS and News cannot both exist, so the test skips.
    const bool foldsCase = TempDrives::Exists(fav + "/caseprobe");
    fs::remove(fav + "/CaseProbe");
    if (foldsCase) GTEST_SKIP() << "the file system here ignores letter case";
    // Each name is chosen to collide: NEWS and News differ only in case, news_2 meets the suffixed
    // News_2, Sync meets sync.html, dl0 meets DL0.html, and PSP_SYNC is the special folder.
    for (const char* folder : {"News", "NEWS", "news_2", "Sync", "dl0", "PSP_SYNC"})
        TempDrives::WriteFile(fav + "/" + folder + "/" + folder + ".url", Shortcut(std::string("http://") + folder + "/"));
    SyncBookMarks(window);

    struct Case {
        std::string folder, page;
    };
    const Case cases[] = {
        {"NEWS", "NEWS.html"},      // first in the search's order
        {"News", "News_3.html"},    // News_2 would be news_2's page in other case
        {"news_2", "news_2.html"},  // keeps its own name
        {"Sync", "Sync_2.html"},    // sync.html is the top page
        {"dl0", "dl0_2.html"},      // DL0.html is the first captured page
    };
    const std::string top = Page("sync.html");
    EXPECT_TRUE(Holds(top, "<img src=\"./mstick.gif\" ALT=\"=>\" /><A HREF=\"PSP_SYNC.html\">PSP_SYNC</A><BR>"));
    for (const auto& c : cases) {
        EXPECT_TRUE(Holds(top, "<img src=\"./folder.gif\" ALT=\"=>\" /><A HREF=\"" + c.page + "\">" + c.folder +
                                   "</A><BR>"))
            << c.folder;
        EXPECT_TRUE(Holds(Page(c.page), ShortcutLine("http://" + c.folder + "/", c.folder))) << c.folder;
    }
    // Each www file name is lowered and inserted; a failed insert means two files would share one
    // name on a FAT stick that ignores letter case.
    std::set<std::string> folded;
    for (std::string name : WwwFiles()) {
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(folded.insert(name).second) << name;
    }
}

// With READER, each PSP_SYNC entry links its reader page too, folder pages
// keep clear of the reader pages' names, and the reader page carries the
// run's head lines.
TEST_F(SyncRun, ReaderPagesAreLinkedNamedApartAndHeadedLikeThePages) {
    // Reader pages need the HTML parser, so the test cannot run without one.
    if (!html::Available()) GTEST_SKIP() << "this build has no HTML parser, so no reader pages";
    // READER=1 turns reader pages on; BG_COLOR 1193046 is 0x123456, and the reader page's body
    // color is checked below as #563412, with its bytes in reverse order.
    TempDrives::WriteFile(drives.Work() + "/TORVANE.ini",
                          "[GENERAL]\r\nREADER=1\r\nBG_COLOR_ENABLE=1\r\nBG_COLOR=1193046\r\n");
    // The local server serves `site`; the story has an article paragraph with a comma, long enough
    // to count as text for the reader page.
    const std::string site = drives.Root() + "/site";
    TempDrives::WriteFile(site + "/story.html",
                          "<html><head><title>A story</title></head><body><div class=\"article\"><p>The first "
                          "paragraph of the story, long enough, with a comma, to count as text.</p></div></body></html>");
    test::TestServer server(site);
    TempDrives::WriteFile(fav + "/PSP_SYNC/story.url", Shortcut(server.Url("/story.html")));
    // DL0r and dl3R2 are both renamed with _2, though this run captures only DL0, while DL0x keeps
    // its name; so names of the reader-page form are kept free in any letter case.
    for (const char* folder : {"DL0r", "dl3R2", "DL0x"})
        TempDrives::WriteFile(fav + "/" + folder + "/a.url", Shortcut("http://a/"));
    SyncBookMarks(window);

    EXPECT_TRUE(Holds(Page("PSP_SYNC.html"),
                      "<img src=\"./txt.gif\" ALT=\"=>\" /><A HREF=\"file://ms0:/www/DL0.html\">story</A> "
                      "<A HREF=\"file://ms0:/www/DL0r.html\">[READER]</A><BR>"));
    const std::string top = Page("sync.html");
    for (const char* line : {"<A HREF=\"DL0r_2.html\">DL0r</A>", "<A HREF=\"dl3R2_2.html\">dl3R2</A>",
                             "<A HREF=\"DL0x.html\">DL0x</A>"})
        EXPECT_NE(top.find(line), std::string::npos) << line;
    const std::string reader = Page("DL0r.html");
    EXPECT_TRUE(Holds(reader, "<BODY BGCOLOR=\"#563412\">"));
    // The reader page links back to the full capture by relative name.
    EXPECT_TRUE(Holds(reader, "<img src=\"./txt.gif\" ALT=\"=>\" /><A HREF=\"DL0.html\">FULL PAGE</A><BR>"));
    EXPECT_NE(reader.find("<P>The first paragraph of the story"), std::string::npos);
}

// Both ICON=1 and ICON=-1 pick the _w icon set, and no setting picks the plain set; the background
// file is copied only with BG_IMAGE_ENABLE=1, while the BODY line appears in every case, with an
// empty name when there is no image.
TEST_F(SyncRun, IconSetAndBackgroundImageFollowTheSettings) {
    struct Case {
        std::string settings;
        std::string icon;        // the file www/folder.gif is a copy of
        std::string background;  // file copied into www, "" for none
    };
    const Case cases[] = {
        {"", "folder.gif", ""},
        {"ICON=1\r\n", "folder_w.gif", ""},
        {"ICON=-1\r\nBG_IMAGE_ENABLE=1\r\nBG_IMAGE_PATH=pics\\bg.jpg\r\n", "folder_w.gif", "bg.jpg"},
        {"BG_IMAGE_ENABLE=0\r\nBG_IMAGE_PATH=pics\\bg.jpg\r\n", "folder.gif", ""},
    };
    TempDrives::WriteFile(drives.Work() + "/pics/bg.jpg", "JPEG");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        // www is rebuilt each round, so a bg.jpg from an earlier case cannot pass the existence
        // check.
        fs::remove_all(www);
        TempDrives::MakeDir(www);
        TempDrives::WriteFile(drives.Work() + "/TORVANE.ini", "[GENERAL]\r\n" + c.settings);
        SyncBookMarks(window);
        EXPECT_EQ(Page("folder.gif"), TempDrives::ReadFile(drives.Work() + "/" + c.icon));
        EXPECT_EQ(TempDrives::Exists(www + "/bg.jpg"), !c.background.empty());
        EXPECT_TRUE(Holds(Page("sync.html"), "<BODY BACKGROUND=\"" + c.background + "\">"));
    }
}

TEST_F(SyncRun, AbsoluteBackgroundPathIsCopiedUnderItsFileName) {
    TempDrives::WriteFile(drives.DriveC() + "/pics/bg.jpg", "JPEG");
    TempDrives::WriteFile(drives.Work() + "/TORVANE.ini",
                          "[GENERAL]\r\nBG_IMAGE_ENABLE=1\r\nBG_IMAGE_PATH=C:\\pics\\bg.jpg\r\n");
    TempDrives::MakeDir(fav + "/A");
    SyncBookMarks(window);
    EXPECT_EQ(Page("bg.jpg"), "JPEG");
    EXPECT_TRUE(Holds(Page("A.html"), "<BODY BACKGROUND=\"bg.jpg\">"));
}

// Points the installed resources at another folder for one test.
class ScopedResources {
public:
    // Sets TORVANE_RESOURCES for the object's lifetime; the destructor restores the old value, or
    // unsets the variable if there was none.
    explicit ScopedResources(const std::string& folder) {
        if (const char* old = std::getenv("TORVANE_RESOURCES")) old_ = old;
        setenv("TORVANE_RESOURCES", folder.c_str(), 1);
    }
    ~ScopedResources() {
        if (old_) setenv("TORVANE_RESOURCES", old_->c_str(), 1);
        else unsetenv("TORVANE_RESOURCES");
    }

private:
    // Empty when the variable was unset before the object was built.
    std::optional<std::string> old_;
};

// Each of www's three icons comes from the work folder when it is there, and from the install
// otherwise; with ICON=1, the plain folder.gif in the work folder is ignored and the installed
// folder_w.gif is used.
TEST_F(SyncRun, IconsMissingInTheWorkingFolderComeFromTheInstall) {
    const std::string installed = drives.Root() + "/share/torvane";
    const char* const allIcons[] = {"folder.gif", "txt.gif", "mstick.gif", "folder_w.gif", "txt_w.gif", "mstick_w.gif"};
    // Installed copies start with "installed " and work copies with "work ", so each page compare
    // shows where the file came from.
    for (const char* icon : allIcons) TempDrives::WriteFile(installed + "/icons/" + icon, std::string("installed ") + icon);
    ScopedResources scope(installed);
    struct Case {
        std::string settings;
        std::vector<std::string> inWorkFolder;  // icons the working folder keeps
        std::string folder, txt, mstick;        // where www's three icons come from
    };
    const Case cases[] = {
        {"", {"folder.gif", "txt.gif", "mstick.gif"}, "work folder.gif", "work txt.gif", "work mstick.gif"},
        {"", {"folder.gif"}, "work folder.gif", "installed txt.gif", "installed mstick.gif"},
        {"", {}, "installed folder.gif", "installed txt.gif", "installed mstick.gif"},
        {"ICON=1\r\n", {"txt_w.gif", "folder.gif"}, "installed folder_w.gif", "work txt_w.gif",
         "installed mstick_w.gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings + c.folder + c.txt);
        // All six icons are cleared each round, including those the fixture copied, so only the
        // case's own list stays in the work folder.
        for (const char* icon : allIcons) fs::remove(drives.Work() + "/" + icon);
        for (const auto& icon : c.inWorkFolder) TempDrives::WriteFile(drives.Work() + "/" + icon, "work " + icon);
        TempDrives::WriteFile(drives.Work() + "/TORVANE.ini", "[GENERAL]\r\n" + c.settings);
        fs::remove_all(www);
        TempDrives::MakeDir(www);
        SyncBookMarks(window);
        EXPECT_EQ(Page("folder.gif"), c.folder);
        EXPECT_EQ(Page("txt.gif"), c.txt);
        EXPECT_EQ(Page("mstick.gif"), c.mstick);
    }
}

TEST_F(SyncRun, MissingFavoritesAndIconsStillGiveTheTopPage) {
    fs::remove_all(fav);
    for (const char* icon : {"folder.gif", "txt.gif", "mstick.gif"}) fs::remove(drives.Work() + "/" + icon);
    // No installed copies either.
    TempDrives::MakeDir(drives.Root() + "/no-resources");
    ScopedResources scope(drives.Root() + "/no-resources");
    EXPECT_TRUE(SyncBookMarks(window));
    // No page for the empty name that stands for the missing folder.
    EXPECT_EQ(WwwFiles(), std::set<std::string>{"sync.html"});
    EXPECT_EQ(window.log.back(), " END ----------------");
}

// The test server adds 300 ms to each answer, so the first pump comes while the first download is
// still waiting; the StopFlag check makes the click happen only once.
TEST_F(SyncRun, PspSyncPagesAreCapturedAndAStopSparesTheOtherFolders) {
    test::TestServer server;
    TempDrives::WriteFile(fav + "/PSP_SYNC/one.url", Shortcut(server.Url("/page.html")));
    TempDrives::WriteFile(fav + "/PSP_SYNC/two.url", Shortcut(server.Url("/page.html")));
    TempDrives::WriteFile(fav + "/Z/z.url", Shortcut("http://z/"));
    // The click lands while the first page downloads, which it ends.
    server.SetLatencyMs(300);
    window.onPump = [&](int) {
        if (!window.StopFlag) window.ButtonStopClick();
    };
    SyncBookMarks(window);
    EXPECT_FALSE(TempDrives::Exists(www + "/DL0.html"));
    EXPECT_FALSE(TempDrives::Exists(www + "/DL1.html"));
    // The second entry is still listed with its DL1 address, though its page was never written.
    EXPECT_TRUE(Holds(Page("PSP_SYNC.html"),
                      "<img src=\"./txt.gif\" ALT=\"=>\" /><A HREF=\"file://ms0:/www/DL1.html\">two</A><BR>"));
    // The stop does not keep the ordinary folder Z from getting its page.
    EXPECT_TRUE(TempDrives::Exists(www + "/Z.html"));
    EXPECT_EQ(window.log.back(), " END ----------------");
}

} // namespace
} // namespace torvane::sync
