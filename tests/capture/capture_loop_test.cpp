// The capture loop against a real server on 127.0.0.1 and a temporary stick:
// which files land in www under which names, what the log says, and how a
// stop ends it.
#include "capture/capture_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "support/capture_stick.h"
#include "support/temp_drives.h"

namespace torvane::capture {
namespace {

using test::TempDrives;
using Clock = std::chrono::steady_clock;

std::string Images(int count, const std::string& prefix = "img/p") {
    std::string page = "<html><body>\n";
    for (int i = 0; i < count; ++i) page += "<img src=\"" + prefix + std::to_string(i) + ".gif\">\n";
    return page + "</body></html>\n";
}

class CaptureLoop : public ::testing::Test, protected test::CaptureStick {};

TEST_F(CaptureLoop, PagesAndTheirImagesLandUnderTheLinkedNames) {
    Serve("a.html", Images(2, "img/a"));
    Serve("b.html", Images(2, "img/b"));
    for (const char* f : {"img/a0.gif", "img/a1.gif", "img/b0.gif", "img/b1.gif"}) Serve(f, f);
    Page(server->Url("/a.html"));
    Page(server->Url("/b.html"));
    Capture();

    EXPECT_EQ(TempDrives::ReadFile(Www("DL0.html")),
              "<html><body>\r\n<img src=\"DL0_0.gif\" >\r\n<img src=\"DL0_1.gif\" >\r\n</body></html>\r\n");
    EXPECT_EQ(TempDrives::ReadFile(Www("DL0_1.gif")), "img/a1.gif");
    EXPECT_EQ(TempDrives::ReadFile(Www("DL1_0.gif")), "img/b0.gif");
    EXPECT_TRUE(Has("DL1_1.gif"));
    const std::vector<std::string> first{
        "phase [1] \t" + server->Url("/a.html"),
        "phase [2] (1分程度)\t" + server->Url("/a.html"),
        "phase [3] \t 関連ファイルのダウンロードループ開始",
        server->Url("/img/a0.gif"),
        server->Url("/img/a1.gif"),
    };
    ASSERT_EQ(window.log.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(window.log.begin(), window.log.begin() + 5), first);
}

TEST_F(CaptureLoop, APageThatCannotBeFetchedKeepsItsNumber) {
    Serve("b.html", Images(1));
    Serve("img/p0.gif", "GIF");
    Page("fail");
    Page(server->Url("/b.html"));
    Capture();
    EXPECT_FALSE(Has("DL0.html"));
    EXPECT_TRUE(Has("DL1.html"));
    EXPECT_TRUE(Has("DL1_0.gif"));
    EXPECT_EQ(window.log[0], "phase [1] \tfail");
    EXPECT_EQ(window.log[1], "phase [1] \t" + server->Url("/b.html"));
}

TEST_F(CaptureLoop, ShortcutAddressesGoOutAsABrowserSendsThem) {
    Serve("a page.html", "blank");
    Serve("dir/b.html", "backslash");
    Serve("c.html", "dots");
    struct Case {
        std::string path;  // after the server's address, as the shortcut holds it
        std::string body;
        std::string sent;  // the request line's target
    };
    const Case cases[] = {
        {"/a page.html", "blank", "/a%20page.html"},
        {"/dir\\b.html", "backslash", "/dir/b.html"},
        {"/dir/../c.html", "dots", "/c.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        names.Clear();
        urls.Clear();
        window.log.clear();
        Page(server->Url(c.path));
        Capture();
        EXPECT_EQ(window.log[0], "phase [1] \t" + server->Url(c.path));
        ASSERT_TRUE(Has("DL0.html"));
        EXPECT_EQ(TempDrives::ReadFile(Www("DL0.html")), c.body + "\r\n");
        ASSERT_FALSE(server->Requests().empty());
        EXPECT_EQ(server->Requests().back().path, c.sent);
    }
}

TEST_F(CaptureLoop, AtMost150RelatedFilesPerPage) {
    Serve("many.html", Images(200));
    Page(server->Url("/many.html"));
    Capture();  // the images are 404 pages: stored all the same
    EXPECT_TRUE(Has("DL0_149.gif"));
    EXPECT_FALSE(Has("DL0_150.gif"));
    const std::string saved = TempDrives::ReadFile(Www("DL0.html"));
    EXPECT_NE(saved.find("<img src=\"DL0_149.gif\" >\r\n<img src=\"\" >\r\n"), std::string::npos);
    EXPECT_EQ(window.log.size(), 3u + 150u);
}

TEST_F(CaptureLoop, PagesWithNothingToRewrite) {
    struct Case {
        std::string body;
        std::string saved;  // DL0.html afterwards
        bool phases;        // "phase [2]" and "phase [3]" logged
    };
    const Case cases[] = {
        {"", "", false},
        {"\n", "\n", false},
        {"<p>plain</p>\nsecond line", "<p>plain</p>\r\nsecond line\r\n", true},
        // A zero byte does not cut the page.
        {std::string("<p>a\0b</p>\n<img src=\"x.gif\">\n", 28), std::string("<p>a\0b</p>\r\n<img src=\"DL0_0.gif\" >\r\n", 36),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        Serve("p.html", c.body);
        names.Clear();
        urls.Clear();
        window.log.clear();
        Page(server->Url("/p.html"));
        Capture();
        EXPECT_EQ(TempDrives::ReadFile(Www("DL0.html")), c.saved);
        EXPECT_EQ(Count("phase [3] \t 関連ファイルのダウンロードループ開始"), c.phases ? 1 : 0);
    }
}

TEST_F(CaptureLoop, ExtensionsComeFromTheAbsoluteAddress) {
    Serve("p.html", "<img src=\"/img/a.gif?x=1\"><img src=\"/img/\"><img src=\"/img.php?f=/x/b.jpg\">\n");
    Page(server->Url("/p.html"));
    Capture();
    EXPECT_TRUE(Has("DL0_0.gif"));
    EXPECT_TRUE(Has("DL0_1"));
    EXPECT_TRUE(Has("DL0_2.jpg"));
}

TEST_F(CaptureLoop, ReferencesResolveAgainstTheAddressAfterRedirection) {
    Serve("dir/page.html", "<img src=\"pic.gif\">\n");
    Serve("dir/pic.gif", "GIF");
    Page(server->Url("/hostile/redirect?to=/dir/page.html"));
    Capture();
    ASSERT_EQ(window.log.size(), 4u);
    EXPECT_EQ(window.log[3], server->Url("/dir/pic.gif"));
    EXPECT_EQ(TempDrives::ReadFile(Www("DL0_0.gif")), "GIF");
}

TEST_F(CaptureLoop, BackslashesAndTheSchemeAloneResolveAsInABrowser) {
    Serve("dir/page.html", "<img src=\"img\\a.gif\"><img src=\"..\\b.gif\"><img src=\"http:c.gif\">\n");
    Serve("dir/img/a.gif", "A");
    Serve("b.gif", "B");
    Serve("dir/c.gif", "C");
    Page(server->Url("/dir/page.html"));
    Capture();
    EXPECT_EQ(TempDrives::ReadFile(Www("DL0_0.gif")), "A");
    EXPECT_EQ(TempDrives::ReadFile(Www("DL0_1.gif")), "B");
    EXPECT_EQ(TempDrives::ReadFile(Www("DL0_2.gif")), "C");
}

TEST_F(CaptureLoop, AStopEndsTheRelatedDownloadInProgress) {
    Serve("a.html", "<img src=\"img/p0.gif\"><img src=\"/hostile/drip-close\"><img src=\"img/p2.gif\">"
                    "<img src=\"img/p3.gif\">\n");
    Serve("b.html", Images(1));
    for (int i = 0; i < 4; ++i) Serve("img/p" + std::to_string(i) + ".gif", "GIF");
    Page(server->Url("/a.html"));
    Page(server->Url("/b.html"));
    // Long before this ceiling: only the stop ends the drip soon.
    window.NMHTTP1().MaxTransferMs = 60000;
    // The click lands a second into the second related file, which drips one
    // byte a second and never ends.
    Clock::time_point dripStart{}, clicked{};
    window.onPump = [&](int) {
        if (window.StopFlag || window.log.empty() || window.log.back() != server->Url("/hostile/drip-close")) return;
        if (dripStart == Clock::time_point{}) dripStart = Clock::now();
        if (Clock::now() - dripStart > std::chrono::seconds(1)) {
            clicked = Clock::now();
            window.ButtonStopClick();
        }
    };
    Capture();
    ASSERT_TRUE(window.StopFlag);
    EXPECT_LT(Clock::now() - clicked, std::chrono::seconds(5));
    EXPECT_TRUE(Has("DL0_0.gif"));
    // The part of the dripping file is dropped, and nothing after it is fetched.
    EXPECT_EQ(WwwFiles(), (std::set<std::string>{"DL0.html", "DL0_0.gif"}));
    EXPECT_EQ(window.log.back(), server->Url("/img/p2.gif"));
    EXPECT_EQ(Count("break!!!!!!!!!!!!"), 1);
    EXPECT_EQ(Count("phase [1] \t" + server->Url("/b.html")), 0);
}

TEST_F(CaptureLoop, AStopDuringThePageDownloadEndsIt) {
    Serve("a.html", Images(2));
    Serve("b.html", Images(1));
    Page(server->Url("/a.html"));
    Page(server->Url("/b.html"));
    server->SetLatencyMs(300);  // the page is surely under way when the click lands
    window.onPump = [&](int) {
        if (!window.StopFlag) window.ButtonStopClick();
    };
    Capture();
    // Nothing of the page is kept, and the capture ends before the next one.
    EXPECT_TRUE(WwwFiles().empty());
    EXPECT_EQ(window.log, (std::vector<std::string>{"phase [1] \t" + server->Url("/a.html"), "break!!!!!!!!!!!!"}));
}

TEST_F(CaptureLoop, AStopDuringTheScanKeepsTheRestOfThePage) {
    Serve("a.html", Images(2));
    Page(server->Url("/a.html"));
    // The click lands at the first reference the scan finds.
    window.onPump = [&](int) {
        if (!window.StopFlag && window.log.back().starts_with("phase [2]")) window.ButtonStopClick();
    };
    Capture();
    // The scan ends after that reference: it is rewritten, the rest of the
    // page stays as it was, and nothing is fetched.
    EXPECT_EQ(TempDrives::ReadFile(Www("DL0.html")),
              "<html><body>\r\n<img src=\"DL0_0.gif\" >\r\n<img src=\"img/p1.gif\">\r\n</body></html>\r\n");
    EXPECT_EQ(Count("phase [3] \t 関連ファイルのダウンロードループ開始"), 1);
    EXPECT_EQ(window.log.back(), server->Url("/img/p0.gif"));
    EXPECT_EQ(WwwFiles(), std::set<std::string>{"DL0.html"});
}

// Several related files at once: the same files under the same names, the
// same log in the same order, whatever the number.
TEST_F(CaptureLoop, ParallelDownloadsStoreAndLogAsOneAtATime) {
    Serve("a.html", Images(12) + "<img src=\"/hostile/not-found\"><img src=\"https://127.0.0.1:1/x.gif\">\n");
    Serve("b.html", Images(3, "img/q"));
    for (int i = 0; i < 12; ++i) Serve("img/p" + std::to_string(i) + ".gif", "GIF" + std::to_string(i));
    for (int i = 0; i < 3; ++i) Serve("img/q" + std::to_string(i) + ".gif", "Q" + std::to_string(i));
    Page(server->Url("/a.html"));
    Page(server->Url("/b.html"));
    server->SetLatencyMs(100);

    std::vector<std::string> firstLog;
    std::map<std::string, std::string> firstFiles;
    for (int n : {1, 4, 16}) {
        SCOPED_TRACE(n);
        for (const auto& name : WwwFiles()) std::filesystem::remove(Www(name));
        window.log.clear();
        Capture(Parallel(n));
        const std::map<std::string, std::string> files = TempDrives::ReadFolder(www);
        if (n == 1) {
            firstLog = window.log;
            firstFiles = files;
            EXPECT_EQ(files.size(), 2u + 13u + 3u);  // the https address stores nothing
            EXPECT_EQ(files.at("DL0_11.gif"), "GIF11");
            EXPECT_EQ(files.at("DL1_2.gif"), "Q2");
            continue;
        }
        EXPECT_EQ(window.log, firstLog);
        EXPECT_EQ(files, firstFiles);
        EXPECT_LE(server->MostAtOnce(), n);
    }
    // A client that offers no parallel downloads runs them one after another.
    EXPECT_EQ(server->MostAtOnce() >= 2, platform::ParallelDownloadsAvailable());
}

// A stop during parallel downloads ends the ones under way (their parts
// dropped), keeps every finished file, logs the next address and fetches
// nothing more.
TEST_F(CaptureLoop, AStopEndsTheParallelDownloadsUnderWay) {
    const std::string drip = "/hostile/drip-close";
    Serve("a.html", "<img src=\"img/p0.gif\"><img src=\"" + drip + "\"><img src=\"img/p2.gif\"><img src=\"" + drip +
                        "\"><img src=\"img/p4.gif\"><img src=\"img/p5.gif\">\n");
    Serve("b.html", Images(1));
    for (int i : {0, 2, 4, 5}) Serve("img/p" + std::to_string(i) + ".gif", "GIF");
    Page(server->Url("/a.html"));
    Page(server->Url("/b.html"));
    window.NMHTTP1().MaxTransferMs = 60000;
    // The click lands a second after both drips are under way, side by side.
    Clock::time_point both{}, clicked{};
    window.onPump = [&](int) {
        if (window.StopFlag || Count(server->Url(drip)) < 2) return;
        if (both == Clock::time_point{}) both = Clock::now();
        if (Clock::now() - both > std::chrono::seconds(1)) {
            clicked = Clock::now();
            window.ButtonStopClick();
        }
    };
    Capture(Parallel(2));
    ASSERT_TRUE(window.StopFlag);
    EXPECT_LT(Clock::now() - clicked, std::chrono::seconds(5));
    EXPECT_EQ(WwwFiles(), (std::set<std::string>{"DL0.html", "DL0_0.gif", "DL0_2.gif"}));
    EXPECT_EQ(window.log.back(), server->Url("/img/p4.gif"));
    EXPECT_EQ(Count(server->Url("/img/p5.gif")), 0);
    EXPECT_EQ(Count("break!!!!!!!!!!!!"), 1);
    EXPECT_EQ(Count("phase [1] \t" + server->Url("/b.html")), 0);
}

} // namespace
} // namespace torvane::capture
