// The libcurl client lives in a module (torvane-http.so) loaded at the first
// request: libcurl brings some twenty libraries (TLS, Kerberos, LDAP, ...)
// that the window need not wait for at start.
#include <dlfcn.h>

#include "platform/http_client.h"
#include "platform/linux/modules_internal.h"

namespace torvane::platform {

namespace {

void* Module() { return linux_modules::Load("torvane-http.so", TORVANE_HTTP_BUILT); }

template <class Fn>
Fn Entry(const char* name) {
    void* module = Module();
    return module ? reinterpret_cast<Fn>(dlsym(module, name)) : nullptr;
}

} // namespace

std::unique_ptr<HttpClient> CreateHttpClient() {
    static const auto create = Entry<HttpClient* (*)()>("torvane_http_create");
    if (!create) throw HttpError("the HTTP module torvane-http.so could not be loaded");
    return std::unique_ptr<HttpClient>(create());
}

bool HttpsAvailable() {
    static const auto https = Entry<bool (*)()>("torvane_http_https");
    return https && https();
}

bool ParallelDownloadsAvailable() { return true; }

} // namespace torvane::platform
