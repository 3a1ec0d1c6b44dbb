#pragma once
// Small text rules the backends share.
#include <string>
#include <string_view>

namespace torvane::platform::text {

// "\" and "/" both separate the parts of a path.
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// An ASCII letter (a drive letter); bytes of multi-byte characters are not.
inline bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether `text` begins with `prefix` in any ASCII letter case (`prefix`
// given in lower case).
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Whether the resolved path `path` is the folder `folder` or lies inside it,
// with `separator` between the parts (a folder that ends with it, such as a
// drive root, holds every path that begins with it).
inline bool IsInsideFolder(std::string_view path, std::string_view folder, char separator) {
    if (folder.empty() || !path.starts_with(folder)) return false;
    return path.size() == folder.size() || folder.back() == separator || path[folder.size()] == separator;
}

// A file path as the path part of a file:// address: "\" and "/" both as
// "/", letters, digits, "-_.~:" as they are, every other byte escaped.
inline std::string FileUrlPath(std::string_view path) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~' || c == ':';
        if (c == '/' || c == '\\') {
            out += '/';
        } else if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

} // namespace torvane::platform::text
