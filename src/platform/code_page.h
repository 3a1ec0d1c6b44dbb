#pragma once
// The system's ANSI code page, as far as byte-string searches need it.
namespace torvane::platform {

// True when `byte` opens a double-byte character of the system code page
// (Shift-JIS lead bytes on a Japanese Windows; never on a UTF-8 system, where
// an ASCII byte cannot stand inside a multi-byte character).
bool IsLeadByte(unsigned char byte);

} // namespace torvane::platform
