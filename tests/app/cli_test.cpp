// torvane-sync end to end: the program run as a child process on temporary
// drives, with the sample server on 127.0.0.1 serving the fixture site.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/browser_profiles.h"
#include "support/child_process.h"
#include "support/dead_port.h"
#include "support/https_server.h"
#include "support/paths.h"
#include "support/scoped_env.h"
#include "support/small_volume.h"
#include "support/temp_drives.h"
#include "support/test_server.h"
#include "support/tiny_proxy.h"

namespace torvane::test {
namespace {

namespace fs = std::filesystem;

// A bookmarks file with one ordinary entry and no sync.html marker, so every run asks to register;
// InsertBookmarkEntry puts its line before the last "</DL><p>", so a registered copy is this text
// with that line added before the final line.
const std::string kBookmarks = "<DL><p>\n    <DT><A HREF=\"http://a/\">A</A>\n</DL><p>\n";

// Splits on '\n' only, so a "\r" stays at the end of its line; a final newline adds no empty
// element, e.g. "a\nb\n" gives {"a", "b"}.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text of a .url shortcut file: an [InternetShortcut] section with one URL key, CRLF line
// ends.
std::string Shortcut(const std::string& url) { return "[InternetShortcut]\r\nURL=" + url + "\r\n"; }

// The sample server, serving the fixture site, until the test ends.
class SampleServer {
public:
    explicit SampleServer(int latencyMs = 0) {
        std::vector<std::string> args{FixturesDir() + "/site"};
        if (latencyMs > 0) args.insert(args.end(), {"--latency-ms", std::to_string(latencyMs)});
        child_ = std::make_unique<ChildProcess>(ProgramsDir() + "/torvane-sample-server", args, ".");
        std::string line;
        // rfind with position 0 only matches at the start, so this is a starts-with test; a
        // missing or different first line throws and fails the test.
        if (!child_->ReadLine(line) || line.rfind("port ", 0) != 0) throw std::runtime_error("no sample server");
        base_ = "http://127.0.0.1:" + line.substr(5) + "/";
    }
    const std::string& Base() const { return base_; }

private:
    std::unique_ptr<ChildProcess> child_;
    std::string base_;
};

class CliTest : public ::testing::Test {
protected:
    // Each test gets fresh drives: stick E with a bookmarks file lacking the entry, an empty www,
    // an empty PSP_SYNC folder in Favorites, and the icons in the working folder, where IconSource
    // looks before the installed copies.
    CliTest() {
        stick = drives.AddDrive('E');
        TempDrives::WriteFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html", kBookmarks);
        TempDrives::MakeDir(stick + "/www");
        TempDrives::MakeDir(drives.Favorites() + "/PSP_SYNC");
        for (const auto& icon : fs::directory_iterator(ResourcesDir() + "/icons"))
            fs::copy_file(icon.path(), fs::path(drives.Work()) / icon.path().filename());
    }

    // Returns while the program still runs, so a test can read its lines and send signals;
    // TORVANE_PREFIX points the program at the temporary drives.
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args) {
        return std::make_unique<ChildProcess>(ProgramsDir() + "/torvane-sync", args, drives.Work(),
                                              std::map<std::string, std::string>{{"TORVANE_PREFIX", drives.Prefix()}});
    }
    // Runs the program to its end and gathers its exit status, standard output and standard error.
    RunResult Sync(const std::vector<std::string>& args) {
        auto child = Start(args);
        const int status = child->Wait();
        return {status, child->Out(), child->Err()};
    }
    std::string Www(const std::string& name) const { return stick + "/www/" + name; }

    TempDrives drives;
    std::string stick;
};

// Usage errors end with 2, help, version and the drive list with 0, and an unknown drive with 1.
TEST_F(CliTest, UsageAndInformation) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;  // in standard output or standard error
    };
    const Case cases[] = {
        {{}, 2, "no DRIVE given"},
        {{"--bogus", "E"}, 2, "unknown option --bogus"},
        {{"--yes", "--no", "E"}, 2, "exclude each other"},
        {{"E", "F"}, 2, "more than one DRIVE"},
        {{"--favorites"}, 2, "--favorites needs a folder"},
        {{"--list-drives", "E"}, 2, "--list-drives takes no other argument"},
        {{"--favorites-from"}, 2, "--favorites-from needs a source"},
        {{"--favorites-from", "firefx", "E"}, 2, "not a source of Favorites: firefx"},
        {{"--favorites", "x", "--favorites-from", "firefox", "E"}, 2, "cannot go with --favorites-from firefox"},
        {{"--list-drives", "--favorites-from", "chrome"}, 2, "--list-drives takes no other argument"},
        {{"--list-drives", "--https"}, 2, "--list-drives takes no other argument"},
        {{"--parallel"}, 2, "--parallel needs a number from 1 to 16"},
        {{"--parallel", "0", "E"}, 2, "--parallel takes a number from 1 to 16, not 0"},
        {{"--parallel=17", "E"}, 2, "--parallel takes a number from 1 to 16, not 17"},
        {{"--parallel", "four", "E"}, 2, "--parallel takes a number from 1 to 16, not four"},
        {{"--proxy"}, 2, "--proxy needs HOST:PORT"},
        {{"--proxy", "cache.local", "E"}, 2, "--proxy takes HOST:PORT (a port from 1 to 65535), not cache.local"},
        {{"--proxy=cache.local:0", "E"}, 2, "not cache.local:0"},
        {{"--proxy", "cache.local:65536", "E"}, 2, "not cache.local:65536"},
        {{"--proxy", "cache.local:80x", "E"}, 2, "not cache.local:80x"},
        {{"--proxy", ":8080", "E"}, 2, "not :8080"},
        {{"--proxy", "::1:8080", "E"}, 2, "not ::1:8080"},
        {{"--proxy", "cache.local:8080", "--no-proxy", "E"}, 2, "--proxy and --no-proxy exclude each other"},
        {{"--list-drives", "--no-proxy"}, 2, "--list-drives takes no other argument"},
        {{"--help"}, 0, "usage: torvane-sync"},
        {{"--help"}, 0, "  --proxy HOST:PORT\n"},
        {{"--help"}, 0, "menu entry works in ~/.local/share/torvane"},
        {{"--version"}, 0, "Ver.2.03"},
        {{"--list-drives"}, 0, "C:\\\nE:\\\n"},
        {{"--yes", "Q"}, 1, "Pls. choose PSP Drive."},
    };
    // Each case is a fresh process; the expected text may be on either stream, so both are
    // searched together.
    for (const auto& c : cases) {
        const auto r = Sync(c.args);
        SCOPED_TRACE(c.says);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    }
}

TEST_F(CliTest, AWholeSync) {
    SampleServer server;
    TempDrives::WriteFile(drives.Work() + "/TORVANE.ini",
                          "[GENERAL]\r\nICON=1\r\nBG_IMAGE_ENABLE=1\r\nBG_IMAGE_PATH=pics\\bg.jpg\r\n");
    TempDrives::WriteFile(drives.Work() + "/pics/bg.jpg", "JPEG");
    TempDrives::WriteFile(drives.Favorites() + "/Top.url", Shortcut("http://top.example/"));
    TempDrives::WriteFile(drives.Favorites() + "/Games/Play.url", Shortcut("http://play.example/"));
    TempDrives::WriteFile(drives.Favorites() + "/PSP_SYNC/A.url", Shortcut(server.Base() + "a.html"));
    // The second PSP_SYNC shortcut points where nothing answers, so it gets a link on the PSP_SYNC
    // page but no stored page.
    TempDrives::WriteFile(drives.Favorites() + "/PSP_SYNC/Z.url", Shortcut("http://127.0.0.1:9/gone.html"));

    // "--yes" answers the bookmark question, which is still printed on standard error.
    const auto r = Sync({"--yes", "E:"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The log must match line for line: www cleaned, the three phases for the page that answers,
    // its two pictures, then only phase 1 for the one that fails.
    const std::vector<std::string> log{
        "cleanning WWW folder...",
        "phase [1] \t" + server.Base() + "a.html",
        "phase [2] (1分程度)\t" + server.Base() + "a.html",
        "phase [3] \t 関連ファイルのダウンロードループ開始",
        server.Base() + "pics/one.gif",
        server.Base() + "pics/two.gif",
        "phase [1] \thttp://127.0.0.1:9/gone.html",
        " END ----------------",
    };
    EXPECT_EQ(Lines(r.out), log);
    EXPECT_NE(r.err.find("Torvane is not resisted in your PSP."), std::string::npos);

    // With ICON=1 the white folder icon is stored under the plain name the pages use.
    EXPECT_EQ(TempDrives::ReadFile(Www("folder.gif")), TempDrives::ReadFile(ResourcesDir() + "/icons/folder_w.gif"));
    EXPECT_EQ(TempDrives::ReadFile(Www("bg.jpg")), "JPEG");
    EXPECT_NE(TempDrives::ReadFile(Www("sync.html")).find("<BODY BACKGROUND=\"bg.jpg\">\r\n"), std::string::npos);
    EXPECT_NE(TempDrives::ReadFile(Www("Games.html")).find(">Play</A>"), std::string::npos);
    // The PSP_SYNC page links shortcut j to DL<j>.html by its position, so Z links DL1.html though
    // that page is never stored.
    EXPECT_NE(TempDrives::ReadFile(Www("PSP_SYNC.html")).find("file://ms0:/www/DL1.html\">Z</A>"), std::string::npos);
    // The captured page has its pictures renamed DL0_0, DL0_1 in page order and stored beside it.
    EXPECT_EQ(TempDrives::ReadFile(Www("DL0.html")),
              "<html><body>\r\n<h1>A</h1>\r\n<img src=\"DL0_0.gif\" ><img src=\"DL0_1.gif\" >\r\n</body></html>\r\n");
    EXPECT_EQ(TempDrives::ReadFile(Www("DL0_0.gif")), "GIF89a-one");
    EXPECT_EQ(TempDrives::ReadFile(Www("DL0_1.gif")), "GIF89a-two");
    EXPECT_FALSE(TempDrives::Exists(Www("DL1.html")));
    EXPECT_NE(TempDrives::ReadFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html").find("file://ms0:/www/sync.html"),
              std::string::npos);
}

// --https, --psp-images, --reader and --parallel switch the extras on for one
// run, whatever TORVANE.ini says, and leave the file as it was.
TEST_F(CliTest, OptionsSwitchTheExtrasOnForOneRun) {
    // A TLS site whose page holds an SVG and a GIF, with the server's own authority made trusted
    // through SSL_CERT_FILE.
    const std::string site = drives.Root() + "/tls-site";
    TempDrives::WriteFile(site + "/p.html", "<img src=\"/a.svg\"><img src=\"/b.gif\">\n");
    TempDrives::WriteFile(site + "/a.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"480\">"
                                           "<rect width=\"960\" height=\"480\" fill=\"navy\"/></svg>\n");
    TempDrives::WriteFile(site + "/b.gif", "GIF89a-b");
    HttpsServer server(site);
    ScopedEnv trust("SSL_CERT_FILE", server.AuthorityFile());
    TempDrives::WriteFile(drives.Favorites() + "/PSP_SYNC/P.url", Shortcut(server.Url("/p.html")));
    // TORVANE.ini switches https and PSP images off; the run must leave this exact text in place.
    const std::string ini = "[GENERAL]\r\nHTTPS_ENABLE=0\r\nPSP_IMAGES=0\r\n";
    TempDrives::WriteFile(drives.Work() + "/TORVANE.ini", ini);

    // As the file says: https is refused.
    auto r = Sync({"--yes", "E"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With https off the https shortcut gives no stored page.
    EXPECT_FALSE(TempDrives::Exists(Www("DL0.html")));

    // The options override the file: the SVG becomes DL0_0.jpg, its name changes in both the page
    // and the reader page, and the .svg copy is not kept.
    r = Sync({"--yes", "--https", "--psp-images", "--reader", "--parallel", "4", "E"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(TempDrives::ReadFile(Www("DL0.html")), "<img src=\"DL0_0.jpg\" ><img src=\"DL0_1.gif\" >\r\n");
    // The reader page names the converted picture by its new name too.
    const std::string reader = TempDrives::ReadFile(Www("DL0r.html"));
    EXPECT_NE(reader.find("<IMG SRC=\"DL0_0.jpg\" ALT=\"\">"), std::string::npos) << reader;
    EXPECT_NE(reader.find("<IMG SRC=\"DL0_1.gif\" ALT=\"\">"), std::string::npos) << reader;
    // The converted picture begins with the bytes every JPEG file begins with.
    EXPECT_EQ(TempDrives::ReadFile(Www("DL0_0.jpg")).substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_FALSE(TempDrives::Exists(Www("DL0_0.svg")));
    EXPECT_EQ(TempDrives::ReadFile(Www("DL0_1.gif")), "GIF89a-b");
    EXPECT_EQ(TempDrives::ReadFile(drives.Work() + "/TORVANE.ini"), ini);
}

// --proxy downloads through a proxy for one run, --no-proxy directly, both
// whatever TORVANE.ini says, and leave the file as it was.
TEST_F(CliTest, ProxyOptionsHoldForOneRun) {
    // Needs the tinyproxy program; without it the test is skipped.
    if (!TinyProxy::Installed()) GTEST_SKIP() << "tinyproxy is not installed";
    TinyProxy proxy;
    // A local port that refuses connections, used as a proxy that never answers.
    DeadPort dead(DeadPort::Kind::Refusing);
    SampleServer server;
    TempDrives::WriteFile(drives.Favorites() + "/PSP_SYNC/A.url", Shortcut(server.Base() + "a.html"));
    const std::string deadProxy = "127.0.0.1:" + std::to_string(dead.Port());
    // stored: whether the page and a picture land in www; throughProxy: whether the proxy carried
    // this run's requests.
    struct Case {
        const char* name;
        std::string ini;
        std::vector<std::string> args;
        bool stored;
        bool throughProxy;
        std::string line;  // in the log; empty: no line of the proxy's
    };
    // off has the proxy disabled; onDead enables it and points it at the refusing port.
    const std::string off = "[GENERAL]\r\nPROXY_ENABLE=0\r\nPROXY_HOST=\r\nPROXY_PORT=8080\r\n";
    const std::string onDead =
        "[GENERAL]\r\nPROXY_ENABLE=1\r\nPROXY_HOST=127.0.0.1\r\nPROXY_PORT=" + std::to_string(dead.Port()) + "\r\n";
    // --proxy wins over a disabled ini, the ini's dead proxy fails the download with one log line,
    // and --no-proxy wins over an enabled ini.
    const Case cases[] = {
        {"--proxy", off, {"--yes", "--proxy", "127.0.0.1:" + std::to_string(proxy.Port()), "E"}, true, true, ""},
        {"the PROXY tab's proxy, dead", onDead, {"--yes", "E"}, false, false,
         "proxy " + deadProxy + " refused the connection"},
        {"--no-proxy", onDead, {"--yes", "--no-proxy", "E"}, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDrives::WriteFile(drives.Work() + "/TORVANE.ini", c.ini);
        // The proxy lives across all cases, so only requests it took during this case are
        // compared.
        const std::size_t before = proxy.Requests().size();
        const auto r = Sync(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(TempDrives::Exists(Www("DL0.html")), c.stored);
        EXPECT_EQ(TempDrives::Exists(Www("DL0_1.gif")), c.stored);
        const auto log = Lines(r.out);
        // Counts log lines that start with "proxy ", so exactly the expected single line, or none,
        // appears.
        const auto lines = std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("proxy ", 0) == 0; });
        EXPECT_EQ(lines, c.line.empty() ? 0 : 1) << r.out;
        if (!c.line.empty()) {
            EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end()) << r.out;
        }
        const auto took = proxy.Requests();
        const std::vector<std::string> carried(took.begin() + static_cast<std::ptrdiff_t>(before), took.end());
        // A proxy receives full addresses in its request lines: the page and its two pictures, in
        // that order.
        const std::vector<std::string> expected =
            c.throughProxy ? std::vector<std::string>{"GET " + server.Base() + "a.html HTTP/1.1",
                                                      "GET " + server.Base() + "pics/one.gif HTTP/1.1",
                                                      "GET " + server.Base() + "pics/two.gif HTTP/1.1"}
                           : std::vector<std::string>{};
        EXPECT_EQ(carried, expected);
        EXPECT_EQ(TempDrives::ReadFile(drives.Work() + "/TORVANE.ini"), c.ini);
    }
}

// A plain folder with a space in its name stands for the stick, and --favorites names another
// Favorites folder.
TEST_F(CliTest, AFolderStandsForTheStickAndFavoritesComeFromAnywhere) {
    const std::string other = drives.Root() + "/other stick";
    TempDrives::WriteFile(other + "/PSP/SYSTEM/BROWSER/bookmarks.html", kBookmarks);
    TempDrives::WriteFile(drives.Root() + "/my favs/News.url", Shortcut("http://news.example/"));
    const auto r = Sync({"--favorites", drives.Root() + "/my favs", "--yes", other});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(TempDrives::ReadFile(other + "/www/sync.html").find(">News</A>"), std::string::npos);
    // The run makes the PSP_SYNC folder in those Favorites when it is missing.
    EXPECT_TRUE(TempDrives::Exists(drives.Root() + "/my favs/PSP_SYNC"));
}

TEST_F(CliTest, DecliningStopsWithStatusOne) {
    // Both "--no" and no answer at all decline; declining leaves the bookmarks file untouched and
    // writes no page, since registration comes before the pages.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--no", "E"}, std::vector<std::string>{"E"}}) {
        const auto r = Sync(args);  // without --yes and without a terminal the answer is Cancel
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Torvane is not resisted in your PSP."), std::string::npos);
        EXPECT_EQ(TempDrives::ReadFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html"), kBookmarks);
        EXPECT_FALSE(TempDrives::Exists(Www("sync.html")));
    }
}

// www is replaced by a link to a folder off the stick; the run must refuse it and leave that
// folder and the bookmarks file exactly as they were.
TEST_F(CliTest, AWwwThatLeadsOffTheStickStopsWithStatusOne) {
    const std::string docs = drives.Root() + "/docs";
    TempDrives::WriteFile(docs + "/thesis.docx", "my thesis");
    fs::remove(stick + "/www");
    fs::create_symlink(docs, stick + "/www");
    const auto r = Sync({"--yes", "E"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("fail to make WWW folder"), std::string::npos) << r.err;
    EXPECT_EQ(TempDrives::ReadFolder(docs), (std::map<std::string, std::string>{{"thesis.docx", "my thesis"}}));
    EXPECT_EQ(TempDrives::ReadFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html"), kBookmarks);
}

// A folder where sync.html should be makes writing it fail; the run ends with 1 and names the
// file.
TEST_F(CliTest, AnErrorInsideTheRunEndsWithItsText) {
    TempDrives::MakeDir(Www("sync.html"));
    const auto r = Sync({"--yes", "E"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("sync.html"), std::string::npos) << r.err;
}

TEST_F(CliTest, CtrlCActsAsTheStopButton) {
    const std::string site = drives.Root() + "/site";
    // The first related file drips one byte a second and never ends.
    TempDrives::WriteFile(site + "/b.html", "<img src=\"/hostile/drip-close\"><img src=\"two.gif\">\n");
    TempDrives::WriteFile(site + "/two.gif", "GIF");
    TestServer server(site);
    TempDrives::WriteFile(drives.Favorites() + "/PSP_SYNC/A.url", Shortcut(server.Url("/b.html")));
    TempDrives::WriteFile(drives.Favorites() + "/PSP_SYNC/B.url", Shortcut(server.Url("/a.html")));
    TempDrives::WriteFile(drives.Favorites() + "/Later/X.url", Shortcut("http://x.example/"));

    auto child = Start({"--yes", "E"});
    std::string line;
    // Reads the log until the dripping address is printed, meaning its download has begun.
    while (child->ReadLine(line) && line != server.Url("/hostile/drip-close")) {}
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto clicked = std::chrono::steady_clock::now();
    child->Signal(SIGINT);  // while the drip downloads
    const int status = child->Wait();
    // It ends the download at once: no ceiling of the client comes near.
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(5));
    const auto lines = Lines(child->Out());
    // Ctrl-C ends only the capture, so the run still finishes normally with its END line and
    // status 0.
    EXPECT_EQ(status, 0) << child->Err();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.back(), " END ----------------");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "break!!!!!!!!!!!!"), 1);
    // The capture loop stops: the second shortcut's address never reaches phase 1.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "phase [1] \t" + server.Url("/a.html")), 0);
    // The part of the download under way is dropped; the next address is
    // logged, nothing more is fetched.
    EXPECT_TRUE(TempDrives::Exists(Www("DL0.html")));
    // The dripping address has no extension, so its stored name would have none either.
    EXPECT_FALSE(TempDrives::Exists(Www("DL0_0")));
    EXPECT_FALSE(TempDrives::Exists(Www("DL0_1.gif")));
    EXPECT_EQ(lines[lines.size() - 2], server.Url("/two.gif"));
    for (const auto& e : fs::directory_iterator(stick + "/www"))
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
    // The folder loop does not stop: later pages are still written.
    EXPECT_TRUE(TempDrives::Exists(Www("Later.html")));
}

// Ctrl-C while pictures are converted ends the conversion under way and the
// ones to come; a second Ctrl-C ends the program at once. Either way the
// saved page names only files that are on the stick.
TEST_F(CliTest, CtrlCEndsTheConversions) {
    const std::string site = drives.Root() + "/site";
    // numOctaves makes rendering this SVG take far longer than the test, so each conversion runs
    // until stopped.
    const std::string slow =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"480\"><filter id=\"f\">"
        "<feTurbulence baseFrequency=\"0.05\" numOctaves=\"1000000000\"/></filter>"
        "<rect width=\"480\" height=\"480\" filter=\"url(#f)\"/></svg>";
    std::string page;
    for (int k = 0; k != 3; ++k) {
        TempDrives::WriteFile(site + "/s" + std::to_string(k) + ".svg", slow);
        page += "<img src=\"s" + std::to_string(k) + ".svg\">\n";
    }
    TempDrives::WriteFile(site + "/p.html", page);
    TestServer server(site);
    TempDrives::WriteFile(drives.Favorites() + "/PSP_SYNC/A.url", Shortcut(server.Url("/p.html")));

    for (int signals : {1, 2}) {
        SCOPED_TRACE(signals);
        // --psp-images turns the conversion on and --parallel 4 lets the three run together.
        auto child = Start({"--yes", "--psp-images", "--parallel", "4", "E"});
        std::string line;
        while (child->ReadLine(line) && line != server.Url("/s2.svg")) {}
        // Once the three are stored, the conversions are under way (the
        // first never ends by itself within the test).
        for (int wait = 0; wait < 200 && !(TempDrives::Exists(Www("DL0_0.svg")) && TempDrives::Exists(Www("DL0_1.svg")) &&
                                           TempDrives::Exists(Www("DL0_2.svg")));
             ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int k = 0; k != signals; ++k) child->Signal(SIGINT);
        // Waits at most 20000 for the program to end after the signals.
        const int status = child->Wait(20000);
        const auto lines = Lines(child->Out());
        // A second Ctrl-C ends the program at once, unless the first has
        // already ended the run.
        if (signals == 1) EXPECT_EQ(status, 0) << child->Err();
        else EXPECT_TRUE(status == 0 || status == 130) << status << child->Err();
        if (signals == 1) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "break!!!!!!!!!!!!"), 1);
            EXPECT_EQ(lines.back(), " END ----------------");
        }
        // Stopped conversions leave the SVGs: the saved page names each .svg, and each is on the
        // stick unchanged.
        const std::string saved = TempDrives::ReadFile(Www("DL0.html"));
        for (int k = 0; k != 3; ++k) {
            const std::string name = "DL0_" + std::to_string(k) + ".svg";
            EXPECT_NE(saved.find(name), std::string::npos) << saved;
            EXPECT_EQ(TempDrives::ReadFile(Www(name)), slow);
        }
        for (const auto& e : fs::directory_iterator(stick + "/www"))
            EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
    }
}

// A stick that fills up during the capture ends the run with a message and
// the status 1, unlike a download that fails on the network; the bookmarks
// file stays whole and no part of a file is left.
class FullStickTest : public CliTest {
protected:
    FullStickTest() {
        const std::string site = drives.Root() + "/site";
        // The second picture is a million bytes, more than either small stick below can take,
        // while the first fits.
        TempDrives::WriteFile(site + "/p.html", "<img src=\"small.gif\"><img src=\"/hostile/bytes?n=1000000\">\n");
        TempDrives::WriteFile(site + "/small.gif", "GIF");
        server = std::make_unique<TestServer>(site);
        TempDrives::WriteFile(drives.Favorites() + "/PSP_SYNC/P.url", Shortcut(server->Url("/p.html")));
    }

    void ExpectEndedByTheStick(ChildProcess& child) {
        EXPECT_EQ(child.Wait(), 1);
        EXPECT_NE(child.Err().find("the PSP drive is full"), std::string::npos) << child.Err();
        EXPECT_EQ(child.Out().find(" END ----------------"), std::string::npos) << child.Out();
        EXPECT_EQ(TempDrives::ReadFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html"),
                  "<DL><p>\n    <DT><A HREF=\"http://a/\">A</A>\n"
                  "    <DT><A HREF=\"file://ms0:/www/sync.html\">Torvane</A>\n</DL><p>\n");
        EXPECT_EQ(TempDrives::ReadFile(Www("DL0_0.gif")), "GIF");
        for (const auto& e : fs::directory_iterator(stick + "/www"))
            EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
    }

    std::unique_ptr<TestServer> server;
};

TEST_F(FullStickTest, OnASmallFileSystem) {
    // A volume of 200 * 1024 bytes is mounted on the stick, so the bookmarks file and www are
    // written again on it.
    SmallVolume volume(stick, 200 * 1024);
    if (!volume.Mounted()) GTEST_SKIP() << volume.WhyNot();
    TempDrives::WriteFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html", kBookmarks);
    TempDrives::MakeDir(stick + "/www");
    auto child = Start({"--yes", "E"});
    ExpectEndedByTheStick(*child);
}

// The same where nothing may be mounted: the program starts under a file-size
// limit, which fails the large file as a full stick does.
TEST_F(FullStickTest, UnderAFileSizeLimit) {
    std::unique_ptr<ChildProcess> child;
    {
        // The limit is held only around Start, so the program starts under the 64 KiB limit while
        // the test process is back to its own limit after the block.
        FileSizeLimit limit(64 * 1024);
        child = Start({"--yes", "E"});
    }
    ExpectEndedByTheStick(*child);
}

// The PSP_SYNC folder of a browser's bookmarks, captured from the sample server.
BrowserBookmarks BrowserContent(const std::string& base) {
    // Bookmarks for both browsers: Top, a separator and the PSP_SYNC folder on the toolbar, the
    // Games folder in the menu.
    BrowserBookmarks b;
    b.toolbar.children = {Bookmark("Top", "http://top.example/"), Separator(),
                          Folder("PSP_SYNC", {Bookmark("A", base + "a.html")})};
    b.menu.children = {Folder("Games", {Bookmark("Play", "http://play.example/")})};
    return b;
}

TEST_F(CliTest, FavoritesFromEachBrowser) {
    if (!platform::bookmarks::Available()) GTEST_SKIP() << "this build reads no browser bookmarks";
    SampleServer server;
    const BrowserBookmarks content = BrowserContent(server.Base());
    const std::string home = drives.Root() + "/home";
    const std::string profile = home + "/.mozilla/firefox/abc.default-release";
    TempDrives::MakeDir(profile);
    // profiles.ini names abc.default-release as the default profile, so the name "firefox" finds
    // the same places file.
    TempDrives::WriteFile(home + "/.mozilla/firefox/profiles.ini",
                          "[Profile0]\nName=default-release\nIsRelative=1\nPath=abc.default-release\n\n"
                          "[Install4F96D1932A9F858E]\nDefault=abc.default-release\nLocked=1\n");
    WritePlaces(profile + "/places.sqlite", content);
    TempDrives::WriteFile(home + "/.config/chromium/Default/Bookmarks", ChromiumJson(content));
    const std::string places = TempDrives::ReadFile(profile + "/places.sqlite");

    // Two sources given as files and two by browser name; HOME points at the temporary home and
    // XDG_CONFIG_HOME is empty, so the home's .config folder is used.
    for (const std::string& source : {profile + "/places.sqlite", home + "/.config/chromium/Default/Bookmarks",
                                     std::string("firefox"), std::string("chromium")}) {
        SCOPED_TRACE(source);
        // www is emptied before each source so no earlier run's files can satisfy the checks.
        fs::remove_all(stick + "/www");
        TempDrives::MakeDir(stick + "/www");
        auto child = std::make_unique<ChildProcess>(
            ProgramsDir() + "/torvane-sync", std::vector<std::string>{"--yes", "--favorites-from", source, "E:"},
            drives.Work(),
            std::map<std::string, std::string>{{"TORVANE_PREFIX", drives.Prefix()}, {"HOME", home},
                                               {"XDG_CONFIG_HOME", ""}});
        ASSERT_EQ(child->Wait(), 0) << child->Err();
        EXPECT_EQ(child->Err().find("PSP_SYNC folder"), std::string::npos) << child->Err();
        const auto log = Lines(child->Out());
        EXPECT_NE(std::find(log.begin(), log.end(), "phase [1] \t" + server.Base() + "a.html"), log.end());
        EXPECT_NE(TempDrives::ReadFile(Www("sync.html")).find(">Top</A>"), std::string::npos);
        EXPECT_NE(TempDrives::ReadFile(Www("Games.html")).find(">Play</A>"), std::string::npos);
        EXPECT_NE(TempDrives::ReadFile(Www("PSP_SYNC.html")).find("file://ms0:/www/DL0.html\">A</A>"),
                  std::string::npos);
        EXPECT_EQ(TempDrives::ReadFile(Www("DL0_0.gif")), "GIF89a-one");
    }
    // Reading the places file must not change it.
    EXPECT_EQ(TempDrives::ReadFile(profile + "/places.sqlite"), places);
}

TEST_F(CliTest, AnUnreadableBrowserSourceEndsBeforeTheStick) {
    // 2048 bytes of text are no database, so reading fails before anything on the stick is
    // touched: www stays empty and the bookmarks unchanged.
    TempDrives::WriteFile(drives.Work() + "/bad/places.sqlite", std::string(2048, 'x'));
    const std::string bookmarks = TempDrives::ReadFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html");
    const auto r = Sync({"--yes", "--favorites-from", "bad/places.sqlite", "E"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("fail to read bookmarks of bad/places.sqlite"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(stick + "/www"));
    EXPECT_EQ(TempDrives::ReadFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html"), bookmarks);
}

TEST_F(CliTest, RunningOutOfMemoryOnTheBookmarksIsAFailedRead) {
    if (!platform::bookmarks::Available()) GTEST_SKIP() << "this build reads no browser bookmarks";
    // A million entries in 15 MB: more than the run's 96 MB of address space
    // can hold as a tree, where a small file fits many times over.
    std::string json = "{\"roots\": {\"bookmark_bar\": {\"children\": [{}";
    // Each entry is tiny in the file but becomes a node when parsed, so a million of them cannot
    // fit under the limit below.
    for (int i = 0; i < 1000000; ++i) json += ",{\"type\":\"url\"}";
    json += "]}}}";
    TempDrives::WriteFile(drives.Work() + "/Bookmarks", json);
    const std::string bookmarks = TempDrives::ReadFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html");

    // The shell sets the address-space limit to 98304 KiB, that is 96 MB, then execs the program
    // with its arguments, "$0" and "$@" being the words after the script.
    ChildProcess child("/bin/sh",
                       {"-c", "ulimit -v 98304 && exec \"$0\" \"$@\"", ProgramsDir() + "/torvane-sync", "--yes",
                        "--favorites-from", "./Bookmarks", "E"},
                       drives.Work(), {{"TORVANE_PREFIX", drives.Prefix()}});
    EXPECT_EQ(child.Wait(), 1) << child.Err();
    EXPECT_NE(child.Err().find("fail to read bookmarks of ./Bookmarks"), std::string::npos) << child.Err();
    const auto log = Lines(child.Out());
    // Running out of memory is logged as a read failure of this file, and the run ends as any
    // failed read does.
    EXPECT_NE(std::find(log.begin(), log.end(), "cannot read ./Bookmarks: out of memory"), log.end()) << child.Out();
    EXPECT_TRUE(fs::is_empty(stick + "/www"));
    EXPECT_EQ(TempDrives::ReadFile(stick + "/PSP/SYSTEM/BROWSER/bookmarks.html"), bookmarks);
}

} // namespace
} // namespace torvane::test
