#pragma once
// What the clients do alike with the proxy they go through: how it is named,
// which answers are its own, and the errors that tell its failures.
#include <algorithm>
#include <string>

#include "platform/http_client.h"

namespace torvane::platform::proxy {

// "host:port", an IPv6 address in brackets: how the proxy is named to the
// network library and in the log.
inline std::string Authority(const std::string& host, int port) {
    const bool bare6 = std::count(host.begin(), host.end(), ':') >= 2 && host.front() != '[';
    return (bare6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

inline bool UsablePort(int port) { return port >= 1 && port <= 65535; }

// Whether an answer to an http request sent to the proxy (not through a
// tunnel) is the proxy's refusal to carry it rather than the server's answer:
// 407 asks for credentials, which are never sent, and 502 says the proxy got
// nothing usable from the server. Other statuses are passed on as the
// server's, since a proxy passes the server's own errors on as they are.
inline bool IsRefusal(int status) { return status == 407 || status == 502; }

// The failure of a request whose proxy could not be found (HostNotFound),
// refused the connection (Refused) or did not take it (ConnectTimeout).
inline HttpError Unreachable(const std::string& why, HttpFailure failure, const std::string& url,
                             const std::string& authority) {
    const char* what = failure == HttpFailure::HostNotFound ? "could not be found"
                       : failure == HttpFailure::Refused    ? "refused the connection"
                                                            : "did not answer";
    return HttpError("proxy " + authority + " " + what + ": " + why, failure, url, what, authority);
}

// The failure of a request that the proxy answered with `status`, an answer
// of its own: 407 is Refused (it asks every request the same), anything else
// is this request's alone.
inline HttpError Answered(int status, const std::string& url, const std::string& authority) {
    std::string reason = "answered " + std::to_string(status);
    switch (status) {
    case 403: reason += " Forbidden"; break;
    case 407: reason += " Proxy Authentication Required"; break;
    case 500: reason += " Internal Server Error"; break;
    case 502: reason += " Bad Gateway"; break;
    case 503: reason += " Service Unavailable"; break;
    case 504: reason += " Gateway Timeout"; break;
    default: break;
    }
    return HttpError("proxy " + authority + " " + reason + ": " + url,
                     status == 407 ? HttpFailure::Refused : HttpFailure::Other, url, reason, authority);
}

// Raised for every request when the proxy's port cannot be one; the proxy
// is then as good as one that refuses.
inline void CheckPort(const std::string& host, int port, const std::string& url) {
    if (!UsablePort(port)) {
        const std::string authority = Authority(host, port);
        throw HttpError("proxy " + authority + " has no usable port: " + url, HttpFailure::Refused, url,
                        "has no usable port", authority);
    }
}

} // namespace torvane::platform::proxy
