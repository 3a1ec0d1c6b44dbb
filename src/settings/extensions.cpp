/*
 * Builds the extension switches from the settings store, letting a per-process override win field
 * by field. The overrides live in a function-local static, so a call to OverrideExtensions changes
 * what every later GetExtensions returns. Each GetExtensions opens the store afresh. The proxy
 * comes from the PROXY keys only when no override names one.
 */
#include "settings/extensions.h"

#include <algorithm>

#include "settings/settings_store.h"

namespace torvane::settings {

namespace {

ExtensionOverrides& Overrides() {
    // Made on first use. There is one copy for the process, and OverrideExtensions replaces it
    // whole.
    static ExtensionOverrides overrides;
    return overrides;
}

// The PROXY tab's proxy: its host as typed, less the blanks and the scheme a
// person may copy in with it.
ProxyAddress StoredProxy(const platform::MemIniFile& store) {
    // With PROXY unticked, the host and port are not read at all, and the empty host means direct
    // downloads.
    if (!store.ReadBool(kGeneral, PROXY_ENABLE, false)) return {};
    std::string host = store.ReadString(kGeneral, PROXY_HOST, "");
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!host.empty() && blank(host.back())) host.pop_back();
    std::size_t from = 0;
    while (from < host.size() && blank(host[from])) ++from;
    host.erase(0, from);
    if (host.size() >= 7) {
        std::string scheme = host.substr(0, 7);
        for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (scheme == "http://") host.erase(0, 7);
    }
    while (!host.empty() && host.back() == '/') host.pop_back();
    if (host.empty()) return {};
    return {host, store.ReadInteger(kGeneral, PROXY_PORT, 8080)};
}

} // namespace

Extensions GetExtensions() {
    const platform::MemIniFile store = OpenSettingsStore();
    const ExtensionOverrides& o = Overrides();
    Extensions e;
    e.httpsEnable = o.httpsEnable.value_or(store.ReadBool(kGeneral, HTTPS_ENABLE, false));
    e.pspImages = o.pspImages.value_or(store.ReadBool(kGeneral, PSP_IMAGES, false));
    // A stored 0 becomes 1 and a stored 40 becomes 16. An override is clamped the same way.
    e.parallelDownloads = std::clamp(
        o.parallelDownloads.value_or(store.ReadInteger(kGeneral, PARALLEL_DOWNLOADS, 1)), 1, kMaxParallelDownloads);
    e.pspPages = o.pspPages.value_or(store.ReadBool(kGeneral, PSP_PAGES, false));
    // An override whose host is empty still wins, which turns a stored proxy off for this process.
    e.proxy = o.proxy ? *o.proxy : StoredProxy(store);
    e.reader = o.reader.value_or(store.ReadBool(kGeneral, READER, false));
    return e;
}

void OverrideExtensions(const ExtensionOverrides& overrides) { Overrides() = overrides; }

} // namespace torvane::settings
