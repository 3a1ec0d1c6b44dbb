#pragma once
// The opt-in switches that go beyond the original tool. With their keys
// absent from TORVANE.ini every one of them is off, and the tool behaves as
// it always did.
#include <cstdint>
#include <optional>
#include <string>

namespace torvane::settings {

inline constexpr const char* HTTPS_ENABLE = "HTTPS_ENABLE";
inline constexpr const char* PSP_IMAGES = "PSP_IMAGES";
inline constexpr const char* PARALLEL_DOWNLOADS = "PARALLEL_DOWNLOADS";
inline constexpr const char* PSP_PAGES = "PSP_PAGES";
inline constexpr const char* READER = "READER";

inline constexpr int kMaxParallelDownloads = 16;

// The HTTP proxy the downloads go through; an empty host: none, downloads go
// directly.
struct ProxyAddress {
    std::string host;
    int port = 0;
};

struct Extensions {
    bool httpsEnable = false;    // https pages and files, certificates verified
    bool pspImages = false;      // images converted to what the PSP shows
    int parallelDownloads = 1;   // related files fetched at once, 1 to 16
    bool pspPages = false;       // captured pages parsed and rewritten for the PSP
    ProxyAddress proxy;          // PROXY ticked with a host: PROXY_HOST:PROXY_PORT
    bool reader = false;         // a reader page beside each captured page
};

// The switches as stored, or as overridden for this process; a parallel
// count outside 1 to 16 is brought into that range. The proxy's host is taken
// without blanks around it or an "http://" before it; a missing port is 8080,
// as the settings window shows it.
Extensions GetExtensions();

// Switches set for this process whatever the file says (torvane-sync's
// options); a field left empty is read from the file as ever.
struct ExtensionOverrides {
    std::optional<bool> httpsEnable;
    std::optional<bool> pspImages;
    std::optional<int> parallelDownloads;
    std::optional<bool> pspPages;
    std::optional<ProxyAddress> proxy;  // an empty host: none
    std::optional<bool> reader;
};
void OverrideExtensions(const ExtensionOverrides& overrides);

} // namespace torvane::settings
