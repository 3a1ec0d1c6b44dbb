/*
 * Tests the one-file download GetHTTPFile, the many-file download GetHTTPFiles and the platform
 * HTTP client underneath them, against local test servers and a temporary drive E. The HttpFetch
 * fixture maps drive E to a temporary folder holding an empty www folder, scopes a scripted UI so
 * that beeps can be counted, and starts a TestServer and a fresh client. Each test fetches into
 * the Windows path kLocal and then checks four things: the file found through Local(), the
 * server's request log, the busy flag and the beep count. HttpFetchBatch adds a second server over
 * twelve generated files and records which indices GetHTTPFiles asked for and how each one ended.
 * Tests that need https skip themselves when the build offers none.
 */
#include "capture/http_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/headless/scripted_ui.h"
#include "platform/http_client.h"
#include "support/dead_port.h"
#include "support/https_server.h"
#include "support/paths.h"
#include "support/scoped_env.h"
#include "support/small_volume.h"
#include "support/temp_drives.h"
#include "support/test_server.h"

namespace torvane::capture {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::HttpError;
using platform::HttpFailure;
using test::DeadPort;
using test::TempDrives;
using test::TestServer;

// Lists the bare names in a folder, in no set order. Tests compare it with an empty list or a
// one-name list to prove that no part file or stray copy was left beside the target.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

// Each test gets its own drives, server, client and flag, so the limits a test sets on the client
// never reach another test.
class HttpFetch : public ::testing::Test {
protected:
    // ui_scope is built from ui, which works only because ui is declared before ui_scope; swapping
    // those two members would hand the scope an unbuilt object.
    HttpFetch() : ui_scope(ui) {
        // AddDrive returns the host folder behind drive E, so kLocal "E:\www\DL0.html" and Local()
        // name the same file.
        www = drives.AddDrive('E') + "/www";
        TempDrives::MakeDir(www);
        // Keep the hostile cases quick; GetHTTPFile leaves these alone.
        client->MaxTransferMs = 10000;
    }

    // Every call stores into kLocal and passes busy by reference, so a test can check that the
    // flag is left as it found it.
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
    // Created per test: each test may lower TimeOut, MaxTransferMs or MaxBodyBytes without
    // restoring them.
    std::unique_ptr<platform::HttpClient> client = platform::CreateHttpClient();
    // Shared with every GetHTTPFile call in a test. When it is true, a call beeps and returns
    // false without touching the network.
    bool busy = false;
};

TEST_F(HttpFetch, StoresTheBodyAndSendsFromClientOnly) {
    // Whatever the window held before, and whatever proxy the environment names.
    client->Header = {"a=b", "me@example.com", "Torvane", "http://ref/", "user", "secret"};
    ::setenv("http_proxy", "http://127.0.0.1:9/", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9/", 1);
    ::setenv("all_proxy", "http://127.0.0.1:9/", 1);
    // The variables are unset before any ASSERT runs, so a failing assertion cannot leave them set
    // for later tests.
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

    // Exactly one request: no retry and no second request before or after the GET.
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/page.html");
    EXPECT_EQ(r.Header("From"), "client");
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_TRUE(r.HasHeader("Host"));
    // Whatever the test put into Header, none of these headers may go out.
    for (const char* absent : {"User-Agent", "Cookie", "Referer", "Authorization", "Proxy-Authorization",
                               "Proxy-Connection"})
        EXPECT_FALSE(r.HasHeader(absent)) << absent;
    // GetHTTPFile overwrites the client's settings: TimeOut becomes 8000, LocalProgram becomes
    // "client", and Cookie is emptied, whatever Header held.
    EXPECT_EQ(client->TimeOut, 8000);
    EXPECT_EQ(client->Header.LocalProgram, "client");
    EXPECT_EQ(client->Header.Cookie, "");
}

// The status code does not decide storage: a 404 page, an empty body, a binary file and a
// redirected page are all written as received.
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
        // The old content is longer than every body, so a write that failed to truncate would show
        // its leftover tail in the comparison below.
        TempDrives::WriteFile(Local(), "an older and much longer file that must not show through");
        ASSERT_TRUE(Fetch(server.Url(c.path))) << c.path;
        EXPECT_EQ(TempDrives::ReadFile(Local()), c.body) << c.path;
        EXPECT_EQ(FilesIn(www).size(), 1u) << c.path;
        EXPECT_FALSE(busy);
    }
}

// finalUrl reports the address after the redirect has been followed, not the address asked for.
TEST_F(HttpFetch, FinalAddressFollowsRedirections) {
    std::string finalUrl;
    ASSERT_TRUE(Fetch(server.Url("/hostile/redirect?to=/a.gif"), &finalUrl));
    EXPECT_EQ(finalUrl, server.Url("/a.gif"));
}

// https in either case, other schemes and a bare word are refused before any connection. Nothing
// is written, nothing is requested, and there is no beep.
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
    // A refusal is silent; only a busy client beeps.
    EXPECT_EQ(ui.beeps, 0);
}

// A busy client gets one beep, keeps busy true and sends nothing; the call does not clear the
// flag.
TEST_F(HttpFetch, BusyClientBeepsAndKeepsTheFlag) {
    busy = true;
    EXPECT_FALSE(Fetch(server.Url("/page.html")));
    EXPECT_TRUE(busy);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_TRUE(FilesIn(www).empty());
    EXPECT_TRUE(server.Requests().empty());
}

// An empty address fails like a refused one: false, no beep, no file.
TEST_F(HttpFetch, EmptyAddressIsFalseWithoutABeep) {
    EXPECT_FALSE(Fetch(""));
    EXPECT_FALSE(busy);
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_TRUE(FilesIn(www).empty());
}

// Each case must fail without harming DL0.html. The old three-byte content "old" has to survive,
// and no part file may be left beside it.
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
    // Before each case, "old" is written again so that every case starts from the same file.
    for (const auto& c : cases) {
        TempDrives::WriteFile(Local(), "old");
        // The ceilings are set per case. The drip and hold cases get 300 ms so they end quickly,
        // and the endless and huge cases get a body ceiling of 1 MiB.
        client->MaxBodyBytes = c.maxBody;
        client->MaxTransferMs = c.maxMs;
        EXPECT_FALSE(Fetch(c.url)) << c.name;
        EXPECT_FALSE(busy) << c.name;
        EXPECT_EQ(TempDrives::ReadFile(Local()), "old") << c.name;
        EXPECT_EQ(FilesIn(www), std::vector<std::string>{"DL0.html"}) << c.name;
    }
}

// A stop flag ends a download that no ceiling would end soon. The partial body is dropped, and the
// client can be used again afterwards.
TEST_F(HttpFetch, AStopEndsASlowDownloadAndDropsItsPart) {
    TempDrives::WriteFile(Local(), "old");
    client->MaxTransferMs = 300000;  // no ceiling comes near: only the stop can end it soon
    bool stop = false;
    const auto start = Clock::now();
    Clock::time_point clicked;
    // The client calls OnWait while it waits. Setting stop from here stands in for a click that
    // the window would handle during the wait.
    client->OnWait = [&] {
        // The click lands once a byte or two of the drip has come.
        if (!stop && Clock::now() - start > std::chrono::milliseconds(1500)) {
            stop = true;
            clicked = Clock::now();
        }
    };
    // The stop flag is the sixth argument; the call returns false once it sees the flag set.
    EXPECT_FALSE(GetHTTPFile(server.Url("/hostile/drip-close"), kLocal, *client, busy, nullptr, &stop));
    EXPECT_TRUE(stop);
    // The download must end within five seconds of the click, which is far below the 300-second
    // ceiling.
    EXPECT_LT(Clock::now() - clicked, std::chrono::seconds(5));
    EXPECT_FALSE(busy);
    EXPECT_EQ(TempDrives::ReadFile(Local()), "old");
    EXPECT_EQ(FilesIn(www), std::vector<std::string>{"DL0.html"});
    // The client is free again.
    client->OnWait = nullptr;
    // After a stopped download, busy is back to false, so an ordinary fetch succeeds.
    EXPECT_TRUE(Fetch(server.Url("/page.html")));
}

// With a 1000 ms window, the floor is judged on each second's bytes. At 1000 bytes a second, 2000
// bytes arrive in about two seconds, well above the floor of 100. At 1 or 50 bytes a second the
// transfer falls below the floor and fails long before the 60-second ceiling.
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
    // The file is reset to "old" for each case, so a failing case can prove that nothing replaced
    // it.
    for (const auto& c : cases) {
        TempDrives::WriteFile(Local(), "old");
        const auto start = Clock::now();
        EXPECT_EQ(Fetch(server.Url(c.path)), c.arrives) << c.name;
        // Far below the ceiling of a minute that would end it otherwise.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << c.name;
        // A steady case stores exactly its 2000 bytes; a failed case leaves "old".
        EXPECT_EQ(TempDrives::ReadFile(Local()), c.arrives ? std::string(2000, 's') : "old") << c.name;
        EXPECT_EQ(FilesIn(www), std::vector<std::string>{"DL0.html"}) << c.name;
    }
}

// The ceiling is inclusive. A body of 1000 bytes passes with a ceiling of 1000, and 1001 bytes
// fail; the 1000-byte file from the first fetch then stays unchanged.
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
    // A folder named DL1.html occupies the target path, so the file cannot be created there.
    TempDrives::MakeDir(www + "/DL1.html");
    EXPECT_FALSE(GetHTTPFile(server.Url("/page.html"), "E:\\www\\DL1.html", *client, busy));
    EXPECT_FALSE(busy);
    // Only the blocking folder remains: none of the three attempts wrote anything.
    EXPECT_EQ(FilesIn(www), std::vector<std::string>{"DL1.html"});

    // A read-only file stays as it is.
    TempDrives::WriteFile(Local(), "kept");
    // A read-only target makes the fetch return false and keeps the file's content.
    TempDrives::MakeReadOnly(Local());
    EXPECT_FALSE(Fetch(server.Url("/page.html")));
    EXPECT_EQ(TempDrives::ReadFile(Local()), "kept");
    // Two entries: the DL1.html folder and the unchanged DL0.html.
    EXPECT_EQ(FilesIn(www).size(), 2u);
}

// A full medium is reported by throwing MediumError with the MediumFull fault, not by returning
// false. The size limit lives only inside its block, so later tests write freely.
TEST_F(HttpFetch, MediumFullHalfWayLeavesTheOldFileAndSaysSo) {
    TempDrives::WriteFile(Local(), "old");
    // The process may write no file past 4 KiB: the write fails as on a full
    // stick, which no later file can get past either, unlike a failed download.
    std::optional<platform::files::WriteFault> fault;
    {
        test::FileSizeLimit limit(4096);
        try {
            // The return value is not checked because the throw is the result under test. If
            // nothing is thrown, fault stays empty and the check below fails.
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

// OnWait runs at least once even when the answer is instant. With 100 ms of latency it runs
// repeatedly while the client waits.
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
    // An idle TimeOut of 200 ms, well below the 20-second ceiling, is what ends the hold: the
    // server sends nothing at all.
    client->TimeOut = 200;
    client->MaxTransferMs = 20000;
    EXPECT_THROW(client->Get(server.Url("/hostile/hold"), [](std::string_view) { return true; }), HttpError);
    // A drip that never pauses that long is stopped by the total ceiling instead.
    client->MaxTransferMs = 300;
    EXPECT_THROW(client->Get(server.Url("/hostile/drip"), [](std::string_view) { return true; }), HttpError);
}

// Called directly, the client enforces its body ceiling in two ways. An endless body is cut after
// at most 1 MiB has reached the sink, and an announced length above the ceiling is refused before
// any body byte is delivered.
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

// Get reports every failure by throwing HttpError. This covers a sink that returns false, an empty
// address and, when MaxRedirects is 0, a single redirection. GetHTTPFile returns false in these
// cases instead.
TEST_F(HttpFetch, ClientReportsASinkThatRefuses) {
    EXPECT_THROW(client->Get(server.Url("/page.html"), [](std::string_view) { return false; }), HttpError);
    EXPECT_THROW(client->Get("", [](std::string_view) { return true; }), HttpError);
    client->MaxRedirects = 0;
    EXPECT_THROW(client->Get(server.Url("/hostile/redirect?to=/a.gif"), [](std::string_view) { return true; }),
                 HttpError);
    // With redirects allowed again, Get returns the final address and hands the whole body to the
    // sink.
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

// A host that cannot be reached (its name unknown, nothing listening, the
// connection never taken) is told apart from one that was reached and then
// failed, with the address it failed at, after redirections.
TEST_F(HttpFetch, ClientTellsAHostThatCannotBeReached) {
    // Refusing ports reject the connection, while silent ones never accept it; that is what
    // separates Refused from ConnectTimeout.
    DeadPort refusing(DeadPort::Kind::Refusing);
    DeadPort silent(DeadPort::Kind::Silent);
    struct Case {
        const char* name;
        std::string url;
        HttpFailure failure;
        std::string address;  // for the failures of a host
        int timeOut = 10000;  // short only where waiting is the case; a slow resolver takes its time
    };
    // The .invalid top-level domain is reserved and never resolves, so this name gives
    // HostNotFound on any resolver.
    const std::string unknown = "http://torvane-test.invalid/a.gif";
    const Case cases[] = {
        {"a name that does not resolve", unknown, HttpFailure::HostNotFound, unknown},
        {"nothing listens", refusing.Url("/a.gif"), HttpFailure::Refused, refusing.Url("/a.gif")},
        {"the connection is never taken", silent.Url("/a.gif"), HttpFailure::ConnectTimeout, silent.Url("/a.gif"), 300},
        {"redirected to a host that refuses", server.Url("/hostile/redirect?to=" + refusing.Url("/b.gif")),
         HttpFailure::Refused, refusing.Url("/b.gif")},
        {"connected, never answered", server.Url("/hostile/hold"), HttpFailure::Other, "", 300},
        {"connected, then reset", server.ResetUrl(), HttpFailure::Other, ""},
        {"refused before connecting", "https://127.0.0.1:1/a.gif", HttpFailure::Other, ""},
    };
    // HttpError carries a failure kind and, only for hosts that were never reached, the address
    // that failed. After a redirection that is the redirect target, not the first address.
    // Failures after connecting carry an empty address.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases that fail by waiting get 300 ms; the others keep 10000 ms so that a slow name
        // lookup is not mistaken for a failure.
        client->TimeOut = c.timeOut;
        try {
            client->Get(c.url, [](std::string_view) { return true; });
            // Reached only if Get returned without throwing.
            ADD_FAILURE() << "fetched";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.Failure(), c.failure) << e.what();
            EXPECT_EQ(e.Address(), c.address) << e.what();
        }
    }
}

// https when switched on: fetched only from a server whose certificate
// verifies against the trusted authorities and names the host in its
// subjectAltName, never without; refused as ever when off, also after a
// redirection from http.
TEST_F(HttpFetch, HttpsOnlyWhenOnAndOnlyWithAVerifiedCertificate) {
    if (!platform::HttpsAvailable()) GTEST_SKIP() << "this build has no https";
    using test::ServerCertificate;
    const std::string root = test::FixturesDir() + "/www";
    test::HttpsServer good(root);
    test::HttpsServer named(root, "localhost");
    test::HttpsServer misnamed(root, "elsewhere.example");
    test::HttpsServer commonNameOnly(root, "127.0.0.1", ServerCertificate::CommonNameOnly);
    test::HttpsServer commonNameOnlyNamed(root, "localhost", ServerCertificate::CommonNameOnly);
    // Each server has an authority of its own; the bundle trusts them all.
    const std::string authorities = drives.Root() + "/authorities.pem";
    std::string pem;
    for (const test::HttpsServer* s : {&good, &named, &misnamed, &commonNameOnly, &commonNameOnlyNamed})
        pem += TempDrives::ReadFile(s->AuthorityFile());
    TempDrives::WriteFile(authorities, pem);

    // Authority means the combined bundle of every server's authority. Stranger means a bundle
    // with none of them. Missing names a file that does not exist, and System passes an empty
    // value to ScopedEnv.
    enum class Trust { Authority, Stranger, System, Missing };
    struct Case {
        const char* name;
        bool on;
        Trust trust;
        std::string url;
        std::string finalUrl;  // empty: nothing stored
    };
    const std::string page = good.Url("/page.html");
    const std::string toHttps = server.Url("/hostile/redirect?to=" + page);
    const Case cases[] = {
        {"off", false, Trust::Authority, page, ""},
        {"trusted through SSL_CERT_FILE", true, Trust::Authority, page, page},
        {"a host name in the subjectAltName", true, Trust::Authority, named.UrlAt("localhost", "/page.html"),
         named.UrlAt("localhost", "/page.html")},
        {"signed by an authority not in the bundle", true, Trust::Stranger, page, ""},
        {"the system's authorities alone", true, Trust::System, page, ""},
        {"SSL_CERT_FILE names no file", true, Trust::Missing, page, ""},
        {"certificate made out to another name", true, Trust::Authority, misnamed.Url("/page.html"), ""},
        {"the address in the Common Name only", true, Trust::Authority, commonNameOnly.Url("/page.html"), ""},
        {"the host name in the Common Name only", true, Trust::Authority,
         commonNameOnlyNamed.UrlAt("localhost", "/page.html"), ""},
        {"http redirecting to https", true, Trust::Authority, toHttps, page},
        {"http redirecting to https at a host name", true, Trust::Authority,
         server.Url("/hostile/redirect?to=" + named.UrlAt("localhost", "/page.html")),
         named.UrlAt("localhost", "/page.html")},
        {"http redirecting to https, off", false, Trust::Authority, toHttps, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first means that neither a stored page nor the empty-folder check can
        // be satisfied by an earlier case.
        fs::remove(Local());
        const std::string bundle = c.trust == Trust::Authority  ? authorities
                                   : c.trust == Trust::Stranger ? good.StrangerFile()
                                   : c.trust == Trust::Missing  ? drives.Root() + "/no-such-bundle.pem"
                                                                : std::string();
        test::ScopedEnv trust("SSL_CERT_FILE", bundle);
        client->HttpsEnabled = c.on;
        std::string finalUrl;
        // The fetch must succeed exactly when the case expects a final address; an empty one means
        // nothing may be stored.
        EXPECT_EQ(Fetch(c.url, &finalUrl), !c.finalUrl.empty());
        EXPECT_FALSE(busy);
        if (!c.finalUrl.empty()) {
            EXPECT_EQ(TempDrives::ReadFile(Local()), Fixture("page.html"));
            EXPECT_EQ(finalUrl, c.finalUrl);
        } else {
            EXPECT_TRUE(FilesIn(www).empty());
        }
    }
    // A refused certificate ends the connection before any request.
    EXPECT_EQ(misnamed.RequestCount(), 0);
    EXPECT_EQ(commonNameOnly.RequestCount(), 0);
    EXPECT_EQ(commonNameOnlyNamed.RequestCount(), 0);
}

// A certificate that is not trusted is told, for every file, with its
// reason; nothing else is, and nothing at all with https off.
TEST_F(HttpFetch, ARefusedCertificateIsToldWithItsReason) {
    // A refused certificate reports its reason through the run's callback once per file. Trusted
    // servers, 404 pages, unreachable hosts and https switched off report nothing.
    if (!platform::HttpsAvailable()) GTEST_SKIP() << "this build has no https";
    using test::ServerCertificate;
    const std::string root = test::FixturesDir() + "/www";
    test::HttpsServer good(root);
    test::HttpsServer expired(root, "127.0.0.1", ServerCertificate::Expired);
    test::HttpsServer notYetValid(root, "127.0.0.1", ServerCertificate::NotYetValid);
    test::HttpsServer selfSigned(root, "127.0.0.1", ServerCertificate::SelfSigned);
    test::HttpsServer misnamed(root, "elsewhere.example");
    test::HttpsServer commonNameOnly(root, "localhost", ServerCertificate::CommonNameOnly);
    const std::string authorities = drives.Root() + "/authorities.pem";
    std::string pem;
    for (const test::HttpsServer* s : {&good, &expired, &notYetValid, &selfSigned, &misnamed, &commonNameOnly})
        pem += TempDrives::ReadFile(s->AuthorityFile());
    TempDrives::WriteFile(authorities, pem);

    struct Case {
        const char* name;
        bool on;
        std::string url;
        std::string bundle;
        bool stored;
        std::string line;  // empty: none
    };
    const Case cases[] = {
        {"trusted", true, good.Url("/page.html"), authorities, true, ""},
        {"expired", true, expired.Url("/page.html"), authorities, false, "certificate not trusted: expired"},
        {"not yet valid", true, notYetValid.Url("/page.html"), authorities, false, "certificate not trusted: not yet valid"},
        {"self-signed", true, selfSigned.Url("/page.html"), authorities, false, "certificate not trusted: self-signed"},
        {"another name", true, misnamed.Url("/page.html"), authorities, false, "certificate not trusted: wrong host"},
        {"the name in the Common Name only", true, commonNameOnly.UrlAt("localhost", "/page.html"), authorities,
         false, "certificate not trusted: wrong host"},
        {"an authority not in the bundle", true, good.Url("/page.html"), good.StrangerFile(), false,
         "certificate not trusted: unknown authority"},
        {"redirected to an expired one", true, server.Url("/hostile/redirect?to=" + expired.Url("/page.html")),
         authorities, false, "certificate not trusted: expired"},
        {"https off", false, expired.Url("/page.html"), authorities, false, ""},
        {"not found", true, server.Url("/missing.html"), authorities, true, ""},
        {"nothing listens", true, "https://127.0.0.1:1/page.html", authorities, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedEnv trust("SSL_CERT_FILE", c.bundle);
        client->HttpsEnabled = c.on;
        std::vector<std::string> lines;
        // The run collects every line it is told, so the test can compare the exact sequence.
        FetchRun run([&lines](const std::string& line) { lines.push_back(line); });
        const std::vector<std::string> once = c.line.empty() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{c.line};
        fs::remove(Local());
        // One call with the run: at most one line.
        EXPECT_EQ(GetHTTPFile(c.url, kLocal, *client, busy, nullptr, nullptr, &run), c.stored);
        EXPECT_EQ(lines, once);
        // Many at once: one line for each file.
        lines.clear();
        // The same address twice in one batch: the next callback hands out indices 0 and 1, then
        // nullopt ends the batch.
        GetHTTPFiles(
            2, *client, busy, nullptr,
            [&](std::size_t k) -> std::optional<FileRequest> {
                if (k >= 2) return std::nullopt;
                return FileRequest{c.url, "E:\\www\\DL0_" + std::to_string(k) + ".gif"};
            },
            [](std::size_t, bool) {}, &run);
        // Both files report their reason. A certificate refusal is reported per file, even though
        // the two files share one run.
        std::vector<std::string> twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        EXPECT_EQ(lines, twice);
    }
}

// Within one run, a host that could not be reached is not tried again: its
// later files fail at once without a connection, one at a time as many at
// once, while other hosts go on; a new run tries it again.
TEST_F(HttpFetch, AHostThatCannotBeReachedIsNotTriedAgainInTheSameRun) {
    struct Case {
        const char* name;
        int parallel;  // 0: GetHTTPFile one by one
    };
    const Case cases[] = {{"one at a time", 0}, {"a batch, one at a time", 1}, {"a batch, four at once", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeadPort dead(DeadPort::Kind::Refusing);
        // Fetches `urls` into DL0_<k>.gif in `run`; the files stored.
        auto fetch = [&](FetchRun& run, const std::vector<std::string>& urls) {
            // www is emptied before each call, so the files found afterwards come only from that
            // call.
            for (const auto& name : FilesIn(www)) fs::remove(www + "/" + name);
            std::set<std::size_t> stored;
            auto local = [](std::size_t k) { return "E:\\www\\DL0_" + std::to_string(k) + ".gif"; };
            if (c.parallel == 0) {
                for (std::size_t k = 0; k != urls.size(); ++k)
                    if (GetHTTPFile(urls[k], local(k), *client, busy, nullptr, nullptr, &run)) stored.insert(k);
            } else {
                GetHTTPFiles(
                    c.parallel, *client, busy, nullptr,
                    [&](std::size_t k) -> std::optional<FileRequest> {
                        if (k >= urls.size()) return std::nullopt;
                        return FileRequest{urls[k], local(k)};
                    },
                    [&](std::size_t k, bool ok) {
                        if (ok) stored.insert(k);
                    },
                    &run);
            }
            return stored;
        };
        // One run spans the first two calls, so a host given up in the first call stays given up
        // in the second.
        FetchRun run;
        // Only index 1, on the live server, is stored. The dead host refuses a.gif, and b.gif then
        // fails without a new attempt.
        EXPECT_EQ(fetch(run, {dead.Url("/a.gif"), server.Url("/page.html"), dead.Url("/b.gif")}),
                  (std::set<std::size_t>{1}));
        // The host would answer now, but this run has given it up.
        dead.Revive();
        // Even after Revive, this run does not try the host again. Connections() staying at 0
        // proves that no attempt was made.
        EXPECT_EQ(fetch(run, {dead.Url("/c.gif"), server.Url("/page.html"), dead.Url("/a.gif")}),
                  (std::set<std::size_t>{1}));
        EXPECT_EQ(dead.Connections(), 0);
        EXPECT_FALSE(busy);
        // A fresh run tries the revived host again: one connection, and the file holds the revived
        // host's answer.
        FetchRun next;
        EXPECT_EQ(fetch(next, {dead.Url("/c.gif")}), (std::set<std::size_t>{0}));
        EXPECT_EQ(TempDrives::ReadFile(www + "/DL0_0.gif"), "alive");
        EXPECT_EQ(dead.Connections(), 1);
    }
}

// Many files at once: each stored as GetHTTPFile stores one, up to N under
// way over reused connections, asked for in order, and a stop in the middle.
class HttpFetchBatch : public HttpFetch {
protected:
    // Builds a second site of twelve files, f0 to f11, holding GIF0 to GIF11, so that batch tests
    // are independent of the fixture server's files.
    HttpFetchBatch() {
        site = drives.Root() + "/site";
        for (int i = 0; i < 12; ++i) TempDrives::WriteFile(site + "/f" + std::to_string(i) + ".gif", "GIF" + std::to_string(i));
        batchServer = std::make_unique<TestServer>(site);
    }

    // Fetches `urls` into DL0_<k>.gif with `parallel` at once.
    void Batch(int parallel, const std::vector<std::string>& urls, const bool* stop = nullptr) {
        // asked records every index the callback is called with, including the final one that gets
        // nullopt. That nullopt comes past the last address, or as soon as stop is set. results
        // records each finished file with its outcome.
        GetHTTPFiles(
            parallel, *client, busy, stop,
            [&](std::size_t k) -> std::optional<FileRequest> {
                asked.push_back(k);
                if (k >= urls.size() || (stop != nullptr && *stop)) return std::nullopt;
                return FileRequest{urls[k], "E:\\www\\DL0_" + std::to_string(k) + ".gif"};
            },
            [&](std::size_t k, bool stored) { results.emplace_back(k, stored); });
    }
    // The address of file i on the batch server.
    std::string Url(int i) const { return batchServer->Url("/f" + std::to_string(i) + ".gif"); }

    std::string site;
    std::unique_ptr<TestServer> batchServer;
    std::vector<std::size_t> asked;
    std::vector<std::pair<std::size_t, bool>> results;
};

// Four at once over twelve addresses, four of them failing in different ways. Each file's outcome
// must stay with its own index.
TEST_F(HttpFetchBatch, EachFileStoredUnderItsNameUpToNAtOnce) {
    batchServer->SetLatencyMs(150);
    std::vector<std::string> urls;
    for (int i = 0; i < 12; ++i) urls.push_back(Url(i));
    // Failures stay with their own file: a refused address, none, a 404, nobody listening.
    urls[3] = "https://127.0.0.1:1/x.gif";
    urls[5] = "";
    urls[7] = batchServer->Url("/missing.gif");
    urls[9] = "http://127.0.0.1:1/x.gif";
    Batch(4, urls);

    // Indices are asked in order, once each. The extra 12 is the call that gets nullopt and ends
    // the batch.
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    std::set<std::pair<std::size_t, bool>> got(results.begin(), results.end());
    // Twelve distinct (index, outcome) pairs: every file gets exactly one result.
    ASSERT_EQ(got.size(), 12u);
    for (std::size_t k = 0; k < 12; ++k) {
        // Index 7 is a 404 and still counts as stored; only its content differs, so it is left out
        // of the content check.
        const bool fails = k == 3 || k == 5 || k == 9;
        EXPECT_TRUE(got.count({k, !fails})) << k;
        const std::string local = www + "/DL0_" + std::to_string(k) + ".gif";
        EXPECT_EQ(TempDrives::Exists(local), !fails) << k;
        if (!fails && k != 7) {
            EXPECT_EQ(TempDrives::ReadFile(local), "GIF" + std::to_string(k));
        }
    }
    EXPECT_FALSE(busy);
    // Never more than four under way, and more than one; the connections of
    // the first four carry the rest.
    EXPECT_LE(batchServer->MostAtOnce(), 4);
    // At least two under way at once proves that the downloads overlapped.
    EXPECT_GE(batchServer->MostAtOnce(), 2);
    std::set<int> connections;
    // Distinct client ports count the connections: four or fewer means the later files reused the
    // first connections.
    for (const auto& r : batchServer->Requests()) connections.insert(r.clientPort);
    EXPECT_LE(connections.size(), 4u);
    for (const auto& name : FilesIn(www)) EXPECT_NE(name.front(), '.') << name;
}

TEST_F(HttpFetchBatch, AStopEndsTheDownloadsUnderWayAndKeepsTheFinishedOnes) {
    // Index 2 drips without end from the fixture server, while the other files come quickly from
    // the batch server.
    std::vector<std::string> urls{Url(0), Url(1), server.Url("/hostile/drip-close"), Url(3), Url(4), Url(5)};
    client->MaxTransferMs = 60000;
    bool stop = false;
    // The click lands once the two fast files are in and the drip has begun.
    client->OnWait = [&] {
        // Two results in and at least four indices asked means the drip and index 3 have been
        // handed out when the stop is set.
        if (results.size() >= 2 && asked.size() >= 4) stop = true;
    };
    Batch(2, urls, &stop);
    EXPECT_TRUE(stop);
    EXPECT_FALSE(busy);
    // The drip and the file beside it were under way: both dropped, and the
    // next one is asked for once more, to see the stop.
    EXPECT_EQ(asked.back(), asked.size() - 1);
    // Files 0 and 1 are always kept. Any other file reported as stored must also be present, and
    // no file beyond these may appear.
    std::set<std::string> expected{"DL0_0.gif", "DL0_1.gif"};
    for (const auto& [k, stored] : results)
        if (stored) expected.insert("DL0_" + std::to_string(k) + ".gif");
    const std::vector<std::string> files = FilesIn(www);
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expected);
    // The dripping file's partial body is never kept.
    EXPECT_FALSE(TempDrives::Exists(www + "/DL0_2.gif"));
    // Every file that was started got its answer.
    EXPECT_EQ(results.size(), asked.size() - 1);
}

// In a batch, a busy client beeps once for each file, reports each one as failed and leaves busy
// true.
TEST_F(HttpFetchBatch, ABusyClientBeepsForEveryFile) {
    busy = true;
    Batch(4, {Url(0), Url(1)});
    EXPECT_EQ(ui.beeps, 2);
    EXPECT_EQ(results, (std::vector<std::pair<std::size_t, bool>>{{0, false}, {1, false}}));
    EXPECT_TRUE(FilesIn(www).empty());
    EXPECT_TRUE(busy);
}

} // namespace
} // namespace torvane::capture
