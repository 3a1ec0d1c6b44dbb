// Legacy character sets read with glibc's iconv; the system code page is
// UTF-8.
#include <iconv.h>

#include <cerrno>

#include "platform/charsets.h"
#include "platform/common/charsets_internal.h"

namespace torvane::platform {

namespace charsets {

bool LegacyToUtf8(std::string_view bytes, const Charset& set, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", set.iconvName);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.reserve(out.size() + bytes.size() + bytes.size() / 2);
    char buffer[16384];
    auto* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &inLeft, &to, &toLeft);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (r != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // A byte the set does not define, or a character cut by the end:
        // one replacement, and on after that byte.
        out += kReplacement;
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // The shift back to the initial state (ISO-2022-JP) writes nothing
    // visible, but a stateful set may still hold output.
    char* to = buffer;
    std::size_t toLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &to, &toLeft);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    iconv_close(cd);
    return true;
}

} // namespace charsets

std::string SystemTextToUtf8(std::string_view text) { return std::string(text); }

} // namespace torvane::platform
