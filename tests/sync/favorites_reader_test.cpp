// The Favorites reader on real folders laid out as drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/headless/scripted_window.h"
#include "platform/string_list.h"
#include "support/temp_drives.h"
#include "sync/favorites_reader.h"

namespace torvane::sync {
namespace {

using platform::StringList;
using test::TempDrives;

// The lists compare as plain vectors of their lines.
std::vector<std::string> Entries(const StringList& list) { return list.Lines(); }

// Lays out `entries` under `folder`: "name/" is a folder, "!name" a read-only
// file, anything else an empty file.
void Lay(const std::string& folder, const std::vector<std::string>& entries) {
    // The folder is made first, so an empty layout still leaves it existing.
    TempDrives::MakeDir(folder);
    for (const std::string& entry : entries) {
        if (!entry.empty() && entry.back() == '/') {
            TempDrives::MakeDir(folder + "/" + entry);
        } else if (!entry.empty() && entry.front() == '!') {
            TempDrives::WriteFile(folder + "/" + entry.substr(1), "");
            TempDrives::MakeReadOnly(folder + "/" + entry.substr(1));
        } else {
            TempDrives::WriteFile(folder + "/" + entry, "");
        }
    }
}

// The probe written into the test's Favorites folder must be visible through the returned path.
// This shows the path points at that folder, reached as drive C without a trailing backslash.
TEST(FavoritesReader, FavoritesPathNamesTheUsersFolderOnDriveC) {
    TempDrives t;
    TempDrives::WriteFile(t.Favorites() + "/probe.url", "x");
    const std::string path = GetFavoritesPath();
    EXPECT_EQ(path.substr(0, 3), "C:\\");
    EXPECT_NE(path.back(), '\\');
    EXPECT_TRUE(platform::files::DirectoryExists(path)) << path;
    EXPECT_TRUE(platform::files::FileExists(path + "\\probe.url")) << path;
}

// The window's chosen drive entry, such as "E:\\", gets "www" appended directly.
TEST(FavoritesReader, WwwPathIsTheChosenDriveLetterAndColonWithWww) {
    const struct {
        const char* entry;
        const char* expected;
    } cases[] = {
        {"E:\\", "E:\\www"},
        {"F:\\", "F:\\www"},
        {"Z:\\", "Z:\\www"},
    };
    platform::headless::ScriptedWindow window;
    for (const auto& c : cases) {
        window.drive = c.entry;
        EXPECT_EQ(GetPspWwwPath(window), c.expected) << c.entry;
    }
}

struct ListCase {
    const char* name;
    bool list_folders;  // ListFolders, else ListShortcuts
    std::vector<std::string> layout;
    const char* mask;  // under drive E:
    std::vector<std::string> expected;
};

// On a drive root no "." or ".." exists, so the first entry is kept whatever it is ("a.txt"), and
// later files ("d.txt") are dropped. Hidden entries are always left out, the order is
// case-insensitive ("a" before "B"), and a missing folder or an empty match gives one empty name.
// With "*.*" in www, "." is the first entry and stays, while ".." and "keep" are folders and are
// dropped.
TEST(FavoritesReader, ListsFollowTheAttributeRules) {
    const ListCase cases[] = {
        {"sub-folder: dots first, then plain folders only", true,
         {"Fav/B/", "Fav/a/", "Fav/a/Nested/", "Fav/x.url", "Fav/.hidden/", "Fav/PSP_SYNC/"},
         "E:\\Fav\\*", {".", "..", "a", "B", "PSP_SYNC"}},
        {"drive root: the first entry whatever its kind", true,
         {"a.txt", "B/", "C/", "d.txt"}, "E:\\*", {"a.txt", "B", "C"}},
        {"missing folder: one empty name", true, {}, "E:\\Nowhere\\*", {""}},
        {"empty drive root: one empty name", true, {}, "E:\\*", {""}},
        {"shortcuts: files of any letter case, read-only too, no hidden ones", false,
         {"Fav/x.url", "Fav/Y.URL", "!Fav/ro.url", "Fav/.secret.url", "Fav/notes.txt", "Fav/sub/"},
         "E:\\Fav\\*.url", {"ro.url", "x.url", "Y.URL"}},
        {"shortcuts: a folder is passed over unless it comes first", false,
         {"Fav/a.url/", "Fav/b.url", "Fav/c.url/"}, "E:\\Fav\\*.url", {"a.url", "b.url"}},
        {"www clean-up mask: '.' first, then every file, no folders", false,
         {"www/sync.html", "www/DL0.html", "www/keep/", "www/.hidden"}, "E:\\www\\*.*",
         {".", "DL0.html", "sync.html"}},
        {"no match: one empty name", false, {"Fav/readme.txt"}, "E:\\Fav\\*.url", {""}},
        {"missing folder: one empty name", false, {}, "E:\\Nowhere\\*.url", {""}},
    };
    // A fresh TempDrives per case keeps layouts from mixing.
    for (const ListCase& c : cases) {
        TempDrives t;
        const std::string e = t.AddDrive('E');
        Lay(e, c.layout);
        StringList list;
        if (c.list_folders) {
            ListFolders(c.mask, list);
        } else {
            ListShortcuts(c.mask, list);
        }
        EXPECT_EQ(Entries(list), c.expected) << c.name;
    }
}

// ListFolders appends after "kept" instead of replacing it.
TEST(FavoritesReader, ListsAppendAndNeverClear) {
    TempDrives t;
    const std::string e = t.AddDrive('E');
    Lay(e, {"Fav/A/"});
    StringList list;
    list.Add("kept");
    ListFolders("E:\\Fav\\*", list);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"kept", ".", "..", "A"}));
}

struct ShortcutCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::vector<std::string> names;
    std::vector<std::string> urls;
};

// The names come out sorted ("x" before "y") even though "y.url" was written first, with the last
// four characters cut off. A missing URL key, or one outside [InternetShortcut], gives "fail".
// Section and key match in any case, blanks around them are trimmed, and only the first "="
// splits, so "a=1&b=2" survives.
TEST(FavoritesReader, ReadShortcutsGivesNamesAndTargets) {
    const ShortcutCase cases[] = {
        {"two shortcuts in search order",
         {{"y.url", "[InternetShortcut]\r\nURL=http://y.example/\r\n"},
          {"x.url", "[InternetShortcut]\r\nURL=http://x.example/\r\n"}},
         {"x", "y"}, {"http://x.example/", "http://y.example/"}},
        {"one shortcut is not the placeholder",
         {{"One.url", "[InternetShortcut]\r\nURL=http://1.example/\r\n"}}, {"One"},
         {"http://1.example/"}},
        {"the ending is cut by length, not by its letters",
         {{"News.URL", "[InternetShortcut]\r\nURL=http://news.example/\r\n"}}, {"News"},
         {"http://news.example/"}},
        {"no URL key gives fail",
         {{"Broken.url", "[InternetShortcut]\r\nIconIndex=0\r\n"}}, {"Broken"}, {"fail"}},
        {"URL in another section only gives fail",
         {{"Other.url", "[DEFAULT]\r\nURL=http://base.example/\r\n"}}, {"Other"}, {"fail"}},
        {"an empty URL value is read as empty",
         {{"Empty.url", "[InternetShortcut]\r\nURL=\r\n"}}, {"Empty"}, {""}},
        {"section and key in other case, blanks, CR line ends, = in the address",
         {{"Mixed.url",
           "[DEFAULT]\rBASEURL=http://base/\r [internetshortcut] \r url = http://q.example/?a=1&b=2 \r"}},
         {"Mixed"}, {"http://q.example/?a=1&b=2"}},
        {"Shift-JIS name bytes are kept as they are",
         {{"\x83\x65\x83\x58\x83\x67.url", "[InternetShortcut]\nURL=http://sj.example/\n"}},
         {"\x83\x65\x83\x58\x83\x67"}, {"http://sj.example/"}},
        {"no shortcut files: the placeholder", {{"readme.txt", "[InternetShortcut]\r\nURL=x\r\n"}},
         {""}, {}},
    };
    for (const ShortcutCase& c : cases) {
        TempDrives t;
        const std::string e = t.AddDrive('E');
        TempDrives::MakeDir(e + "/Fav");
        for (const auto& [file, bytes] : c.files) TempDrives::WriteFile(e + "/Fav/" + file, bytes);
        StringList names;
        StringList urls;
        // ReadShortcuts takes the folder path without a mask.
        ReadShortcuts("E:\\Fav", names, urls);
        EXPECT_EQ(Entries(names), c.names) << c.name;
        EXPECT_EQ(Entries(urls), c.urls) << c.name;
        // IsEmptyPlaceholder holds exactly when the names are the single empty line.
        EXPECT_EQ(names.IsEmptyPlaceholder(), c.names == std::vector<std::string>{""}) << c.name;
    }
}

// Both readers give the placeholder for a missing folder, and no address is added alongside it.
TEST(FavoritesReader, MissingFavoritesGiveThePlaceholderEverywhere) {
    TempDrives t;
    t.AddDrive('E');
    StringList folders;
    ListFolders("E:\\No Favorites\\*", folders);
    EXPECT_TRUE(folders.IsEmptyPlaceholder());
    StringList names;
    StringList urls;
    ReadShortcuts("E:\\No Favorites", names, urls);
    EXPECT_TRUE(names.IsEmptyPlaceholder());
    EXPECT_EQ(urls.Count(), 0u);
}

// The second call replaces the first folder's entries, and an empty folder then leaves only the
// placeholder with no addresses.
TEST(FavoritesReader, ReadShortcutsRefillsTheListsFromScratch) {
    TempDrives t;
    const std::string e = t.AddDrive('E');
    TempDrives::WriteFile(e + "/A/a1.url", "[InternetShortcut]\r\nURL=http://a1/\r\n");
    TempDrives::WriteFile(e + "/A/a2.url", "[InternetShortcut]\r\nURL=http://a2/\r\n");
    TempDrives::WriteFile(e + "/B/b1.url", "[InternetShortcut]\r\nURL=http://b1/\r\n");
    TempDrives::MakeDir(e + "/Empty");
    StringList names;
    StringList urls;
    ReadShortcuts("E:\\A", names, urls);
    ReadShortcuts("E:\\B", names, urls);
    EXPECT_EQ(Entries(names), std::vector<std::string>{"b1"});
    EXPECT_EQ(Entries(urls), std::vector<std::string>{"http://b1/"});
    ReadShortcuts("E:\\Empty", names, urls);
    EXPECT_TRUE(names.IsEmptyPlaceholder());
    EXPECT_EQ(urls.Count(), 0u);
}

} // namespace
} // namespace torvane::sync
