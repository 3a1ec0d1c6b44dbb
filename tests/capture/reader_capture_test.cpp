// Reader pages in the capture, against a real server on 127.0.0.1: written
// beside the full page, which stays as it was; their pictures are related
// files of the page, numbered with the page's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>

#include "capture/capture_loop.h"
#include "html/document.h"
#include "support/capture_stick.h"
#include "support/temp_drives.h"

namespace torvane::capture {
namespace {

using test::TempDrives;

constexpr const char* kStory = R"(<html><head><title>Story</title></head><body>
<nav><a href="/">Home</a> <img src="img/logo.gif"></nav>
<div class="article-body">
<p>The first paragraph of the story, with enough words and a comma to be read as text.</p>
<img src="img/a.gif" alt="shown in both">
<img src="img/big.gif" srcset="img/small.gif 480w, img/big.gif 1200w" alt="a smaller one">
<p>The second paragraph of the story, which also has enough words to be read as text.</p>
</div></body></html>
)";

class ReaderCapture : public ::testing::TestWithParam<bool>, protected test::CaptureStick {
protected:
    ReaderCapture() {
        for (const char* name : {"logo", "a", "big", "small"}) Serve(std::string("img/") + name + ".gif", std::string("GIF89a-") + name);
        Serve("story.html", kStory);
        Page(server->Url("/story.html"));
    }
    void Capture(bool reader) {
        ClearWww();
        window.log.clear();
        CaptureOptions options;
        options.pspPages = GetParam();
        options.reader = reader;
        CaptureStick::Capture(options);
    }
    std::string Read(const std::string& name) const { return TempDrives::ReadFile(Www(name)); }
};

TEST_P(ReaderCapture, TheReaderPageNamesItsPicturesAmongThePagesFiles) {
    if (!html::Available()) GTEST_SKIP() << "no HTML parser in this build";
    Capture(false);
    const std::string fullPage = Read("DL0.html");
    const std::vector<std::string> logWithout = window.log;
    EXPECT_FALSE(TempDrives::Exists(www + "/DL0r.html"));

    Capture(true);
    // The full page as without reader pages.
    EXPECT_EQ(Read("DL0.html"), fullPage);
    const std::string reader = Read("DL0r.html");
    EXPECT_NE(reader.find("<P>The first paragraph of the story"), std::string::npos);
    EXPECT_EQ(reader.find("logo"), std::string::npos);
    // Every picture it names is there, with the bytes of the picture it shows.
    const std::regex img("<IMG SRC=\"([^\"]+)\" ALT=\"([^\"]*)\"");
    std::set<std::string> alts;
    for (std::sregex_iterator it(reader.begin(), reader.end(), img), end; it != end; ++it) {
        const std::string name = (*it)[1];
        alts.insert((*it)[2]);
        ASSERT_TRUE(TempDrives::Exists(www + "/" + name)) << name;
        EXPECT_TRUE(fullPage.find(name) != std::string::npos || (*it)[2] == "a smaller one") << name;
        if ((*it)[2] == "shown in both") {
            EXPECT_EQ(Read(name), "GIF89a-a");
        } else {
            EXPECT_EQ(Read(name), "GIF89a-small");
        }
    }
    EXPECT_EQ(alts, (std::set<std::string>{"shown in both", "a smaller one"}));
    // The log: the same lines, and the address of the picture only the reader shows.
    std::vector<std::string> extra = window.log;
    for (const std::string& line : logWithout) {
        const auto it = std::find(extra.begin(), extra.end(), line);
        ASSERT_NE(it, extra.end()) << line;
        extra.erase(it);
    }
    // (The PSP page shows the smaller picture itself.)
    if (GetParam()) {
        EXPECT_TRUE(extra.empty());
    } else {
        EXPECT_EQ(extra, std::vector<std::string>{server->Url("/img/small.gif")});
    }
}

INSTANTIATE_TEST_SUITE_P(FullPage, ReaderCapture, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "PspPages" : "Scan"; });

} // namespace
} // namespace torvane::capture
