// The bookmark entry in the PSP browser's bookmarks file, on real drives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/headless/scripted_ui.h"
#include "platform/headless/scripted_window.h"
#include "support/temp_drives.h"
#include "sync/psp_bookmark.h"

namespace torvane::sync {
namespace {

using platform::headless::ScopedUi;
using platform::headless::ScriptedUi;
using platform::headless::ScriptedWindow;
using test::TempDrives;
using namespace std::string_literals;

const std::string kEntry = "    <DT><A HREF=\"file://ms0:/www/sync.html\">Torvane</A>\n";
const std::string kQuestion = "Torvane is not resisted in your PSP.\n Can I make it?";

// A bookmarks file as the PSP writes it, with the line end `eol`.
std::string Bookmarks(const std::string& eol) {
    // The list is left open with no closing tag, so each caller appends "</DL><p>" with the line
    // end it wants to test, e.g. Bookmarks("\r\n") + "</DL><p>\r\n" for a CR LF file.
    return "<!DOCTYPE NETSCAPE-Bookmark-file-1>" + eol + "<TITLE>Bookmarks</TITLE>" + eol +
           "<H1>Bookmarks</H1>" + eol + "<DL><p>" + eol +
           "    <DT><A HREF=\"http://www.example.com/\">Example</A>" + eol;
}

// Adds one numbered site line at a time until the body reaches at least `bytes`, so it overshoots
// by less than one line; the closing tag is left to the caller.
std::string Big(std::size_t bytes) {
    std::string body = Bookmarks("\n");
    for (int i = 0; body.size() < bytes; ++i)
        body += "    <DT><A HREF=\"http://site" + std::to_string(i) + ".example/\">Site " + std::to_string(i) + "</A>\n";
    return body;
}

class PspBookmark : public ::testing::Test {
protected:
    void SetUp() override {
        e_ = t_.AddDrive('E');
        folder_ = e_ + "/PSP/SYSTEM/BROWSER";
        TempDrives::MakeDir(folder_);
        window_.drive = "E:\\";
    }
    std::string File() const { return folder_ + "/bookmarks.html"; }
    std::string Backup() const { return folder_ + "/bookmarks.html.org"; }
    // A shown dialog with a caption counts as a question and one without as a plain message;
    // Messages collects the texts of the latter, so the split rests only on whether the caption is
    // empty.
    std::vector<ScriptedUi::Shown> Questions() const {
        std::vector<ScriptedUi::Shown> asked;
        for (const auto& s : ui_.shown)
            if (!s.caption.empty()) asked.push_back(s);
        return asked;
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> told;
        for (const auto& s : ui_.shown)
            if (s.caption.empty()) told.push_back(s.text);
        return told;
    }

    TempDrives t_;
    std::string e_;
    std::string folder_;
    ScriptedUi ui_;
    // Declared after ui_, so it is built from a constructed ui_ and destroyed before it.
    ScopedUi scoped_{ui_};
    ScriptedWindow window_;
};

// The drive entry is joined to the browser path as it stands, so it must end in a backslash:
// "F:\\" gives F:\PSP\SYSTEM\BROWSER\bookmarks.html.
TEST(PspBookmarkPath, IsTheWholeDriveEntryAndTheBrowserFile) {
    ScriptedWindow window;
    for (const char* entry : {"E:\\", "F:\\", "Z:\\"}) {
        window.drive = entry;
        EXPECT_EQ(GetPspBookmarkPath(window), std::string(entry) + "PSP\\SYSTEM\\BROWSER\\bookmarks.html");
    }
}

// One row of the edit table; `answer` is queued only when `asked` says a question must appear, and
// `result` is what RegisterPspBookmark returns.
struct EditCase {
    const char* name;
    std::string before;
    bool answer;  // OK or Cancel, when asked
    bool asked;
    bool result;
    std::string after;  // the file afterwards
};

TEST_F(PspBookmark, EditsTheFileOnlyAsFarAsNeeded) {
    // The s suffix keeps the bytes after the embedded zero; a plain literal would end the string
    // at it.
    const std::string binary = "<DL><p>\n    <DT><A HREF=\"http://\x00\xff\x82\xa0/\">\xff\x00</A>\n"s;
    const std::string big = Big(300 * 1024);
    const EditCase cases[] = {
        {"LF file: the entry becomes the last of the outer list", Bookmarks("\n") + "</DL><p>\n", true, true,
         true, Bookmarks("\n") + kEntry + "</DL><p>\n"},
        {"CR LF file: the tag line keeps its CR LF", Bookmarks("\r\n") + "</DL><p>\r\n", true, true, true,
         Bookmarks("\r\n") + kEntry + "</DL><p>\r\n"},
        {"CR file: nothing cut", Bookmarks("\r") + "</DL><p>\r", true, true, true,
         Bookmarks("\r") + kEntry + "</DL><p>\r"},
        {"no line end after the tag", Bookmarks("\n") + "</DL><p>", true, true, true,
         Bookmarks("\n") + kEntry + "</DL><p>"},
        {"text after the tag is kept", Bookmarks("\n") + "</DL><p>\n<!-- end -->\n", true, true, true,
         Bookmarks("\n") + kEntry + "</DL><p>\n<!-- end -->\n"},
        {"nested lists: before the last tag",
         "<DL><p>\n    <DL><p>\n        <DT>x\n    </DL><p>\n</DL><p>\n", true, true, true,
         "<DL><p>\n    <DL><p>\n        <DT>x\n    </DL><p>\n" + kEntry + "</DL><p>\n"},
        {"tag in lower case", "<dl><p>\n    <DT>x\n</dl><p>\n", true, true, true,
         "<dl><p>\n    <DT>x\n" + kEntry + "</dl><p>\n"},
        {"tag in mixed case, the last one counts", "<DL><p>\n<DL><p>\n</DL><P>\n</Dl><P>\r\n", true, true, true,
         "<DL><p>\n<DL><p>\n</DL><P>\n" + kEntry + "</Dl><P>\r\n"},
        {"no tag at all: entry and tag appended after the whole text", "abc", true, true, true,
         "abc" + kEntry + "</DL><p>\n"},
        {"empty file", "", true, true, true, kEntry + "</DL><p>\n"},
        {"0x00 and 0xFF bytes are held", binary + "</DL><p>\n", true, true, true,
         binary + kEntry + "</DL><p>\n"},
        {"300 kB file is held whole", big + "</DL><p>\n", true, true, true, big + kEntry + "</DL><p>\n"},
        {"marker in a comment counts", "<!-- file://ms0:/www/sync.html -->\n<DL><p>\n</DL><p>\n", true, false,
         true, "<!-- file://ms0:/www/sync.html -->\n<DL><p>\n</DL><p>\n"},
        {"marker inside another address counts",
         "<DL><p>\n<DT><A HREF=\"file://ms0:/www/sync.html#top\">Mine</A>\n</DL><p>\n", true, false, true,
         "<DL><p>\n<DT><A HREF=\"file://ms0:/www/sync.html#top\">Mine</A>\n</DL><p>\n"},
        {"marker after a zero byte counts", "\0\xff"s + "file://ms0:/www/sync.html", true, false, true,
         "\0\xff"s + "file://ms0:/www/sync.html"},
        {"marker in other letter case does not count; Cancel",
         "<DL><p>\n<DT><A HREF=\"FILE://MS0:/WWW/SYNC.HTML\">X</A>\n</DL><p>\n", false, true, false,
         "<DL><p>\n<DT><A HREF=\"FILE://MS0:/WWW/SYNC.HTML\">X</A>\n</DL><p>\n"},
        {"Cancel leaves the file", Bookmarks("\n") + "</DL><p>\n", false, true, false,
         Bookmarks("\n") + "</DL><p>\n"},
    };
    // Each case starts with no shown dialogs, no backup and the file rewritten from `before`, so
    // the backup and dialog checks see this case alone.
    for (const EditCase& c : cases) {
        ui_.shown.clear();
        std::remove(Backup().c_str());
        TempDrives::WriteFile(File(), c.before);
        // Cases where the marker is already present queue nothing, and the table expects them to
        // return true without a question.
        if (c.asked) ui_.QueueAnswer(c.answer);
        EXPECT_EQ(RegisterPspBookmark(window_), c.result) << c.name;
        // EXPECT_TRUE on == rather than EXPECT_EQ keeps a failure from printing the 300 kB and
        // binary contents in full.
        EXPECT_TRUE(TempDrives::ReadFile(File()) == c.after) << c.name;
        EXPECT_TRUE(Messages().empty()) << c.name;
        const auto asked = Questions();
        // ASSERT stops the case here, so asked[0] is never read when the count is wrong.
        ASSERT_EQ(asked.size(), c.asked ? 1u : 0u) << c.name;
        if (c.asked) {
            EXPECT_EQ(asked[0].caption, "Question");
            EXPECT_EQ(asked[0].text, kQuestion);
        }
        // The backup is made on OK only, and holds the file as it was.
        const bool edited = c.asked && c.answer;
        EXPECT_EQ(TempDrives::Exists(Backup()), edited) << c.name;
        if (edited) {
            EXPECT_TRUE(TempDrives::ReadFile(Backup()) == c.before) << c.name;
        }
    }
}

// The first run inserts the entry; the second must find the marker, ask nothing and leave the very
// same file in place, which the equal inode numbers show.
TEST_F(PspBookmark, SecondSyncAsksNothingAndLeavesTheFileAlone) {
    TempDrives::WriteFile(File(), Bookmarks("\n") + "</DL><p>\n");
    ui_.QueueAnswer(true);
    ASSERT_TRUE(RegisterPspBookmark(window_));
    const std::string once = TempDrives::ReadFile(File());
    struct stat before {};
    ASSERT_EQ(stat(File().c_str(), &before), 0);

    ui_.shown.clear();
    EXPECT_TRUE(RegisterPspBookmark(window_));
    EXPECT_TRUE(ui_.shown.empty());
    EXPECT_EQ(TempDrives::ReadFile(File()), once);
    struct stat after {};
    ASSERT_EQ(stat(File().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not rewritten
    // The backup still holds the file from before the first edit; the second run does not touch
    // it.
    EXPECT_EQ(TempDrives::ReadFile(Backup()), Bookmarks("\n") + "</DL><p>\n");
}

// A backup that is already there keeps its contents, yet the edit still goes ahead.
TEST_F(PspBookmark, AnExistingBackupIsNeverReplaced) {
    TempDrives::WriteFile(Backup(), "the first backup");
    TempDrives::WriteFile(File(), Bookmarks("\n") + "</DL><p>\n");
    ui_.QueueAnswer(true);
    EXPECT_TRUE(RegisterPspBookmark(window_));
    EXPECT_EQ(TempDrives::ReadFile(Backup()), "the first backup");
    EXPECT_EQ(TempDrives::ReadFile(File()), Bookmarks("\n") + kEntry + "</DL><p>\n");
}

// A backup that cannot be written is passed over silently: no message, and the entry is still
// inserted.
TEST_F(PspBookmark, AFailedBackupDoesNotStopTheEdit) {
    TempDrives::MakeDir(Backup());  // a folder stands where the backup would go
    TempDrives::WriteFile(File(), Bookmarks("\n") + "</DL><p>\n");
    ui_.QueueAnswer(true);
    EXPECT_TRUE(RegisterPspBookmark(window_));
    EXPECT_EQ(TempDrives::ReadFile(File()), Bookmarks("\n") + kEntry + "</DL><p>\n");
    EXPECT_TRUE(Messages().empty());
}

// Both a missing file and a missing folder give the same single message, and neither leads to
// anything being created.
TEST_F(PspBookmark, MissingFileOrFolderStopsWithAMessageAndCreatesNothing) {
    // The folder is there, the file is not.
    EXPECT_FALSE(RegisterPspBookmark(window_));
    EXPECT_EQ(Messages(), std::vector<std::string>{"fail to open psp bookmark"});
    EXPECT_TRUE(Questions().empty());
    EXPECT_FALSE(TempDrives::Exists(File()));

    // No PSP\SYSTEM\BROWSER at all, on another drive.
    const std::string f = t_.AddDrive('F');
    // Drive F has no PSP tree at all, so the whole path is missing.
    window_.drive = "F:\\";
    ui_.shown.clear();
    EXPECT_FALSE(RegisterPspBookmark(window_));
    EXPECT_EQ(Messages(), std::vector<std::string>{"fail to open psp bookmark"});
    EXPECT_FALSE(TempDrives::Exists(f + "/PSP"));
}

// A read-only file fails with the message checked below whether or not the entry is already there;
// when it is missing, the question is asked first, and the bytes stay as written either way.
TEST_F(PspBookmark, ReadOnlyFileStopsWithAMessageAndStaysAsItWas) {
    const struct {
        const char* name;
        std::string bytes;
        bool asked;
    } cases[] = {
        {"entry present", Bookmarks("\n") + kEntry + "</DL><p>\n", false},
        {"entry missing, OK", Bookmarks("\n") + "</DL><p>\n", true},
    };
    for (const auto& c : cases) {
        // The previous round left the file read-only; removing it first lets WriteFile create it
        // anew.
        std::remove(File().c_str());
        std::remove(Backup().c_str());
        ui_.shown.clear();
        TempDrives::WriteFile(File(), c.bytes);
        TempDrives::MakeReadOnly(File());
        if (c.asked) ui_.QueueAnswer(true);
        EXPECT_FALSE(RegisterPspBookmark(window_)) << c.name;
        EXPECT_EQ(Messages(), std::vector<std::string>{"fail to open test.txt"}) << c.name;
        EXPECT_EQ(Questions().size(), c.asked ? 1u : 0u) << c.name;
        EXPECT_EQ(TempDrives::ReadFile(File()), c.bytes) << c.name;
    }
}

} // namespace
} // namespace torvane::sync
