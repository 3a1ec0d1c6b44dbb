#pragma once
// The system's ANSI code page, as far as byte-string searches and cuts need it.
#include <cstddef>
#include <string>
#include <string_view>

namespace torvane::platform {

// True when `byte` opens a double-byte character of the system code page
// (Shift-JIS lead bytes on a Japanese Windows; never on a UTF-8 system, where
// an ASCII byte cannot stand inside a multi-byte character).
bool IsLeadByte(unsigned char byte);

// The length of the longest start of `text` that is at most `maxBytes` long
// and ends between two characters.
std::size_t WholeCharactersWithin(std::string_view text, std::size_t maxBytes);

// A text that the source holds as UTF-8 (the Japanese page labels, log lines
// and messages) in the system code page: as it is where that is UTF-8; on
// Windows converted to the ANSI code page (Shift-JIS on a Japanese system)
// once, the first time it is asked for, and left as UTF-8 where that code
// page cannot hold it rather than turned into question marks.
std::string SystemText(std::string_view utf8);

} // namespace torvane::platform
