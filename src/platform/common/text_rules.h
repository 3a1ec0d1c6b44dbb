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

// The character that starts at `i` in UTF-8 `text`, moving `i` past it. A
// byte that starts no well-formed character (a stray continuation byte, a cut
// sequence, an overlong form, a surrogate, a value past U+10FFFF) gives
// U+FFFD and moves one byte.
inline char32_t NextUtf8(std::string_view text, std::size_t& i) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char b = s[i];
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    bool ok = len > 0 && i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) ok = false;
        else cp = (cp << 6) | (s[i + k] & 0x3Fu);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    i += ok ? len : 1;
    return ok ? cp : U'\uFFFD';
}

// `text` with every byte that NextUtf8 gives as U+FFFD replaced by it.
inline std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        if (NextUtf8(text, i) == U'\uFFFD' && i - at == 1) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text, at, i - at);
        }
    }
    return out;
}

} // namespace torvane::platform::text
