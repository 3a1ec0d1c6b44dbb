#pragma once
// What a backend needs to read a legacy character set.
#include <string>
#include <string_view>

namespace torvane::platform::charsets {

struct Charset {
    const char* iconvName;   // glibc's name for it
    unsigned codePage;       // Windows' number for it
};

// Appends `bytes`, in `set`, to `out` as UTF-8, U+FFFD for what the set does
// not define. False when the system cannot read the set at all.
bool LegacyToUtf8(std::string_view bytes, const Charset& set, std::string& out);

// U+FFFD as UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

} // namespace torvane::platform::charsets
