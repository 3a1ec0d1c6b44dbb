// The WinINet client against the loopback server: what goes out, what comes
// back, and every way a request ends early.
#include "platform/http_client.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <string>

namespace {

using torvane::platform::CreateHttpClient;
using torvane::platform::HttpClient;
using torvane::platform::HttpError;
using torvane::platform::HttpFailure;
using torvane::test::TestServer;

struct Outcome {
    bool ok = false;
    std::string body;
    std::string finalUrl;
    std::string error;
    HttpFailure failure = HttpFailure::Other;
    std::string failedAt;
};

Outcome Fetch(HttpClient& client, const std::string& url)
{
    Outcome out;
    try {
        out.finalUrl = client.Get(url, [&](std::string_view piece) {
            out.body.append(piece);
            return true;
        });
        out.ok = true;
    } catch (const HttpError& e) {
        out.error = e.what();
        out.failure = e.Failure();
        out.failedAt = e.Address();
    }
    return out;
}

TEST(WinInetClient, TheRequestCarriesFromAndNothingOfTheUsers)
{
    TestServer server;
    auto client = CreateHttpClient();
    client->Header.LocalProgram = "client";
    int waits = 0;
    client->OnWait = [&] { ++waits; };
    const Outcome got = Fetch(*client, server.Url("/page.html"));
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_FALSE(got.body.empty());
    EXPECT_GE(waits, 1);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/page.html");
    EXPECT_EQ(request.Header("From"), "client");
    for (const char* absent : {"User-Agent", "Cookie", "Referer", "Authorization", "Proxy-Authorization"}) {
        EXPECT_FALSE(request.HasHeader(absent)) << absent;
    }
}

TEST(WinInetClient, AnswersAndFailures)
{
    TestServer server;
    auto client = CreateHttpClient();
    client->TimeOut = 1500;
    client->MaxTransferMs = 3000;
    struct Case {
        std::string url;
        bool ok;
        std::string body;      // when ok
        std::string finalUrl;  // when ok; "" for the address itself
        // When not ok: a host that could not be reached is told apart.
        HttpFailure failure = HttpFailure::Other;
    };
    const std::string to = server.Url("/hostile/redirect?to=/page.html");
    const Case cases[] = {
        {server.Url("/hostile/not-found"), true, "", ""},   // an error page is a body too
        {server.Url("/hostile/bytes?n=0"), true, "", ""},
        {server.Url("/hostile/bytes?n=12"), true, "012345678901", ""},
        {to, true, "", server.Url("/page.html")},
        {server.Url("/hostile/to-https"), false, "", ""},
        {server.Url("/hostile/loop"), false, "", ""},
        {server.Url("/hostile/truncated"), false, "", ""},
        {server.Url("/hostile/huge"), false, "", ""},
        {server.Url("/hostile/hold"), false, "", ""},         // silent past TimeOut
        {server.Url("/hostile/endless"), false, "", ""},      // past the ceilings
        {server.ResetUrl(), false, "", ""},
        {"HTTPS://127.0.0.1/", false, "", ""},
        {"ftp://127.0.0.1/", false, "", ""},
        {"", false, "", ""},
        {"http://127.0.0.1:9/", false, "", "", HttpFailure::Refused},  // nobody listens
    };
    client->MaxBodyBytes = 1 << 20;
    for (const Case& c : cases) {
        const Outcome got = Fetch(*client, c.url);
        EXPECT_EQ(got.ok, c.ok) << c.url << ": " << got.error;
        if (c.ok && !c.body.empty()) {
            EXPECT_EQ(got.body, c.body) << c.url;
        }
        if (c.ok) {
            EXPECT_EQ(got.finalUrl, c.finalUrl.empty() ? c.url : c.finalUrl) << c.url;
        } else {
            EXPECT_EQ(got.failure, c.failure) << c.url << ": " << got.error;
            EXPECT_EQ(got.failedAt, c.failure == HttpFailure::Other ? "" : c.url) << c.url;
        }
    }
}

// Whether this machine's resolver says "no such name" at all: a sandbox
// without a name server lets every lookup run into the time-out instead.
bool ResolverAnswers(const char* host)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host, "80", nullptr, &found);
    if (found) freeaddrinfo(found);
    WSACleanup();
    return rc == WSAHOST_NOT_FOUND || rc == EAI_NONAME;
}

// A name that does not resolve is told apart from a host that failed. Its
// own client and a generous time-out: under Wine on a loaded machine the
// lookup alone can take seconds.
TEST(WinInetClient, ANameThatDoesNotResolveIsHostNotFound)
{
    const std::string url = "http://no-such-host.invalid/";
    if (!ResolverAnswers("no-such-host.invalid")) GTEST_SKIP() << "this machine's resolver gives no answer";
    auto client = CreateHttpClient();
    client->TimeOut = 15000;
    const Outcome got = Fetch(*client, url);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.failure, HttpFailure::HostNotFound) << got.error;
    EXPECT_EQ(got.failedAt, url) << got.error;
}

TEST(WinInetClient, TheStopButtonEndsADownloadAtOnce)
{
    TestServer server;
    auto client = CreateHttpClient();
    int rounds = 0;
    client->OnWait = [&] { ++rounds; };
    client->ShouldStop = [&] { return rounds > 50; };
    const auto start = std::chrono::steady_clock::now();
    const Outcome got = Fetch(*client, server.Url("/hostile/drip"));
    EXPECT_FALSE(got.ok);
    EXPECT_NE(got.error.find("stopped"), std::string::npos) << got.error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The client is free for the next request.
    client->ShouldStop = nullptr;
    EXPECT_TRUE(Fetch(*client, server.Url("/page.html")).ok);
}

// A proxy that cannot be reached fails the request as the proxy's failure,
// not the server's; switched back off, the request goes directly again.
// (The proxy path itself runs against tinyproxy in proxy_wine.sh.)
TEST(WinInetClient, AProxyThatCannotBeReachedIsNamed)
{
    TestServer server;
    auto client = CreateHttpClient();
    client->TimeOut = 15000;  // nobody waits for a refusal; a slow resolver takes its time
    struct Case {
        std::string host;
        int port;
        HttpFailure failure;
        std::string reason;
    };
    const Case cases[] = {
        {"127.0.0.1", 9, HttpFailure::Refused, "refused the connection"},  // nobody listens
        {"no-such-proxy.invalid", 8080, HttpFailure::HostNotFound, "could not be found"},
        {"127.0.0.1", 0, HttpFailure::Refused, "has no usable port"},
    };
    const std::string url = server.Url("/page.html");
    for (const Case& c : cases) {
        if (c.failure == HttpFailure::HostNotFound && !ResolverAnswers(c.host.c_str())) continue;
        client->Proxy = c.host;
        client->ProxyPort = c.port;
        try {
            client->Get(url, [](std::string_view) { return true; });
            ADD_FAILURE() << "fetched through " << c.host;
        } catch (const HttpError& e) {
            EXPECT_EQ(e.Failure(), c.failure) << e.what();
            EXPECT_EQ(e.Proxy(), c.host + ":" + std::to_string(c.port)) << e.what();
            EXPECT_EQ(e.Reason(), c.reason) << e.what();
            EXPECT_EQ(e.Address(), url) << e.what();
        }
    }
    EXPECT_TRUE(server.Requests().empty());
    client->Proxy.clear();
    EXPECT_TRUE(Fetch(*client, url).ok);
}

} // namespace
