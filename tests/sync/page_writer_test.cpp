// The pages in www, byte for byte. The expected head is the fixture
// pages/head.txt (one page line per text line, background settings off).
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/headless/scripted_window.h"
#include "platform/string_list.h"
#include "support/paths.h"
#include "support/temp_drives.h"
#include "sync/page_writer.h"

namespace torvane::sync {
namespace {

using platform::StringList;
using test::TempDrives;
using Lines = std::vector<std::string>;

// Every link page has this line right after the head; the PSP_SYNC page itself does not.
const char* const kPspSyncLine =
    R"(<img src="./mstick.gif" ALT="=>" /><A HREF="PSP_SYNC.html">PSP_SYNC</A><BR>)";
const char* const kEnd = "</BODY></HTML>";

// The fixture is split into lines. The head is 17 lines, as the counts of 19 and 17 + 12 + 1 below
// show.
Lines Head() {
    StringList head;
    head.SetText(TempDrives::ReadFile(test::FixturesDir() + "/pages/head.txt"));
    return head.Lines();
}

Lines Concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The page file a list of lines makes: every line ends with CR LF.
std::string PageBytes(const Lines& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

// List({""}) gives the placeholder list, a single empty line.
StringList List(const Lines& lines) {
    StringList list;
    for (const std::string& line : lines) list.Add(line);
    return list;
}

class PageWriter : public ::testing::Test {
protected:
    void SetUp() override {
        e_ = t_.AddDrive('E');
        TempDrives::MakeDir(e_ + "/www");
        // The settings file is read from the work folder on every page write, so Settings can
        // change it between writes.
        t_.EnterWorkFolder();  // TORVANE.ini is read from here
        window_.drive = "E:\\";
    }
    std::string Page(const std::string& name) const { return TempDrives::ReadFile(e_ + "/www/" + name); }
    void Settings(const std::string& ini) const { TempDrives::WriteFile(t_.Work() + "/TORVANE.ini", ini); }

    TempDrives t_;
    std::string e_;
    platform::headless::ScriptedWindow window_;
};

struct LinkCase {
    const char* name;
    Lines folders;
    Lines names;
    Lines urls;
    // 17 head lines + PSP_SYNC line + body + end line.
    Lines body;  // the lines between the PSP_SYNC line and the last line
};

// Folder positions 0 and 1 are skipped whatever they hold, and only the exact name "PSP_SYNC" is
// left out. When PSP_SYNC is present, "psp_sync" gets the page "psp_sync_2.html". &, " and < are
// written as character references in both names and addresses.
TEST_F(PageWriter, LinkPages) {
    const LinkCase cases[] = {
        {"no folders, no shortcuts: 19 lines", {}, {""}, {}, {}},
        {"missing Favorites: the placeholder folder list gives no line", {""}, {""}, {}, {}},
        {"folder lines from position 2; exactly PSP_SYNC left out, psp_sync kept under a page name of its own "
         "(on the stick's FAT psp_sync.html is PSP_SYNC.html)",
         {".", "..", "Games", "PSP_SYNC", "News", "psp_sync"},
         {""},
         {},
         {R"(<img src="./folder.gif" ALT="=>" /><A HREF="Games.html">Games</A><BR>)",
          R"(<img src="./folder.gif" ALT="=>" /><A HREF="News.html">News</A><BR>)",
          R"(<img src="./folder.gif" ALT="=>" /><A HREF="psp_sync_2.html">psp_sync</A><BR>)"}},
        {"psp_sync without PSP_SYNC keeps its name",
         {".", "..", "psp_sync"},
         {""},
         {},
         {R"(<img src="./folder.gif" ALT="=>" /><A HREF="psp_sync.html">psp_sync</A><BR>)"}},
        {"positions 0 and 1 are never folder lines, whatever they hold",
         {"A", "B", "C"},
         {""},
         {},
         {R"(<img src="./folder.gif" ALT="=>" /><A HREF="C.html">C</A><BR>)"}},
        {"one shortcut gives one line",
         {},
         {"News"},
         {"http://news.example/"},
         {R"(<img src="./txt.gif" ALT="=>" /><A HREF="http://news.example/">News</A><BR>)"}},
        {"folders, then shortcuts in list order; names and addresses as character references where HTML needs "
         "them, a shortcut's address otherwise as it was read (its # and ? are its own)",
         {".", "..", "A&B"},
         {"x", "Tom & \"Jerry\" <3", "Broken", "Part #2?"},
         {"http://x/", "http://t.example/?a=1&b=\"2\"", "fail", "http://p.example/a%20b?q=1#top"},
         {R"(<img src="./folder.gif" ALT="=>" /><A HREF="A&amp;B.html">A&amp;B</A><BR>)",
          R"(<img src="./txt.gif" ALT="=>" /><A HREF="http://x/">x</A><BR>)",
          R"(<img src="./txt.gif" ALT="=>" /><A HREF="http://t.example/?a=1&amp;b=&quot;2&quot;">)"
          R"(Tom &amp; &quot;Jerry&quot; &lt;3</A><BR>)",
          R"(<img src="./txt.gif" ALT="=>" /><A HREF="fail">Broken</A><BR>)",
          R"(<img src="./txt.gif" ALT="=>" /><A HREF="http://p.example/a%20b?q=1#top">Part #2?</A><BR>)"}},
    };
    // The older, longer file shows that each write replaces the whole page and leaves no tail
    // behind.
    TempDrives::WriteFile(e_ + "/www/sync.html", "an older page, longer than nothing");
    for (const LinkCase& c : cases) {
        StringList names = List(c.names);
        StringList urls = List(c.urls);
        const StringList folders = List(c.folders);
        WriteLinkPage(window_, "sync.html", names, urls, folders);
        const Lines expected = Concat({Head(), {kPspSyncLine}, c.body, {kEnd}});
        EXPECT_EQ(Page("sync.html"), PageBytes(expected)) << c.name;
        // WriteLinkPage empties the name and address lists it was given, while the folder list
        // stays unchanged.
        EXPECT_EQ(names.Count(), 0u) << c.name;
        EXPECT_EQ(urls.Count(), 0u) << c.name;
        EXPECT_EQ(folders.Lines(), c.folders) << c.name;
    }
    StringList names = List({""});
    StringList urls;
    WriteLinkPage(window_, "Empty.html", names, urls, StringList());
    const std::string empty = Page("Empty.html");
    EXPECT_EQ(empty, PageBytes(Concat({Head(), {kPspSyncLine}, {kEnd}})));
    std::size_t lineEnds = 0;
    // Counting CR LF pairs confirms 19 lines and no extra line end.
    for (std::size_t at = empty.find("\r\n"); at != std::string::npos; at = empty.find("\r\n", at + 2)) ++lineEnds;
    EXPECT_EQ(lineEnds, 19u);
}

// A folder's line on the top page: its page, whose file keeps the folder's
// name, is linked by an address that opens that file, and the name reads as
// it is. Names that need neither keep their bytes.
TEST_F(PageWriter, FolderLinksOpenTheirPagesWhateverTheName) {
    const struct {
        std::string folder;
        std::string href;
        std::string text;
    } cases[] = {
        {"News", "News.html", "News"},
        {"My News 2", "My News 2.html", "My News 2"},
        {"C++ & Co.", "C++ &amp; Co..html", "C++ &amp; Co."},
        {"\x83\x65\x83\x58\x83\x67", "\x83\x65\x83\x58\x83\x67.html", "\x83\x65\x83\x58\x83\x67"},  // Shift-JIS
        {"\xe6\x97\xa5\xe6\x9c\xac (x)", "\xe6\x97\xa5\xe6\x9c\xac (x).html", "\xe6\x97\xa5\xe6\x9c\xac (x)"},  // UTF-8
        {"a-b_c.d~e!$'()*+,;=@[]^`{|}", "a-b_c.d~e!$'()*+,;=@[]^`{|}.html", "a-b_c.d~e!$'()*+,;=@[]^`{|}"},
        {"C# notes", "C%23 notes.html", "C# notes"},
        {"100%", "100%25.html", "100%"},
        {"what?", "what%3F.html", "what?"},
        {"a&b", "a&amp;b.html", "a&amp;b"},
        {"<x>", "&lt;x&gt;.html", "&lt;x&gt;"},
        {"\"q\"", "&quot;q&quot;.html", "&quot;q&quot;"},
        {"http:x", "http%3Ax.html", "http:x"},
        {" lead", "%20lead.html", " lead"},
        {"tab\there", "tab%09here.html", "tab\there"},
        {"%23#", "%2523%23.html", "%23#"},
    };
    for (const auto& c : cases) {
        StringList names = List({""});
        StringList urls;
        WriteLinkPage(window_, "sync.html", names, urls, List({".", "..", c.folder}));
        const std::string line =
            R"(<img src="./folder.gif" ALT="=>" /><A HREF=")" + c.href + "\">" + c.text + "</A><BR>";
        EXPECT_EQ(Page("sync.html"), PageBytes(Concat({Head(), {kPspSyncLine}, {line}, {kEnd}}))) << c.folder;
    }
}

struct PspSyncCase {
    const char* name;
    Lines names;
    Lines urls;
    Lines body;
};

TEST_F(PageWriter, PspSyncPages) {
    const PspSyncCase cases[] = {
        {"placeholder: no entries", {""}, {}, {}},
        {"one shortcut links DL0",
         {"News"},
         {"http://news.example/"},
         {R"(<img src="./txt.gif" ALT="=>" /><A HREF="file://ms0:/www/DL0.html">News</A><BR>)"}},
        {"entries link the local copies in list order; URLs are not read; names as HTML text",
         {"a", "b & <c> \"d\" #1"},
         {"fail", "http://ignored/"},
         {R"(<img src="./txt.gif" ALT="=>" /><A HREF="file://ms0:/www/DL0.html">a</A><BR>)",
          R"(<img src="./txt.gif" ALT="=>" /><A HREF="file://ms0:/www/DL1.html">b &amp; &lt;c&gt; &quot;d&quot; #1</A><BR>)"}},
    };
    for (const PspSyncCase& c : cases) {
        const StringList names = List(c.names);
        const StringList urls = List(c.urls);
        WritePspSyncPage(window_, "PSP_SYNC.html", names, urls);
        EXPECT_EQ(Page("PSP_SYNC.html"), PageBytes(Concat({Head(), c.body, {kEnd}}))) << c.name;
        EXPECT_EQ(names.Lines(), c.names) << c.name;  // kept for the capture
        EXPECT_EQ(urls.Lines(), c.urls) << c.name;
    }
}

TEST_F(PageWriter, PspSyncEntriesLinkTheirReaderPagesWhenAsked) {
    const StringList names = List({"a", "b"});
    const StringList urls = List({"http://a/", "http://b/"});
    // With reader pages, each line also links DL<i>r.html under "[READER]".
    WritePspSyncPage(window_, "PSP_SYNC.html", names, urls, /*readerPages=*/true);
    EXPECT_EQ(Page("PSP_SYNC.html"),
              PageBytes(Concat({Head(),
                                {R"(<img src="./txt.gif" ALT="=>" /><A HREF="file://ms0:/www/DL0.html">a</A> <A HREF="file://ms0:/www/DL0r.html">[READER]</A><BR>)",
                                 R"(<img src="./txt.gif" ALT="=>" /><A HREF="file://ms0:/www/DL1.html">b</A> <A HREF="file://ms0:/www/DL1r.html">[READER]</A><BR>)"},
                                {kEnd}})));
}

// With reader pages, a folder named "DL", digits, "r" in any case would clash with a reader page
// and gets "_2". "DL0" gets "_2" either way, while "DLr" (no digits) and "DL0rx" (text after the
// r) never clash.
TEST_F(PageWriter, FolderPagesAvoidReaderPageNamesOnlyWithReaderPages) {
    const struct {
        std::string folder;
        std::string page, readerPage;
    } cases[] = {
        {"DL0r", "DL0r.html", "DL0r_2.html"},
        {"dl12R3", "dl12R3.html", "dl12R3_2.html"},
        {"DL0", "DL0_2.html", "DL0_2.html"},
        {"DLr", "DLr.html", "DLr.html"},
        {"DL0rx", "DL0rx.html", "DL0rx.html"},
    };
    for (const auto& c : cases) {
        const StringList folders = List({".", "..", c.folder});
        EXPECT_EQ(FolderPageNames(folders)[2], c.page) << c.folder;
        EXPECT_EQ(FolderPageNames(folders, true)[2], c.readerPage) << c.folder;
    }
}

TEST_F(PageWriter, PspSyncNumbersHaveNoLeadingZeros) {
    StringList names;
    StringList urls;
    // Twelve entries take the numbers 0 to 11, so two-digit numbers appear.
    for (char c = 'a'; c <= 'l'; ++c) {
        names.Add(std::string(1, c));
        urls.Add("http://x/");
    }
    WritePspSyncPage(window_, "PSP_SYNC.html", names, urls);
    StringList page;
    page.SetText(Page("PSP_SYNC.html"));
    ASSERT_EQ(page.Count(), 17u + 12u + 1u);
    // Index 27 is the eleventh entry, "k", which links DL10, not DL010.
    EXPECT_EQ(page[17 + 10], R"(<img src="./txt.gif" ALT="=>" /><A HREF="file://ms0:/www/DL10.html">k</A><BR>)");
}

struct BackgroundCase {
    const char* name;
    const char* ini;  // nullptr: no settings file
    const char* line2;
    const char* line3;
};

// The settings file is rewritten or removed before each pair of writes, and both page kinds must
// follow it. The image is reduced to its file name after the last "\", "/" or drive colon.
// BG_COLOR 0x0000FF comes out as #FF0000, its first and last byte pairs swapped, and 0x0F0000 as
// #00000F. #EEEEEE is used when the colour is off and #CCCCCC when it is on without a value.
TEST_F(PageWriter, BackgroundLinesFollowTheSettingsFileAtEachPage) {
    const BackgroundCase cases[] = {
        {"no settings file", nullptr, R"(<BODY BACKGROUND="">)", R"(<BODY BGCOLOR="#EEEEEE">)"},
        {"image path with folders", "[GENERAL]\r\nBG_IMAGE_ENABLE=1\r\nBG_IMAGE_PATH=C:\\pics\\bg.jpg\r\n",
         R"(<BODY BACKGROUND="bg.jpg">)", R"(<BODY BGCOLOR="#EEEEEE">)"},
        {"image path after a drive colon", "[GENERAL]\r\nBG_IMAGE_ENABLE=1\r\nBG_IMAGE_PATH=D:bg.gif\r\n",
         R"(<BODY BACKGROUND="bg.gif">)", R"(<BODY BGCOLOR="#EEEEEE">)"},
        {"image path of this machine", "[GENERAL]\r\nBG_IMAGE_ENABLE=1\r\nBG_IMAGE_PATH=/home/u/pics/bg.jpg\r\n",
         R"(<BODY BACKGROUND="bg.jpg">)", R"(<BODY BGCOLOR="#EEEEEE">)"},
        {"bare image name", "[GENERAL]\r\nBG_IMAGE_ENABLE=1\r\nBG_IMAGE_PATH=bg.png\r\n",
         R"(<BODY BACKGROUND="bg.png">)", R"(<BODY BGCOLOR="#EEEEEE">)"},
        {"image name that a browser would cut", "[GENERAL]\r\nBG_IMAGE_ENABLE=1\r\nBG_IMAGE_PATH=C:\\pics\\bg #1&2.jpg\r\n",
         R"(<BODY BACKGROUND="bg %231&amp;2.jpg">)", R"(<BODY BGCOLOR="#EEEEEE">)"},
        {"image switched off, path kept", "[GENERAL]\r\nBG_IMAGE_ENABLE=0\r\nBG_IMAGE_PATH=C:\\bg.jpg\r\n",
         R"(<BODY BACKGROUND="">)", R"(<BODY BGCOLOR="#EEEEEE">)"},
        {"colour in web order", "[GENERAL]\r\nBG_COLOR_ENABLE=1\r\nBG_COLOR=0x0000FF\r\n",
         R"(<BODY BACKGROUND="">)", R"(<BODY BGCOLOR="#FF0000">)"},
        {"colour zero-padded to six digits", "[GENERAL]\r\nBG_COLOR_ENABLE=1\r\nBG_COLOR=0x0F0000\r\n",
         R"(<BODY BACKGROUND="">)", R"(<BODY BGCOLOR="#00000F">)"},
        {"colour on without a value", "[GENERAL]\r\nBG_COLOR_ENABLE=1\r\n", R"(<BODY BACKGROUND="">)",
         R"(<BODY BGCOLOR="#CCCCCC">)"},
        {"colour switched off", "[GENERAL]\r\nBG_COLOR_ENABLE=0\r\nBG_COLOR=0x0000FF\r\n",
         R"(<BODY BACKGROUND="">)", R"(<BODY BGCOLOR="#EEEEEE">)"},
    };
    for (const BackgroundCase& c : cases) {
        if (c.ini) {
            Settings(c.ini);
        } else {
            std::remove((t_.Work() + "/TORVANE.ini").c_str());
        }
        Lines head = Head();
        head[1] = c.line2;
        head[2] = c.line3;
        StringList names = List({""});
        StringList urls;
        WriteLinkPage(window_, "sync.html", names, urls, StringList());
        EXPECT_EQ(Page("sync.html"), PageBytes(Concat({head, {kPspSyncLine}, {kEnd}}))) << c.name;
        WritePspSyncPage(window_, "PSP_SYNC.html", List({""}), StringList());
        EXPECT_EQ(Page("PSP_SYNC.html"), PageBytes(Concat({head, {kEnd}}))) << c.name;
    }
}

TEST_F(PageWriter, PageThatCannotBeCreatedRaises) {
    // F has no mapped drive, so creating the page fails and platform::Error is thrown.
    window_.drive = "F:\\";  // not mapped: nothing can be written there
    StringList names = List({"x"});
    StringList urls = List({"http://x/"});
    EXPECT_THROW(WriteLinkPage(window_, "sync.html", names, urls, StringList()), platform::Error);
    EXPECT_THROW(WritePspSyncPage(window_, "PSP_SYNC.html", names, urls), platform::Error);
    window_.drive = "E:\\";
    TempDrives::WriteFile(e_ + "/www/sync.html", "old");
    TempDrives::MakeReadOnly(e_ + "/www/sync.html");
    // A read-only existing page also throws, and its old contents stay untouched.
    EXPECT_THROW(WriteLinkPage(window_, "sync.html", names, urls, StringList()), platform::Error);
    EXPECT_EQ(Page("sync.html"), "old");
}

} // namespace
} // namespace torvane::sync
