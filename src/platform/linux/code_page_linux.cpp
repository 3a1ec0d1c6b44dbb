// The system code page on Linux is UTF-8.
#include "platform/code_page.h"

namespace torvane::platform {

bool IsLeadByte(unsigned char /*byte*/)
{
    // In UTF-8 every byte of a multi-byte character is 0x80 or above, so no
    // ASCII byte ('=', '"', '<') can be the second half of a character and a
    // byte search never needs to skip one.
    return false;
}

std::size_t WholeCharactersWithin(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes) {
        return text.size();
    }
    // A cut before a continuation byte (10xxxxxx) would split a character.
    std::size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        --n;
    }
    return n;
}

std::string SystemText(std::string_view utf8)
{
    return std::string(utf8);
}

} // namespace torvane::platform
