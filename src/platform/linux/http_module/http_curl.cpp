// The HTTP client on libcurl. Transfers run on the calling (GUI) thread
// through the multi interface, in rounds of at most 2 ms; between rounds the
// window gets to handle its messages (OnWait). A batch runs several transfers
// in the same rounds; a single Get is a batch of one.
//
// What goes out: a plain GET for the address as given, curl's own request
// line, Host and Accept, and "From: <LocalProgram>". Never a cookie, a
// referrer, a user agent or credentials; the other HeaderInfo values are not
// sent. A proxy only when Proxy names one: the environment's http_proxy and
// its kin are never read.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/proxy_rules.h"
#include "platform/common/text_rules.h"
#include "platform/common/speed_floor.h"
#include "platform/http_client.h"

namespace torvane::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoundMs = 2;

void GlobalInit() {
    // Once per process, before any handle exists; thread-safe through the
    // static's initialisation.
    static const bool done = [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw HttpError("libcurl could not start");
        return true;
    }();
    (void)done;
}

std::exception_ptr Failure(const std::string& why, HttpFailure failure = HttpFailure::Other,
                           std::string address = {}, std::string reason = {}) {
    return std::make_exception_ptr(HttpError(why, failure, std::move(address), std::move(reason)));
}

// Why OpenSSL did not trust a certificate, from its verification result.
std::string CertificateReason(long result) {
    switch (result) {
    case X509_V_OK:  // OpenSSL's chain held; libcurl's own host check did not
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return "wrong host";
    case X509_V_ERR_CERT_HAS_EXPIRED: return "expired";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "not yet valid";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return "self-signed";
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED: return "unknown authority";
    case X509_V_ERR_CERT_REVOKED: return "revoked";
    default: return X509_verify_cert_error_string(result);
    }
}

long long Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct ShareDeleter {
    void operator()(CURLSH* h) const { curl_share_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// One request under way: what its callbacks share with the wait loop.
struct Transfer {
    std::size_t index = 0;
    std::string url;
    std::string proxy;  // its "host:port" when the request goes through one
    HttpClient::BodySink sink;
    EasyHandle easy;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    std::uint64_t maxBody = 0;
    std::uint64_t received = 0;
    Clock::time_point start;
    Clock::time_point lastByte;
    std::optional<SpeedFloor<Clock>> floor;
    bool attached = false;
    bool connected = false;  // a connection to the server is up (TLS included)
    bool tooLarge = false;
    bool refused = false;
    int proxyRefusal = 0;  // the status of the proxy's own refusal (proxy::IsRefusal)
    std::exception_ptr sinkError;
    char errorText[CURL_ERROR_SIZE] = {};
};

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t.lastByte = Clock::now();
    // At the end of an answer's header lines, before its body: through a
    // proxy, an http answer may be the proxy's own refusal, which is no body
    // of the server's. (An https answer comes through the tunnel from the
    // server itself; the CONNECT's own headers are not passed here.)
    const std::string_view line(data, n);
    if (!t.proxy.empty() && (line == "\r\n" || line == "\n")) {
        long status = 0;
        char* url = nullptr;
        if (curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
            proxy::IsRefusal(static_cast<int>(status)) &&
            curl_easy_getinfo(t.easy.get(), CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr &&
            text::StartsWithNoCase(url, "http://")) {
            t.proxyRefusal = static_cast<int>(status);
            return 0;
        }
    }
    return n;
}

int OnConnected(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    t.lastByte = Clock::now();
    if (n > t.maxBody - std::min(t.received, t.maxBody)) {
        t.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t.received += n;
    try {
        if (!t.sink(std::string_view(data, n))) {
            t.refused = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (...) {
        t.sinkError = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// Given to OpenSSL for every new connection (libcurl's TLS library here): the
// certificate must name the host in its subjectAltName, as browsers require;
// libcurl's own check would also take the Common Name of a certificate
// without one. The host is the one of the address being connected to, after
// any redirection.
CURLcode CheckHostBySubjectAltName(CURL* easy, void* sslContext, void*) {
    char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr)
        return CURLE_SSL_CERTPROBLEM;
    CURLU* parts = curl_url();
    char* host = nullptr;
    unsigned int flags = 0;
#ifdef CURLU_PUNYCODE
    flags |= CURLU_PUNYCODE;  // the certificate holds the ASCII form of a name
#endif
    const bool parsed = parts != nullptr && curl_url_set(parts, CURLUPART_URL, url, 0) == CURLUE_OK &&
                        curl_url_get(parts, CURLUPART_HOST, &host, flags) == CURLUE_OK;
    curl_url_cleanup(parts);
    if (!parsed) return CURLE_SSL_CERTPROBLEM;
    std::string name = host;
    curl_free(host);
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);

    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(static_cast<SSL_CTX*>(sslContext));
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    // An address is matched against the certificate's IP entries, a name
    // against its DNS entries.
    const bool set = X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1 ||
                     X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) == 1;
    return set ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

template <typename T>
void Set(CURL* h, CURLoption option, T value) {
    if (curl_easy_setopt(h, option, value) != CURLE_OK) throw HttpError("libcurl refused a request setting");
}

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient() {
        GlobalInit();
        multi_.reset(curl_multi_init());
        share_.reset(curl_share_init());
        if (!multi_ || !share_) throw HttpError("libcurl could not make a client");
        // TLS sessions resumed across the handles of a batch; one thread, so
        // no locks.
        curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }

    std::string Get(const std::string& url, const BodySink& sink) override {
        return GetAsBatchOfOne(url, sink);
    }

    void GetBatch(int parallel, const NextRequest& next, const RequestDone& done) override {
        // One batch at a time: a second one from inside OnWait would run its
        // transfers in the middle of the first one's rounds.
        if (inBatch_) throw HttpError("the client is busy");
        inBatch_ = true;
        // Whatever ends the batch, the handles go back clean.
        struct Leave {
            CurlHttpClient& client;
            std::vector<std::unique_ptr<Transfer>>& running;
            ~Leave() {
                for (auto& t : running) client.Release(*t);
                running.clear();
                client.inBatch_ = false;
            }
        };
        std::vector<std::unique_ptr<Transfer>> running;
        Leave leave{*this, running};

        const std::size_t slots = static_cast<std::size_t>(std::clamp(parallel, 1, 64));
        std::size_t k = 0;
        bool more = true;
        auto fill = [&] {
            while (more && running.size() < slots) {
                std::optional<Request> request = next(k);
                if (!request) {
                    more = false;
                    break;
                }
                auto t = std::make_unique<Transfer>();
                t->index = k++;
                t->url = std::move(request->url);
                t->sink = std::move(request->sink);
                try {
                    Start(*t);
                } catch (const HttpError&) {
                    auto error = std::current_exception();
                    Release(*t);
                    done(t->index, std::string(), error);
                    continue;
                }
                running.push_back(std::move(t));
            }
        };
        // Takes a transfer out of the batch and tells its end.
        auto end = [&](std::size_t at, std::exception_ptr error) {
            std::unique_ptr<Transfer> t = std::move(running[at]);
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(at));
            std::string finalUrl;
            if (!error) {
                char* effective = nullptr;
                finalUrl = curl_easy_getinfo(t->easy.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
                                   effective != nullptr
                               ? effective
                               : t->url;
            }
            Release(*t);
            done(t->index, finalUrl, error);
        };
        CURLM* multi = multi_.get();
        fill();
        while (!running.empty()) {
            int still = 0;
            const bool performed = curl_multi_perform(multi, &still) == CURLM_OK;
            std::vector<std::pair<Transfer*, CURLcode>> finished;
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* t = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
                if (t != nullptr) finished.emplace_back(t, msg->data.result);
            }
            // Every request gives the window at least one round, however
            // quickly the answer comes.
            if (OnWait) OnWait();

            for (const auto& [t, result] : finished) {
                const auto at = Position(running, t);
                if (at < running.size()) end(at, Outcome(*t, result));
            }
            if (!performed) {
                while (!running.empty()) end(0, Failure("libcurl failed: " + running[0]->url));
                break;
            }
            // The stop button ends the transfers in progress; what arrived of
            // them is the caller's to drop.
            if (!running.empty() && ShouldStop && ShouldStop()) {
                while (!running.empty())
                    end(0, std::make_exception_ptr(HttpStopped("stopped: " + running[0]->url)));
            }
            if (still == 0) {
                while (!running.empty()) end(0, Failure("libcurl lost the request: " + running[0]->url));
            }

            const auto now = Clock::now();
            for (std::size_t at = 0; at < running.size();) {
                Transfer& t = *running[at];
                std::exception_ptr limit;
                if (MaxTransferMs > 0 && Ms(now - t.start) > MaxTransferMs)
                    limit = Failure("transfer longer than " + std::to_string(MaxTransferMs) + " ms: " + t.url);
                else if (TimeOut > 0 && Ms(now - t.lastByte) > TimeOut)
                    limit = t.connected ? Failure("no answer for " + std::to_string(TimeOut) + " ms: " + t.url)
                                        : NoConnection(t, "no connection within " + std::to_string(TimeOut) +
                                                              " ms: " + t.url);
                else if (!t.floor->Holds(now, t.received))
                    limit = Failure("slower than " + std::to_string(MinBytesPerSecond) + " bytes a second for " +
                                    std::to_string(SlowWindowMs) + " ms: " + t.url);
                if (limit) {
                    end(at, limit);
                } else {
                    ++at;
                }
            }

            fill();
            if (!running.empty() && curl_multi_poll(multi, nullptr, 0, kRoundMs, nullptr) != CURLM_OK) {
                while (!running.empty()) end(0, Failure("libcurl failed while waiting: " + running[0]->url));
            }
        }
    }

private:
    static std::size_t Position(const std::vector<std::unique_ptr<Transfer>>& running, const Transfer* t) {
        std::size_t at = 0;
        while (at < running.size() && running[at].get() != t) ++at;
        return at;
    }

    // The address a transfer is at: after the redirections so far.
    static std::string Where(const Transfer& t) {
        char* effective = nullptr;
        return curl_easy_getinfo(t.easy.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr
                   ? effective
                   : t.url;
    }

    // A failure to reach the host: through a proxy, the proxy is the only
    // host connected to.
    static std::exception_ptr Unreached(const Transfer& t, const std::string& why, HttpFailure failure) {
        if (t.proxy.empty()) return Failure(why, failure, Where(t));
        return std::make_exception_ptr(proxy::Unreachable(why, failure, Where(t), t.proxy));
    }

    // A wait that ran out before the request was sent: the host did not take
    // the connection, unless it is a proxy that did and then was slow to
    // open the tunnel or the server behind it was (told as any silence).
    static std::exception_ptr NoConnection(const Transfer& t, const std::string& why) {
        curl_off_t connectedAt = 0;
        if (!t.proxy.empty() && curl_easy_getinfo(t.easy.get(), CURLINFO_CONNECT_TIME_T, &connectedAt) == CURLE_OK &&
            connectedAt > 0)
            return Failure(why);
        return Unreached(t, why, HttpFailure::ConnectTimeout);
    }

    // The error a finished transfer ends with; null when its body is whole.
    std::exception_ptr Outcome(const Transfer& t, CURLcode result) const {
        if (t.sinkError) return t.sinkError;
        if (t.refused) return Failure("the body could not be stored: " + t.url);
        if (t.proxyRefusal != 0)
            return std::make_exception_ptr(proxy::Answered(t.proxyRefusal, Where(t), t.proxy));
        if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
            return Failure("body larger than " + std::to_string(MaxBodyBytes) + " bytes: " + t.url);
        if (result == CURLE_OK) return nullptr;
        const std::string why =
            std::string(t.errorText[0] != '\0' ? t.errorText : curl_easy_strerror(result)) + ": " + t.url;
        // A tunnel the proxy would not open.
        long connectStatus = 0;
        if (!t.proxy.empty() && curl_easy_getinfo(t.easy.get(), CURLINFO_HTTP_CONNECTCODE, &connectStatus) == CURLE_OK &&
            connectStatus != 0 && connectStatus / 100 != 2)
            return std::make_exception_ptr(proxy::Answered(static_cast<int>(connectStatus), Where(t), t.proxy));
        switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return Unreached(t, why, HttpFailure::HostNotFound);
        case CURLE_COULDNT_CONNECT: return Unreached(t, why, HttpFailure::Refused);
        case CURLE_OPERATION_TIMEDOUT: return t.connected ? Failure(why) : NoConnection(t, why);
        case CURLE_PEER_FAILED_VERIFICATION: {
            long verify = X509_V_OK;
            curl_easy_getinfo(t.easy.get(), CURLINFO_SSL_VERIFYRESULT, &verify);
            return Failure(why, HttpFailure::Certificate, Where(t), CertificateReason(verify));
        }
        default: return Failure(why);
        }
    }

    // Checks the address, sets up a handle and adds it to the batch.
    void Start(Transfer& t) {
        const std::string& url = t.url;
        if (url.empty()) throw HttpError("no address");
        // Refused before any connection: https (any case) unless switched on,
        // and every scheme other than http and https.
        const bool https = HttpsEnabled;
        if (text::StartsWithNoCase(url, "https:")) {
            if (!https) throw HttpError("https is not supported: " + url);
        } else if (!text::StartsWithNoCase(url, "http://")) {
            throw HttpError("not an http address: " + url);
        }

        // Handles are kept between requests; the connections live in the
        // multi handle, so any handle reuses them. A reset clears every
        // setting of the last request.
        if (!idle_.empty()) {
            t.easy = std::move(idle_.back());
            idle_.pop_back();
            curl_easy_reset(t.easy.get());
        } else {
            t.easy.reset(curl_easy_init());
            if (!t.easy) throw HttpError("libcurl could not make a request");
        }
        CURL* h = t.easy.get();
        t.maxBody = MaxBodyBytes;

        auto addHeader = [&t](const std::string& line) {
            curl_slist* next = curl_slist_append(t.headers.get(), line.c_str());
            if (next == nullptr) throw HttpError("out of memory");
            (void)t.headers.release();
            t.headers.reset(next);
        };
        // "Name:" with nothing after it removes a header curl would add.
        addHeader("User-Agent:");
        addHeader("Authorization:");
        if (!Header.LocalProgram.empty()) addHeader("From: " + Header.LocalProgram);

        Set(h, CURLOPT_URL, url.c_str());
        Set(h, CURLOPT_PRIVATE, static_cast<void*>(&t));
        Set(h, CURLOPT_SHARE, share_.get());
        Set(h, CURLOPT_PATH_AS_IS, 1L);
        Set(h, CURLOPT_HTTPGET, 1L);
        Set(h, CURLOPT_HTTPHEADER, t.headers.get());
        const char* protocols = https ? "http,https" : "http";
        Set(h, CURLOPT_PROTOCOLS_STR, protocols);
        Set(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
        if (https) {
            // Verified always; no setting of ours ever turns that off.
            Set(h, CURLOPT_SSL_VERIFYPEER, 1L);
            Set(h, CURLOPT_SSL_VERIFYHOST, 2L);
            Set(h, CURLOPT_SSL_CTX_FUNCTION, &CheckHostBySubjectAltName);
            // As OpenSSL-based tools read it: another bundle of authorities.
            if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle != nullptr && *bundle != '\0')
                Set(h, CURLOPT_CAINFO, bundle);
        }
        Set(h, CURLOPT_FOLLOWLOCATION, 1L);
        Set(h, CURLOPT_MAXREDIRS, static_cast<long>(std::max(MaxRedirects, 0)));
        if (Proxy.empty()) {
            // An empty proxy also shuts out http_proxy and friends from the
            // environment.
            Set(h, CURLOPT_PROXY, "");
            Set(h, CURLOPT_NOPROXY, "*");
        } else {
            proxy::CheckPort(Proxy, ProxyPort, url);
            t.proxy = proxy::Authority(Proxy, ProxyPort);
            Set(h, CURLOPT_PROXY, ("http://" + t.proxy).c_str());
            Set(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
            // Every host through it, whatever no_proxy says.
            Set(h, CURLOPT_NOPROXY, "");
            Set(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        }
        Set(h, CURLOPT_NOSIGNAL, 1L);
        Set(h, CURLOPT_ERRORBUFFER, t.errorText);
        Set(h, CURLOPT_HEADERFUNCTION, &OnHeader);
        Set(h, CURLOPT_HEADERDATA, &t);
        Set(h, CURLOPT_WRITEFUNCTION, &OnBody);
        Set(h, CURLOPT_WRITEDATA, &t);
        Set(h, CURLOPT_PREREQFUNCTION, &OnConnected);
        Set(h, CURLOPT_PREREQDATA, &t);
        // A Content-Length past the ceiling is refused before the body comes.
        Set(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<std::uint64_t>(
                                              MaxBodyBytes, static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max()))));
        if (TimeOut > 0) Set(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(TimeOut));
        // Backstop only; the wait loop enforces the ceiling itself.
        if (MaxTransferMs > 0) Set(h, CURLOPT_TIMEOUT_MS, static_cast<long>(MaxTransferMs) + 1000L);

        t.start = Clock::now();
        t.lastByte = t.start;
        t.floor.emplace(MinBytesPerSecond, SlowWindowMs, t.start);
        if (curl_multi_add_handle(multi_.get(), h) != CURLM_OK) throw HttpError("libcurl could not start a request");
        t.attached = true;
    }

    // Detaches the transfer's handle and keeps it for the next request.
    void Release(Transfer& t) {
        if (!t.easy) return;
        if (t.attached) curl_multi_remove_handle(multi_.get(), t.easy.get());
        t.attached = false;
        idle_.push_back(std::move(t.easy));
    }

    // The multi handle holds the connection cache; the easy handles are
    // detached from it between requests.
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    std::unique_ptr<CURLSH, ShareDeleter> share_;
    std::vector<EasyHandle> idle_;
    bool inBatch_ = false;
};

} // namespace

} // namespace torvane::platform

// The module's entry points (see http_linux.cpp).
extern "C" __attribute__((visibility("default"))) torvane::platform::HttpClient* torvane_http_create() {
    return new torvane::platform::CurlHttpClient;
}

extern "C" __attribute__((visibility("default"))) bool torvane_http_https() {
    torvane::platform::GlobalInit();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_SSL) != 0;
}
