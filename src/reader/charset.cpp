/*
 * Picks the character set of a page's raw bytes and converts them to UTF-8. PageCharset tries, in
 * order, a byte order mark, a set declared in the first 8192 bytes (an XML declaration's encoding,
 * a meta charset, or a meta http-equiv content-type), a check for valid UTF-8, then counts of
 * Japanese double-byte pairs, and falls back to windows-1252. PageAsUtf8 calls it, strips any byte
 * order mark and converts, with windows-1252 and then the bytes unchanged as fallbacks.
 */
#include "reader/charset.h"

#include <optional>
#include <vector>

#include "html/ascii.h"
#include "platform/charsets.h"

namespace torvane::reader {

namespace {

// A page declares its set near its top; browsers look at the first 1024
// bytes, pages written for them sometimes put a long comment first.
constexpr std::size_t kDeclarationScan = 8192;

using html::ascii::IsSpace;
using html::ascii::Lower;
using html::ascii::LowerAscii;
using html::ascii::StartsNoCase;

} // namespace

// The first "charset" is found case-insensitively and its position is used in the original text,
// so the value keeps its case. For example, `text/html; Charset = "UTF-8"` gives "UTF-8". With no
// "=" after the word, the result is "".
std::string CharsetOfContentType(std::string_view content) {
    const std::string lower = LowerAscii(content);
    const std::size_t at = lower.find("charset");
    if (at == std::string::npos) return {};
    std::size_t k = at + 7;
    while (k < content.size() && IsSpace(content[k])) ++k;
    if (k >= content.size() || content[k] != '=') return {};
    ++k;
    while (k < content.size() && IsSpace(content[k])) ++k;
    if (k < content.size() && (content[k] == '"' || content[k] == '\'')) ++k;
    std::size_t end = k;
    while (end < content.size() && !IsSpace(content[end]) && content[end] != ';' && content[end] != '"' &&
           content[end] != '\'')
        ++end;
    return std::string(content.substr(k, end - k));
}

namespace {

// The attributes of the tag starting at `tag` (just after its name), read
// up to its ">"; `at` is left after it.
struct TagAttribute {
    std::string name;
    std::string_view value;
};
// An attribute without "=" keeps an empty value. A quote that is never closed takes the rest of
// `s`.
std::vector<TagAttribute> ReadAttributes(std::string_view s, std::size_t& at) {
    std::vector<TagAttribute> out;
    while (at < s.size() && s[at] != '>') {
        while (at < s.size() && (IsSpace(s[at]) || s[at] == '/')) ++at;
        if (at >= s.size() || s[at] == '>') break;
        TagAttribute a;
        while (at < s.size() && !IsSpace(s[at]) && s[at] != '=' && s[at] != '>' && s[at] != '/')
            a.name += Lower(s[at++]);
        while (at < s.size() && IsSpace(s[at])) ++at;
        if (at < s.size() && s[at] == '=') {
            ++at;
            while (at < s.size() && IsSpace(s[at])) ++at;
            if (at < s.size() && (s[at] == '"' || s[at] == '\'')) {
                const char q = s[at++];
                const std::size_t close = s.find(q, at);
                const std::size_t end = close == std::string_view::npos ? s.size() : close;
                a.value = s.substr(at, end - at);
                // Steps past the closing quote, or stays at the end when there is none.
                at = end == s.size() ? end : end + 1;
            } else {
                const std::size_t begin = at;
                while (at < s.size() && !IsSpace(s[at]) && s[at] != '>') ++at;
                a.value = s.substr(begin, at - begin);
            }
        }
        out.push_back(std::move(a));
    }
    return out;
}

// The set a page declares in its first bytes, "" when none.
std::string DeclaredCharset(std::string_view bytes) {
    const std::string_view s = bytes.substr(0, kDeclarationScan);
    // When "?>" is missing, the whole scanned prefix is searched for the encoding.
    if (StartsNoCase(s, "<?xml")) {
        const std::size_t end = s.find("?>");
        const std::string_view decl = s.substr(0, end);
        const std::size_t at = decl.find("encoding");
        if (at != std::string_view::npos) {
            std::size_t k = decl.find_first_of("\"'", at);
            if (k != std::string_view::npos) {
                const std::size_t close = decl.find(decl[k], k + 1);
                if (close != std::string_view::npos) return std::string(decl.substr(k + 1, close - k - 1));
            }
        }
    }
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) break;
        // A commented-out meta is skipped. A comment that is never closed ends the scan.
        if (s.substr(lt).starts_with("<!--")) {
            const std::size_t end = s.find("-->", lt + 4);
            i = end == std::string_view::npos ? s.size() : end + 3;
            continue;
        }
        // Set before the check so that every rejected "<" still moves the scan forward.
        i = lt + 1;
        // "<meta" must be followed by a blank or "/", so a longer tag name such as "<metadata" is
        // not read.
        if (!StartsNoCase(s.substr(lt), "<meta") || lt + 5 >= s.size() ||
            !(IsSpace(s[lt + 5]) || s[lt + 5] == '/'))
            continue;
        std::size_t at = lt + 5;
        const std::vector<TagAttribute> attrs = ReadAttributes(s, at);
        i = at;
        bool contentType = false;
        std::string_view content;
        for (const TagAttribute& a : attrs) {
            // Attributes are all read before the check, so http-equiv may come before or after
            // content. A non-empty charset returns at once.
            if (a.name == "charset" && !a.value.empty()) return std::string(a.value);
            if (a.name == "http-equiv") contentType = LowerAscii(a.value) == "content-type";
            if (a.name == "content") content = a.value;
        }
        if (contentType) {
            std::string set = CharsetOfContentType(content);
            if (!set.empty()) return set;
        }
    }
    return {};
}


// How many double-byte characters the bytes hold when read as Shift_JIS, or
// -1 when they cannot be that.
long ShiftJisPairs(std::string_view s) {
    long pairs = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // ASCII and single-byte katakana (0xA1–0xDF) count nothing. Any other byte must be a lead
        // byte followed by a valid trail byte.
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue;
        if (!((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) || i + 1 >= s.size()) return -1;
        const auto d = static_cast<unsigned char>(s[i + 1]);
        if (!((d >= 0x40 && d <= 0x7E) || (d >= 0x80 && d <= 0xFC))) return -1;
        ++i;
        ++pairs;
    }
    return pairs;
}

// Counts EUC-JP double-byte characters the same way: 0x8E introduces half-width katakana, and
// otherwise both bytes must lie in 0xA1–0xFE. Returns -1 on any invalid pair or a trailing lone
// byte.
long EucJpPairs(std::string_view s) {
    long pairs = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) continue;
        if (i + 1 >= s.size()) return -1;
        const auto d = static_cast<unsigned char>(s[i + 1]);
        if (c == 0x8E ? !(d >= 0xA1 && d <= 0xDF) : !(c >= 0xA1 && c <= 0xFE && d >= 0xA1 && d <= 0xFE)) return -1;
        ++i;
        ++pairs;
    }
    return pairs;
}

} // namespace

std::string PageCharset(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return "utf-8";
    if (bytes.starts_with("\xFF\xFE")) return "utf-16le";
    if (bytes.starts_with("\xFE\xFF")) return "utf-16be";
    std::string declared = LowerAscii(DeclaredCharset(bytes));
    // A page cannot declare UTF-16 in its own ASCII bytes: browsers read UTF-8.
    if (declared.starts_with("utf-16") || declared == "unicode") declared = "utf-8";
    // Converting empty text tests whether the platform knows the declared name. An unknown name
    // falls through to detection.
    if (!declared.empty() && platform::ToUtf8("", declared)) return declared;
    if (platform::IsUtf8(bytes)) return "utf-8";
    const long sjis = ShiftJisPairs(bytes);
    const long euc = EucJpPairs(bytes);
    // For example, bytes A4 A2 are one EUC-JP pair but two single katakana in Shift_JIS (0 pairs),
    // so EUC-JP is chosen. Equal counts also go to EUC-JP.
    if (euc > 0 && (sjis < 0 || euc >= sjis)) return "euc-jp";
    if (sjis > 0) return "shift_jis";
    return "windows-1252";
}

std::string PageAsUtf8(std::string_view bytes) {
    const std::string set = PageCharset(bytes);
    // The set was already chosen from the mark, so only the mark's bytes are dropped here.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) bytes.remove_prefix(2);
    if (std::optional<std::string> text = platform::ToUtf8(bytes, set)) return std::move(*text);
    // If conversion in the chosen set fails, windows-1252 is tried, and failing that the bytes are
    // returned unchanged.
    return platform::ToUtf8(bytes, "windows-1252").value_or(std::string(bytes));
}

} // namespace torvane::reader
