// Browser bookmark files made at test time: what the readers give, how the
// default profiles are found, and that a running browser's database is
// neither blocked nor touched.
#include "platform/browser_bookmarks.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/linux/bookmarks_internal.h"
#include "support/browser_profiles.h"
#include "support/scoped_env.h"
#include "support/temp_drives.h"

namespace torvane::platform::bookmarks {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDrives;

// One tree in the shape every test checks: the toolbar with a bookmark, a
// separator, a place: query and a folder holding a bookmark and a deeper
// folder; the menu and the mobile root with one bookmark each.
BrowserBookmarks Sample() {
    // The unsorted root gets no children, so Describe prints only its name.
    BrowserBookmarks b;
    // The toolbar reaches three folder levels: Games, then Deeper, then the bookmark Deep, which
    // is the entry Expected leaves out.
    b.toolbar.children = {
        test::Bookmark("News", "http://news.example/"),
        test::Separator(),
        test::Bookmark("Recent", "place:sort=8&maxResults=10"),
        test::Folder("Games", {test::Bookmark("Play", "https://play.example/"),
                               test::Folder("Deeper", {test::Bookmark("Deep", "http://deep.example/")})}),
    };
    // A non-ASCII title checks that both formats carry UTF-8 titles through unchanged.
    b.menu.children = {test::Bookmark("ニュース", "http://jp.example/")};
    b.mobile.children = {test::Bookmark("Phone", "http://phone.example/")};
    return b;
}

// The tree as "kind title url" lines, children indented.
void Describe(const BookmarkNode& node, const std::string& indent, std::string& out) {
    // Output is depth first: each child is followed at once by its own children, two spaces
    // further in, so both order and nesting show in one string.
    for (const BookmarkNode& child : node.children) {
        const char kind = child.kind == BookmarkNode::Kind::Folder ? 'F'
                          : child.kind == BookmarkNode::Kind::Separator ? '-' : 'B';
        // Empty title and url still leave their spaces. A separator at the top level prints as "
        // -  ", and a folder prints as "F Games " with a trailing space.
        out += indent + kind + " " + child.title + " " + child.url + "\n";
        Describe(child, indent + "  ", out);
    }
}
// Roots are printed in a fixed order, and each root's name appears even when it has no children,
// so a missing or misfiled entry changes the string.
std::string Describe(const BrowserBookmarks& b) {
    std::string out;
    for (const auto& [name, node] : {std::pair{"toolbar", &b.toolbar}, {"menu", &b.menu},
                                     {"unsorted", &b.unsorted}, {"mobile", &b.mobile}}) {
        out += std::string(name) + "\n";
        Describe(*node, "  ", out);
    }
    return out;
}

// The sample as read back: the folder two levels down comes without its entry;
// Chromium knows no separators.
std::string Expected(bool withSeparator) {
    // withSeparator is true for the places database and false for the Chromium JSON. Deep is
    // absent either way, since Deeper is its third folder level.
    return std::string("toolbar\n"
                       "  B News http://news.example/\n") +
           (withSeparator ? "  -  \n" : "") +
           "  B Recent place:sort=8&maxResults=10\n"
           "  F Games \n"
           "    B Play https://play.example/\n"
           "    F Deeper \n"
           "menu\n"
           "  B ニュース http://jp.example/\n"
           "unsorted\n"
           "mobile\n"
           "  B Phone http://phone.example/\n";
}

class BrowserBookmarksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test is skipped, not failed, on builds where Available() reports that no bookmarks
        // reader exists.
        if (!Available()) GTEST_SKIP() << "this build reads no browser bookmarks";
    }
    // Members are built in declaration order: drives exists before the lambda for tmp calls its
    // Root(), and tmp exists before tmpdir sets TMPDIR to it. Reordering these members would read
    // one before it is built.
    TempDrives drives;
    // The private copies go here, so a test can see that none is left.
    std::string tmp = [this] {
        TempDrives::MakeDir(drives.Root() + "/tmp");
        return drives.Root() + "/tmp";
    }();
    // Each test ends by checking fs::is_empty(tmp), which fails if a read left a private copy
    // behind.
    ScopedEnv tmpdir{"TMPDIR", tmp};
};

TEST_F(BrowserBookmarksTest, BothFormatsGiveTheTreeInTheBrowsersOrder) {
    const std::string places = drives.Root() + "/places.sqlite";
    // The same Sample tree is written in both formats, so one expected text serves both, apart
    // from the separator line.
    test::WritePlaces(places, Sample());
    const std::string json = drives.Root() + "/Bookmarks";
    TempDrives::WriteFile(json, test::ChromiumJson(Sample()));

    // The database pairs with true because places.sqlite stores the separator; the JSON pairs with
    // false.
    for (const auto& [file, withSeparator] : {std::pair{places, true}, {json, false}}) {
        std::string problem;
        const auto read = ReadBookmarksFile(file, problem);
        ASSERT_TRUE(read) << problem;
        EXPECT_EQ(Describe(*read), Expected(withSeparator)) << file;
        // The result records the path it came from, for both formats.
        EXPECT_EQ(read->file, file);
    }
    // A database that no other connection holds still leaves nothing in tmp.
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(BrowserBookmarksTest, ARunningFirefoxIsNeitherBlockedNorTouched) {
    const std::string profile = drives.Root() + "/profile";
    TempDrives::MakeDir(profile);
    const std::string places = profile + "/places.sqlite";
    test::WritePlaces(places, Sample());

    // Firefox's way: write-ahead log, exclusive lock, no automatic checkpoint.
    sqlite3* firefox = nullptr;
    // This connection plays the running browser. It stays open until the end of the test, so the
    // read happens while it holds its lock.
    ASSERT_EQ(sqlite3_open(places.c_str(), &firefox), SQLITE_OK);
    const auto exec = [&](const char* sql) { ASSERT_EQ(sqlite3_exec(firefox, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
    // In WAL mode committed changes go to places.sqlite-wal. EXCLUSIVE locking keeps the lock once
    // it is taken. With autocheckpoint off, nothing moves from the log into the database file, so
    // the committed row below exists only in the log.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA locking_mode=EXCLUSIVE");
    exec("PRAGMA wal_autocheckpoint=0");
    // Committed, still only in the log.
    exec("INSERT INTO moz_places (id, url) VALUES (900, 'http://committed.example/')");
    // The bookmark is filed under the menu root by finding that root's id through its guid, which
    // is why it shows under "menu" in Describe.
    exec("INSERT INTO moz_bookmarks (type, fk, parent, position, title, guid) "
         "SELECT 1, 900, id, 99, 'Committed', 'committed' FROM moz_bookmarks WHERE guid = 'menu________'");
    // Not committed; enough of it that pages spill into the log.
    exec("PRAGMA cache_size=1");
    exec("BEGIN");
    exec("INSERT INTO moz_places (id, url) VALUES (901, 'http://uncommitted.example/')");
    exec("INSERT INTO moz_bookmarks (type, fk, parent, position, title, guid) "
         "SELECT 1, 901, id, 100, 'Uncommitted', 'uncommitted' FROM moz_bookmarks WHERE guid = 'menu________'");
    exec("CREATE TABLE filler (x)");
    // 2000 random blobs of 500 bytes, about 1 MB, far more than one cached page, so the open
    // transaction must spill into the log.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
         "INSERT INTO filler SELECT randomblob(500) FROM n");
    // The log must be on disk, or the test would not be reading across one.
    ASSERT_TRUE(fs::exists(places + "-wal"));
    // The listing and modification time are taken after the last write. Any file the read adds,
    // removes or changes in the profile then shows as a difference.
    const auto before = TempDrives::ReadFolder(profile);
    const auto times = fs::last_write_time(places);

    std::string problem;
    const auto read = ReadBookmarksFile(places, problem);
    ASSERT_TRUE(read) << problem;
    const std::string tree = Describe(*read);
    EXPECT_NE(tree.find("B Committed http://committed.example/"), std::string::npos) << tree;
    // The uncommitted title must appear nowhere in the tree, not only under the menu.
    EXPECT_EQ(tree.find("Uncommitted"), std::string::npos) << tree;

    EXPECT_EQ(TempDrives::ReadFolder(profile), before);
    EXPECT_EQ(fs::last_write_time(places), times);
    EXPECT_TRUE(fs::is_empty(tmp));
    // COMMIT comes only after the read, so the transaction stays open for the whole read.
    exec("COMMIT");
    sqlite3_close(firefox);
}

TEST_F(BrowserBookmarksTest, BadFilesAreRefusedWithAReason) {
    const std::string places = drives.Root() + "/good.sqlite";
    test::WritePlaces(places, Sample());
    // The bytes of a valid database are the base for the corrupt and half-length cases.
    const std::string good = TempDrives::ReadFile(places);
    const std::string json = test::ChromiumJson(Sample());

    // A database that has the tables but not Firefox's roots.
    const std::string noRoots = drives.Root() + "/noroots.sqlite";
    {
        // The tables have the right columns but no rows, so no root such as the one with guid
        // 'menu________' exists.
        sqlite3* db = nullptr;
        sqlite3_open(noRoots.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type, fk, parent, position, title, guid);"
                         "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Another program's database.
    const std::string foreign = drives.Root() + "/foreign.sqlite";
    {
        sqlite3* db = nullptr;
        sqlite3_open(foreign.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE notes (id INTEGER PRIMARY KEY, text)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    struct Case {
        std::string name;
        std::string bytes;  // written as the file, unless it is one made above
    };
    std::string corrupt = good;
    // Offset 100 leaves SQLite's 100-byte file header intact, so the file still looks like a
    // database while its pages are damaged. Bytes 100, 107, 114 and so on are flipped with 0x5A.
    for (std::size_t i = 100; i < corrupt.size(); i += 7) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    const Case cases[] = {
        {"empty", ""},
        {"garbage.sqlite", std::string(4096, '\x17')},
        {"corrupt.sqlite", corrupt},
        {"half.sqlite", good.substr(0, good.size() / 2)},
        {"Bookmarks.truncated", json.substr(0, json.size() / 2)},
        {"Bookmarks.array", "[1, 2]"},
        {"Bookmarks.noroots", "{\"roots\": 3}"},
        {"Bookmarks.emptyroots", "{\"roots\": {}}"},
        {"noroots.sqlite", ""},
        {"foreign.sqlite", ""},
        {"missing", ""},
        {"folder", ""},
    };
    // The folder case needs a real directory at its path. It is made before the loop, so
    // fs::exists stops a file from being written over it.
    TempDrives::MakeDir(drives.Root() + "/folder");
    for (const Case& c : cases) {
        const std::string path = drives.Root() + "/" + c.name;
        // Files made above (noroots, foreign, folder) are left as they are. "missing" is never
        // written, so it is read as a path that does not exist.
        if (!fs::exists(path) && c.name != "missing") TempDrives::WriteFile(path, c.bytes);
        std::string problem;
        EXPECT_FALSE(ReadBookmarksFile(path, problem)) << c.name;
        EXPECT_FALSE(problem.empty()) << c.name;
    }
    EXPECT_TRUE(fs::is_empty(tmp));
}

// A Firefox database in two states, as its files are on the disk: before a
// checkpoint (committed changes in the log) and after it, when the log was
// started afresh for the next change. The database of the first state with
// the log of the second is what a copy made across the checkpoint holds.
struct Checkpointed {
    std::string databaseBefore, logBefore;  // "Before" added, only in the log
    std::string databaseAfter, logAfter;    // "Before" in the database, "After" in the new log
};
// The work happens in its own scratch folder, and the states come back as bytes that can be
// written anywhere. EXPECT is used instead of ASSERT because gtest's fatal assertions only work in
// functions returning void.
Checkpointed CheckpointAcross(const std::string& scratch) {
    TempDrives::MakeDir(scratch);
    const std::string places = scratch + "/places.sqlite";
    test::WritePlaces(places, Sample());
    sqlite3* firefox = nullptr;
    EXPECT_EQ(sqlite3_open(places.c_str(), &firefox), SQLITE_OK);
    const auto exec = [&](const char* sql) { EXPECT_EQ(sqlite3_exec(firefox, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
    const auto add = [&](int id, const char* title) {
        const std::string n = std::to_string(id);
        exec(("INSERT INTO moz_places (id, url) VALUES (" + n + ", 'http://" + title + ".example/')").c_str());
        exec(("INSERT INTO moz_bookmarks (type, fk, parent, position, title, guid) SELECT 1, " + n + ", id, " + n +
              ", '" + title + "', '" + title + "' FROM moz_bookmarks WHERE guid = 'menu________'").c_str());
    };
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA locking_mode=EXCLUSIVE");
    exec("PRAGMA wal_autocheckpoint=0");
    exec("BEGIN");
    add(900, "Before");
    // History pages enough that the database grows by many pages.
    exec("CREATE TABLE history (x)");
    // 500 blobs of 500 bytes, about 250 kB, go in the same transaction as "Before", so the
    // checkpoint grows the database file by many pages.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
         "INSERT INTO history SELECT randomblob(500) FROM n");
    exec("COMMIT");
    // The files are read after COMMIT and before the checkpoint, while "Before" is still only in
    // the log. The after fields are filled in later.
    Checkpointed c{TempDrives::ReadFile(places), TempDrives::ReadFile(places + "-wal"), "", ""};
    // TRUNCATE copies the log into the database and cuts the log file to zero length, so the next
    // transaction starts a new log.
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    exec("BEGIN");
    add(901, "After");
    // Twenty more blobs make the new log carry history pages as well as the "After" bookmark.
    exec("INSERT INTO history SELECT randomblob(500) FROM history LIMIT 20");
    exec("COMMIT");
    c.databaseAfter = TempDrives::ReadFile(places);
    c.logAfter = TempDrives::ReadFile(places + "-wal");
    // The connection is closed only after the after-state has been read, so the files are as an
    // open browser leaves them.
    sqlite3_close(firefox);
    return c;
}

TEST_F(BrowserBookmarksTest, FilesNoBrowserWouldHandOverAreRefusedWithTheirReason) {
    // Beyond the size any browser writes: refused before it is read.
    const std::string huge = drives.Root() + "/huge/Bookmarks";
    TempDrives::WriteFile(huge, "");
    // The file is one byte past kMaxChromiumBytes: 64 × 1048576 + 1 = 67108865, as in the expected
    // reason. resize_file extends the empty file, so no 64 MB have to be written.
    fs::resize_file(huge, detail::kMaxChromiumBytes + 1);

    // Firefox inside a write: the database holds pages of the unfinished
    // transaction, its journal the pages as they were.
    const std::string locked = drives.Root() + "/locked/places.sqlite";
    {
        const std::string scratch = drives.Root() + "/scratch-locked";
        TempDrives::MakeDir(scratch);
        test::WritePlaces(scratch + "/places.sqlite", Sample());
        sqlite3* firefox = nullptr;
        ASSERT_EQ(sqlite3_open((scratch + "/places.sqlite").c_str(), &firefox), SQLITE_OK);
        // Without WAL, the default rollback journal is used. With a one-page cache, the 1 MB
        // insert writes changed pages into the database file before COMMIT and keeps their old
        // contents in places.sqlite-journal.
        for (const char* sql : {"PRAGMA locking_mode=EXCLUSIVE", "PRAGMA cache_size=1", "BEGIN",
                                "CREATE TABLE history (x)",
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                                "INSERT INTO history SELECT randomblob(500) FROM n"})
            ASSERT_EQ(sqlite3_exec(firefox, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        // Both files are copied while the transaction is still open. The scratch connection is
        // closed only after both copies exist.
        TempDrives::WriteFile(locked, TempDrives::ReadFile(scratch + "/places.sqlite"));
        TempDrives::WriteFile(locked + "-journal", TempDrives::ReadFile(scratch + "/places.sqlite-journal"));
        sqlite3_close(firefox);
    }

    // The database from before a checkpoint, the log from after it.
    const std::string mixed = drives.Root() + "/mixed/places.sqlite";
    // Writing databaseBefore with logAfter gives the pair a copy taken across the checkpoint would
    // hold, which has to be refused.
    const Checkpointed states = CheckpointAcross(drives.Root() + "/scratch-mixed");
    TempDrives::WriteFile(mixed, states.databaseBefore);
    TempDrives::WriteFile(mixed + "-wal", states.logAfter);

    // Only the start of each reason is fixed, so the mixed case may carry SQLite's own detail
    // after the final colon.
    const std::pair<std::string, std::string> cases[] = {
        {huge, "cannot read " + huge + ": too large for a bookmarks file (67108865 bytes, more than 64 MB)"},
        {locked, "cannot read " + locked + ": the database is locked"},
        {mixed, "cannot read " + mixed + ": the copy fails SQLite's check: "},
    };
    for (const auto& [file, reason] : cases) {
        std::string problem;
        EXPECT_FALSE(ReadBookmarksFile(file, problem)) << file;
        // A problem shorter than the reason yields a shorter substring, so the comparison fails as
        // it should.
        EXPECT_EQ(problem.substr(0, reason.size()), reason);
    }
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(BrowserBookmarksTest, ACopyTakenAcrossACheckpointIsMadeAgain) {
    const Checkpointed states = CheckpointAcross(drives.Root() + "/scratch");
    const std::string places = drives.Root() + "/profile/places.sqlite";
    // The profile starts consistent: database and log both from before the checkpoint.
    TempDrives::WriteFile(places, states.databaseBefore);
    TempDrives::WriteFile(places + "-wal", states.logBefore);

    // Firefox checkpoints and writes again while the first copy is being
    // made: after its database, before its log.
    int copies = 0;
    // The hook runs after each database copy. On the first call it swaps in the after-checkpoint
    // files, so that copy pairs an old database with the new log, as in the mixed case. Later
    // calls do nothing.
    detail::AfterDatabaseCopied() = [&] {
        if (++copies > 1) return;
        TempDrives::WriteFile(places, states.databaseAfter);
        TempDrives::WriteFile(places + "-wal", states.logAfter);
    };
    std::string problem;
    const auto read = ReadBookmarksFile(places, problem);
    // The hook is cleared before any ASSERT can end the test, so it cannot fire in a later test.
    detail::AfterDatabaseCopied() = nullptr;
    ASSERT_TRUE(read) << problem;
    // Exactly two copies are made: the first spoiled by the swap, the second made wholly from the
    // after state.
    EXPECT_EQ(copies, 2);
    const std::string tree = Describe(*read);
    EXPECT_NE(tree.find("B Before http://Before.example/"), std::string::npos) << tree;
    // Both bookmarks show: "Before" reached the database at the checkpoint, and "After" is in the
    // new log.
    EXPECT_NE(tree.find("B After http://After.example/"), std::string::npos) << tree;
    EXPECT_TRUE(fs::is_empty(tmp));
}

// Chromium writes UTF-8; a byte that is not (another program's edit, a
// damaged disk) costs that character only.
TEST_F(BrowserBookmarksTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // U+FFFD encoded as UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    // The expected counts give one replacement per offending byte: the cut E3 81 gives two, C0 AF
    // two, the three surrogate bytes three. The text after each still comes through.
    const std::pair<std::string, std::string> cases[] = {
        {"Caf\xE9", "Caf" + fffd},
        {"\xE3\x81 cut", fffd + fffd + " cut"},
        {"\xC0\xAF overlong", fffd + fffd + " overlong"},
        {"\xED\xA0\x80 surrogate", fffd + fffd + fffd + " surrogate"},
        {"\x80\xBF", fffd + fffd},
        {"ニュース ok", "ニュース ok"},
    };
    for (const auto& [title, expected] : cases) {
        BrowserBookmarks b;
        b.toolbar.children = {test::Bookmark("TITLE", "http://a.example/")};
        std::string json = test::ChromiumJson(b);
        // The placeholder is replaced after ChromiumJson has built the text, so the raw bytes
        // reach the file exactly as given.
        json.replace(json.find("TITLE"), 5, title);
        const std::string file = drives.Root() + "/Bookmarks";
        TempDrives::WriteFile(file, json);
        std::string problem;
        const auto read = ReadBookmarksFile(file, problem);
        ASSERT_TRUE(read) << problem;
        ASSERT_EQ(read->toolbar.children.size(), 1u);
        EXPECT_EQ(read->toolbar.children[0].title, expected);
    }
}

TEST_F(BrowserBookmarksTest, DefaultProfilesAreFoundWhereTheBrowsersKeepThem) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;  // below the home folder
        Browser browser;
        std::string found;  // below the home folder; "" for none
    };
    // Profile1 comes first in the file but Profile0 carries Default=1, so the choice cannot simply
    // follow file order.
    const std::string twoProfiles = "[Profile1]\nName=other\nIsRelative=1\nPath=b.other\n\n"
                                    "[Profile0]\nName=default\nIsRelative=1\nPath=a.default\nDefault=1\n";
    const Case cases[] = {
        {"the installation's default wins over Default=1",
         {{".mozilla/firefox/profiles.ini", twoProfiles + "[InstallABCDEF]\nDefault=b.other\nLocked=1\n"},
          {".mozilla/firefox/a.default/places.sqlite", "x"},
          {".mozilla/firefox/b.other/places.sqlite", "x"}},
         Browser::Firefox, ".mozilla/firefox/b.other/places.sqlite"},
        {"Default=1 without an installation",
         {{".mozilla/firefox/profiles.ini", twoProfiles},
          {".mozilla/firefox/a.default/places.sqlite", "x"}},
         Browser::Firefox, ".mozilla/firefox/a.default/places.sqlite"},
        {"an only profile, with an absolute path",
         {{".mozilla/firefox/profiles.ini", "[Profile0]\nIsRelative=0\nPath=HOME/elsewhere/p\n"},
          {"elsewhere/p/places.sqlite", "x"}},
         Browser::Firefox, "elsewhere/p/places.sqlite"},
        {"two profiles and no default",
         {{".mozilla/firefox/profiles.ini", "[Profile0]\nPath=a\n[Profile1]\nPath=b\n"},
          {".mozilla/firefox/a/places.sqlite", "x"}},
         Browser::Firefox, ""},
        {"a default profile without places.sqlite",
         {{".mozilla/firefox/profiles.ini", twoProfiles}}, Browser::Firefox, ""},
        {"Snap",
         {{"snap/firefox/common/.mozilla/firefox/profiles.ini", "[Profile0]\nPath=s.default\nDefault=1\n"},
          {"snap/firefox/common/.mozilla/firefox/s.default/places.sqlite", "x"}},
         Browser::Firefox, "snap/firefox/common/.mozilla/firefox/s.default/places.sqlite"},
        {"Flatpak",
         {{".var/app/org.mozilla.firefox/.mozilla/firefox/profiles.ini", "[Profile0]\nPath=f\nDefault=1\n"},
          {".var/app/org.mozilla.firefox/.mozilla/firefox/f/places.sqlite", "x"}},
         Browser::Firefox, ".var/app/org.mozilla.firefox/.mozilla/firefox/f/places.sqlite"},
        {"no Firefox at all", {}, Browser::Firefox, ""},
        {"Chromium", {{".config/chromium/Default/Bookmarks", "{}"}}, Browser::Chromium,
         ".config/chromium/Default/Bookmarks"},
        {"Chromium's Snap", {{"snap/chromium/common/chromium/Default/Bookmarks", "{}"}}, Browser::Chromium,
         "snap/chromium/common/chromium/Default/Bookmarks"},
        {"Chrome", {{".config/google-chrome/Default/Bookmarks", "{}"}}, Browser::Chrome,
         ".config/google-chrome/Default/Bookmarks"},
        {"Chrome is not Chromium", {{".config/chromium/Default/Bookmarks", "{}"}}, Browser::Chrome, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own home, numbered by its index in cases (home-0, home-1, and so on),
        // so files of one case cannot satisfy another.
        const std::string home = drives.Root() + "/home-" + std::to_string(&c - cases);
        TempDrives::MakeDir(home);
        for (const auto& [name, bytes] : c.files) {
            std::string text = bytes;
            // Only the first "HOME" is replaced. That covers the one absolute-path case, turning
            // Path=HOME/elsewhere/p into a path inside this case's home.
            if (const auto at = text.find("HOME"); at != std::string::npos) text.replace(at, 4, home);
            TempDrives::WriteFile(home + "/" + name, text);
        }
        ScopedEnv homeEnv("HOME", home);
        // An empty XDG_CONFIG_HOME keeps the test machine's setting out, so the .config paths
        // expected under this case's home are where the lookup lands.
        ScopedEnv configEnv("XDG_CONFIG_HOME", "");
        std::string problem;
        const auto found = FindBookmarksFile(c.browser, problem);
        // value_or("") lets a not-found result equal an empty expectation.
        EXPECT_EQ(found.value_or(""), c.found.empty() ? "" : home + "/" + c.found);
        // A reason is set exactly when nothing was found, and stays empty on success.
        EXPECT_EQ(problem.empty(), found.has_value()) << problem;
    }
}

} // namespace
} // namespace torvane::platform::bookmarks
