// Character set labels as browsers read them, and the Unicode forms, which
// need no system help; the legacy sets go to the backend.
#include "platform/charsets.h"

#include <array>
#include <cstdint>

#include "platform/common/charsets_internal.h"

namespace torvane::platform {

namespace {

using charsets::Charset;
using charsets::kReplacement;

// How a label's bytes are decoded: the three Unicode forms are handled in this file, while Legacy
// passes the bytes and the row's Charset to charsets::LegacyToUtf8.
enum class Form { Legacy, Utf8, Utf16Le, Utf16Be };

// One row of kLabels: the lower-case label that NormalLabel's output is compared with, the
// decoding to use, and the set that only Legacy rows pass on.
struct Label {
    std::string_view label;
    Form form;
    Charset set;
};

// The labels of the web's encodings that pages use, after the encoding
// standard's table; several names map to one set as browsers map them.
constexpr std::array kLabels = {
    Label{"utf-8", Form::Utf8, {"UTF-8", 65001}},
    Label{"utf8", Form::Utf8, {"UTF-8", 65001}},
    Label{"unicode-1-1-utf-8", Form::Utf8, {"UTF-8", 65001}},
    Label{"utf-16", Form::Utf16Le, {"UTF-16LE", 1200}},
    Label{"utf-16le", Form::Utf16Le, {"UTF-16LE", 1200}},
    Label{"unicode", Form::Utf16Le, {"UTF-16LE", 1200}},
    Label{"utf-16be", Form::Utf16Be, {"UTF-16BE", 1201}},
    Label{"shift_jis", Form::Legacy, {"CP932", 932}},
    Label{"shift-jis", Form::Legacy, {"CP932", 932}},
    Label{"sjis", Form::Legacy, {"CP932", 932}},
    Label{"x-sjis", Form::Legacy, {"CP932", 932}},
    Label{"ms_kanji", Form::Legacy, {"CP932", 932}},
    Label{"ms932", Form::Legacy, {"CP932", 932}},
    Label{"windows-31j", Form::Legacy, {"CP932", 932}},
    Label{"csshiftjis", Form::Legacy, {"CP932", 932}},
    Label{"cp932", Form::Legacy, {"CP932", 932}},
    Label{"euc-jp", Form::Legacy, {"EUC-JP", 20932}},
    Label{"x-euc-jp", Form::Legacy, {"EUC-JP", 20932}},
    Label{"iso-2022-jp", Form::Legacy, {"ISO-2022-JP", 50220}},
    Label{"windows-1252", Form::Legacy, {"CP1252", 1252}},
    Label{"cp1252", Form::Legacy, {"CP1252", 1252}},
    Label{"iso-8859-1", Form::Legacy, {"CP1252", 1252}},
    Label{"iso8859-1", Form::Legacy, {"CP1252", 1252}},
    Label{"latin1", Form::Legacy, {"CP1252", 1252}},
    Label{"l1", Form::Legacy, {"CP1252", 1252}},
    Label{"us-ascii", Form::Legacy, {"CP1252", 1252}},
    Label{"ascii", Form::Legacy, {"CP1252", 1252}},
    Label{"iso-8859-15", Form::Legacy, {"ISO-8859-15", 28605}},
    Label{"latin9", Form::Legacy, {"ISO-8859-15", 28605}},
    Label{"iso-8859-2", Form::Legacy, {"ISO-8859-2", 28592}},
    Label{"latin2", Form::Legacy, {"ISO-8859-2", 28592}},
    Label{"iso-8859-5", Form::Legacy, {"ISO-8859-5", 28595}},
    Label{"iso-8859-7", Form::Legacy, {"ISO-8859-7", 28597}},
    Label{"iso-8859-9", Form::Legacy, {"CP1254", 1254}},
    Label{"windows-1250", Form::Legacy, {"CP1250", 1250}},
    Label{"windows-1251", Form::Legacy, {"CP1251", 1251}},
    Label{"windows-1253", Form::Legacy, {"CP1253", 1253}},
    Label{"windows-1254", Form::Legacy, {"CP1254", 1254}},
    Label{"windows-1255", Form::Legacy, {"CP1255", 1255}},
    Label{"windows-1256", Form::Legacy, {"CP1256", 1256}},
    Label{"windows-1257", Form::Legacy, {"CP1257", 1257}},
    Label{"windows-1258", Form::Legacy, {"CP1258", 1258}},
    Label{"windows-874", Form::Legacy, {"CP874", 874}},
    Label{"tis-620", Form::Legacy, {"CP874", 874}},
    Label{"koi8-r", Form::Legacy, {"KOI8-R", 20866}},
    Label{"koi8-u", Form::Legacy, {"KOI8-U", 21866}},
    Label{"ibm866", Form::Legacy, {"CP866", 866}},
    Label{"gbk", Form::Legacy, {"GBK", 936}},
    Label{"gb2312", Form::Legacy, {"GBK", 936}},
    Label{"x-gbk", Form::Legacy, {"GBK", 936}},
    Label{"gb18030", Form::Legacy, {"GB18030", 54936}},
    Label{"big5", Form::Legacy, {"BIG5-HKSCS", 950}},
    Label{"big5-hkscs", Form::Legacy, {"BIG5-HKSCS", 950}},
    Label{"euc-kr", Form::Legacy, {"CP949", 949}},
    Label{"ks_c_5601-1987", Form::Legacy, {"CP949", 949}},
    Label{"windows-949", Form::Legacy, {"CP949", 949}},
};

// The length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    // Bytes below 0x80 stand alone; otherwise the lead byte fixes how many continuation bytes
    // follow (n) and the smallest code point that length may carry (min).
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    // Leads 0x80–0xC1 and 0xF5–0xFF leave n at 0 and fail: continuation bytes cannot open a
    // sequence, 0xC0 and 0xC1 could only open overlong forms, and 0xF5 upward would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07, min = 0x10000;
    // The last continuation byte sits at i + n, so a sequence cut short by the end of the text
    // fails here instead of being read past the end.
    if (n == 0 || i + n >= s.size()) return 0;
    for (std::size_t k = 1; k <= n; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates. C3 A9: cp starts at 0x03 and
    // becomes (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so 2 is returned. E0 80 80
    // decodes to 0, which is below 0x800, and fails.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n + 1;
}

// UTF-8 kept where it is well formed, U+FFFD for each byte that is not.
void CleanUtf8(std::string_view s, std::string& out) {
    out.reserve(out.size() + s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t n = Utf8Length(s, i);
        // Only one byte is skipped, so the bytes after a broken lead are tried again as starts: C3
        // 41 gives U+FFFD and then 'A'.
        if (n == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
}

// Reads two bytes at a time and joins a high surrogate with a following low one; every other unit,
// unpaired surrogates included, goes to AppendUtf8 on its own.
void Utf16ToUtf8(std::string_view s, bool bigEndian, std::string& out) {
    auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(s[i]);
        const auto b = static_cast<unsigned char>(s[i + 1]);
        // Bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
        return bigEndian ? (std::uint32_t{a} << 8 | b) : (std::uint32_t{b} << 8 | a);
    };
    std::size_t i = 0;
    while (i + 1 < s.size()) {
        const std::uint32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size()) {
            const std::uint32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A lone surrogate lands here and becomes U+FFFD; the unit that followed a lone high
        // surrogate is decoded on the next pass.
        AppendUtf8(out, u);
    }
    // An odd final byte cannot form a unit and stands for one U+FFFD.
    if (i < s.size()) out += kReplacement;
}

// Strips space, tab, LF, CR and FF from both ends, keeps at most 64 bytes and lowers ASCII
// letters, so " Shift_JIS\r\n" becomes "shift_jis". Every label in the table is shorter than 64
// bytes, so the cut cannot make a longer label match.
std::string NormalLabel(std::string_view label) {
    while (!label.empty() && (label.front() == ' ' || label.front() == '\t' || label.front() == '\n' ||
                              label.front() == '\r' || label.front() == '\f'))
        label.remove_prefix(1);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\t' || label.back() == '\n' ||
                              label.back() == '\r' || label.back() == '\f'))
        label.remove_suffix(1);
    std::string out(label.substr(0, 64));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        out += kReplacement;
    } else if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // 0xE9 becomes 0xC0 | 0x03 = 0xC3 and 0x80 | 0x29 = 0xA9, which reverses the example in
        // Utf8Length.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // 0x1F600 becomes F0 9F 98 80.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Stops at the first position where no well-formed sequence starts; an empty text counts as UTF-8.
bool IsUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = Utf8Length(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// A linear scan of kLabels in which the first equal row decides. The Unicode forms always succeed
// and repair bad input with U+FFFD, so nullopt comes only from an unknown label or from a legacy
// set that the backend cannot read.
std::optional<std::string> ToUtf8(std::string_view bytes, std::string_view label) {
    const std::string name = NormalLabel(label);
    for (const Label& l : kLabels) {
        if (l.label != name) continue;
        std::string out;
        switch (l.form) {
        case Form::Utf8: CleanUtf8(bytes, out); return out;
        case Form::Utf16Le: Utf16ToUtf8(bytes, false, out); return out;
        case Form::Utf16Be: Utf16ToUtf8(bytes, true, out); return out;
        case Form::Legacy:
            if (!charsets::LegacyToUtf8(bytes, l.set, out)) return std::nullopt;
            return out;
        }
    }
    return std::nullopt;
}

} // namespace torvane::platform
