#pragma once
// Texts in the character sets web pages come in, turned into UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace torvane::platform {

// `bytes` in the character set that `label` names, as pages and servers name
// them ("Shift_JIS", "windows-1252", "EUC-JP", in any case, blanks around
// ignored), as UTF-8; a sequence the set does not define becomes U+FFFD.
// Labels that browsers read as another set are read so ("iso-8859-1" as
// windows-1252, "shift_jis" as Microsoft's code page 932). Nothing when the
// label names no set this system can read.
std::optional<std::string> ToUtf8(std::string_view bytes, std::string_view label);

// A text in the system code page (a line the page writer wrote) as UTF-8.
std::string SystemTextToUtf8(std::string_view text);

// Appends the character `c` as UTF-8; one that cannot be (a surrogate,
// past U+10FFFF) as U+FFFD.
void AppendUtf8(std::string& out, char32_t c);

// Whether `bytes` are UTF-8 as the standard has it: no overlong forms, no
// surrogates, nothing past U+10FFFF, no sequence cut short.
bool IsUtf8(std::string_view bytes);

} // namespace torvane::platform
