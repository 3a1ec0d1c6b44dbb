// The file layer on real temporary folders laid out as drives.
#include "platform/files.h"
#include "support/child_process.h"
#include "support/small_volume.h"
#include "support/temp_drives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace files = torvane::platform::files;
using torvane::test::EndedProcessId;
using torvane::test::FileSizeLimit;
using torvane::test::SmallVolume;
using torvane::test::TempDrives;

namespace {

// Layout of drive E: (native names, mixed case on purpose):
//   WWW/Index.HTML, WWW/page.html ("old"), WWW/locked.html (read-only), WWW/sub/
//   case/README.TXT, case/Readme.txt
//   fav/ with folders a, B, .hid and files alpha.URL, Zeta.url, readme.txt,
//   noext, .secret.url, locked.url (read-only)
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // AddDrive returns the native folder behind E:, kept in e for the tests and for Expand.
        e = t.AddDrive('E');
        for (const char* name : {"WWW/Index.HTML", "case/README.TXT", "case/Readme.txt",
                                 "fav/alpha.URL", "fav/Zeta.url", "fav/noext", "fav/.secret.url",
                                 "fav/locked.url"}) {
            TempDrives::WriteFile(e + "/" + name, "");
        }
        TempDrives::WriteFile(e + "/WWW/page.html", "old");
        TempDrives::WriteFile(e + "/WWW/locked.html", "old");
        TempDrives::WriteFile(e + "/fav/readme.txt", "12345");
        for (const char* name : {"WWW/sub", "fav/a", "fav/B", "fav/.hid"}) {
            TempDrives::MakeDir(e + "/" + name);
        }
        TempDrives::MakeReadOnly(e + "/WWW/locked.html");
        TempDrives::MakeReadOnly(e + "/fav/locked.url");
        // The work folder holds an upper-case TORVANE.ini and sub/X.txt, so that relative paths
        // are also checked for case matching.
        TempDrives::WriteFile(t.Work() + "/TORVANE.ini", "");
        TempDrives::WriteFile(t.Work() + "/sub/X.txt", "");
        // After this, the work folder is the current directory that relative paths resolve
        // against.
        t.EnterWorkFolder();
    }

    // "{E}" and "{W}" in a table stand for drive E's folder and the work folder.
    std::string Expand(std::string text) const
    {
        for (const auto& [token, value] : {std::pair{"{E}", e}, std::pair{"{W}", t.Work()}}) {
            if (const auto at = text.find(token); at != std::string::npos) {
                // 3 is the length of both tokens. Only the first occurrence of each is replaced,
                // which is all the tables use.
                text.replace(at, 3, value);
            }
        }
        return text;
    }

    std::vector<std::string> Listing(const std::string& native) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(native)) {
            names.push_back(entry.path().filename().string());
        }
        // Names are sorted by byte value, so upper-case names come first: "WWW" sorts before
        // "case".
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDrives t;
    std::string e;
};

TEST_F(FilesTest, NativePathMapsDrivesCaseAndRelativePaths)
{
    struct Case {
        const char* path;
        const char* native;
    };
    // An exact name match is taken first. Otherwise readme.TXT goes to README.TXT because 'E'
    // (0x45) sorts before 'e' (0x65).
    const Case cases[] = {
        {"E:\\www\\index.html", "{E}/WWW/Index.HTML"},
        {"e:\\WWW\\new.html", "{E}/WWW/new.html"},  // new names keep their case
        {"E:\\", "{E}"},
        {"E:", "{E}"},
        {"E:\\www\\\\Index.html", "{E}/WWW/Index.HTML"},
        {"E:\\www\\..\\case\\.\\x", "{E}/case/x"},
        {"E:\\..\\..\\www", "{E}/WWW"},  // ".." stops at the drive root
        {"E:\\case\\Readme.txt", "{E}/case/Readme.txt"},  // exact match first
        {"E:\\case\\readme.TXT", "{E}/case/README.TXT"},  // else first in byte order
        {"torvane.INI", "{W}/TORVANE.ini"},
        {".\\SUB\\x.txt", "{W}/sub/X.txt"},
        {"sub/x.txt", "{W}/sub/X.txt"},
        {"..\\work\\torvane.ini", "{W}/TORVANE.ini"},
        {"{E}\\www/INDEX.html", "{E}/WWW/Index.HTML"},  // native absolute
        {"F:\\www", ""},  // unmapped drive
        {"\\\\server\\share", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files::NativePath(Expand(c.path)), Expand(c.native)) << c.path;
    }
}

TEST_F(FilesTest, AttributesAndExistence)
{
    struct Case {
        const char* path;
        std::uint32_t attr;
    };
    // As Find prints them in hex: read-only 01, hidden 02, directory 10, archive 20. A leading dot
    // makes an entry hidden, and a read-only file shows 01 without 20.
    const Case cases[] = {
        {"E:\\", files::faDirectory},
        {"e:\\FAV\\b", files::faDirectory},
        {"E:\\fav\\.hid", files::faDirectory | files::faHidden},
        {"E:\\fav\\readme.txt", files::faArchive},
        {"E:\\fav\\LOCKED.url", files::faReadOnly},
        {"E:\\fav\\.secret.url", files::faHidden},
        {"E:\\fav\\nothing", files::kInvalidAttributes},
        {"F:\\", files::kInvalidAttributes},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files::Attributes(c.path), c.attr) << c.path;
        // Both existence checks come from the same attribute: .hid (0x12) counts as a directory,
        // readme.txt (0x20) as a file, and a missing path as neither.
        const bool exists = c.attr != files::kInvalidAttributes;
        const bool isDir = exists && (c.attr & files::faDirectory) != 0;
        EXPECT_EQ(files::DirectoryExists(c.path), isDir) << c.path;
        EXPECT_EQ(files::FileExists(c.path), exists && !isDir) << c.path;
    }
}

TEST_F(FilesTest, FindOrdersFiltersAndMatchesLikeWindows)
{
    using files::faDirectory;
    using files::faHidden;
    struct Case {
        const char* mask;
        std::uint32_t include;
        const char* found;  // name:attr in search order
    };
    // Names are ordered without regard to case (alpha.URL before B) after "." and "..". Hidden
    // entries come only with faHidden and folders only with faDirectory; read-only files come
    // either way. "*.*" also matches noext, and "?ETA.url" matches Zeta.url.
    const Case cases[] = {
        {"E:\\fav\\*", faDirectory,
         ".:10 ..:10 a:10 alpha.URL:20 B:10 locked.url:01 noext:20 readme.txt:20 Zeta.url:20"},
        {"E:\\fav\\*", faDirectory | faHidden,
         ".:10 ..:10 .hid:12 .secret.url:02 a:10 alpha.URL:20 B:10 locked.url:01 noext:20 "
         "readme.txt:20 Zeta.url:20"},
        {"e:\\FAV\\*.url", faDirectory, "alpha.URL:20 locked.url:01 Zeta.url:20"},
        {"E:\\fav\\*.*", 0, "alpha.URL:20 locked.url:01 noext:20 readme.txt:20 Zeta.url:20"},
        {"E:\\fav\\?ETA.url", 0, "Zeta.url:20"},
        {"E:\\fav\\a*", 0, "alpha.URL:20"},
        {"E:\\*", faDirectory, "case:10 fav:10 WWW:10"},  // a drive root has no dots
        {"E:\\missing\\*", faDirectory, ""},
        {"E:\\fav\\readme.txt\\*", faDirectory, ""},
        {"F:\\*", faDirectory, ""},
    };
    for (const Case& c : cases) {
        std::string found;
        for (const files::SearchRec& rec : files::Find(c.mask, c.include)) {
            char attr[8];
            // Attr is printed as two hex digits, so .hid's 0x12 appears as "12".
            std::snprintf(attr, sizeof attr, "%02x", rec.Attr);
            found += (found.empty() ? "" : " ") + rec.Name + ":" + attr;
        }
        EXPECT_EQ(found, c.found) << c.mask;
    }
    const auto readme = files::Find("E:\\fav\\README.TXT", 0);
    ASSERT_EQ(readme.size(), 1u);
    // readme.txt was written as "12345", so its size is five bytes.
    EXPECT_EQ(readme[0].Size, 5u);
}

TEST_F(FilesTest, FindResolvesRelativeMasks)
{
    ASSERT_TRUE(files::SetCurrentDirectory(e + "/fav"));
    // The relative mask is taken against fav, and "*.URL" matches all three .url names whatever
    // their case.
    const auto found = files::Find("*.URL", 0);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].Name, "alpha.URL");
}

TEST_F(FilesTest, MakeDirectoryMakesOneLevel)
{
    struct Case {
        const char* path;
        bool ok;
        const char* native;  // what must exist afterwards ("" when nothing)
    };
    // Only one level is made. An existing folder, an existing file, a missing parent, an unmapped
    // drive and a drive root are all refused.
    const Case cases[] = {
        {"E:\\new", true, "{E}/new"},
        {"E:\\www\\Sub2", true, "{E}/WWW/Sub2"},
        {"E:\\www", false, "{E}/WWW"},
        {"E:\\www\\page.html", false, ""},
        {"E:\\a\\b", false, ""},
        {"F:\\new", false, ""},
        {"E:\\", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files::MakeDirectory(c.path), c.ok) << c.path;
        if (*c.native != '\0') {
            EXPECT_TRUE(std::filesystem::is_directory(Expand(c.native))) << c.path;
        }
    }
    // The refused E:\a\b must not have made a on the way.
    EXPECT_FALSE(TempDrives::Exists(e + "/a"));
}

TEST_F(FilesTest, RemoveDeletesWritableFilesOnly)
{
    struct Case {
        const char* path;
        bool ok;
        const char* native;
    };
    const Case cases[] = {
        {"E:\\www\\PAGE.html", true, "{E}/WWW/page.html"},
        {"E:\\www\\locked.html", false, "{E}/WWW/locked.html"},
        {"E:\\www\\sub", false, "{E}/WWW/sub"},
        {"E:\\www\\none.html", false, ""},
        {"F:\\page.html", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files::Remove(c.path), c.ok) << c.path;
        if (*c.native != '\0') {
            // A file must be gone exactly when Remove reported success, and still there otherwise.
            EXPECT_EQ(TempDrives::Exists(Expand(c.native)), !c.ok) << c.path;
        }
    }
}

TEST_F(FilesTest, CopyFollowsCopyFileRules)
{
    TempDrives::WriteFile(e + "/src.bin", "new");
    for (const char* name : {"old1.txt", "old2.txt", "ro.txt"}) {
        TempDrives::WriteFile(e + "/" + name, "old");
    }
    TempDrives::MakeReadOnly(e + "/ro.txt");
    struct Case {
        const char* from;
        const char* to;
        bool failIfExists;
        bool ok;
        const char* target;  // native target and its content afterwards
        const char* content;
    };
    // OLD2.txt resolves to the existing old2.txt, so that file is overwritten rather than a second
    // one made beside it.
    const Case cases[] = {
        {"E:\\SRC.bin", "E:\\www\\fresh.bin", true, true, "{E}/WWW/fresh.bin", "new"},
        {"E:\\src.bin", "E:\\old1.txt", true, false, "{E}/old1.txt", "old"},
        {"E:\\src.bin", "E:\\OLD2.txt", false, true, "{E}/old2.txt", "new"},
        {"E:\\src.bin", "E:\\ro.txt", false, false, "{E}/ro.txt", "old"},
        {"E:\\none.bin", "E:\\www\\none.bin", false, false, "", ""},
        {"E:\\www", "E:\\dir.bin", false, false, "", ""},
        {"E:\\src.bin", "E:\\missing\\x.bin", false, false, "", ""},
        {"E:\\src.bin", "F:\\x.bin", false, false, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files::Copy(c.from, c.to, c.failIfExists), c.ok) << c.from << " -> " << c.to;
        if (*c.target != '\0') {
            EXPECT_EQ(TempDrives::ReadFile(Expand(c.target)), c.content) << c.to;
        }
    }
    // The folder source made no dir.bin. The listing below shows no staging file left by any copy,
    // and fresh.bin went into WWW, not here.
    EXPECT_FALSE(TempDrives::Exists(e + "/dir.bin"));
    // Nothing half-made is left beside the targets.
    EXPECT_EQ(Listing(e), (std::vector<std::string>{"WWW", "case", "fav", "old1.txt", "old2.txt",
                                                    "ro.txt", "src.bin"}));
}

TEST_F(FilesTest, CopyKeepsLargeFilesWhole)
{
    // 3 << 20 is 3 MiB. Each byte is i*7 + i/4096, so each 4096-byte block differs, and a dropped,
    // repeated or reordered block changes the content.
    std::string big(3 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7 + i / 4096);
    }
    TempDrives::WriteFile(e + "/big.bin", big);
    ASSERT_TRUE(files::Copy("E:\\big.bin", "E:\\www\\big.bin", false));
    // Comparing with == inside EXPECT_TRUE keeps gtest from printing both 3 MiB strings on a
    // mismatch.
    EXPECT_TRUE(TempDrives::ReadFile(e + "/WWW/big.bin") == big);
}

TEST_F(FilesTest, ReadAllAndCanOpenForWriting)
{
    // PAGE.HTML resolves to page.html by case. A missing file and a folder give nullopt, not an
    // empty string.
    EXPECT_EQ(files::ReadAll("E:\\www\\PAGE.HTML"), "old");
    EXPECT_EQ(files::ReadAll("E:\\www\\nothing"), std::nullopt);
    EXPECT_EQ(files::ReadAll("E:\\www\\sub"), std::nullopt);
    EXPECT_TRUE(files::CanOpenForWriting("E:\\www\\page.html"));
    EXPECT_FALSE(files::CanOpenForWriting("E:\\www\\locked.html"));
    EXPECT_FALSE(files::CanOpenForWriting("E:\\www\\nothing"));
    EXPECT_FALSE(files::CanOpenForWriting("E:\\www\\sub"));
}

TEST_F(FilesTest, ReplaceAtomicallyWritesNewAndExistingFiles)
{
    ASSERT_TRUE(files::ReplaceAtomically("E:\\www\\page.HTML", "new\r\n"));
    // The relative name is resolved in the work folder and matched to TORVANE.ini by case.
    ASSERT_TRUE(files::ReplaceAtomically("torvane.ini", "[GENERAL]\r\n"));
    // The length argument keeps the embedded NUL, so binary content is checked.
    ASSERT_TRUE(files::ReplaceAtomically("E:\\www\\sync.html", std::string("a\0b", 3)));
    EXPECT_EQ(TempDrives::ReadFile(e + "/WWW/page.html"), "new\r\n");
    EXPECT_EQ(TempDrives::ReadFile(t.Work() + "/TORVANE.ini"), "[GENERAL]\r\n");
    EXPECT_EQ(TempDrives::ReadFile(e + "/WWW/sync.html"), std::string("a\0b", 3));
    // The listing holds only the real files: no staging file is left beside them.
    EXPECT_EQ(Listing(e + "/WWW"), (std::vector<std::string>{"Index.HTML", "locked.html",
                                                             "page.html", "sub", "sync.html"}));
}

TEST_F(FilesTest, ReplaceAtomicallyRefusesAndLeavesEverythingAsItWas)
{
    const auto before = Listing(e + "/WWW");
    // Each path fails for a different reason: a read-only file, a folder, a missing parent, an
    // unmapped drive, a drive root.
    for (const char* path : {"E:\\www\\locked.html", "E:\\www\\sub", "E:\\nofolder\\x.html",
                             "F:\\x.html", "E:\\"}) {
        EXPECT_FALSE(files::ReplaceAtomically(path, "new")) << path;
    }
    EXPECT_EQ(TempDrives::ReadFile(e + "/WWW/locked.html"), "old");
    // An unchanged listing means no staging file was left behind either.
    EXPECT_EQ(Listing(e + "/WWW"), before);
}

// A write that fails half-way (a full stick, say) is staged with a file-size
// limit, which holds for root too, unlike folder permissions.
TEST_F(FilesTest, ReplaceAtomicallyKeepsOldFileWhenTheWriteFails)
{
    const auto before = Listing(e + "/WWW");
    bool ok = true;
    {
        FileSizeLimit limit(1024);
        // 64 KiB against a 1 KiB limit, so the write fails part way.
        ok = files::ReplaceAtomically("E:\\www\\page.html", std::string(64 * 1024, 'x'));
    }
    EXPECT_FALSE(ok);
    // The old content survives the failed replacement.
    EXPECT_EQ(TempDrives::ReadFile(e + "/WWW/page.html"), "old");
    EXPECT_EQ(Listing(e + "/WWW"), before);
}

// Why a write failed: because of the file, or because of the medium, which no
// later write gets past either.
TEST_F(FilesTest, WriteFaultsTellTheMediumFromTheFile)
{
    // Only the fault is returned; it alone tells which kind of failure happened.
    auto replace = [](const char* path, std::size_t size) {
        files::WriteFault fault = files::WriteFault::None;
        files::ReplaceAtomically(path, std::string(size, 'x'), &fault);
        return fault;
    };
    EXPECT_EQ(replace("E:\\www\\page.html", 10), files::WriteFault::None);
    // A missing folder, a read-only file, a folder and an unmapped drive are faults of the file,
    // reported as Refused.
    EXPECT_EQ(replace("E:\\nofolder\\x.html", 10), files::WriteFault::Refused);
    EXPECT_EQ(replace("E:\\www\\locked.html", 10), files::WriteFault::Refused);
    EXPECT_EQ(replace("E:\\www\\sub", 10), files::WriteFault::Refused);
    EXPECT_EQ(replace("F:\\x.html", 10), files::WriteFault::Refused);

    // A file-size limit fails the write as a full stick does.
    FileSizeLimit limit(1024);
    // Going past the limit reads as a full medium, not as a refusal.
    EXPECT_EQ(replace("E:\\www\\page.html", 64 * 1024), files::WriteFault::MediumFull);
    files::AtomicFileWriter writer;
    // Open succeeds under the limit. The write past 1 KiB fails, after which Commit fails too, and
    // Fault still reports MediumFull.
    ASSERT_TRUE(writer.Open("E:\\www\\DL0.html"));
    EXPECT_FALSE(writer.Write(std::string(64 * 1024, 'x')));
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(writer.Fault(), files::WriteFault::MediumFull);
}

TEST_F(FilesTest, WriteFaultsOfAFullAndAReadOnlyVolume)
{
    const std::string stick = t.AddDrive('F');
    // A 64 KiB volume mounted on F:'s folder. Where one cannot be mounted, the test is skipped
    // with the reason.
    SmallVolume volume(stick, 64 * 1024);
    if (!volume.Mounted()) {
        GTEST_SKIP() << volume.WhyNot();
    }
    files::WriteFault fault = files::WriteFault::None;
    // 256 KiB cannot fit on 64 KiB.
    EXPECT_FALSE(files::ReplaceAtomically("F:\\big.bin", std::string(256 * 1024, 'x'), &fault));
    EXPECT_EQ(fault, files::WriteFault::MediumFull);
    files::AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open("F:\\DL0_0.gif"));
    EXPECT_FALSE(writer.Write(std::string(256 * 1024, 'x')));
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(writer.Fault(), files::WriteFault::MediumFull);
    // Neither failed write left a staging file on the volume.
    EXPECT_TRUE(Listing(stick).empty());

    // small.txt is written while the volume is still writable, so the later failure has old
    // content to keep.
    ASSERT_TRUE(files::ReplaceAtomically("F:\\small.txt", "small"));
    ASSERT_TRUE(volume.MakeReadOnly());
    fault = files::WriteFault::None;
    EXPECT_FALSE(files::ReplaceAtomically("F:\\small.txt", "again", &fault));
    // MediumFailed, unlike Refused, marks the whole medium as unwritable.
    EXPECT_EQ(fault, files::WriteFault::MediumFailed);
    // On a read-only medium even Open fails, with the same fault.
    EXPECT_FALSE(writer.Open("F:\\DL0_0.gif"));
    EXPECT_EQ(writer.Fault(), files::WriteFault::MediumFailed);
    EXPECT_EQ(TempDrives::ReadFile(stick + "/small.txt"), "small");
}

// Temporary files of the writers' own pattern, left after a kill, a crash or a
// pulled stick.
TEST_F(FilesTest, LeftoverTemporaryFilesGoAndNothingElse)
{
    const std::string www = e + "/WWW";
    // EndedProcessId gives the number of a process that has ended.
    const std::string ended = std::to_string(EndedProcessId());
    const std::string me = std::to_string(getpid());
    const std::string running = "1";  // the first process runs as long as the machine
    struct Case {
        std::string name;
        bool stays;
        int ageHours;  // how long ago it was last written
    };
    // The pattern is "." + target name + ".tmp" + process number + "_" + counter. Names that do
    // not fit it exactly stay, whatever their age.
    const Case cases[] = {
        {".DL0_2.gif.tmp" + ended + "_9", false, 0},    // its writer was killed
        {".sync.html.tmp" + me + "_4", false, 0},       // this process no longer writes it
        {".old.html.tmp" + running + "_1", false, 2},   // another machine's process number
        {".busy.html.tmp" + running + "_2", true, 0},   // another writer, still at work
        {".x.tmp99999999999999999999999_1", false, 0},  // no process has that number
        {".notes.tmp", true, 0},                        // not of the pattern
        {".a.tmp12_", true, 0},
        {".a.tmp_3", true, 0},
        {".a.tmp1_2x", true, 0},
        {"a.gif.tmp" + ended + "_1", true, 0},
        {"..tmp" + ended + "_1", true, 0},
    };
    std::vector<std::string> staying = Listing(www);
    for (const Case& c : cases) {
        TempDrives::WriteFile(www + "/" + c.name, "part");
        // Each file's modification time is set ageHours back: two hours for the old one, now for
        // the rest.
        std::filesystem::last_write_time(www + "/" + c.name,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(c.ageHours));
        if (c.stays) staying.push_back(c.name);
    }
    // A directory with a matching name stays: only files are removed.
    TempDrives::MakeDir(www + "/.dir.tmp" + ended + "_1");
    staying.push_back(".dir.tmp" + ended + "_1");
    // A file this process is writing right now.
    files::AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open("E:\\www\\held.html"));
    ASSERT_TRUE(writer.Write("held"));
    std::vector<std::string> before = Listing(www);
    // The held writer's staging name has a counter the test cannot know, so it is found in the
    // listing by its prefix.
    for (const std::string& name : before) {
        if (name.starts_with(".held.html.tmp")) staying.push_back(name);
    }
    std::sort(staying.begin(), staying.end());

    // Four go: the killed writer's, this process's own stale one, the two-hour-old one of process
    // 1, and the one with an impossible process number.
    EXPECT_EQ(files::RemoveLeftoverTemporaryFiles("E:\\www"), 4);
    EXPECT_EQ(Listing(www), staying);
    // The held writer still commits after the sweep, so its staging file was not touched.
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(TempDrives::ReadFile(www + "/held.html"), "held");
}

TEST_F(FilesTest, AWriteRemovesTheLeftoversOfItsOwnFile)
{
    const std::string www = e + "/WWW";
    const std::string ended = std::to_string(EndedProcessId());
    const std::string others[] = {".Index.HTML.tmp" + ended + "_1", ".page.html.tmp1_2"};
    // These are leftovers of ended writers for page.html and DL0.html, plus two that must stay:
    // one for another file and one fresh file of the still-running process 1.
    for (const std::string& name : {".page.html.tmp" + ended + "_3", ".page.html.tmp" + ended + "_7",
                                    ".DL0.html.tmp" + ended + "_1", others[0], others[1]}) {
        TempDrives::WriteFile(www + "/" + name, "part");
    }
    // A whole write and a streamed one (a download).
    ASSERT_TRUE(files::ReplaceAtomically("E:\\www\\page.html", "new"));
    files::AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open("E:\\www\\DL0.html"));
    ASSERT_TRUE(writer.Write("body"));
    ASSERT_TRUE(writer.Commit());

    EXPECT_EQ(TempDrives::ReadFile(www + "/page.html"), "new");
    // Only others remain of the leftovers. Dot names sort first, since '.' is below any letter.
    EXPECT_EQ(Listing(www), (std::vector<std::string>{others[0], others[1], "DL0.html", "Index.HTML", "locked.html",
                                                      "page.html", "sub"}));
}

TEST_F(FilesTest, CurrentDirectoryFollowsSetCurrentDirectory)
{
    EXPECT_EQ(files::CurrentDirectory(), t.Work());
    ASSERT_TRUE(files::SetCurrentDirectory(e));
    EXPECT_EQ(files::CurrentDirectory(), e);
    // Relative paths now resolve against E:, with case matching as before.
    EXPECT_EQ(files::NativePath("www\\index.html"), e + "/WWW/Index.HTML");
    EXPECT_FALSE(files::SetCurrentDirectory(e + "/missing"));
    EXPECT_FALSE(files::SetCurrentDirectory(""));
    // Failed calls leave the current directory unchanged.
    EXPECT_EQ(files::CurrentDirectory(), e);
}

} // namespace
