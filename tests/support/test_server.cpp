#include "support/test_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/paths.h"

namespace torvane::test {

namespace {

// Compares byte by byte, ignoring case. The casts to unsigned char keep bytes above 127 valid for
// tolower.
bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// cpp-httplib puts the connection's addresses among the headers.
bool IsPseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// The ending is compared case-sensitively, so "/a.HTML" is served as application/octet-stream.
std::string ContentType(const std::string& path) {
    auto ends = [&](const char* ext) {
        std::size_t n = std::strlen(ext);
        return path.size() >= n && path.compare(path.size() - n, n, ext) == 0;
    };
    if (ends(".html") || ends(".htm")) return "text/html";
    if (ends(".gif")) return "image/gif";
    if (ends(".png")) return "image/png";
    if (ends(".jpg")) return "image/jpeg";
    return "application/octet-stream";
}

const std::string kNotFoundBody = "<html><body><h1>404 Not Found</h1></body></html>\r\n";

// Accepts connections, reads what the client sends and answers with a reset.
class ResettingListener {
public:
    // Binding to port 0 lets the system pick a free port; getsockname then reads back which one it
    // gave.
    ResettingListener() {
        sock_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (sock_ == INVALID_SOCKET) throw std::runtime_error("test server: no socket");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = 0;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (::bind(sock_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(sock_, 8) != 0 ||
            ::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("test server: cannot listen");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~ResettingListener() {
        stopping_ = true;
        thread_.join();
        httplib::detail::close_socket(sock_);
    }
    int Port() const { return port_; }

private:
    static bool Readable(socket_t s, int ms) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval tv{0, ms * 1000};
        return ::select(static_cast<int>(s + 1), &set, nullptr, nullptr, &tv) > 0;
    }
    void Run() {
        while (!stopping_) {
            // Polling with a 20 ms timeout, instead of blocking in accept, lets the loop see the
            // destructor's stopping flag and end so join can return.
            if (!Readable(sock_, 20)) continue;
            socket_t c = ::accept(sock_, nullptr, nullptr);
            if (c == INVALID_SOCKET) continue;
            char buf[4096];
            // Waits up to a second for the request so the reset comes after the client has sent
            // it. At most 4096 bytes are read and then dropped.
            if (Readable(c, 1000)) (void)::recv(c, buf, sizeof(buf), 0);
            linger l{1, 0};  // close with RST
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof(l));
            httplib::detail::close_socket(c);
        }
    }
    socket_t sock_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace

bool RecordedRequest::HasHeader(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (SameNoCase(k, name)) return true;
    return false;
}

// Returns the first match in arrival order, so a header sent twice yields its first value.
std::string RecordedRequest::Header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (SameNoCase(k, name)) return v;
    return "";
}

struct TestServer::Impl {
    std::string root;
    httplib::Server server;
    std::thread thread;
    std::unique_ptr<ResettingListener> resetter;

    // Guards requests and is also the lock the held route waits on. Setting stopping under it
    // means the wait cannot miss the notify between its check and its sleep.
    mutable std::mutex mutex;
    std::condition_variable released;
    std::vector<RecordedRequest> requests;
    std::atomic<int> latencyMs{0};
    // underWay counts requests from arrival to the end of the latency wait; mostAtOnce keeps the
    // highest value underWay has reached.
    std::atomic<int> underWay{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<bool> stopping{false};

    std::string base;  // "http://127.0.0.1:<port>"

    void Routes();
    void ServeFile(const httplib::Request& req, httplib::Response& res) const;
};

void TestServer::Impl::ServeFile(const httplib::Request& req, httplib::Response& res) const {
    const std::string& path = req.path;
    // Paths containing ".." anywhere, empty paths and paths not starting with a slash get the 404
    // page without opening anything.
    if (path.find("..") != std::string::npos || path.empty() || path[0] != '/') {
        res.status = 404;
        res.set_content(kNotFoundBody, "text/html");
        return;
    }
    std::ifstream in(root + path, std::ios::binary);
    // A trailing slash is refused even if the open succeeded, so a folder is never served as a
    // file.
    if (!in || path.back() == '/') {
        res.status = 404;
        res.set_content(kNotFoundBody, "text/html");
        return;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_content(bytes, ContentType(path).c_str());
}

void TestServer::Impl::Routes() {
    using httplib::DataSink;
    using httplib::Request;
    using httplib::Response;

    server.set_pre_routing_handler([this](const Request& req, Response&) {
        RecordedRequest r;
        r.method = req.method;
        // target keeps the query string, which path does not.
        r.path = req.target;
        r.clientPort = req.remote_port;
        for (const auto& [k, v] : req.headers)
            if (!IsPseudoHeader(k)) r.headers.emplace_back(k, v);
        {
            std::lock_guard lock(mutex);
            requests.push_back(std::move(r));
        }
        // The loop raises mostAtOnce to now unless a higher value is already stored. A failed
        // compare_exchange_weak reloads most and retries; for example, most 2 and now 3 stores 3.
        const int now = ++underWay;
        for (int most = mostAtOnce; now > most && !mostAtOnce.compare_exchange_weak(most, now);) {
        }
        if (int ms = latencyMs.load(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        --underWay;
        // Unhandled passes the request on to the routes below, so the recording hook never answers
        // a request itself.
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Get("/hostile/drip", [this](const Request&, Response& res) {
        // The chunked provider is called again after each write. Returning false ends the
        // response, which happens once stopping is set or the write fails.
        res.set_chunked_content_provider("text/html", [this](std::size_t, DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return !stopping && sink.write("x", 1);
        });
    });
    server.Get("/hostile/drip-close", [this](const Request&, Response& res) {
        // Without a length the body ends where the connection does.
        res.set_content_provider("text/html", [this](std::size_t, DataSink& sink) {
            // Twenty steps of 50 ms make one byte a second, and between steps the loop checks
            // whether to give up.
            for (int k = 0; k < 20; ++k) {
                if (stopping || !sink.is_writable()) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return !stopping && sink.write("y", 1);
        });
    });
    server.Get("/hostile/steady", [this](const Request& req, Response& res) {
        // A missing or non-numeric n makes stoul throw.
        const std::size_t n = std::stoul(req.get_param_value("n"));
        res.set_content_provider(n, "application/octet-stream",
                                 [this](std::size_t, std::size_t length, DataSink& sink) {
                                     static const std::string chunk(50, 's');
                                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     // length is what remains of the announced n, so the last
                                     // write is cut to fit. For example, n=120 gives writes of 50,
                                     // 50 and 20.
                                     return !stopping && sink.write(chunk.data(), std::min(length, chunk.size()));
                                 });
    });
    server.Get("/hostile/endless", [this](const Request&, Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, DataSink& sink) {
            static const std::string chunk(64 * 1024, 'e');
            return !stopping && sink.write(chunk.data(), chunk.size());
        });
    });
    server.Get("/hostile/huge", [this](const Request&, Response& res) {
        // 10 GB, or as much as a 32-bit size can announce.
        const std::size_t tenGb = static_cast<std::size_t>(
            std::min<unsigned long long>(10ull * 1024 * 1024 * 1024, std::numeric_limits<std::size_t>::max()));
        res.set_content_provider(tenGb, "application/octet-stream",
                                 [this](std::size_t, std::size_t length, DataSink& sink) {
                                     static const std::string chunk(64 * 1024, 'h');
                                     return !stopping && sink.write(chunk.data(), std::min(length, chunk.size()));
                                 });
    });
    server.Get("/hostile/loop", [](const Request&, Response& res) { res.set_redirect("/hostile/loop"); });
    server.Get("/hostile/truncated", [](const Request&, Response& res) {
        res.set_content_provider(1000, "text/html", [](std::size_t offset, std::size_t, DataSink& sink) {
            // Only the first call writes, so 990 of the 1000 announced bytes are never sent.
            if (offset > 0) return false;  // drops the connection mid-body
            return sink.write("0123456789", 10);
        });
    });
    server.Get("/hostile/hold", [this](const Request&, Response& res) {
        // The handler blocks its worker thread until the destructor sets stopping and notifies.
        // Only then does it answer 503.
        std::unique_lock lock(mutex);
        released.wait(lock, [this] { return stopping.load(); });
        res.status = 503;
    });
    server.Get("/hostile/redirect", [](const Request& req, Response& res) {
        res.set_redirect(req.get_param_value("to"));
    });
    server.Get("/hostile/to-https", [this](const Request&, Response& res) {
        res.set_redirect("https" + base.substr(4) + "/page.html");
    });
    server.Get("/hostile/bytes", [](const Request& req, Response& res) {
        std::size_t n = std::stoul(req.get_param_value("n"));
        std::string body(n, '\0');
        // Byte i is the digit i mod 10, so n=12 gives "012345678901".
        for (std::size_t i = 0; i < n; ++i) body[i] = static_cast<char>('0' + i % 10);
        res.set_content(body, "application/octet-stream");
    });
    server.Get("/hostile/not-found", [](const Request&, Response& res) {
        res.status = 404;
        res.set_content(kNotFoundBody, "text/html");
    });
    server.Get("/hostile/bad-gateway", [](const Request&, Response& res) {
        res.status = 502;
        res.set_content("<html><body><h1>502 Bad Gateway</h1></body></html>\r\n", "text/html");
    });
    // This route is registered last so the fixed /hostile routes are tried before the catch-all
    // file route.
    server.Get(R"(/.*)", [this](const Request& req, Response& res) { ServeFile(req, res); });
}

TestServer::TestServer(std::string root) : impl_(std::make_unique<Impl>()) {
#ifdef SIGPIPE
    // The server writes to clients that hang up on purpose.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    impl_->root = root.empty() ? FixturesDir() + "/www" : std::move(root);
    impl_->Routes();
    // Short keep-alive so that the server stops at once with the test.
    impl_->server.set_keep_alive_timeout(1);
    // Headers and body go out in separate writes; without this every answer
    // waits for the client's delayed acknowledgement.
    impl_->server.set_tcp_nodelay(true);
    // Binding before the server thread starts makes the port known at once, so Url works as soon
    // as construction ends.
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    impl_->base = "http://127.0.0.1:" + std::to_string(port_);
    impl_->resetter = std::make_unique<ResettingListener>();
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
    {
        std::lock_guard lock(impl_->mutex);
        // Stopping is set under the mutex so the held route's wait cannot miss the notify that
        // follows.
        impl_->stopping = true;
    }
    impl_->released.notify_all();
    impl_->server.stop();
    impl_->thread.join();
}

std::string TestServer::Url(const std::string& path) const { return impl_->base + path; }

std::string TestServer::ResetUrl() const {
    return "http://127.0.0.1:" + std::to_string(impl_->resetter->Port()) + "/page.html";
}

std::vector<RecordedRequest> TestServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, so the caller can read it while handlers keep adding requests.
    return impl_->requests;
}

void TestServer::SetLatencyMs(int ms) { impl_->latencyMs = ms; }

int TestServer::MostAtOnce() const { return impl_->mostAtOnce; }

} // namespace torvane::test
