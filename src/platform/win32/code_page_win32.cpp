// The system's ANSI code page (Shift-JIS, 932, on a Japanese Windows).
#include "platform/code_page.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

namespace torvane::platform {

bool IsLeadByte(unsigned char byte)
{
    return IsDBCSLeadByte(byte) != 0;
}

// Length of the longest prefix within maxBytes that does not cut a double-byte character in two;
// with maxBytes 3 and a lead byte at index 2, next becomes 4 > 3, so the result is 2.
std::size_t WholeCharactersWithin(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes) {
        return text.size();
    }
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + (IsLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1);
        if (next > maxBytes) {
            break;
        }
        end = next;
    }
    return end;
}

std::string SystemText(std::string_view utf8)
{
    static std::mutex mutex;
    // Every answer, including a passed-through one, is kept for the program's lifetime;
    // std::less<> lets find take the string_view without building a key string.
    static std::map<std::string, std::string, std::less<>> converted;
    const std::lock_guard lock(mutex);
    if (const auto it = converted.find(utf8); it != converted.end()) {
        return it->second;
    }
    std::string result(utf8);
    // MB_ERR_INVALID_CHARS makes invalid UTF-8 yield 0, so such input comes back unchanged.
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
    if (wide > 0) {
        std::wstring text(static_cast<std::size_t>(wide), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), wide);
        BOOL lossy = FALSE;
        const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), wide, nullptr, 0, nullptr,
                                              &lossy);
        // If any character has no ANSI equivalent, lossy is set and the UTF-8 text is kept rather
        // than replaced with default characters.
        if (bytes > 0 && !lossy) {
            std::string ansi(static_cast<std::size_t>(bytes), '\0');
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), wide, ansi.data(), bytes, nullptr,
                                nullptr);
            result = std::move(ansi);
        }
    }
    converted.emplace(std::string(utf8), result);
    return result;
}

} // namespace torvane::platform
