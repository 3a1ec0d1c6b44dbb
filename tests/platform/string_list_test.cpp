// The load and save rules of every text file of the tool.
#include "platform/error.h"
#include "platform/string_list.h"
#include "support/temp_drives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using torvane::platform::Error;
using torvane::platform::StringList;
using torvane::test::TempDrives;

namespace {

using namespace std::string_literals;

// Every CR LF, lone CR and lone LF ends one line, and a last line without an ending still counts.
// The first zero byte ends the text even when lines follow it: "x\r\n\0\r\ny" gives only "x".
TEST(StringListTest, SetTextSplitsAtEveryLineEndAndStopsAtZero)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // In "a\r\rb\n\n" the second CR ends an empty line and the second LF ends another, so four
    // lines come out.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"\r\n", {""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\r\nb", {"a", "", "b"}},
        {"a\r\rb\n\n", {"a", "", "b", ""}},
        {"a\0b\r\nc"s, {"a"}},
        {"x\r\n\0\r\ny"s, {"x"}},
        {"\0abc"s, {}},
    };
    for (const Case& c : cases) {
        StringList list;
        // The stale entry shows that SetText replaces the list rather than adding to it.
        list.Add("stale");
        list.SetText(c.text);
        EXPECT_EQ(list.Lines(), c.lines) << testing::PrintToString(c.text);
    }
}

TEST(StringListTest, TextEndsEveryEntryWithCrLf)
{
    StringList list;
    EXPECT_EQ(list.Text(), "");
    list.Add("a");
    list.Add("");
    list.Add("b\tc");
    EXPECT_EQ(list.Text(), "a\r\n\r\nb\tc\r\n");

    // A text of one CR LF loads as a single empty line. The list counts that as an empty
    // placeholder, and Text still writes it back as two bytes.
    StringList placeholder;
    placeholder.SetText("\r\n");
    EXPECT_TRUE(placeholder.IsEmptyPlaceholder());
    EXPECT_EQ(placeholder.Text().size(), 2u);
}

TEST(StringListTest, SaveAndLoadGoThroughWindowsPaths)
{
    TempDrives t;
    const std::string e = t.AddDrive('E');
    TempDrives::MakeDir(e + "/WWW");
    TempDrives::WriteFile(e + "/WWW/in.html", "one\ntwo\rthree\r\nfour");

    StringList list;
    list.LoadFromFile("e:\\www\\IN.HTML");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"one", "two", "three", "four"}));
    // Saving under yet another spelling of the path writes the same file, now with CR LF after
    // every line.
    list.SaveToFile("E:\\www\\in.html");
    EXPECT_EQ(TempDrives::ReadFile(e + "/WWW/in.html"), "one\r\ntwo\r\nthree\r\nfour\r\n");
}

TEST(StringListTest, FailuresRaiseErrorsNamingThePath)
{
    TempDrives t;
    const std::string e = t.AddDrive('E');
    TempDrives::WriteFile(e + "/locked.html", "keep");
    TempDrives::MakeReadOnly(e + "/locked.html");
    StringList list;
    list.Add("line");

    struct Case {
        const char* path;
        bool save;
        const char* message;
    };
    // Loading fails with "Cannot open" and saving with "Cannot create", each quoting the path as
    // it was given. An unmapped drive letter fails like a missing file.
    const Case cases[] = {
        {"E:\\missing.html", false, "Cannot open file \"E:\\missing.html\""},
        {"Q:\\x.html", false, "Cannot open file \"Q:\\x.html\""},
        {"E:\\no\\x.html", true, "Cannot create file \"E:\\no\\x.html\""},
        {"E:\\locked.html", true, "Cannot create file \"E:\\locked.html\""},
    };
    for (const Case& c : cases) {
        try {
            if (c.save) {
                list.SaveToFile(c.path);
            } else {
                StringList target;
                target.LoadFromFile(c.path);
            }
            // Reached only when the call threw no Error.
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // The failed save left the read-only file as it was.
    EXPECT_EQ(TempDrives::ReadFile(e + "/locked.html"), "keep");
}

} // namespace
