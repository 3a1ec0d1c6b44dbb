/*
 * Screens an SVG drawing by scanning its raw text, not by parsing it. SvgRefusal returns an empty
 * string to let the drawing through, or a reason. It refuses, in this order: an entity declared
 * from outside, then an href value holding a reference other than the five predefined ones, then
 * each data: address whose type is not PNG, JPEG or GIF, whose decoded payload announces no size,
 * or whose announced sizes together pass kMaxDecodeBytes. Only the headers of embedded pictures
 * are read, so the total is counted without decoding any picture.
 */
#include "platform/linux/images_module/svg_check.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace torvane::platform::images {

namespace {

// ASCII only: bytes outside A-Z, including those of multi-byte characters, pass unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
// Letters, digits and - _ . :, the characters the scanners below treat as part of a word or an
// attribute name.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':';
}

// Where `word` occurs next from `from`, in any letter case.
std::size_t FindNoCase(std::string_view text, std::string_view word, std::size_t from) {
    // A start past the end is clamped to the end, so the search then finds nothing instead of
    // reading out of range.
    auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                          word.begin(), word.end(), [](char a, char b) { return Lower(a) == Lower(b); });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

// Most significant byte first: the bytes 0x01 0x02 give 258.
std::uint32_t Big16(std::string_view b, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8) |
           static_cast<unsigned char>(b[at + 1]);
}
std::uint32_t Big32(std::string_view b, std::size_t at) { return (Big16(b, at) << 16) | Big16(b, at + 2); }
// Least significant byte first, as GIF stores its screen size: the bytes 0x40 0x01 give 320.
std::uint32_t Little16(std::string_view b, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8) |
           static_cast<unsigned char>(b[at]);
}

// Width and height a JPEG, PNG or GIF announces; nothing for anything else.
std::optional<std::pair<std::uint64_t, std::uint64_t>> PictureSize(std::string_view b) {
    // IHDR must be PNG's first chunk, with the width at offset 16 and the height at offset 20,
    // both big-endian.
    if (b.size() >= 24 && b.starts_with("\x89PNG\r\n\x1A\n") && b.substr(12, 4) == "IHDR")
        return std::pair<std::uint64_t, std::uint64_t>{Big32(b, 16), Big32(b, 20)};
    if (b.size() >= 10 && (b.starts_with("GIF87a") || b.starts_with("GIF89a")))
        return std::pair<std::uint64_t, std::uint64_t>{Little16(b, 6), Little16(b, 8)};
    // Walks the segments from the start marker to the first start-of-frame. Any byte that is not
    // 0xFF where a marker should be ends the walk with nothing.
    if (b.size() >= 3 && b.starts_with("\xFF\xD8\xFF")) {
        std::size_t at = 2;
        while (at + 4 <= b.size()) {
            if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
            const auto marker = static_cast<unsigned char>(b[at + 1]);
            if (marker == 0xFF) {  // fill byte
                ++at;
                continue;
            }
            // TEM, SOI and the restart markers stand alone, with no length field after them.
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
                at += 2;
                continue;
            }
            const std::size_t length = Big16(b, at + 2);
            // The start-of-frame markers. C4, C8 and CC share the range but begin other segments.
            // A frame holds the height at offset 5 and the width at offset 7.
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) {
                if (at + 9 > b.size()) return std::nullopt;
                return std::pair<std::uint64_t, std::uint64_t>{Big16(b, at + 7), Big16(b, at + 5)};
            }
            // The length counts its own two bytes, so anything below 2 is malformed.
            if (length < 2) return std::nullopt;
            // Skips the marker and the segment: a length of 16 at offset 2 moves the walk to 20.
            at += 2 + length;
        }
    }
    return std::nullopt;
}

// Accepts both the standard and the URL-safe alphabets. It returns -1 for padding, blanks and any
// other byte, and Decode skips those.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes of a data: address's payload: base64 (blanks and the padding
// passed over, as decoders of data: addresses do) or percent-encoded.
std::string Decode(std::string_view payload, bool base64) {
    std::string out;
    // Each character adds six bits. Whenever eight or more are held, the top eight come out:
    // "QUJD" gives 24 bits and the bytes "ABC". Because bits is unsigned, its high bits simply
    // drop off as it shifts.
    if (base64) {
        std::uint32_t bits = 0;
        int count = 0;
        for (char c : payload) {
            const int v = Base64Value(c);
            if (v < 0) continue;
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
            count += 6;
            if (count >= 8) {
                count -= 8;
                out.push_back(static_cast<char>((bits >> count) & 0xFF));
            }
        }
        return out;
    }
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // A % without two hex digits after it is kept as it stands.
        if (payload[i] == '%' && i + 2 < payload.size() && HexValue(payload[i + 1]) >= 0 &&
            HexValue(payload[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(payload[i + 1]) * 16 + HexValue(payload[i + 2])));
            i += 2;
        } else {
            out.push_back(payload[i]);
        }
    }
    return out;
}

// An entity declaration that takes its text from outside the document.
bool DeclaresExternalEntity(std::string_view svg) {
    // Only the upper-case keyword is searched, as XML spells it. Quoted text is skipped whole, so
    // words inside it are not taken for keywords. A quote that never closes is refused.
    for (std::size_t at = svg.find("<!ENTITY"); at != std::string_view::npos; at = svg.find("<!ENTITY", at + 1)) {
        std::size_t i = at + 8;
        std::string word;
        while (i < svg.size() && svg[i] != '>') {
            const char c = svg[i];
            if (c == '"' || c == '\'') {
                const std::size_t close = svg.find(c, i + 1);
                if (close == std::string_view::npos) return true;
                i = close + 1;
                word.clear();
                continue;
            }
            if (IsNameChar(c)) {
                word.push_back(c);
            } else {
                // SYSTEM or PUBLIC outside quotes makes the entity external. In <!ENTITY x SYSTEM
                // "f">, the word is caught at the space after SYSTEM.
                if (word == "SYSTEM" || word == "PUBLIC") return true;
                word.clear();
            }
            ++i;
        }
        // Catches a keyword that ends right at '>' or at the end of the text, with nothing after
        // it to end the word.
        if (word == "SYSTEM" || word == "PUBLIC") return true;
    }
    return false;
}

// Some address attribute (href, xlink:href, ...) is spelt with a reference
// other than the five predefined entities, which cannot make a letter.
bool HrefThroughReference(std::string_view svg) {
    // This also matches inside longer names such as xlink:href. A match not followed by = and a
    // quote is passed over.
    for (std::size_t at = FindNoCase(svg, "href", 0); at != std::string_view::npos;
         at = FindNoCase(svg, "href", at + 4)) {
        std::size_t i = at + 4;
        while (i < svg.size() && IsSpace(svg[i])) ++i;
        if (i >= svg.size() || svg[i] != '=') continue;
        ++i;
        while (i < svg.size() && IsSpace(svg[i])) ++i;
        if (i >= svg.size() || (svg[i] != '"' && svg[i] != '\'')) continue;
        const std::size_t close = svg.find(svg[i], i + 1);
        // A value whose quote never closes runs to the end of the text.
        const std::string_view value = svg.substr(i + 1, close == std::string_view::npos ? close : close - i - 1);
        for (std::size_t amp = value.find('&'); amp != std::string_view::npos; amp = value.find('&', amp + 1)) {
            const std::string_view rest = value.substr(amp + 1);
            bool predefined = false;
            for (std::string_view name : {"amp;", "lt;", "gt;", "quot;", "apos;"})
                predefined = predefined || rest.starts_with(name);
            // A reference such as &#106; spells a letter the parser would see but this scan would
            // not, so the drawing is refused.
            if (!predefined) return true;
        }
    }
    return false;
}

} // namespace

std::string SvgRefusal(std::string_view svg) {
    if (DeclaresExternalEntity(svg)) return "it declares an external entity";
    if (HrefThroughReference(svg)) return "it spells an address through a reference";

    // The total 8-bit RGBA bytes of every embedded picture so far.
    std::uint64_t pixelBytes = 0;
    for (std::size_t at = FindNoCase(svg, "data:", 0); at != std::string_view::npos;
         at = FindNoCase(svg, "data:", at + 5)) {
        if (at > 0 && IsNameChar(svg[at - 1]) && svg[at - 1] != ':') continue;  // "metadata:", not an address
        std::size_t i = at + 5;
        const std::size_t comma = svg.find(',', i);
        const std::string_view head = svg.substr(i, comma == std::string_view::npos ? 0 : comma - i);
        std::string mime;
        for (char c : head.substr(0, head.find(';')))
            if (!IsSpace(c)) mime.push_back(Lower(c));
        // A data: address with no comma gives an empty type and is refused too.
        if (comma == std::string_view::npos || (mime != "image/png" && mime != "image/jpeg" && mime != "image/jpg" &&
                                                mime != "image/gif"))
            return "it embeds a picture of the type \"" + mime.substr(0, 40) + "\"";
        std::string params;
        for (char c : head) params.push_back(Lower(c));
        // Only the last parameter marks base64, as in image/png;base64.
        const bool base64 = params.ends_with(";base64");
        i = comma + 1;
        std::size_t end = i;
        while (end < svg.size() && svg[end] != '"' && svg[end] != '\'' && svg[end] != ')' && svg[end] != '<') ++end;
        const auto size = PictureSize(Decode(svg.substr(i, end - i), base64));
        if (!size) return "it embeds a picture that is not JPEG, PNG or GIF";
        // Decoded as 8-bit RGBA.
        pixelBytes += std::min<std::uint64_t>(size->first * size->second * 4, kMaxDecodeBytes + 1);
        // Each picture adds at most one byte over the limit, so one oversized picture alone is
        // refused. A 2000 x 1000 picture adds 8,000,000 bytes.
        if (pixelBytes > kMaxDecodeBytes)
            return "it embeds pictures (the last " + std::to_string(size->first) + " x " +
                   std::to_string(size->second) + ") of more pixel data than is safe to decode";
        // Five before the end, so the next search, from at + 5, starts where this payload ended.
        at = end > 5 ? end - 5 : end;
    }
    // An empty reason lets the drawing go on to the parser.
    return {};
}

} // namespace torvane::platform::images
