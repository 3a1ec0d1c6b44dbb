// Downloads through a real HTTP proxy (tinyproxy, started by the tests on the
// loopback) and past one that fails. Linux only: the proxy, the dead ports
// and the https server are Linux programs and sockets.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_loop.h"
#include "capture/http_fetch.h"
#include "platform/http_client.h"
#include "support/dead_port.h"
#include "support/https_server.h"
#include "support/paths.h"
#include "support/scoped_env.h"
#include "support/capture_stick.h"
#include "support/temp_drives.h"
#include "support/tiny_proxy.h"

namespace torvane::capture {
namespace {

namespace fs = std::filesystem;
using platform::HttpError;
using platform::HttpFailure;
using test::DeadPort;
using test::TempDrives;
using test::TinyProxy;

using Env = std::vector<std::pair<const char*, std::string>>;

// Environment variables set for as long as the object lives.
class Environment {
public:
    // Each pair is set in the order given and stays set until this object is destroyed; an empty
    // list sets nothing, which the cases with no environment rely on.
    explicit Environment(const Env& env) {
        for (const auto& [name, value] : env) set_.push_back(std::make_unique<test::ScopedEnv>(name, value));
    }

private:
    // Held through unique_ptr, so each ScopedEnv keeps one address however the vector grows.
    std::vector<std::unique_ptr<test::ScopedEnv>> set_;
};

std::string Authority(int port) { return "127.0.0.1:" + std::to_string(port); }

// The whole suite is skipped when tinyproxy is missing, even the last test, which needs only a
// dead port.
class Proxy : public ::testing::Test, protected test::CaptureStick {
protected:
    // a.html names both pictures and b.html names p0 again, so a capture of a and b asks the
    // server for five paths, p0 twice.
    Proxy() {
        Serve("a.html", "<img src=\"img/p0.gif\"><img src=\"img/p1.gif\">\n");
        Serve("b.html", "<img src=\"img/p0.gif\">\n");
        Serve("img/p0.gif", "GIF-0");
        Serve("img/p1.gif", "GIF-1");
        client = platform::CreateHttpClient();
    }
    // GTEST_SKIP cannot skip from a constructor, so the check sits in SetUp.
    void SetUp() override {
        if (!TinyProxy::Installed()) GTEST_SKIP() << "tinyproxy is not installed";
    }

    // Sets the proxy only on the client held now; a test that replaces `client` must call this
    // again.
    void Through(const std::string& host, int port) {
        client->Proxy = host;
        client->ProxyPort = port;
    }
    // Fetches `files` into DL0_<k>.gif in `run`, one at a time (parallel 0)
    // or in a batch; the files stored.
    std::set<std::size_t> Fetch(FetchRun& run, const std::vector<std::string>& files, int parallel) {
        // Cleared first so that what www holds afterwards comes from this call alone; the 502 case
        // checks that DL0_0.gif is absent.
        ClearWww();
        std::set<std::size_t> stored;
        auto local = [](std::size_t k) { return "E:\\www\\DL0_" + std::to_string(k) + ".gif"; };
        // One GetHTTPFile per file in order, all sharing `run`, so a proxy the run has given up
        // stays given up for the later files.
        if (parallel == 0) {
            for (std::size_t k = 0; k != files.size(); ++k)
                if (GetHTTPFile(files[k], local(k), *client, busy, nullptr, nullptr, &run)) stored.insert(k);
        } else {
            // The request source returns no request for any index past the last file; each outcome
            // comes back by index, so completion order does not matter.
            GetHTTPFiles(
                parallel, *client, busy, nullptr,
                [&](std::size_t k) -> std::optional<FileRequest> {
                    if (k >= files.size()) return std::nullopt;
                    return FileRequest{files[k], local(k)};
                },
                [&](std::size_t k, bool ok) {
                    // Only successes are recorded; the tests compare this set, not the files on
                    // disk.
                    if (ok) stored.insert(k);
                },
                &run);
        }
        return stored;
    }

    std::unique_ptr<platform::HttpClient> client;
    // Passed by reference to every fetch; starts false.
    bool busy = false;
};

// Ticked, every download of a capture goes through the proxy, whatever the
// environment says about proxies; unticked, every one goes directly, whatever
// proxy the environment names.
TEST_F(Proxy, ACaptureGoesThroughTheProxyOnlyWhenOneIsSet) {
    TinyProxy proxy;
    DeadPort dead(DeadPort::Kind::Refusing);
    struct Case {
        const char* name;
        bool through;
        int parallel;
        Env env;
    };
    // The environment is set against each expectation: the first case tells everything to bypass
    // proxies yet must use the set one, and the third names a refusing port as the proxy yet must
    // succeed directly, which fails if the environment were read.
    const Case cases[] = {
        {"through the proxy", true, 1, {{"no_proxy", "*"}, {"NO_PROXY", "127.0.0.1"}}},
        {"through the proxy, four at once", true, 4, {}},
        {"directly, the environment's proxy dead", false, 1,
         {{"http_proxy", dead.Url("/")}, {"HTTP_PROXY", dead.Url("/")}, {"all_proxy", dead.Url("/")}}},
    };
    names.Add("a");
    urls.Add(server->Url("/a.html"));
    names.Add("b");
    urls.Add(server->Url("/b.html"));
    // Five requests, p0 twice, since b.html names it again and the capture stores it a second time
    // as DL1_0.gif; compared as multisets, so four at once may arrive in any order.
    const std::vector<std::string> paths{"/a.html", "/img/p0.gif", "/img/p1.gif", "/b.html", "/img/p0.gif"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment env(c.env);
        ClearWww();
        // The proxy and the server outlive the cases, so only requests past these counts belong to
        // this case.
        const std::size_t before = proxy.Requests().size();
        const std::size_t served = server->Requests().size();
        CaptureOptions options;
        options.parallel = c.parallel;
        if (c.through) {
            options.proxyHost = "127.0.0.1";
            options.proxyPort = proxy.Port();
        }
        CapturePspSyncPages(window, names, urls, pageText, related, options);

        EXPECT_EQ(WwwFiles(), (std::set<std::string>{"DL0.html", "DL0_0.gif", "DL0_1.gif", "DL1.html", "DL1_0.gif"}));
        EXPECT_EQ(TempDrives::ReadFile(www + "/DL0_1.gif"), "GIF-1");
        const auto requests = server->Requests();
        // Stops the case if the count is wrong, since the checks below assume exactly five new
        // requests.
        ASSERT_EQ(requests.size(), served + paths.size());
        std::multiset<std::string> arrived, carried;
        for (std::size_t r = served; r != requests.size(); ++r) {
            arrived.insert(requests[r].path);
            // The proxy names itself in what it passes on.
            EXPECT_EQ(requests[r].Header("Via").find(TinyProxy::kName) != std::string::npos, c.through)
                << requests[r].path << ": " << requests[r].Header("Via");
        }
        const auto took = proxy.Requests();
        for (std::size_t r = before; r != took.size(); ++r) carried.insert(took[r]);
        std::multiset<std::string> expected;
        for (const auto& path : paths) {
            // A proxied plain-http request carries the absolute URL in its request line.
            if (c.through) expected.insert("GET " + server->Url(path) + " HTTP/1.1");
        }
        EXPECT_EQ(arrived, std::multiset<std::string>(paths.begin(), paths.end()));
        EXPECT_EQ(carried, expected);
    }
}

// https through CONNECT: the server's certificate is verified end to end, as
// without a proxy; the environment's https proxy is never used.
TEST_F(Proxy, HttpsGoesThroughATunnelWithTheCertificateVerified) {
    if (!platform::HttpsAvailable()) GTEST_SKIP() << "this build has no https";
    TinyProxy proxy;
    // Answers every request with 407, so it can never carry a download.
    TinyProxy locked(TinyProxy::Auth::Required);
    DeadPort dead(DeadPort::Kind::Refusing);
    const std::string root = test::FixturesDir() + "/www";
    test::HttpsServer good(root);
    test::HttpsServer misnamed(root, "elsewhere.example");
    const std::string authorities = drives.Root() + "/authorities.pem";
    // Both servers' authorities are trusted, so the misnamed server fails only on the host name,
    // not on an unknown issuer.
    TempDrives::WriteFile(authorities,
                          TempDrives::ReadFile(good.AuthorityFile()) + TempDrives::ReadFile(misnamed.AuthorityFile()));
    test::ScopedEnv trust("SSL_CERT_FILE", authorities);

    const std::string page = good.Url("/page.html");
    struct Case {
        const char* name;
        int proxyPort;  // 0: directly
        std::string url;
        Env env;
        bool stored;
        std::vector<std::string> lines;
    };
    // Plain http on the test server redirecting to the https page: through the proxy this is one
    // GET for the http address, then a CONNECT for the https host.
    const std::string redirect = server->Url("/hostile/redirect?to=" + page);
    const Case cases[] = {
        {"trusted", proxy.Port(), page, {}, true, {}},
        {"made out to another name", proxy.Port(), misnamed.Url("/page.html"), {}, false,
         {"certificate not trusted: wrong host"}},
        {"http redirecting to https", proxy.Port(), redirect, {}, true, {}},
        {"directly, the environment's proxy dead", 0, page,
         {{"https_proxy", dead.Url("/")}, {"HTTPS_PROXY", dead.Url("/")}, {"all_proxy", dead.Url("/")}}, true, {}},
        {"a proxy that asks for credentials", locked.Port(), page, {}, false,
         {"proxy " + Authority(locked.Port()) + " answered 407 Proxy Authentication Required"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment env(c.env);
        // A client of its own: no tunnel kept from the case before.
        client = platform::CreateHttpClient();
        client->HttpsEnabled = true;
        // Port 0 stands for directly: the host is emptied with it.
        Through(c.proxyPort != 0 ? "127.0.0.1" : "", c.proxyPort);
        ClearWww();
        const std::size_t before = proxy.Requests().size();
        // Lets a stored case check that exactly one request reached the https server.
        const int served = good.RequestCount();
        std::vector<std::string> lines;
        FetchRun run([&lines](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(GetHTTPFile(c.url, "E:\\www\\DL0.html", *client, busy, nullptr, nullptr, &run), c.stored);
        EXPECT_EQ(lines, c.lines);
        if (c.stored) {
            EXPECT_EQ(TempDrives::ReadFile(www + "/DL0.html"), TempDrives::ReadFile(root + "/page.html"));
            EXPECT_EQ(good.RequestCount(), served + 1);
        }
        const auto took = proxy.Requests();
        // Only the proxy requests of this case, past `before`.
        std::vector<std::string> carried(took.begin() + static_cast<std::ptrdiff_t>(before), took.end());
        if (c.proxyPort == proxy.Port()) {
            // Through the tunnel the proxy sees the host and port alone.
            std::vector<std::string> expected;
            if (c.url == redirect) expected.push_back("GET " + redirect + " HTTP/1.1");
            const std::string host = c.url == redirect ? page : c.url;
            const std::string authority = host.substr(8, host.find('/', 8) - 8);
            expected.push_back("CONNECT " + authority + " HTTP/1.1");
            EXPECT_EQ(carried, expected);
        } else {
            // The direct case and the locked proxy leave the working proxy with no requests at
            // all.
            EXPECT_TRUE(carried.empty());
        }
    }
}

// What a failure of the proxy tells: the proxy, what it did, and the address
// of the file.
TEST_F(Proxy, TheClientTellsAFailureOfTheProxyFromOneOfTheServer) {
    TinyProxy proxy;
    TinyProxy locked(TinyProxy::Auth::Required);
    DeadPort refusing(DeadPort::Kind::Refusing);
    DeadPort silent(DeadPort::Kind::Silent);
    struct Case {
        const char* name;
        std::string host;
        int port;
        std::string url;
        HttpFailure failure;
        std::string reason;
        int timeOut = 10000;  // short only where waiting is the case; a slow resolver takes its time
    };
    const std::string page = server->Url("/a.html");
    const Case cases[] = {
        {"nothing listens", "127.0.0.1", refusing.Port(), page, HttpFailure::Refused, "refused the connection"},
        {"the connection is never taken", "127.0.0.1", silent.Port(), page, HttpFailure::ConnectTimeout,
         "did not answer", 300},
        {"a name that does not resolve", "torvane-test-proxy.invalid", 3128, page, HttpFailure::HostNotFound,
         "could not be found"},
        {"credentials asked for", "127.0.0.1", locked.Port(), page, HttpFailure::Refused,
         "answered 407 Proxy Authentication Required"},
        {"no usable answer from the server", "127.0.0.1", proxy.Port(), server->Url("/hostile/bad-gateway"),
         HttpFailure::Other, "answered 502 Bad Gateway"},
        {"no usable port", "127.0.0.1", 0, page, HttpFailure::Refused, "has no usable port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The client is shared across cases, so each one sets its own time-out.
        client->TimeOut = c.timeOut;
        Through(c.host, c.port);
        try {
            // The sink accepts every piece; any return from Get means the failure went unreported.
            client->Get(c.url, [](std::string_view) { return true; });
            ADD_FAILURE() << "fetched";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.Failure(), c.failure) << e.what();
            // For the unresolvable name this is "torvane-test-proxy.invalid:3128": the proxy as
            // configured, not as resolved.
            EXPECT_EQ(e.Proxy(), c.host + ":" + std::to_string(c.port)) << e.what();
            EXPECT_EQ(e.Reason(), c.reason) << e.what();
            EXPECT_EQ(e.Address(), c.url) << e.what();
        }
    }
    // Any other answer is the server's, error pages included.
    Through("127.0.0.1", proxy.Port());
    std::string body;
    // A 404 passed on by a working proxy does not throw: its page comes through the sink like any
    // body.
    client->Get(server->Url("/hostile/not-found"), [&body](std::string_view piece) {
        body.append(piece);
        return true;
    });
    EXPECT_NE(body.find("404 Not Found"), std::string::npos);
}

// A proxy that cannot carry the downloads is told once in a run, and the run
// gives it up: its later files fail at once, the proxy is not asked again and
// the servers are never reached around it. A new run tries it again. A 502
// fails its file alone.
TEST_F(Proxy, AFailingProxyIsToldOnceAndGivenUpForTheRun) {
    TinyProxy proxy;
    TinyProxy locked(TinyProxy::Auth::Required);
    const std::vector<std::string> files{server->Url("/img/p0.gif"), server->Url("/img/p1.gif"), server->Url("/a.html")};
    // Each failure is tried one file at a time and in batches of one and of four.
    for (int parallel : {0, 1, 4}) {
        SCOPED_TRACE(parallel);
        // None of the three failing proxies below may let a request reach the server; checked
        // after them.
        const std::size_t served = server->Requests().size();
        {
            SCOPED_TRACE("refused");
            DeadPort dead(DeadPort::Kind::Refusing);
            Through("127.0.0.1", dead.Port());
            std::vector<std::string> lines;
            FetchRun run([&lines](const std::string& line) { lines.push_back(line); });
            EXPECT_TRUE(Fetch(run, files, parallel).empty());
            // It would carry them now, but this run has given it up.
            dead.Revive();
            EXPECT_TRUE(Fetch(run, files, parallel).empty());
            EXPECT_EQ(dead.Connections(), 0);
            // Six failed files across two Fetch calls give one line.
            EXPECT_EQ(lines, std::vector<std::string>{"proxy " + Authority(dead.Port()) + " refused the connection"});
            // A fresh run tries the proxy again; the stored "alive" is what the revived port
            // answers, not the server's GIF-0, so the file went through it.
            FetchRun next;
            EXPECT_EQ(Fetch(next, {files[0]}, parallel), std::set<std::size_t>{0});
            EXPECT_EQ(TempDrives::ReadFile(www + "/DL0_0.gif"), "alive");
        }
        {
            SCOPED_TRACE("not found");
            // The .invalid domain is reserved and never resolves, so the name lookup always fails.
            Through("torvane-test-proxy.invalid", 8080);
            std::vector<std::string> lines;
            FetchRun run([&lines](const std::string& line) { lines.push_back(line); });
            EXPECT_TRUE(Fetch(run, files, parallel).empty());
            EXPECT_TRUE(Fetch(run, files, parallel).empty());
            EXPECT_EQ(lines, std::vector<std::string>{"proxy torvane-test-proxy.invalid:8080 could not be found"});
        }
        {
            SCOPED_TRACE("407");
            Through("127.0.0.1", locked.Port());
            std::vector<std::string> lines;
            FetchRun run([&lines](const std::string& line) { lines.push_back(line); });
            EXPECT_TRUE(Fetch(run, files, parallel).empty());
            // The count after the first Fetch; the second Fetch must not raise it.
            const std::size_t asked = locked.Requests().size();
            EXPECT_TRUE(Fetch(run, files, parallel).empty());
            EXPECT_EQ(locked.Requests().size(), asked);
            EXPECT_EQ(lines, std::vector<std::string>{"proxy " + Authority(locked.Port()) +
                                                      " answered 407 Proxy Authentication Required"});
        }
        // Neither refusal, lookup failure nor 407 let any file reach the server around the proxy.
        EXPECT_EQ(server->Requests().size(), served);
        {
            SCOPED_TRACE("502");
            Through("127.0.0.1", proxy.Port());
            std::vector<std::string> lines;
            FetchRun run([&lines](const std::string& line) { lines.push_back(line); });
            const std::string bad = server->Url("/hostile/bad-gateway");
            // Indices 0 and 2 fail with 502, yet index 1 is still fetched through the same proxy:
            // a 502 fails its file alone and does not give up the proxy.
            EXPECT_EQ(Fetch(run, {bad, files[0], bad}, parallel), std::set<std::size_t>{1});
            // Two 502s, one line: the reason is still told once in the run.
            EXPECT_EQ(lines, std::vector<std::string>{"proxy " + Authority(proxy.Port()) + " answered 502 Bad Gateway"});
            // The failed first file leaves nothing under its name.
            EXPECT_FALSE(TempDrives::Exists(www + "/DL0_0.gif"));
        }
    }
}

// In a capture, the reason comes once, at the first failure, among the
// phases.
TEST_F(Proxy, ACaptureLogsTheProxysFailureOnce) {
    DeadPort dead(DeadPort::Kind::Refusing);
    names.Add("a");
    urls.Add(server->Url("/a.html"));
    names.Add("b");
    urls.Add(server->Url("/b.html"));
    CaptureOptions options;
    options.proxyHost = "127.0.0.1";
    options.proxyPort = dead.Port();
    // Both pages fail at the refusing proxy.
    CapturePspSyncPages(window, names, urls, pageText, related, options);
    // The reason appears once, after the first page's phase line, and is not repeated for the
    // second page.
    EXPECT_EQ(window.log, (std::vector<std::string>{"phase [1] \t" + server->Url("/a.html"),
                                                    "proxy " + Authority(dead.Port()) + " refused the connection",
                                                    "phase [1] \t" + server->Url("/b.html")}));
    EXPECT_TRUE(WwwFiles().empty());
    // No file is stored and the server is never reached directly when the set proxy fails.
    EXPECT_TRUE(server->Requests().empty());
}

} // namespace
} // namespace torvane::capture
