#include "capture/http_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/headless/scripted_ui.h"
#include "platform/http_client.h"
#include "support/paths.h"
#include "support/small_volume.h"
#include "support/temp_drives.h"
#include "support/test_server.h"

namespace torvane::capture {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::HttpError;
using test::TempDrives;
using test::TestServer;

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

class HttpFetch : public ::testing::Test {
protected:
    HttpFetch() : ui_scope(ui) {
        www = drives.AddDrive('E') + "/www";
        TempDrives::MakeDir(www);
        // Keep the hostile cases quick; GetHTTPFile leaves these alone.
        client->MaxTransferMs = 10000;
    }

    bool Fetch(const std::string& url, std::string* finalUrl = nullptr) {
        return GetHTTPFile(url, kLocal, *client, busy, finalUrl);
    }
    std::string Local() const { return www + "/DL0.html"; }
    std::string Fixture(const std::string& name) const {
        return TempDrives::ReadFile(test::FixturesDir() + "/www/" + name);
    }

    static constexpr const char* kLocal = "E:\\www\\DL0.html";
    TempDrives drives;
    std::string www;
    platform::headless::ScriptedUi ui;
    platform::headless::ScopedUi ui_scope;
    TestServer server;
    std::unique_ptr<platform::HttpClient> client = platform::CreateHttpClient();
    bool busy = false;
};

TEST_F(HttpFetch, StoresTheBodyAndSendsFromClientOnly) {
    // Whatever the window held before, and whatever proxy the environment names.
    client->Header = {"a=b", "me@example.com", "Torvane", "http://ref/", "user", "secret"};
    ::setenv("http_proxy", "http://127.0.0.1:9/", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9/", 1);
    ::setenv("all_proxy", "http://127.0.0.1:9/", 1);
    std::string finalUrl;
    bool ok = Fetch(server.Url("/page.html"), &finalUrl);
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("all_proxy");

    ASSERT_TRUE(ok);
    EXPECT_FALSE(busy);
    EXPECT_EQ(finalUrl, server.Url("/page.html"));
    EXPECT_EQ(TempDrives::ReadFile(Local()), Fixture("page.html"));
    EXPECT_EQ(FilesIn(www), std::vector<std::string>{"DL0.html"});

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/page.html");
    EXPECT_EQ(r.Header("From"), "client");
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_TRUE(r.HasHeader("Host"));
    for (const char* absent : {"User-Agent", "Cookie", "Referer", "Authorization", "Proxy-Authorization",
                               "Proxy-Connection"})
        EXPECT_FALSE(r.HasHeader(absent)) << absent;
    EXPECT_EQ(client->TimeOut, 8000);
    EXPECT_EQ(client->Header.LocalProgram, "client");
    EXPECT_EQ(client->Header.Cookie, "");
}

TEST_F(HttpFetch, AnyStatusAndAnyBodyIsStored) {
    struct Case {
        std::string path;
        std::string body;
    } cases[] = {
        {"/hostile/not-found", "<html><body><h1>404 Not Found</h1></body></html>\r\n"},
        {"/empty.html", ""},
        {"/a.gif", Fixture("a.gif")},  // holds zero bytes
        {"/hostile/redirect?to=/page.html", Fixture("page.html")},
    };
    for (const auto& c : cases) {
        TempDrives::WriteFile(Local(), "an older and much longer file that must not show through");
        ASSERT_TRUE(Fetch(server.Url(c.path))) << c.path;
        EXPECT_EQ(TempDrives::ReadFile(Local()), c.body) << c.path;
        EXPECT_EQ(FilesIn(www).size(), 1u) << c.path;
        EXPECT_FALSE(busy);
    }
}

TEST_F(HttpFetch, FinalAddressFollowsRedirections) {
    std::string finalUrl;
    ASSERT_TRUE(Fetch(server.Url("/hostile/redirect?to=/a.gif"), &finalUrl));
    EXPECT_EQ(finalUrl, server.Url("/a.gif"));
}

TEST_F(HttpFetch, RefusedAddressesTouchNothing) {
    const std::string refused[] = {
        "https://127.0.0.1:" + std::to_string(server.Port()) + "/page.html",
        "HTTPS://127.0.0.1:" + std::to_string(server.Port()) + "/page.html",
        "ftp://127.0.0.1/page.html",
        "fail",
    };
    for (const auto& url : refused) {
        EXPECT_FALSE(Fetch(url)) << url;
        EXPECT_FALSE(busy);
        EXPECT_TRUE(FilesIn(www).empty()) << url;
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(ui.beeps, 0);
}

TEST_F(HttpFetch, BusyClientBeepsAndKeepsTheFlag) {
    busy = true;
    EXPECT_FALSE(Fetch(server.Url("/page.html")));
    EXPECT_TRUE(busy);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_TRUE(FilesIn(www).empty());
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpFetch, EmptyAddressIsFalseWithoutABeep) {
    EXPECT_FALSE(Fetch(""));
    EXPECT_FALSE(busy);
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_TRUE(FilesIn(www).empty());
}

TEST_F(HttpFetch, HostileServersEndWithFalseAndLeaveTheOldFile) {
    struct Case {
        std::string name;
        std::string url;
        std::uint64_t maxBody;
        int maxMs;
    } cases[] = {
        {"slow drip", server.Url("/hostile/drip"), 64ull << 20, 300},
        {"endless body", server.Url("/hostile/endless"), 1 << 20, 10000},
        {"10 GB announced", server.Url("/hostile/huge"), 1 << 20, 10000},
        {"redirect loop", server.Url("/hostile/loop"), 64ull << 20, 10000},
        {"redirect to https", server.Url("/hostile/to-https"), 64ull << 20, 10000},
        {"body cut short", server.Url("/hostile/truncated"), 64ull << 20, 10000},
        {"connection reset", server.ResetUrl(), 64ull << 20, 10000},
        {"never answers", server.Url("/hostile/hold"), 64ull << 20, 300},
        {"nobody listens", "http://127.0.0.1:1/page.html", 64ull << 20, 10000},
    };
    for (const auto& c : cases) {
        TempDrives::WriteFile(Local(), "old");
        client->MaxBodyBytes = c.maxBody;
        client->MaxTransferMs = c.maxMs;
        EXPECT_FALSE(Fetch(c.url)) << c.name;
        EXPECT_FALSE(busy) << c.name;
        EXPECT_EQ(TempDrives::ReadFile(Local()), "old") << c.name;
        EXPECT_EQ(FilesIn(www), std::vector<std::string>{"DL0.html"}) << c.name;
    }
}

TEST_F(HttpFetch, AStopEndsASlowDownloadAndDropsItsPart) {
    TempDrives::WriteFile(Local(), "old");
    client->MaxTransferMs = 300000;  // no ceiling comes near: only the stop can end it soon
    bool stop = false;
    const auto start = Clock::now();
    Clock::time_point clicked;
    client->OnWait = [&] {
        // The click lands once a byte or two of the drip has come.
        if (!stop && Clock::now() - start > std::chrono::milliseconds(1500)) {
            stop = true;
            clicked = Clock::now();
        }
    };
    EXPECT_FALSE(GetHTTPFile(server.Url("/hostile/drip-close"), kLocal, *client, busy, nullptr, &stop));
    EXPECT_TRUE(stop);
    EXPECT_LT(Clock::now() - clicked, std::chrono::seconds(5));
    EXPECT_FALSE(busy);
    EXPECT_EQ(TempDrives::ReadFile(Local()), "old");
    EXPECT_EQ(FilesIn(www), std::vector<std::string>{"DL0.html"});
    // The client is free again.
    client->OnWait = nullptr;
    EXPECT_TRUE(Fetch(server.Url("/page.html")));
}

TEST_F(HttpFetch, ATransferBelowTheSpeedFloorFailsAndASteadyOneArrives) {
    client->MaxTransferMs = 60000;
    client->SlowWindowMs = 1000;  // the floor of 100 bytes a second, judged over one second
    struct Case {
        std::string name;
        std::string path;
        bool arrives;
    } cases[] = {
        {"one byte a second, ended by the close", "/hostile/drip-close", false},
        {"fifty bytes a second", "/hostile/drip", false},
        {"a thousand bytes a second for two seconds", "/hostile/steady?n=2000", true},
    };
    for (const auto& c : cases) {
        TempDrives::WriteFile(Local(), "old");
        const auto start = Clock::now();
        EXPECT_EQ(Fetch(server.Url(c.path)), c.arrives) << c.name;
        // Far below the ceiling of a minute that would end it otherwise.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << c.name;
        EXPECT_EQ(TempDrives::ReadFile(Local()), c.arrives ? std::string(2000, 's') : "old") << c.name;
        EXPECT_EQ(FilesIn(www), std::vector<std::string>{"DL0.html"}) << c.name;
    }
}

TEST_F(HttpFetch, BodyOfExactlyTheCeilingIsAccepted) {
    client->MaxBodyBytes = 1000;
    EXPECT_TRUE(Fetch(server.Url("/hostile/bytes?n=1000")));
    EXPECT_EQ(TempDrives::ReadFile(Local()).size(), 1000u);
    EXPECT_FALSE(Fetch(server.Url("/hostile/bytes?n=1001")));
    EXPECT_EQ(TempDrives::ReadFile(Local()).size(), 1000u);
}

TEST_F(HttpFetch, UnwritableLocalFileIsFalseAndLeavesNoPart) {
    // Nowhere to put it: a missing folder, an unmapped drive, a folder in the way.
    EXPECT_FALSE(GetHTTPFile(server.Url("/page.html"), "E:\\nofolder\\DL0.html", *client, busy));
    EXPECT_FALSE(GetHTTPFile(server.Url("/page.html"), "Q:\\www\\DL0.html", *client, busy));
    TempDrives::MakeDir(www + "/DL1.html");
    EXPECT_FALSE(GetHTTPFile(server.Url("/page.html"), "E:\\www\\DL1.html", *client, busy));
    EXPECT_FALSE(busy);
    EXPECT_EQ(FilesIn(www), std::vector<std::string>{"DL1.html"});

    // A read-only file stays as it is.
    TempDrives::WriteFile(Local(), "kept");
    TempDrives::MakeReadOnly(Local());
    EXPECT_FALSE(Fetch(server.Url("/page.html")));
    EXPECT_EQ(TempDrives::ReadFile(Local()), "kept");
    EXPECT_EQ(FilesIn(www).size(), 2u);
}

TEST_F(HttpFetch, MediumFullHalfWayLeavesTheOldFileAndSaysSo) {
    TempDrives::WriteFile(Local(), "old");
    // The process may write no file past 4 KiB: the write fails as on a full
    // stick, which no later file can get past either, unlike a failed download.
    std::optional<platform::files::WriteFault> fault;
    {
        test::FileSizeLimit limit(4096);
        try {
            Fetch(server.Url("/hostile/bytes?n=65536"));
        } catch (const platform::MediumError& e) {
            fault = e.Fault();
        }
    }
    EXPECT_EQ(fault, platform::files::WriteFault::MediumFull);
    EXPECT_FALSE(busy);
    EXPECT_EQ(TempDrives::ReadFile(Local()), "old");
    EXPECT_EQ(FilesIn(www), std::vector<std::string>{"DL0.html"});
}

TEST_F(HttpFetch, WaitsLetTheWindowHandleItsMessages) {
    int rounds = 0;
    client->OnWait = [&] { ++rounds; };
    // Even an instant answer gives the window its round.
    ASSERT_TRUE(Fetch(server.Url("/page.html")));
    EXPECT_GE(rounds, 1);
    rounds = 0;
    server.SetLatencyMs(100);
    ASSERT_TRUE(Fetch(server.Url("/page.html")));
    EXPECT_GT(rounds, 1);
}

// The client's own limits, below what GetHTTPFile sets.
TEST_F(HttpFetch, ClientEndsAWaitWithNoByteAfterTimeOut) {
    client->TimeOut = 200;
    client->MaxTransferMs = 20000;
    EXPECT_THROW(client->Get(server.Url("/hostile/hold"), [](std::string_view) { return true; }), HttpError);
    // A drip that never pauses that long is stopped by the total ceiling instead.
    client->MaxTransferMs = 300;
    EXPECT_THROW(client->Get(server.Url("/hostile/drip"), [](std::string_view) { return true; }), HttpError);
}

TEST_F(HttpFetch, ClientCeilingsHoldAgainstEndlessBodies) {
    client->MaxTransferMs = 60000;
    client->MaxBodyBytes = 1 << 20;
    std::uint64_t got = 0;
    auto count = [&](std::string_view piece) {
        got += piece.size();
        return true;
    };
    EXPECT_THROW(client->Get(server.Url("/hostile/endless"), count), HttpError);
    EXPECT_LE(got, 1u << 20);
    got = 0;
    EXPECT_THROW(client->Get(server.Url("/hostile/huge"), count), HttpError);
    EXPECT_EQ(got, 0u);  // refused on the announced length alone
}

TEST_F(HttpFetch, ClientReportsASinkThatRefuses) {
    EXPECT_THROW(client->Get(server.Url("/page.html"), [](std::string_view) { return false; }), HttpError);
    EXPECT_THROW(client->Get("", [](std::string_view) { return true; }), HttpError);
    client->MaxRedirects = 0;
    EXPECT_THROW(client->Get(server.Url("/hostile/redirect?to=/a.gif"), [](std::string_view) { return true; }),
                 HttpError);
    client->MaxRedirects = 10;
    std::string body;
    EXPECT_EQ(client->Get(server.Url("/page.html"),
                          [&](std::string_view p) {
                              body.append(p);
                              return true;
                          }),
              server.Url("/page.html"));
    EXPECT_EQ(body, Fixture("page.html"));
}

} // namespace
} // namespace torvane::capture
