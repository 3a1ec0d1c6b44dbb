#pragma once
// A page's bytes as UTF-8, the only text the HTML parser reads: in the
// character set the page declares, or else the one its bytes show.
#include <string>
#include <string_view>

namespace torvane::reader {

// The character set of a page as a browser finds it: a byte order mark, then
// a <meta charset> or http-equiv Content-Type (or an XML declaration) near
// the top, then the bytes themselves (UTF-8 when they are that, Shift_JIS or
// EUC-JP when they read as Japanese, else windows-1252).
std::string PageCharset(std::string_view bytes);

// The set a Content-Type value names ("text/html; charset=EUC-JP"), as
// written; empty when it names none.
std::string CharsetOfContentType(std::string_view content);

// The page as UTF-8, read in PageCharset (windows-1252 when the system
// cannot read that set); a byte order mark is dropped.
std::string PageAsUtf8(std::string_view bytes);

} // namespace torvane::reader
