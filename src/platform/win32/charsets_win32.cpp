// Legacy character sets read with the system's code page tables.
#include <windows.h>

#include <algorithm>
#include <climits>

#include "platform/charsets.h"
#include "platform/common/charsets_internal.h"

namespace torvane::platform {

namespace {

// `bytes` in code page `codePage` appended to `out` as UTF-8, in pieces that
// fit the API's int sizes and end between characters.
bool CodePageToUtf8(std::string_view bytes, unsigned codePage, std::string& out) {
    CPINFO info{};
    if (!GetCPInfo(codePage, &info) && codePage != CP_ACP) return false;
    constexpr std::size_t kPiece = 1 << 20;
    while (!bytes.empty()) {
        std::size_t n = std::min(bytes.size(), kPiece);
        // Do not cut a double-byte character in two.
        if (n < bytes.size() && info.MaxCharSize > 1) {
            std::size_t k = 0;
            while (k < n) k += IsDBCSLeadByteEx(codePage, static_cast<BYTE>(bytes[k])) ? 2 : 1;
            if (k > n) --n;
        }
        const int wide = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(n), nullptr, 0);
        if (wide <= 0) return false;
        std::wstring text(static_cast<std::size_t>(wide), L'\0');
        MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(n), text.data(), wide);
        const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
        if (size <= 0) return false;
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, out.data() + at, size, nullptr, nullptr);
        bytes.remove_prefix(n);
    }
    return true;
}

} // namespace

namespace charsets {

bool LegacyToUtf8(std::string_view bytes, const Charset& set, std::string& out) {
    return CodePageToUtf8(bytes, set.codePage, out);
}

} // namespace charsets

namespace {

// Whether `text` is UTF-8 that the ANSI code page cannot hold: such a text
// (a Japanese label on a European system) was left as UTF-8 by SystemText,
// and reading it as the code page would garble it.
bool Utf8BeyondCodePage(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return false;
    if (text.size() > INT_MAX) return false;
    const int n = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), n, nullptr, 0);
    if (wide <= 0) return false;
    std::wstring chars(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), n, chars.data(), wide);
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, chars.data(), wide, nullptr, 0, nullptr, &lossy);
    return lossy != FALSE;
}

} // namespace

std::string SystemTextToUtf8(std::string_view text) {
    if (Utf8BeyondCodePage(text)) return std::string(text);
    std::string out;
    if (!CodePageToUtf8(text, CP_ACP, out)) return std::string(text);
    return out;
}

} // namespace torvane::platform
