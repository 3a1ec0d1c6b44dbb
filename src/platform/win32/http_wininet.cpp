// The HTTP client on WinINet. The blocking WinINet calls run on a worker
// thread; the calling (GUI) thread waits for them in rounds of at most 2 ms,
// hands the body to the sink itself and lets the window handle its messages
// between rounds (OnWait). A request that must end early (a ceiling, a
// silent server) has its handles closed, which ends the worker's calls, and
// the worker is left to finish on its own: the caller never waits for it.
//
// What goes out: a GET for the address as given, with WinINet's own request
// line and Host, and "From: <LocalProgram>". Always a direct connection (no
// proxy, whatever the system's settings), no user agent, no cookies, no
// cache, no credentials. Redirections are followed here, not by WinINet, so
// that each one is checked (http only) and counted.
#include "platform/http_client.h"
#include "platform/common/speed_floor.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace torvane::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRound = std::chrono::milliseconds(2);
// The worker reads ahead at most this much before the caller takes it.
constexpr std::size_t kMaxQueued = 4u << 20;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string ErrorText(DWORD error) {
    switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED: return "host not found";
    case ERROR_INTERNET_CANNOT_CONNECT: return "cannot connect";
    case ERROR_INTERNET_TIMEOUT: return "timed out";
    case ERROR_INTERNET_CONNECTION_RESET: return "connection reset";
    case ERROR_INTERNET_CONNECTION_ABORTED: return "connection aborted";
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME: return "unsupported scheme";
    case ERROR_INTERNET_INVALID_URL: return "invalid address";
    default: return "WinINet error " + std::to_string(error);
    }
}

// One request (no redirection), shared by the caller and the worker.
struct Exchange {
    std::mutex mutex;
    std::condition_variable changed;
    HINTERNET connect = nullptr;
    HINTERNET request = nullptr;
    bool abandoned = false;  // the caller gave up: the worker only cleans up
    bool headersIn = false;
    bool done = false;
    DWORD error = 0;            // WinINet's, when the exchange failed
    std::string failure;        // our own reason, when it failed
    DWORD status = 0;
    std::string location;
    bool hasLength = false;
    std::uint64_t length = 0;
    std::deque<std::string> pieces;
    std::size_t queued = 0;
    Clock::time_point lastProgress = Clock::now();

    void CloseHandles() {
        // Closing the request ends a blocking call on it in the worker.
        if (request) InternetCloseHandle(request);
        if (connect) InternetCloseHandle(connect);
        request = connect = nullptr;
    }
};

struct Settings {
    HINTERNET session;
    std::string url;
    std::string from;
    DWORD timeoutMs;
    std::uint64_t maxBody;
};

void Fail(Exchange& x, std::unique_lock<std::mutex>& lock, DWORD error, std::string why = {}) {
    (void)lock;
    x.error = error;
    x.failure = std::move(why);
    x.done = true;
    x.changed.notify_all();
}

void RunExchange(const std::shared_ptr<Exchange>& shared, const Settings& s) {
    Exchange& x = *shared;
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    char host[1024] = {};
    char path[8192] = {};
    char extra[8192] = {};
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = sizeof extra;
    if (!InternetCrackUrlA(s.url.c_str(), static_cast<DWORD>(s.url.size()), 0, &parts)) {
        const DWORD error = GetLastError();
        std::unique_lock lock(x.mutex);
        Fail(x, lock, error);
        return;
    }
    std::string target = std::string(path) + extra;
    if (target.empty()) target = "/";

    HINTERNET connect = InternetConnectA(s.session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    {
        std::unique_lock lock(x.mutex);
        if (!connect || x.abandoned) {
            const DWORD error = GetLastError();
            if (connect) InternetCloseHandle(connect);
            Fail(x, lock, error);
            return;
        }
        x.connect = connect;
    }
    const DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_CACHE_WRITE |
                        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_AUTH | INTERNET_FLAG_NO_UI |
                        INTERNET_FLAG_KEEP_CONNECTION;
    HINTERNET request = HttpOpenRequestA(connect, "GET", target.c_str(), nullptr, nullptr, nullptr, flags, 0);
    {
        std::unique_lock lock(x.mutex);
        if (!request || x.abandoned) {
            const DWORD error = GetLastError();
            if (request) InternetCloseHandle(request);
            Fail(x, lock, error);
            return;
        }
        x.request = request;
    }
    for (const DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                               INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        DWORD ms = s.timeoutMs;
        InternetSetOptionA(request, option, &ms, sizeof ms);
    }
    if (!s.from.empty()) {
        const std::string line = "From: " + s.from + "\r\n";
        HttpAddRequestHeadersA(request, line.c_str(), static_cast<DWORD>(line.size()), HTTP_ADDREQ_FLAG_ADD);
    }
    if (!HttpSendRequestA(request, nullptr, 0, nullptr, 0)) {
        const DWORD error = GetLastError();
        std::unique_lock lock(x.mutex);
        Fail(x, lock, error);
        return;
    }

    DWORD status = 0;
    DWORD size = sizeof status;
    HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
    std::string location;
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        char buffer[8192] = {};
        DWORD length = sizeof buffer - 1;
        if (HttpQueryInfoA(request, HTTP_QUERY_LOCATION, buffer, &length, nullptr)) location.assign(buffer, length);
    }
    char lengthText[64] = {};
    DWORD lengthSize = sizeof lengthText - 1;
    const bool hasLength = HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, lengthText, &lengthSize, nullptr) != 0;
    {
        std::unique_lock lock(x.mutex);
        x.status = status;
        x.location = location;
        x.hasLength = hasLength;
        x.length = hasLength ? std::strtoull(lengthText, nullptr, 10) : 0;
        x.headersIn = true;
        x.lastProgress = Clock::now();
        // Nothing of the body of a redirection, or of one past the ceiling,
        // is wanted.
        x.done = !location.empty() || (hasLength && x.length > s.maxBody);
        x.changed.notify_all();
        if (x.done) return;
    }

    std::string buffer(64 * 1024, '\0');
    for (;;) {
        DWORD got = 0;
        const BOOL ok = InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got);
        const DWORD error = ok ? 0 : GetLastError();
        std::unique_lock lock(x.mutex);
        if (x.abandoned) return;
        if (!ok) {
            Fail(x, lock, error);
            return;
        }
        if (got == 0) {
            x.done = true;
            x.changed.notify_all();
            return;
        }
        x.pieces.emplace_back(buffer.data(), got);
        x.queued += got;
        x.lastProgress = Clock::now();
        x.changed.notify_all();
        x.changed.wait(lock, [&x] { return x.abandoned || x.queued < kMaxQueued; });
        if (x.abandoned) return;
    }
}

// Runs one exchange on a worker thread and gives up on it when the caller
// does; whoever comes last closes the handles.
class Worker {
public:
    Worker(std::shared_ptr<Exchange> exchange, Settings settings) : x_(std::move(exchange)) {
        std::thread([x = x_, settings] {
            RunExchange(x, settings);
            std::lock_guard lock(x->mutex);
            if (x->abandoned) x->CloseHandles();
        }).detach();
    }
    ~Worker() {
        std::lock_guard lock(x_->mutex);
        if (!x_->abandoned) {
            x_->abandoned = true;
            x_->CloseHandles();
            x_->changed.notify_all();
        }
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

private:
    std::shared_ptr<Exchange> x_;
};

class WinInetHttpClient final : public HttpClient {
public:
    WinInetHttpClient() {
        // No agent: the request carries no User-Agent line.
        session_ = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        if (!session_) throw HttpError("WinINet could not start");
    }
    ~WinInetHttpClient() override { InternetCloseHandle(session_); }
    WinInetHttpClient(const WinInetHttpClient&) = delete;
    WinInetHttpClient& operator=(const WinInetHttpClient&) = delete;

    std::string Get(const std::string& url, const BodySink& sink) override {
        if (url.empty()) throw HttpError("no address");
        if (StartsWithNoCase(url, "https:")) throw HttpError("https is not supported: " + url);
        if (!StartsWithNoCase(url, "http://")) throw HttpError("not an http address: " + url);
        if (inGet_) throw HttpError("the client is busy");
        inGet_ = true;
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave{inGet_};

        const auto start = Clock::now();
        std::string current = url;
        for (int redirects = 0;; ++redirects) {
            std::string location = Exchange1(current, sink, start);
            if (location.empty()) return current;
            if (redirects >= std::max(MaxRedirects, 0)) throw HttpError("too many redirections: " + url);
            current = Combine(current, location);
            if (StartsWithNoCase(current, "https:")) throw HttpError("redirected to https: " + current);
            if (!StartsWithNoCase(current, "http://")) throw HttpError("redirected to a non-http address: " + current);
        }
    }

private:
    static std::string Combine(const std::string& base, const std::string& relative) {
        std::string out(8192, '\0');
        DWORD size = static_cast<DWORD>(out.size());
        if (!InternetCombineUrlA(base.c_str(), relative.c_str(), out.data(), &size, ICU_NO_ENCODE)) return relative;
        out.resize(size);
        return out;
    }

    // One exchange; the redirection's target when the answer is one, else ""
    // after the body has gone to the sink.
    std::string Exchange1(const std::string& url, const BodySink& sink, Clock::time_point start) {
        auto x = std::make_shared<Exchange>();
        const DWORD timeout = TimeOut > 0 ? static_cast<DWORD>(TimeOut) : 0;
        Worker worker(x, Settings{session_, url, Header.LocalProgram, timeout, MaxBodyBytes});

        std::uint64_t received = 0;
        bool redirect = false;
        SpeedFloor<Clock> floor(MinBytesPerSecond, SlowWindowMs, Clock::now());
        for (;;) {
            std::deque<std::string> pieces;
            bool done = false;
            bool headersIn = false;
            Clock::time_point lastProgress;
            {
                std::unique_lock lock(x->mutex);
                x->changed.wait_for(lock, kRound, [&x] { return x->done || !x->pieces.empty(); });
                pieces.swap(x->pieces);
                x->queued = 0;
                x->changed.notify_all();
                done = x->done;
                headersIn = x->headersIn;
                lastProgress = x->lastProgress;
                if (done && x->error == 0 && x->failure.empty()) {
                    if (!x->location.empty()) redirect = true;
                    if (x->hasLength && x->length > MaxBodyBytes)
                        throw HttpError("body larger than " + std::to_string(MaxBodyBytes) + " bytes: " + url);
                }
            }
            for (const std::string& piece : pieces) {
                if (piece.size() > MaxBodyBytes - std::min(received, MaxBodyBytes))
                    throw HttpError("body larger than " + std::to_string(MaxBodyBytes) + " bytes: " + url);
                received += piece.size();
                if (!sink(piece)) throw HttpError("the body could not be stored: " + url);
            }
            // Every request gives the window at least one round.
            if (OnWait) OnWait();
            if (done) {
                std::lock_guard lock(x->mutex);
                if (x->error != 0) throw HttpError(ErrorText(x->error) + ": " + url);
                if (!x->failure.empty()) throw HttpError(x->failure + ": " + url);
                if (redirect) return x->location;
                if (x->hasLength && received < x->length)
                    throw HttpError("the connection closed before the whole body: " + url);
                return "";
            }
            // The stop button ends the transfer in progress; what arrived of
            // it is the caller's to drop.
            if (ShouldStop && ShouldStop()) throw HttpStopped("stopped: " + url);
            const auto now = Clock::now();
            auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
            if (MaxTransferMs > 0 && ms(now - start) > MaxTransferMs)
                throw HttpError("transfer longer than " + std::to_string(MaxTransferMs) + " ms: " + url);
            if (TimeOut > 0 && ms(now - lastProgress) > TimeOut)
                throw HttpError(std::string(headersIn ? "no data" : "no answer") + " for " + std::to_string(TimeOut) +
                                " ms: " + url);
            if (!floor.Holds(now, received))
                throw HttpError("slower than " + std::to_string(MinBytesPerSecond) + " bytes a second for " +
                                std::to_string(SlowWindowMs) + " ms: " + url);
        }
    }

    HINTERNET session_ = nullptr;
    bool inGet_ = false;
};

} // namespace

std::unique_ptr<HttpClient> CreateHttpClient() { return std::make_unique<WinInetHttpClient>(); }

// The Windows build keeps to plain http, one request at a time, as the
// original tool: its EXTRA switches for them are disabled.
bool HttpsAvailable() { return false; }
bool ParallelDownloadsAvailable() { return false; }

} // namespace torvane::platform
