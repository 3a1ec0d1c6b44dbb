#pragma once
// The HTTP client the capture downloads through (the main window's NMHTTP1).
// Request settings are properties set before each request, as the capture
// sets them; the wait lets the window process its messages in short rounds.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace torvane::platform {

struct HeaderInfo {
    std::string Cookie;
    std::string LocalMailAddress;
    std::string LocalProgram;  // sent as "From: <value>" when not empty
    std::string Referer;
    std::string UserId;
    std::string Password;
};

// What ended a request, where the caller acts on it.
enum class HttpFailure {
    Other,
    HostNotFound,    // the host's name did not resolve
    Refused,         // the host refused the connection (a proxy: or asked for credentials)
    ConnectTimeout,  // no connection to the host within TimeOut
    Certificate,     // the server's certificate was not trusted
};

class HttpError : public std::runtime_error {
public:
    explicit HttpError(const std::string& message, HttpFailure failure = HttpFailure::Other,
                       std::string address = {}, std::string reason = {}, std::string proxy = {})
        : std::runtime_error(message), failure_(failure), address_(std::move(address)), reason_(std::move(reason)),
          proxy_(std::move(proxy)) {}

    HttpFailure Failure() const { return failure_; }
    // Where it failed (the address after any redirections); given with every
    // failure but Other, and with every failure of the proxy.
    const std::string& Address() const { return address_; }
    // Why a certificate was not trusted: "expired", "not yet valid", "wrong
    // host", "unknown authority", "self-signed", "revoked", or the TLS
    // library's own words. For a failure of the proxy, what the proxy did:
    // "refused the connection", "could not be found", "did not answer",
    // "answered 407 Proxy Authentication Required", ...
    const std::string& Reason() const { return reason_; }
    // "host:port" of the proxy when the failure is the proxy's, not the
    // server's (HostNotFound, Refused and ConnectTimeout then name the proxy,
    // and Other is an answer of the proxy's own); empty otherwise.
    const std::string& Proxy() const { return proxy_; }

private:
    HttpFailure failure_;
    std::string address_;
    std::string reason_;
    std::string proxy_;
};

// A request ended because ShouldStop asked for it.
class HttpStopped : public HttpError {
public:
    explicit HttpStopped(const std::string& message) : HttpError(message) {}
};

class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Limit on each wait for the network, in milliseconds.
    int TimeOut = 8000;
    bool InputFileMode = false;
    bool OutputFileMode = false;
    int ReportLevel = 2;
    HeaderInfo Header;
    // https addresses, and redirections to them, are fetched too, the
    // server's certificate verified against the system's trusted
    // authorities (or the bundle the environment's SSL_CERT_FILE names);
    // one that does not verify fails the request. Off: https is refused.
    // A backend without https (HttpsAvailable false) refuses it always.
    bool HttpsEnabled = false;
    // The HTTP proxy every request goes through, http as an absolute
    // address, https through CONNECT with the server's certificate verified
    // as ever. Empty: every request goes directly to its server, whatever
    // proxy the environment or the system names. A ProxyPort outside 1 to
    // 65535 fails every request.
    std::string Proxy;
    int ProxyPort = 0;

    // Ceilings no server may pass: a body larger than MaxBodyBytes, or a
    // transfer longer than MaxTransferMs, ends the request with an error.
    std::uint64_t MaxBodyBytes = 64ull * 1024 * 1024;
    int MaxTransferMs = 300000;
    int MaxRedirects = 10;
    // A transfer whose body brings fewer than MinBytesPerSecond on average
    // over SlowWindowMs ends with an error, so that an unattended run is not
    // held for minutes per file; 0 in either switches the floor off.
    int MinBytesPerSecond = 100;
    int SlowWindowMs = 30000;

    // Called between the short rounds of every wait, and at least once per
    // request however fast the answer (processes the window's pending
    // messages); may be empty.
    std::function<void()> OnWait;
    // Asked after each round's OnWait, unless the answer is complete by
    // then: true ends the request at once with HttpStopped (the stop
    // button). May be empty.
    std::function<bool()> ShouldStop;

    // Receives the body in pieces; returning false ends the request with an
    // error.
    using BodySink = std::function<bool(std::string_view piece)>;

    // Sends a GET for `url` exactly as given, follows redirections (http only,
    // or http and https with HttpsEnabled; at most MaxRedirects), and feeds
    // the final response's body to `sink` whatever its status. Raises
    // HttpError when the address is empty or not http (https in any case is
    // refused unless HttpsEnabled), a certificate does not verify, the host
    // cannot be found or reached, a wait exceeds TimeOut, a ceiling or the
    // speed floor is passed, or the sink refuses; HttpStopped when ShouldStop
    // says so. The error's Failure tells a host that could not be found or
    // connected to (the caller may pass over its other files) and a refused
    // certificate (with its reason) from the rest. Through a proxy, a proxy
    // that cannot be found or reached, and an answer that is the proxy's
    // refusal to carry the request (407 or 502 to an http request, any
    // answer but 2xx to a CONNECT), raise an error that names the proxy
    // (Proxy()); any other answer is the server's and goes to `sink`.
    // A certificate is matched to the host by its subjectAltName alone, as
    // browsers do: a name only in the Common Name does not count.
    // Returns the final address after redirections.
    virtual std::string Get(const std::string& url, const BodySink& sink) = 0;

    // One request of a batch.
    struct Request {
        std::string url;
        BodySink sink;
    };
    // `next(k)` gives request k of the batch (k = 0, 1, ...), called in that
    // order at the moment the request can start; nullopt starts no more.
    using NextRequest = std::function<std::optional<Request>(std::size_t k)>;
    // Called once for every request that was started, when it has ended:
    // `error` is null when the whole body went to its sink (`finalUrl` is
    // then the address after redirections), else what Get would have raised.
    using RequestDone = std::function<void(std::size_t k, const std::string& finalUrl, std::exception_ptr error)>;

    // Runs a batch of GETs, each as Get runs one, with up to `parallel` of
    // them under way at once over the same connections; the wait rounds,
    // OnWait and the limits are those of Get, each limit for each request.
    // ShouldStop ends the requests under way with HttpStopped; `next` is
    // still asked for the following one and tells by itself whether to go
    // on. The batch ends once `next` has given nullopt and every started
    // request is done. An exception from `next` or `done` ends the batch
    // (the requests under way are dropped) and leaves it. This version runs
    // the requests one after another.
    virtual void GetBatch(int parallel, const NextRequest& next, const RequestDone& done);

protected:
    // Get as a batch of one, for clients whose GetBatch is their own.
    std::string GetAsBatchOfOne(const std::string& url, const BodySink& sink);
};

// The system's client (libcurl on Linux), going directly to the servers
// until Proxy is set.
std::unique_ptr<HttpClient> CreateHttpClient();

// What the system's client offers: https with verified certificates, and
// requests of a batch really under way at the same time.
bool HttpsAvailable();
bool ParallelDownloadsAvailable();

} // namespace torvane::platform
