// What the Windows file and drive layers add to the common rules: the
// process's own drive map, the system's attribute words, the long name that
// alone matches a search, the temporary files and their leftovers, and the
// code page of the literals.
#include "platform/code_page.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "support/temp_drives.h"

#include <gtest/gtest.h>

#include <windows.h>
// Older MinGW headers lack it.
#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace files = torvane::platform::files;
namespace drives = torvane::platform::drives;
using torvane::test::TempDrives;

namespace {

std::vector<std::string> Names(const std::vector<files::SearchRec>& found)
{
    std::vector<std::string> names;
    for (const auto& rec : found) {
        names.push_back(rec.Name);
    }
    return names;
}

TEST(Win32Drives, APrivateMapHasOnlyItsLettersButReachesTheSystemsPaths)
{
    TempDrives t;
    const std::string e = t.AddDrive('E');
    struct Case {
        std::string path;
        bool directory;
    };
    const Case cases[] = {
        {"C:\\", true},                            // the prefix's drive_c
        {"C:\\Documents and Settings", true},      // made by the map
        {"E:\\", true},
        {"F:\\", false},                           // no such letter in the map
        {"Z:\\", false},                           // the system's, but not a drive of this map
        {t.Root(), true},                          // a full path of the system (on Z:)
        {e, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files::DirectoryExists(c.path), c.directory) << c.path;
    }
    EXPECT_EQ(drives::RootFolder('z'), "");
    EXPECT_EQ(drives::AssignForThisRun(t.Root()), 'D');
    EXPECT_EQ(drives::AssignForThisRun(t.Root()), 'F');
    EXPECT_EQ(drives::RootFolder('f'), t.Root());
}

TEST(Win32Drives, TheSystemsDrivesWithoutAPrivateMap)
{
    TempDrives t;
    drives::Init();
    EXPECT_TRUE(files::DirectoryExists("C:\\"));
    EXPECT_EQ(drives::RootFolder('c'), "C:\\");
    const char letter = drives::AssignForThisRun(t.Root());
    ASSERT_NE(letter, '\0');
    // A letter of the system is never given away.
    EXPECT_NE(letter, 'C');
    EXPECT_NE(letter, 'Z');
    TempDrives::WriteFile(t.Root() + "\\x.txt", "x");
    EXPECT_EQ(files::ReadAll(std::string(1, letter) + ":\\x.txt"), "x");
    drives::InitAt(t.Prefix());
}

TEST(Win32Files, AttributeWordsAndLongNamesInASearch)
{
    TempDrives t;
    const std::string e = t.AddDrive('E');
    TempDrives::WriteFile(e + "\\d\\b.url", "");
    TempDrives::WriteFile(e + "\\d\\a.urlx", "");  // "A~1.URL" to the system
    TempDrives::WriteFile(e + "\\d\\locked.url", "");
    TempDrives::MakeReadOnly(e + "\\d\\locked.url");
    TempDrives::MakeDir(e + "\\d\\Sub");
    EXPECT_EQ(Names(files::Find("E:\\d\\*.url", files::faDirectory)),
              (std::vector<std::string>{"b.url", "locked.url"}));
    EXPECT_EQ(Names(files::Find("E:\\d\\*", files::faDirectory)),
              (std::vector<std::string>{".", "..", "a.urlx", "b.url", "locked.url", "Sub"}));
    struct Case {
        std::string path;
        std::uint32_t attr;
    };
    const Case cases[] = {
        {"E:\\d\\Sub", files::faDirectory},
        {"E:\\d\\b.url", files::faArchive},
        {"E:\\d\\locked.url", files::faArchive | files::faReadOnly},
        {"E:\\d\\none", files::kInvalidAttributes},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files::Attributes(c.path), c.attr) << c.path;
    }
    // A root lists no "." and "..".
    EXPECT_EQ(Names(files::Find("E:\\*", files::faDirectory)), (std::vector<std::string>{"d"}));
}

TEST(Win32Files, TemporaryFilesLeftBehindGoButAWritersOwnStays)
{
    TempDrives t;
    const std::string e = t.AddDrive('E');
    const std::string www = e + "\\www";
    TempDrives::WriteFile(www + "\\page.html", "old");
    TempDrives::WriteFile(www + "\\.page.html.tmp4000000_3", "half");  // a killed writer's
    TempDrives::WriteFile(www + "\\.other.gif.tmp4000001_0", "half");
    TempDrives::WriteFile(www + "\\.keep.tmp", "not ours");

    // The next write of the same file takes its leftovers with it.
    ASSERT_TRUE(files::ReplaceAtomically("E:\\www\\page.html", "new"));
    EXPECT_EQ(TempDrives::ReadFile(www + "\\page.html"), "new");
    EXPECT_FALSE(TempDrives::Exists(www + "\\.page.html.tmp4000000_3"));
    EXPECT_TRUE(TempDrives::Exists(www + "\\.other.gif.tmp4000001_0"));

    // The clean-up takes the others, never a file being written.
    files::AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open("E:\\www\\DL0.html"));
    ASSERT_TRUE(writer.Write("body"));
    EXPECT_EQ(files::RemoveLeftoverTemporaryFiles("E:\\www"), 1);
    EXPECT_TRUE(TempDrives::Exists(www + "\\.keep.tmp"));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(TempDrives::ReadFile(www + "\\DL0.html"), "body");

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(www)) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".keep.tmp", "DL0.html", "page.html"}));
}

TEST(Win32Files, AReadOnlyFileIsNeitherReplacedNorRemoved)
{
    TempDrives t;
    const std::string e = t.AddDrive('E');
    TempDrives::WriteFile(e + "\\bookmarks.html", "old");
    TempDrives::MakeReadOnly(e + "\\bookmarks.html");
    EXPECT_FALSE(files::CanOpenForWriting("E:\\bookmarks.html"));
    EXPECT_FALSE(files::ReplaceAtomically("E:\\bookmarks.html", "new"));
    EXPECT_FALSE(files::Copy("E:\\bookmarks.html", "E:\\bookmarks.html", false));
    EXPECT_FALSE(files::Remove("E:\\bookmarks.html"));
    EXPECT_EQ(TempDrives::ReadFile(e + "\\bookmarks.html"), "old");
    // A copy of a read-only file is an ordinary file.
    ASSERT_TRUE(files::Copy("E:\\bookmarks.html", "E:\\bookmarks.html.org", true));
    EXPECT_EQ(files::Attributes("E:\\bookmarks.html.org"), files::faArchive);
    EXPECT_FALSE(files::Copy("E:\\bookmarks.html", "E:\\bookmarks.html.org", true));
}

// What is on a drive stays on it; nothing there, or no drive, does not; a
// folder link stays on the drive only when it leads to another place of it
// (checked where the system lets the test make one).
TEST(Win32Files, APathStaysOnItsDriveUnlessALinkLeadsOff)
{
    TempDrives t;
    const std::string e = t.AddDrive('E');
    TempDrives::WriteFile(e + "\\www\\page.html", "p");
    TempDrives::WriteFile(t.Root() + "\\docs\\thesis.docx", "t");
    EXPECT_TRUE(files::StaysOnDrive("E:\\"));
    EXPECT_TRUE(files::StaysOnDrive("E:\\www"));
    EXPECT_TRUE(files::StaysOnDrive("e:\\WWW\\page.html"));
    EXPECT_FALSE(files::StaysOnDrive("E:\\missing"));
    EXPECT_FALSE(files::StaysOnDrive("Q:\\www"));
    EXPECT_FALSE(files::StaysOnDrive("www"));

    const auto link = [](const std::string& at, const std::string& to) {
        return CreateSymbolicLinkA(at.c_str(), to.c_str(),
                                   SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
    };
    // Wine says yes and makes nothing: a link counts once it leads somewhere.
    if (!link(e + "\\off", t.Root() + "\\docs") || !link(e + "\\on", e + "\\www") ||
        GetFileAttributesA((e + "\\off\\thesis.docx").c_str()) == INVALID_FILE_ATTRIBUTES ||
        GetFileAttributesA((e + "\\on\\page.html").c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "no folder links here";
    }
    EXPECT_FALSE(files::StaysOnDrive("E:\\off"));
    EXPECT_FALSE(files::StaysOnDrive("E:\\off\\thesis.docx"));
    EXPECT_TRUE(files::StaysOnDrive("E:\\on\\page.html"));
}

// The tests run with code page 1252 (Wine in the C locale).
TEST(Win32CodePage, LiteralsInTheAnsiCodePageOrAsTheyAre)
{
    struct Case {
        std::string utf8;
        std::string system;
    };
    const Case cases[] = {
        {"phase [1] \t", "phase [1] \t"},
        {"caf\xC3\xA9", "caf\xE9"},                  // 1252 holds it
        {"PSP\xE6\x9C\xAC", "PSP\xE6\x9C\xAC"},      // it cannot: kept as UTF-8
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(torvane::platform::SystemText(c.utf8), c.system) << c.utf8;
    }
    EXPECT_FALSE(torvane::platform::IsLeadByte(0x83));
    EXPECT_EQ(torvane::platform::WholeCharactersWithin("abcdef", 4), 4u);
}

} // namespace
