// The HTTP client on libcurl. The transfer runs on the calling (GUI) thread
// through the multi interface, in rounds of at most 2 ms; between rounds the
// window gets to handle its messages (OnWait).
//
// What goes out: a plain GET for the address as given, curl's own request
// line, Host and Accept, and "From: <LocalProgram>". Never a proxy, a cookie,
// a referrer, a user agent or credentials; the other HeaderInfo values are
// not sent.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <string>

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

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What the callbacks share with the wait loop.
struct Transfer {
    const HttpClient::BodySink* sink = nullptr;
    std::uint64_t maxBody = 0;
    std::uint64_t received = 0;
    Clock::time_point lastByte;
    bool tooLarge = false;
    bool refused = false;
    std::exception_ptr sinkError;
};

std::size_t OnHeader(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->lastByte = Clock::now();
    return size * count;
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
        if (!(*t.sink)(std::string_view(data, n))) {
            t.refused = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (...) {
        t.sinkError = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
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
        easy_.reset(curl_easy_init());
        if (!multi_ || !easy_) throw HttpError("libcurl could not make a client");
    }

    std::string Get(const std::string& url, const BodySink& sink) override {
        if (url.empty()) throw HttpError("no address");
        // Refused before any connection: https (any case) and every scheme
        // other than http.
        if (StartsWithNoCase(url, "https:")) throw HttpError("https is not supported: " + url);
        if (!StartsWithNoCase(url, "http://")) throw HttpError("not an http address: " + url);

        // One request at a time: a second one from inside OnWait would take
        // the handle from under the first.
        if (inGet_) throw HttpError("the client is busy");
        inGet_ = true;
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave{inGet_};

        // The same handles for every request, so that connections to a server
        // are reused; a reset clears every setting of the last request.
        CURL* h = easy_.get();
        CURLM* multi = multi_.get();
        curl_easy_reset(h);

        Transfer t;
        t.sink = &sink;
        t.maxBody = MaxBodyBytes;
        char* errorText = errorText_;
        errorText[0] = '\0';

        std::unique_ptr<curl_slist, SlistDeleter> headers;
        auto addHeader = [&headers](const std::string& line) {
            curl_slist* next = curl_slist_append(headers.get(), line.c_str());
            if (next == nullptr) throw HttpError("out of memory");
            (void)headers.release();
            headers.reset(next);
        };
        // "Name:" with nothing after it removes a header curl would add.
        addHeader("User-Agent:");
        addHeader("Authorization:");
        if (!Header.LocalProgram.empty()) addHeader("From: " + Header.LocalProgram);

        Set(h, CURLOPT_URL, url.c_str());
        Set(h, CURLOPT_PATH_AS_IS, 1L);
        Set(h, CURLOPT_HTTPGET, 1L);
        Set(h, CURLOPT_HTTPHEADER, headers.get());
        Set(h, CURLOPT_PROTOCOLS_STR, "http");
        Set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http");
        Set(h, CURLOPT_FOLLOWLOCATION, 1L);
        Set(h, CURLOPT_MAXREDIRS, static_cast<long>(std::max(MaxRedirects, 0)));
        // An empty proxy also shuts out http_proxy and friends from the environment.
        Set(h, CURLOPT_PROXY, "");
        Set(h, CURLOPT_NOPROXY, "*");
        Set(h, CURLOPT_NOSIGNAL, 1L);
        Set(h, CURLOPT_ERRORBUFFER, errorText);
        Set(h, CURLOPT_HEADERFUNCTION, &OnHeader);
        Set(h, CURLOPT_HEADERDATA, &t);
        Set(h, CURLOPT_WRITEFUNCTION, &OnBody);
        Set(h, CURLOPT_WRITEDATA, &t);
        // A Content-Length past the ceiling is refused before the body comes.
        Set(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<std::uint64_t>(
                                              MaxBodyBytes, static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max()))));
        if (TimeOut > 0) Set(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(TimeOut));
        // Backstop only; the loop below enforces the ceiling itself.
        if (MaxTransferMs > 0) Set(h, CURLOPT_TIMEOUT_MS, static_cast<long>(MaxTransferMs) + 1000L);

        if (curl_multi_add_handle(multi, h) != CURLM_OK) throw HttpError("libcurl could not start a request");
        struct Detach {
            CURLM* m;
            CURL* e;
            ~Detach() { curl_multi_remove_handle(m, e); }
        } detach{multi, h};

        const auto start = Clock::now();
        t.lastByte = start;
        SpeedFloor<Clock> floor(MinBytesPerSecond, SlowWindowMs, start);
        CURLcode result = CURLE_OK;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) throw HttpError("libcurl failed");
            int queued = 0;
            bool finished = false;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    result = msg->data.result;
                    finished = true;
                }
            }
            // Every request gives the window at least one round, however
            // quickly the answer comes.
            if (OnWait) OnWait();
            if (finished) break;
            // The stop button ends the transfer in progress; what arrived of
            // it is the caller's to drop.
            if (ShouldStop && ShouldStop()) throw HttpStopped("stopped: " + url);
            if (running == 0) throw HttpError("libcurl lost the request: " + url);

            auto now = Clock::now();
            auto ms = [](Clock::duration d) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
            };
            if (MaxTransferMs > 0 && ms(now - start) > MaxTransferMs)
                throw HttpError("transfer longer than " + std::to_string(MaxTransferMs) + " ms: " + url);
            if (TimeOut > 0 && ms(now - t.lastByte) > TimeOut)
                throw HttpError("no answer for " + std::to_string(TimeOut) + " ms: " + url);
            if (!floor.Holds(now, t.received))
                throw HttpError("slower than " + std::to_string(MinBytesPerSecond) + " bytes a second for " +
                                std::to_string(SlowWindowMs) + " ms: " + url);

            if (curl_multi_poll(multi, nullptr, 0, kRoundMs, nullptr) != CURLM_OK)
                throw HttpError("libcurl failed while waiting");
        }

        if (t.sinkError) std::rethrow_exception(t.sinkError);
        if (t.refused) throw HttpError("the body could not be stored: " + url);
        if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
            throw HttpError("body larger than " + std::to_string(MaxBodyBytes) + " bytes: " + url);
        if (result != CURLE_OK) {
            std::string why = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
            throw HttpError(why + ": " + url);
        }

        char* effective = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
            return effective;
        return url;
    }

private:
    // The multi handle holds the connection cache; the easy handle is
    // detached from it between requests.
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    std::unique_ptr<CURL, EasyDeleter> easy_;
    bool inGet_ = false;
    char errorText_[CURL_ERROR_SIZE] = {};
};

} // namespace

std::unique_ptr<HttpClient> CreateHttpClient() { return std::make_unique<CurlHttpClient>(); }

} // namespace torvane::platform
