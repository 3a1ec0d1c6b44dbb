// A browser's bookmarks as the Favorites: the names they get, which addresses
// pass, how the roots merge, and that the pages are exactly those of a
// Favorites folder holding the same entries.
#include "sync/browser_favorites.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/headless/scripted_ui.h"
#include "platform/headless/scripted_window.h"
#include "support/browser_profiles.h"
#include "support/paths.h"
#include "support/temp_drives.h"
#include "support/test_server.h"
#include "sync/sync_run.h"

namespace torvane::sync {
namespace {

namespace fs = std::filesystem;
using platform::StringList;
using platform::headless::ScopedUi;
using platform::headless::ScriptedUi;
using platform::headless::ScriptedWindow;
using test::Bookmark;
using test::Folder;
using test::Separator;
using test::TempDrives;

// The expected names show the rules: FAT-forbidden characters become "_", tab and newline become a
// space, outer blanks and dots are trimmed, an empty result falls back to the address's host
// (user, password and port dropped) and then to the third argument, device names such as CON or
// lpt1 get "_" before any extension, and the result is cut to 119 bytes.
TEST(FavoritesName, TitlesBecomeNamesAFatFolderCanHold) {
    struct Case {
        std::string title, url, expected;
    };
    // Each "あ" is three UTF-8 bytes, so jp50 is 150 bytes. Forty characters would be 120 bytes,
    // one over the 119-byte limit, so the expected name keeps 39 whole characters (117 bytes) and
    // never splits one.
    const std::string jp50 = [] {
        std::string s;
        for (int i = 0; i < 50; ++i) s += "あ";
        return s;
    }();
    // " ... " trims to nothing, so "[::1]" comes from the host and its colons become "_". 118 'x'
    // + " .y" is 121 bytes: the cut to 119 leaves a trailing " ", which is trimmed after the cut.
    // "com10" and "Console" are not device names and stay as they are.
    const Case cases[] = {
        {"News", "http://a/", "News"},
        {"Work: 2024/25", "http://a/", "Work_ 2024_25"},
        {"a\\b*c?d\"e<f>g|h", "http://a/", "a_b_c_d_e_f_g_h"},
        {"tab\there\nnext", "http://a/", "tab here next"},
        {"  .hidden. . ", "http://a/", "hidden"},
        {"ニュース/速報", "http://a/", "ニュース_速報"},
        {"", "http://user:pw@www.example.com:8080/x?y", "www.example.com"},
        {" ... ", "https://[::1]:8080/", "[__1]"},
        {"", "http://", "Bookmark"},
        {"CON", "http://a/", "CON_"},
        {"lpt1.txt", "http://a/", "lpt1_.txt"},
        {"nul ", "http://a/", "nul_"},
        {"com10", "http://a/", "com10"},
        {"Console", "http://a/", "Console"},
        {std::string(200, 'x'), "http://a/", std::string(119, 'x')},
        {std::string(118, 'x') + " .y", "http://a/", std::string(118, 'x')},
        {jp50, "http://a/", jp50.substr(0, 39 * 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(FavoritesName(c.title, c.url, "Bookmark"), c.expected) << c.title;
}

// Only http and https pass, in any letter case and only with "//" after the colon. Any space,
// quote, angle bracket or CR/LF rejects the address, while percent escapes, query and fragment are
// kept.
TEST(FavoritesName, OnlyPlainWebAddressesPass) {
    const std::pair<const char*, bool> cases[] = {
        {"http://a.example/", true},
        {"HTTPS://a.example/x?y=1&z#f", true},
        {"http://a.example/%22quoted%22", true},
        {"place:sort=8&maxResults=10", false},
        {"javascript:alert(1)", false},
        {"chrome://settings/", false},
        {"about:blank", false},
        {"ftp://a.example/", false},
        {"file:///etc/passwd", false},
        {"http://a.example/with space", false},
        {"http://a.example/\"><script>", false},
        {"http://a.example/\r\nline", false},
        {"http:/a.example/", false},
        {"", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(IsWebAddress(url), ok) << url;
}

// The list begins with "." and ".." as a folder search gives them, so index 2 is the first real
// folder.
std::vector<std::string> Folders(const BrowserFavorites& f) {
    StringList list;
    f.ListFolders(list);
    return list.Lines();
}
// Each name is paired with the address at the same index. A folder with no shortcuts yields the
// placeholder name "" and no addresses, so it shows as {""}.
std::vector<std::string> Shortcuts(const BrowserFavorites& f, const std::string& folder) {
    StringList names, urls;
    f.ReadShortcuts(folder, names, urls);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < names.Count(); ++i) out.push_back(names[i] + (i < urls.Count() ? " " + urls[i] : ""));
    return out;
}

// The four roots merge into one top level in the order toolbar, menu, unsorted, mobile. Only
// first-level folders become folders, and separators and non-web addresses are dropped.
TEST(MapBrowserBookmarks, RootsMergeOneLevelDeepInTheFolderSearchsOrder) {
    platform::bookmarks::BrowserBookmarks b;
    // "Deep" is below the first level, so it gets no folder of its own, and its "d" bookmark
    // appears nowhere in the result.
    b.toolbar.children = {Bookmark("b", "http://b/"), Separator(), Folder("psp_sync", {Bookmark("x", "http://x/")}),
                          Folder("Zed", {Bookmark("z", "http://z/"), Folder("Deep", {Bookmark("d", "http://d/")})})};
    // "DL0", "Sync" and "DL1_2" clash with the run's own page names and get " (2)", while "DLx"
    // keeps its name. This menu "PSP_SYNC" takes the plain name even though the toolbar's
    // "psp_sync" came first.
    b.menu.children = {Bookmark("B", "http://b2/"), Folder("PSP_SYNC", {Bookmark("p", "http://p/")}),
                       Folder("zed", {}), Folder("DL0", {}), Folder("Sync", {}), Folder("DL1_2", {}),
                       Folder("DLx", {})};
    b.unsorted.children = {Bookmark("a", "http://a/"), Folder("PSP_SYNC", {})};
    // "place:x" is not a web address, so only "b" from the mobile root is kept; it gets " (3)"
    // after the toolbar "b" and the menu "B".
    b.mobile.children = {Bookmark("b", "http://b3/"), Bookmark("q", "place:x")};

    // Names are given in merge order, case-insensitively unique; the lists
    // come in the order a folder search gives "<name>" and "<name>.url".
    const BrowserFavorites f = MapBrowserBookmarks(b);
    // The order is case-insensitive. "psp_sync (2)" sorts before "PSP_SYNC (3)" because '2' comes
    // before '3'.
    EXPECT_EQ(Folders(f), (std::vector<std::string>{".", "..", "DL0 (2)", "DL1_2 (2)", "DLx", "PSP_SYNC",
                                                    "psp_sync (2)", "PSP_SYNC (3)", "Sync (2)", "Zed", "zed (2)"}));
    // "b (3)" sorts before "b" because its file "b (3).url" puts a space where "b.url" has a dot,
    // and a space comes first.
    EXPECT_EQ(Shortcuts(f, ""),
              (std::vector<std::string>{"a http://a/", "B (2) http://b2/", "b (3) http://b3/", "b http://b/"}));
    EXPECT_EQ(Shortcuts(f, "PSP_SYNC"), std::vector<std::string>{"p http://p/"});
    EXPECT_EQ(Shortcuts(f, "psp_sync (2)"), std::vector<std::string>{"x http://x/"});
    EXPECT_EQ(Shortcuts(f, "Zed"), std::vector<std::string>{"z http://z/"});
    // An empty browser folder still becomes a folder, holding only the placeholder.
    EXPECT_EQ(Shortcuts(f, "zed (2)"), std::vector<std::string>{""});
    EXPECT_EQ(Shortcuts(f, "Deep"), std::vector<std::string>{""});

    // No browser folder of that name: PSP_SYNC is there all the same, empty.
    const BrowserFavorites none = MapBrowserBookmarks({});
    // With empty bookmarks the result is still ".", ".." and a PSP_SYNC folder, and the top level
    // holds only the placeholder.
    EXPECT_EQ(Folders(none), (std::vector<std::string>{".", "..", "PSP_SYNC"}));
    EXPECT_EQ(Shortcuts(none, ""), std::vector<std::string>{""});
}

// Titles given in this order, in one folder (or as top-level folders, each
// holding one bookmark), and the names they get.
TEST(MapBrowserBookmarks, TakenNamesGetTheFirstFreeNumberFromTwo) {
    struct Case {
        bool folders;
        std::vector<std::string> titles;
        std::vector<std::string> names;
    };
    // 116 + " (2)" and 115 + " (10)" both make 120 bytes, the most a numbered name reaches in
    // these cases.
    const std::string x116(116, 'x'), x115(115, 'x');
    // 117 bytes; "あ" stands across the cut for " (2)".
    const std::string jp = std::string(114, 'j') + "あ";
    // Eleven times a 119-byte title: from " (10)" on, one byte more is cut.
    const std::string long119 = x116 + "end";
    // The first long title keeps its full 119 bytes; only the repeats are cut.
    std::vector<std::string> long119Names = {long119};
    for (int n = 2; n <= 9; ++n) long119Names.push_back(x116 + " (" + std::to_string(n) + ")");
    // " (10)" is five bytes, one more than " (2)", so the kept prefix shrinks from 116 to 115
    // bytes.
    for (int n = 10; n <= 11; ++n) long119Names.push_back(x115 + " (" + std::to_string(n) + ")");
    // Before them, eleven times a 115-byte title, whose numbered names from
    // " (10)" on are those of the longer title.
    std::vector<std::string> short115(11, x115), short115Names = {x115};
    for (int n = 2; n <= 11; ++n) short115Names.push_back(x115 + " (" + std::to_string(n) + ")");
    // Run after the 115-byte titles, the cut long names " (10)" and " (11)" are already taken. The
    // tenth and eleventh long titles therefore move on to the first free numbers, " (12)" and "
    // (13)".
    std::vector<std::string> both = short115, bothNames = short115Names;
    for (int i = 0; i < 11; ++i) both.push_back(long119);
    bothNames.push_back(long119);
    for (int n = 2; n <= 9; ++n) bothNames.push_back(x116 + " (" + std::to_string(n) + ")");
    bothNames.push_back(x115 + " (12)");
    bothNames.push_back(x115 + " (13)");
    // In {"a","a","a (2)","a"}, the literal title "a (2)" comes after that name was handed out, so
    // it becomes "a (2) (2)", and the last "a" takes " (3)". Empty titles fall back to the host
    // "h", and "a/", "a_" and "a?" all sanitize to "a_".
    const Case cases[] = {
        {false, {"a", "A", "a"}, {"a", "A (2)", "a (3)"}},
        {false, {"a (2)", "a", "a"}, {"a (2)", "a", "a (3)"}},
        {false, {"a", "a", "a (2)", "a"}, {"a", "a (2)", "a (2) (2)", "a (3)"}},
        {false, {"a", "a (3)", "A", "a", "a"}, {"a", "a (3)", "A (2)", "a (4)", "a (5)"}},
        {false, {"a", "b", "A", "B", "a"}, {"a", "b", "A (2)", "B (2)", "a (3)"}},
        {false, {"", "", "h"}, {"h", "h (2)", "h (3)"}},
        {false, {"a", "a/", "a_", "a?"}, {"a", "a_", "a_ (2)", "a_ (3)"}},
        // Long names are cut to make room for the number; names that differ
        // only past the cut then share their numbers.
        {false, {x116 + "one", x116 + "one", x116 + "two", x116 + "two", x116 + "one"},
         {x116 + "one", x116 + " (2)", x116 + "two", x116 + " (3)", x116 + " (4)"}},
        {false, {jp, jp}, {jp, std::string(114, 'j') + " (2)"}},
        {false, std::vector<std::string>(11, long119), long119Names},
        {false, both, bothNames},
        // Folders: also kept off the run's own pages.
        {true, {"a", "A", "a"}, {"a", "A (2)", "a (3)"}},
        {true, {"sync", "Sync", "sync (2)"}, {"sync (2)", "Sync (3)", "sync (2) (2)"}},
        {true, {"dl0", "DL0 (2)", "DL0"}, {"dl0 (2)", "DL0 (2) (2)", "DL0 (3)"}},
        {true, {"PSP_SYNC", "PSP_SYNC", "psp_sync"}, {"PSP_SYNC", "PSP_SYNC (2)", "psp_sync (3)"}},
    };
    // In folder mode each title is a toolbar folder holding one bookmark; otherwise all titles are
    // bookmarks in a single folder "f".
    for (const Case& c : cases) {
        platform::bookmarks::BrowserBookmarks b;
        std::vector<platform::bookmarks::BookmarkNode> bookmarks;
        for (std::size_t i = 0; i < c.titles.size(); ++i) {
            // A distinct address per title lets each given name be traced back to its title,
            // whatever order the folders list in.
            const std::string url = "http://h/" + std::to_string(i);
            if (c.folders) {
                b.toolbar.children.push_back(Folder(c.titles[i], {Bookmark("b", url)}));
            } else {
                bookmarks.push_back(Bookmark(c.titles[i], url));
            }
        }
        if (!c.folders) b.toolbar.children.push_back(Folder("f", bookmarks));

        // Each name by its address.
        const BrowserFavorites f = MapBrowserBookmarks(b);
        std::map<std::string, std::string> byUrl;
        for (const FavoriteFolder& folder : f.folders) {
            // In folder mode the name under test is the folder's name, not the bookmark's.
            for (const FavoriteShortcut& s : folder.shortcuts) byUrl[s.url] = c.folders ? folder.name : s.name;
        }
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.titles.size(); ++i) names.push_back(byUrl["http://h/" + std::to_string(i)]);
        EXPECT_EQ(names, c.names) << c.titles.front() << " ...";
    }
}

class SameAsFavoritesFolder : public ::testing::Test {
protected:
    // Each test gets drive E with its www path, works in the work folder, and has every file from
    // the resources' icons folder copied there.
    SameAsFavoritesFolder() : ui_scope(ui) {
        www = drives.AddDrive('E') + "/www";
        drives.EnterWorkFolder();
        for (const auto& icon : fs::directory_iterator(test::ResourcesDir() + "/icons"))
            fs::copy_file(icon.path(), fs::path(drives.Work()) / icon.path().filename());
    }
    // Sync chooses a source through UseFavoritesSource, which takes no fixture object. Setting it
    // back to none here means the next test does not start with this test's choice.
    ~SameAsFavoritesFolder() override { UseFavoritesSource(std::nullopt); }
    void SetUp() override {
        if (!platform::bookmarks::Available()) GTEST_SKIP() << "this build reads no browser bookmarks";
    }

    // Roots, nested folders, separators, queries and scripts, duplicate and
    // empty titles, titles with "/" and ":" and in Japanese, and PSP_SYNC
    // pages on the loopback server.
    platform::bookmarks::BrowserBookmarks Content() const {
        // The entries match what WriteFavoritesFolder writes by hand. "news" follows "News" and
        // becomes "news (2)", the empty-titled bookmark is named by its host, "place:",
        // "javascript:" and "chrome:" entries, separators and the nested "Old" are dropped, the
        // second "Work: 2024/25" gets " (2)", and "sync" becomes "sync (2)".
        platform::bookmarks::BrowserBookmarks b;
        b.toolbar.children = {
            Bookmark("News", "http://news.example/"),
            Separator(),
            Bookmark("Most visited", "place:sort=8&maxResults=10"),
            Bookmark("Run", "javascript:void(0)"),
            Folder("PSP_SYNC", {Bookmark("Page A", server.Url("/page.html")), Bookmark("", server.Url("/empty.html"))}),
            Folder("Work: 2024/25", {Bookmark("Docs", "https://docs.example/"),
                                     Folder("Old", {Bookmark("Older", "http://old.example/")}), Separator(),
                                     Bookmark("Docs", "https://docs2.example/")}),
        };
        b.menu.children = {
            Bookmark("news", "http://news2.example/"),
            Folder("日本語", {Bookmark("ニュース/速報", "http://jp.example/")}),
            Folder("Work: 2024/25", {Bookmark("Later", "http://later.example/")}),
            Bookmark("", "http://empty.example/path"),
            Bookmark("Settings", "chrome://settings/"),
            Folder("sync", {}),
        };
        b.mobile.children = {Bookmark("Phone", "http://phone.example/")};
        return b;
    }

    // The same entries as shortcut files, written out by hand.
    void WriteFavoritesFolder() const {
        // Each shortcut is an [InternetShortcut] section with CR LF line ends. A "/" in a name
        // writes the file inside that folder, and the empty browser folder "sync" becomes an empty
        // folder "sync (2)".
        const std::string fav = drives.Favorites();
        const auto shortcut = [&](const std::string& name, const std::string& url) {
            TempDrives::WriteFile(fav + "/" + name + ".url", "[InternetShortcut]\r\nURL=" + url + "\r\n");
        };
        shortcut("News", "http://news.example/");
        shortcut("news (2)", "http://news2.example/");
        shortcut("empty.example", "http://empty.example/path");
        shortcut("Phone", "http://phone.example/");
        shortcut("PSP_SYNC/Page A", server.Url("/page.html"));
        shortcut("PSP_SYNC/127.0.0.1", server.Url("/empty.html"));
        shortcut("Work_ 2024_25/Docs", "https://docs.example/");
        shortcut("Work_ 2024_25/Docs (2)", "https://docs2.example/");
        shortcut("日本語/ニュース_速報", "http://jp.example/");
        shortcut("Work_ 2024_25 (2)/Later", "http://later.example/");
        TempDrives::MakeDir(fav + "/sync (2)");
    }

    // One sync into an emptied www; its files and its log.
    std::pair<std::map<std::string, std::string>, std::vector<std::string>> Sync(const std::string& source) {
        // www is emptied first so that pages left by an earlier source cannot match by accident.
        fs::remove_all(www);
        TempDrives::MakeDir(www);
        ScriptedWindow window;
        window.drive = "E:\\";
        UseFavoritesSource(source);
        std::optional<BrowserFavorites> browser;
        EXPECT_TRUE(ReadFavoritesSource(window, browser)) << source;
        // The source "folder" reads the Favorites folder and leaves browser empty; SyncBookMarks
        // then gets nullptr.
        EXPECT_EQ(browser.has_value(), source != "folder");
        SyncBookMarks(window, browser ? &*browser : nullptr);
        return {TempDrives::ReadFolder(www), window.log};
    }

    TempDrives drives;
    test::TestServer server;
    std::string www;
    ScriptedUi ui;
    // ui_scope is declared after ui, so ui is already constructed when ui_scope(ui) runs.
    ScopedUi ui_scope;
};

TEST_F(SameAsFavoritesFolder, FirefoxAndChromiumGiveTheFoldersPagesByteForByte) {
    // The run from the hand-written Favorites folder sets the reference pages and log that both
    // browsers must match.
    WriteFavoritesFolder();
    const auto [folderPages, folderLog] = Sync("folder");

    // What the folder gave is what the browsers must give.
    for (const char* page : {"sync.html", "PSP_SYNC.html", "Work_ 2024_25.html", "Work_ 2024_25 (2).html",
                             "日本語.html", "sync (2).html", "DL0.html", "DL1.html", "DL1_0.gif"})
        EXPECT_TRUE(folderPages.contains(page)) << page;
    EXPECT_NE(folderPages.at("sync.html").find("<A HREF=\"http://empty.example/path\">empty.example</A>"),
              std::string::npos);
    EXPECT_NE(folderPages.at("PSP_SYNC.html").find("DL0.html\">127.0.0.1</A>"), std::string::npos);
    EXPECT_EQ(folderPages.at("日本語.html").find("Older"), std::string::npos);

    // The same Content() is written once as a Firefox places database and once as Chromium's
    // Bookmarks JSON.
    const std::string places = drives.Root() + "/places.sqlite";
    test::WritePlaces(places, Content());
    const std::string chromium = drives.Root() + "/Bookmarks";
    TempDrives::WriteFile(chromium, test::ChromiumJson(Content()));

    for (const std::string& source : {places, chromium}) {
        SCOPED_TRACE(source);
        const auto [pages, log] = Sync(source);
        EXPECT_EQ(pages, folderPages);
        EXPECT_EQ(log, folderLog);
    }

    // Firefox running: its log holds a commit not yet in the database and an
    // open transaction; neither changes what the pages show of the rest.
    sqlite3* firefox = nullptr;
    ASSERT_EQ(sqlite3_open(places.c_str(), &firefox), SQLITE_OK);
    // WAL mode with no automatic checkpoint keeps the committed UPDATE only in the write-ahead
    // log, and the exclusive lock holds the database as a running browser would. The DELETE after
    // BEGIN stays uncommitted, so "News" must still show.
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA locking_mode=EXCLUSIVE", "PRAGMA wal_autocheckpoint=0",
                            "UPDATE moz_bookmarks SET title = 'Phone' WHERE title = 'Phone'", "BEGIN",
                            "DELETE FROM moz_bookmarks WHERE title = 'News'"})
        ASSERT_EQ(sqlite3_exec(firefox, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    const auto [pages, log] = Sync(places);
    EXPECT_EQ(pages, folderPages);
    // The rollback undoes the pending DELETE before the connection closes.
    sqlite3_exec(firefox, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(firefox);
}

TEST_F(SameAsFavoritesFolder, AnUnreadableSourceSaysSoAndGivesNothing) {
    // A valid SQLite header followed by junk bytes.
    const std::string bad = drives.Root() + "/bad.sqlite";
    TempDrives::WriteFile(bad, "SQLite format 3" + std::string(1, '\0') + std::string(5000, 'x'));
    const std::string truncated = drives.Root() + "/Bookmarks";
    const std::string json = test::ChromiumJson(Content());
    // Dropping the last 20 bytes leaves JSON that does not parse.
    TempDrives::WriteFile(truncated, json.substr(0, json.size() - 20));

    // The fourth source is a bare name that names no file.
    for (const std::string& source : {bad, truncated, drives.Root() + "/missing.sqlite", std::string("firefx")}) {
        // Clearing the shown messages leaves only this source's message to check.
        ui.shown.clear();
        ScriptedWindow window;
        window.drive = "E:\\";
        UseFavoritesSource(source);
        std::optional<BrowserFavorites> browser;
        EXPECT_FALSE(ReadFavoritesSource(window, browser)) << source;
        EXPECT_FALSE(browser);
        EXPECT_EQ(ui.messages(), std::vector<std::string>{"fail to read bookmarks of " + source});
        // One log line per failed source.
        EXPECT_EQ(window.log.size(), 1u);  // why, for the person who reads the log
    }
}

} // namespace
} // namespace torvane::sync
