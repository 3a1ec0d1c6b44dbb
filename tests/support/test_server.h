#pragma once
// A real HTTP server on 127.0.0.1 inside the test process (cpp-httplib).
//
//   TestServer server;                          // serves tests/fixtures/www
//   server.Url("/page.html")                    // "http://127.0.0.1:<port>/page.html"
//   server.Requests()[0].Header("From")         // what the client sent
//
// Files come from one folder under "/" (a missing file is a 404 with an HTML
// body). Routes that misbehave on purpose:
//   /hostile/drip          one byte every 20 ms, forever
//   /hostile/drip-close    no Content-Length, no chunks: one byte a second
//                          until the connection closes, forever
//   /hostile/steady?n=N    N bytes (Content-Length N), 50 bytes every 50 ms
//   /hostile/endless       64 KiB chunks as fast as the client takes them
//   /hostile/huge          announces a body of 10 GB and starts sending it
//   /hostile/loop          redirects to itself
//   /hostile/truncated     announces 1000 bytes, sends 10, closes
//   /hostile/hold          reads the request and never answers
//   /hostile/redirect?to=P redirects (302) to P on this server
//   /hostile/to-https      redirects to an https address on this server
//   /hostile/bytes?n=N     a body of N bytes ("0123456789" repeated)
//   /hostile/not-found     a 404 with an HTML body
//   /hostile/bad-gateway   a 502 with an HTML body
// ResetUrl() names a second listener that resets every connection it gets.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace torvane::test {

struct RecordedRequest {
    std::string method;
    std::string path;  // with the query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
    int clientPort = 0;  // the client's end of the connection

    bool HasHeader(const std::string& name) const;
    // The first value of the header (names match in any case); "" when absent.
    std::string Header(const std::string& name) const;
};

class TestServer {
public:
    // `root`: native folder served under "/"; by default tests/fixtures/www.
    explicit TestServer(std::string root = "");
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const;
    // An address whose server resets the connection once the request is in.
    std::string ResetUrl() const;

    // Every request handled so far, in arrival order.
    std::vector<RecordedRequest> Requests() const;
    // Each answer waits this long before it starts.
    void SetLatencyMs(int ms);
    // The most requests under way at the same time so far (counted from
    // arrival to the end of the latency wait).
    int MostAtOnce() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

} // namespace torvane::test
