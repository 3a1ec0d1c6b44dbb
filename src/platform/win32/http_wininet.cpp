// The HTTP client on WinINet. The blocking WinINet calls run on a worker
// thread; the calling (GUI) thread waits for them in rounds of at most 2 ms,
// hands the body to the sink itself and lets the window handle its messages
// between rounds (OnWait). A request that must end early (a ceiling, a
// silent server, the stop button) is left to its worker, which stops after
// its current call and closes its own handles: the caller never waits for it.
//
// What goes out: a GET for the address as given, with WinINet's own request
// line and Host, and "From: <LocalProgram>". A direct connection unless Proxy
// names one (the system's proxy settings are never read), no user agent, no
// cookies, no cache, no credentials. Redirections are followed here, not by WinINet, so
// that each one is checked (http only, or https too with HttpsEnabled) and
// counted.
//
// https: WinINet verifies the server's certificate against the system's
// store and the host against it; no flag that lowers a check is ever set. It
// matches a certificate's subjectAltName where it has one, and falls back to
// the Common Name where it has none: such a certificate is refused here
// ("wrong host") where the system hands out the certificate it checked
// (Windows 8 on); Windows 7 cannot say, and its match is taken as it is.
#include "platform/common/proxy_rules.h"
#include "platform/common/text_rules.h"
#include "platform/http_client.h"
#include "platform/common/speed_floor.h"

#include <windows.h>
#include <wincrypt.h>
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace torvane::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRound = std::chrono::milliseconds(2);
// The worker reads ahead at most this much before the caller takes it.
constexpr std::size_t kMaxQueued = 4u << 20;

// The errors that refuse the server's certificate.
bool IsCertificateError(DWORD error) {
    switch (error) {
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_INVALID_CERT: return true;
    default: return false;
    }
}

std::string ErrorText(DWORD error) {
    if (IsCertificateError(error)) return "certificate not trusted";
    switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED: return "host not found";
    case ERROR_INTERNET_CANNOT_CONNECT: return "cannot connect";
    case ERROR_INTERNET_TIMEOUT: return "timed out";
    case ERROR_INTERNET_CONNECTION_RESET: return "connection reset";
    case ERROR_INTERNET_CONNECTION_ABORTED: return "connection aborted";
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME: return "unsupported scheme";
    case ERROR_INTERNET_INVALID_URL: return "invalid address";
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR: return "TLS failed";
    default: return "WinINet error " + std::to_string(error);
    }
}

// The failures after which the caller may give up the host. A timeout is not
// among them: WinINet does not say whether the connection was up.
HttpFailure FailureOf(DWORD error) {
    if (IsCertificateError(error)) return HttpFailure::Certificate;
    switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED: return HttpFailure::HostNotFound;
    case ERROR_INTERNET_CANNOT_CONNECT: return HttpFailure::Refused;
    default: return HttpFailure::Other;
    }
}

// The certificate the request's connection was given, as WinINet describes
// it (subject, issuer, dates); false where it has none to give.
bool CertificateInfo(HINTERNET request, INTERNET_CERTIFICATE_INFO& info) {
    DWORD size = sizeof info;
    info = {};
    return InternetQueryOptionA(request, INTERNET_OPTION_SECURITY_CERTIFICATE_STRUCT, &info, &size) != 0;
}

void FreeCertificateInfo(INTERNET_CERTIFICATE_INFO& info) {
    for (LPSTR text : {info.lpszSubjectInfo, info.lpszIssuerInfo, info.lpszProtocolName, info.lpszSignatureAlgName,
                       info.lpszEncryptionAlgName})
        if (text) LocalFree(text);
}

// The chain the system built for the server's certificate, or null where it
// hands out none (Windows 7); freed with CertFreeCertificateChain.
PCCERT_CHAIN_CONTEXT ServerChain(HINTERNET request) {
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    DWORD size = sizeof chain;
    if (!InternetQueryOptionA(request, INTERNET_OPTION_SERVER_CERT_CHAIN_CONTEXT, &chain, &size)) return nullptr;
    return chain;
}

// What the chain's trust status says first, or "" when it says nothing of
// these. An untrusted root that is the server's certificate itself is
// self-signed.
std::string ChainReason(HINTERNET request) {
    PCCERT_CHAIN_CONTEXT chain = ServerChain(request);
    if (!chain) return {};
    const DWORD status = chain->TrustStatus.dwErrorStatus;
    const bool alone = chain->cChain > 0 && chain->rgpChain[0]->cElement == 1;
    CertFreeCertificateChain(chain);
    if (status & CERT_TRUST_IS_REVOKED) return "revoked";
    if (status & CERT_TRUST_IS_NOT_TIME_VALID) return "";  // expired or not yet: told by the dates
    if (status & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN))
        return alone ? "self-signed" : "unknown authority";
    return {};
}

// Why WinINet did not trust the server's certificate, in the words the
// capture logs on every system: "expired", "not yet valid", "wrong host",
// "unknown authority", "self-signed", "revoked".
std::string CertificateReason(DWORD error, HINTERNET request) {
    if (error != ERROR_INTERNET_SEC_CERT_CN_INVALID && error != ERROR_INTERNET_SEC_CERT_DATE_INVALID)
        if (std::string reason = ChainReason(request); !reason.empty()) return reason;
    INTERNET_CERTIFICATE_INFO info;
    const bool known = CertificateInfo(request, info);
    std::string reason;
    switch (error) {
    case ERROR_INTERNET_SEC_CERT_CN_INVALID: reason = "wrong host"; break;
    case ERROR_INTERNET_SEC_CERT_REVOKED: reason = "revoked"; break;
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID: {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        reason = known && CompareFileTime(&now, &info.ftStart) < 0 ? "not yet valid" : "expired";
        break;
    }
    case ERROR_INTERNET_INVALID_CA:
        reason = known && info.lpszSubjectInfo && info.lpszIssuerInfo &&
                         std::string(info.lpszSubjectInfo) == info.lpszIssuerInfo
                     ? "self-signed"
                     : "unknown authority";
        break;
    case ERROR_INTERNET_SEC_CERT_ERRORS: reason = "more than one fault"; break;
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED: reason = "revocation unknown"; break;
    default: reason = "not a valid certificate"; break;
    }
    if (known) FreeCertificateInfo(info);
    return reason;
}

// False when the certificate WinINet accepted names no host in a
// subjectAltName, so that its host was matched in the Common Name; true as
// well where the system does not hand out the certificate (Windows 7).
bool MatchedByAltName(HINTERNET request) {
    PCCERT_CHAIN_CONTEXT chain = ServerChain(request);
    if (!chain) return true;
    bool altName = true;
    if (chain->cChain > 0 && chain->rgpChain[0]->cElement > 0) {
        const CERT_INFO* leaf = chain->rgpChain[0]->rgpElement[0]->pCertContext->pCertInfo;
        altName = CertFindExtension(szOID_SUBJECT_ALT_NAME2, leaf->cExtension, leaf->rgExtension) != nullptr;
    }
    CertFreeCertificateChain(chain);
    return altName;
}

// Wakes the caller, waiting for any of the requests of a batch.
struct Signal {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t count = 0;

    void Notify() {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        changed.notify_all();
    }
    // Waits until something happened after `seen`, or `round` has passed.
    std::uint64_t WaitFor(std::uint64_t seen, std::chrono::milliseconds round) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, round, [this, seen] { return count != seen; });
        return count;
    }
};

// One request (no redirection), shared by the caller and the worker.
struct Exchange {
    explicit Exchange(std::shared_ptr<Signal> s) : signal(std::move(s)) {}
    const std::shared_ptr<Signal> signal;
    std::mutex mutex;
    std::condition_variable changed;
    bool abandoned = false;  // the caller gave up: the worker only cleans up
    bool headersIn = false;
    bool done = false;
    DWORD error = 0;            // WinINet's, when the exchange failed
    std::string certificate;    // why the certificate was not trusted
    DWORD status = 0;
    std::string location;
    bool hasLength = false;
    std::uint64_t length = 0;
    std::deque<std::string> pieces;
    std::size_t queued = 0;
    Clock::time_point lastProgress = Clock::now();
};

struct Settings {
    HINTERNET session;
    std::string url;
    std::string from;
    DWORD timeoutMs;
    std::uint64_t maxBody;
};

// A handle of the worker's, closed by the worker when it is done with it:
// WinINet does not take a handle being closed under a call on another thread.
class Owned {
public:
    explicit Owned(HINTERNET h = nullptr) : h_(h) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (h_) InternetCloseHandle(h_);
    }
    HINTERNET Get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_;
};

// The worker has news for the caller (held under the exchange's lock).
void Changed(Exchange& x) {
    x.changed.notify_all();
    x.signal->Notify();
}

// Ends the exchange with WinINet's error.
void Fail(Exchange& x, DWORD error, std::string certificate = {}) {
    std::lock_guard lock(x.mutex);
    x.error = error != 0 ? error : ERROR_INTERNET_INTERNAL_ERROR;
    x.certificate = std::move(certificate);
    x.done = true;
    Changed(x);
}

void RunExchange(Exchange& x, const Settings& s) {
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
        Fail(x, GetLastError());
        return;
    }
    std::string target = std::string(path) + extra;
    if (target.empty()) target = "/";

    Owned connect(InternetConnectA(s.session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connect) {
        Fail(x, GetLastError());
        return;
    }
    const bool https = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_CACHE_WRITE |
                        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_AUTH | INTERNET_FLAG_NO_UI |
                        INTERNET_FLAG_KEEP_CONNECTION | (https ? INTERNET_FLAG_SECURE : 0);
    Owned request(HttpOpenRequestA(connect.Get(), "GET", target.c_str(), nullptr, nullptr, nullptr, flags, 0));
    if (!request) {
        Fail(x, GetLastError());
        return;
    }
    for (const DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                               INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        DWORD ms = s.timeoutMs;
        InternetSetOptionA(request.Get(), option, &ms, sizeof ms);
    }
    if (!s.from.empty()) {
        const std::string line = "From: " + s.from + "\r\n";
        HttpAddRequestHeadersA(request.Get(), line.c_str(), static_cast<DWORD>(line.size()), HTTP_ADDREQ_FLAG_ADD);
    }
    if (!HttpSendRequestA(request.Get(), nullptr, 0, nullptr, 0)) {
        const DWORD error = GetLastError();
        Fail(x, error, FailureOf(error) == HttpFailure::Certificate ? CertificateReason(error, request.Get()) : "");
        return;
    }
    if (https && !MatchedByAltName(request.Get())) {
        Fail(x, ERROR_INTERNET_SEC_CERT_CN_INVALID, "wrong host");
        return;
    }

    DWORD status = 0;
    DWORD size = sizeof status;
    // A connection reset before any answer can leave the request "sent"
    // without a status line: that is no answer at all.
    if (!HttpQueryInfoA(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
        status == 0) {
        Fail(x, ERROR_INTERNET_CONNECTION_RESET);
        return;
    }
    std::string location;
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        char buffer[8192] = {};
        DWORD length = sizeof buffer - 1;
        if (HttpQueryInfoA(request.Get(), HTTP_QUERY_LOCATION, buffer, &length, nullptr)) location.assign(buffer, length);
    }
    char lengthText[64] = {};
    DWORD lengthSize = sizeof lengthText - 1;
    const bool hasLength =
        HttpQueryInfoA(request.Get(), HTTP_QUERY_CONTENT_LENGTH, lengthText, &lengthSize, nullptr) != 0;
    {
        std::lock_guard lock(x.mutex);
        x.status = status;
        x.location = location;
        x.hasLength = hasLength;
        x.length = hasLength ? std::strtoull(lengthText, nullptr, 10) : 0;
        x.headersIn = true;
        x.lastProgress = Clock::now();
        // Nothing of the body of a redirection, or of one past the ceiling,
        // is wanted.
        x.done = !location.empty() || (hasLength && x.length > s.maxBody);
        Changed(x);
        if (x.done || x.abandoned) return;
    }

    std::string buffer(64 * 1024, '\0');
    for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(request.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
            Fail(x, GetLastError());
            return;
        }
        std::unique_lock lock(x.mutex);
        if (x.abandoned) return;
        if (got == 0) {
            x.done = true;
            Changed(x);
            return;
        }
        x.pieces.emplace_back(buffer.data(), got);
        x.queued += got;
        x.lastProgress = Clock::now();
        Changed(x);
        x.changed.wait(lock, [&x] { return x.abandoned || x.queued < kMaxQueued; });
        if (x.abandoned) return;
    }
}

// Runs one exchange on a worker thread of its own. The caller may give up on
// it at any moment and goes on at once; the worker then stops at the end of
// its current WinINet call (each is bounded by TimeOut) and closes its
// handles itself.
class Worker {
public:
    Worker(std::shared_ptr<Exchange> exchange, Settings settings) : x_(std::move(exchange)) {
        std::thread([x = x_, settings] { RunExchange(*x, settings); }).detach();
    }
    ~Worker() {
        std::lock_guard lock(x_->mutex);
        x_->abandoned = true;
        x_->changed.notify_all();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

private:
    std::shared_ptr<Exchange> x_;
};

class WinInetHttpClient;

// One request of a batch, through its redirections: an exchange at a time on
// a worker of its own, while the caller takes what arrives in its rounds.
class Transfer {
public:
    Transfer(WinInetHttpClient& client, std::size_t index, std::string url, HttpClient::BodySink sink,
             std::shared_ptr<Signal> signal);

    // Takes what has arrived and hands it to the sink. True once the
    // request has ended: `error` is then null when the whole body went to
    // the sink (`current` is the final address), else why it failed.
    bool Take();
    // The ceilings, the silence and the speed floor at `now`; an error when
    // one of them ends the request.
    std::exception_ptr Limits(Clock::time_point now);

    const std::size_t index;
    std::string current;
    std::exception_ptr error;

private:
    void Start();
    bool Fail(std::exception_ptr e) {
        error = std::move(e);
        return true;
    }

    WinInetHttpClient& client_;
    HttpClient::BodySink sink_;
    std::shared_ptr<Signal> signal_;
    std::shared_ptr<Exchange> x_;
    std::unique_ptr<Worker> worker_;
    std::string proxy_;
    HINTERNET session_ = nullptr;
    const Clock::time_point start_ = Clock::now();
    int redirects_ = 0;
    std::uint64_t received_ = 0;
    bool headersIn_ = false;
    Clock::time_point lastProgress_ = Clock::now();
    std::optional<SpeedFloor<Clock>> floor_;
};

class WinInetHttpClient final : public HttpClient {
public:
    WinInetHttpClient() { Session(""); }
    ~WinInetHttpClient() override {
        for (const auto& [proxy, session] : sessions_) InternetCloseHandle(session);
    }
    WinInetHttpClient(const WinInetHttpClient&) = delete;
    WinInetHttpClient& operator=(const WinInetHttpClient&) = delete;

    // A batch of one.
    std::string Get(const std::string& url, const BodySink& sink) override {
        return GetAsBatchOfOne(url, sink);
    }

    void GetBatch(int parallel, const NextRequest& next, const RequestDone& done) override {
        // One batch at a time: a second one from inside OnWait would run its
        // requests in the middle of the first one's rounds.
        if (inBatch_) throw HttpError("the client is busy");
        inBatch_ = true;
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave{inBatch_};
        // Requests given up leave their workers to end by themselves.
        std::vector<std::unique_ptr<Transfer>> running;
        const auto signal = std::make_shared<Signal>();
        const std::size_t slots = static_cast<std::size_t>(std::clamp(parallel, 1, 64));
        std::size_t k = 0;
        bool more = true;
        auto end = [&](std::size_t at, std::exception_ptr error) {
            std::unique_ptr<Transfer> t = std::move(running[at]);
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(at));
            done(t->index, error ? std::string() : t->current, error);
        };
        auto fill = [&] {
            while (more && running.size() < slots) {
                std::optional<Request> request = next(k);
                if (!request) {
                    more = false;
                    break;
                }
                auto t = std::make_unique<Transfer>(*this, k++, std::move(request->url), std::move(request->sink),
                                                    signal);
                if (t->error) {
                    done(t->index, std::string(), t->error);
                    continue;
                }
                running.push_back(std::move(t));
            }
        };
        fill();
        std::uint64_t seen = 0;
        while (!running.empty()) {
            seen = signal->WaitFor(seen, kRound);
            std::vector<Transfer*> ended;
            for (const auto& t : running)
                if (t->Take()) ended.push_back(t.get());
            // Every request gives the window at least one round, however
            // quickly the answer comes.
            if (OnWait) OnWait();
            for (Transfer* t : ended)
                for (std::size_t at = 0; at < running.size(); ++at)
                    if (running[at].get() == t) {
                        end(at, t->error);
                        break;
                    }
            // The stop button ends the requests in progress; what arrived of
            // them is the caller's to drop.
            if (!running.empty() && ShouldStop && ShouldStop()) {
                while (!running.empty())
                    end(0, std::make_exception_ptr(HttpStopped("stopped: " + running[0]->current)));
            }
            const auto now = Clock::now();
            for (std::size_t at = 0; at < running.size();) {
                if (std::exception_ptr limit = running[at]->Limits(now)) {
                    end(at, limit);
                } else {
                    ++at;
                }
            }
            fill();
        }
    }

    // The session for the proxy "host:port" ("": direct), opened at its first
    // use and kept: a request given up may still be running in one, so none
    // is closed before the client.
    HINTERNET Session(const std::string& proxy) {
        if (const auto found = sessions_.find(proxy); found != sessions_.end()) return found->second;
        // No agent: the request carries no User-Agent line. Through a proxy,
        // the loopback too ("<-loopback>": nothing bypasses it).
        const HINTERNET session =
            proxy.empty() ? InternetOpenA(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0)
                          : InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PROXY, proxy.c_str(), "<-loopback>", 0);
        if (!session) throw HttpError("WinINet could not start");
        // As many connections to a server as a batch may run at once.
        DWORD perServer = 64;
        InternetSetOptionA(session, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &perServer, sizeof perServer);
        InternetSetOptionA(session, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &perServer, sizeof perServer);
        sessions_.emplace(proxy, session);
        return session;
    }

    static std::string Combine(const std::string& base, const std::string& relative) {
        std::string out(8192, '\0');
        DWORD size = static_cast<DWORD>(out.size());
        if (!InternetCombineUrlA(base.c_str(), relative.c_str(), out.data(), &size, ICU_NO_ENCODE)) return relative;
        out.resize(size);
        return out;
    }

private:
    std::map<std::string, HINTERNET> sessions_;
    bool inBatch_ = false;
};

// Checks the address (http, or https when enabled) before it is asked for.
void CheckAddress(const HttpClient& client, const std::string& url, const std::string& original, bool redirected) {
    if (url.empty()) throw HttpError("no address");
    if (text::StartsWithNoCase(url, "https:") && !client.HttpsEnabled)
        throw HttpError(redirected ? "redirected to https: " + url : "https is not enabled: " + url);
    if (!text::StartsWithNoCase(url, "http://") && !text::StartsWithNoCase(url, "https://"))
        throw HttpError(redirected ? "redirected to a non-http address: " + url : "not an http address: " + original);
}

Transfer::Transfer(WinInetHttpClient& client, std::size_t k, std::string url, HttpClient::BodySink sink,
                   std::shared_ptr<Signal> signal)
    : index(k), current(std::move(url)), client_(client), sink_(std::move(sink)), signal_(std::move(signal)) {
    try {
        CheckAddress(client_, current, current, false);
        if (!client_.Proxy.empty()) {
            proxy::CheckPort(client_.Proxy, client_.ProxyPort, current);
            proxy_ = proxy::Authority(client_.Proxy, client_.ProxyPort);
        }
        session_ = client_.Session(proxy_);
        Start();
    } catch (...) {
        error = std::current_exception();
    }
}

void Transfer::Start() {
    x_ = std::make_shared<Exchange>(signal_);
    const DWORD timeout = client_.TimeOut > 0 ? static_cast<DWORD>(client_.TimeOut) : 0;
    received_ = 0;
    headersIn_ = false;
    lastProgress_ = Clock::now();
    floor_.emplace(client_.MinBytesPerSecond, client_.SlowWindowMs, Clock::now());
    worker_ = std::make_unique<Worker>(x_, Settings{session_, current, client_.Header.LocalProgram, timeout,
                                                    client_.MaxBodyBytes});
}

bool Transfer::Take() {
    const std::uint64_t maxBody = client_.MaxBodyBytes;
    const std::string& url = current;
    try {
        std::deque<std::string> pieces;
        bool done = false;
        bool redirect = false;
        {
            std::lock_guard lock(x_->mutex);
            pieces.swap(x_->pieces);
            x_->queued = 0;
            x_->changed.notify_all();
            done = x_->done;
            headersIn_ = x_->headersIn;
            lastProgress_ = x_->lastProgress;
            // The proxy's own refusal is no body of the server's.
            if (headersIn_ && !proxy_.empty() && proxy::IsRefusal(static_cast<int>(x_->status)))
                throw proxy::Answered(static_cast<int>(x_->status), url, proxy_);
            if (done && x_->error == 0) {
                if (!x_->location.empty()) redirect = true;
                if (x_->hasLength && x_->length > maxBody)
                    throw HttpError("body larger than " + std::to_string(maxBody) + " bytes: " + url);
            }
        }
        for (const std::string& piece : pieces) {
            if (piece.size() > maxBody - std::min(received_, maxBody))
                throw HttpError("body larger than " + std::to_string(maxBody) + " bytes: " + url);
            received_ += piece.size();
            if (!sink_(piece)) throw HttpError("the body could not be stored: " + url);
        }
        if (!done) return false;
        std::string location;
        {
            std::lock_guard lock(x_->mutex);
            if (x_->error != 0) {
                const HttpFailure failure = FailureOf(x_->error);
                const std::string why = ErrorText(x_->error) + ": " + url;
                if (failure == HttpFailure::Certificate) throw HttpError(why, failure, url, x_->certificate);
                // Through a proxy, the proxy is the only host connected to.
                if (failure != HttpFailure::Other && !proxy_.empty())
                    throw proxy::Unreachable(why, failure, url, proxy_);
                throw HttpError(why, failure, failure == HttpFailure::Other ? std::string() : url);
            }
            if (!redirect) {
                if (x_->hasLength && received_ < x_->length)
                    throw HttpError("the connection closed before the whole body: " + url);
                return true;
            }
            location = x_->location;
        }
        if (redirects_++ >= std::max(client_.MaxRedirects, 0)) throw HttpError("too many redirections: " + url);
        current = WinInetHttpClient::Combine(current, location);
        CheckAddress(client_, current, current, true);
        Start();
        return false;
    } catch (...) {
        return Fail(std::current_exception());
    }
}

std::exception_ptr Transfer::Limits(Clock::time_point now) {
    auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    const HttpClient& c = client_;
    if (c.MaxTransferMs > 0 && ms(now - start_) > c.MaxTransferMs)
        return std::make_exception_ptr(
            HttpError("transfer longer than " + std::to_string(c.MaxTransferMs) + " ms: " + current));
    if (c.TimeOut > 0 && ms(now - lastProgress_) > c.TimeOut)
        return std::make_exception_ptr(HttpError(std::string(headersIn_ ? "no data" : "no answer") + " for " +
                                                 std::to_string(c.TimeOut) + " ms: " + current));
    if (floor_ && !floor_->Holds(now, received_))
        return std::make_exception_ptr(HttpError("slower than " + std::to_string(c.MinBytesPerSecond) +
                                                 " bytes a second for " + std::to_string(c.SlowWindowMs) +
                                                 " ms: " + current));
    return nullptr;
}

} // namespace

std::unique_ptr<HttpClient> CreateHttpClient() { return std::make_unique<WinInetHttpClient>(); }

// https through WinINet with the system's certificate store; the requests
// of a batch each on a worker of its own.
bool HttpsAvailable() { return true; }
bool ParallelDownloadsAvailable() { return true; }

} // namespace torvane::platform
