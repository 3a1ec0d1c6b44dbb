// The HTML tokenizer on arbitrary bytes, started in any of the states the
// tree builder may set. Input: one byte for the state and the CDATA flag,
// then the page. Every token must lie inside the source, in order; every
// view into the source must be the bytes its range names; every decoded
// string must be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "html/tokenizer.h"

using torvane::html::Range;
using torvane::html::Token;
using torvane::html::Tokenizer;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

constexpr Tokenizer::State kStarts[] = {
    Tokenizer::State::Data,       Tokenizer::State::Rcdata,    Tokenizer::State::Rawtext,
    Tokenizer::State::ScriptData, Tokenizer::State::Plaintext, Tokenizer::State::CdataSection,
};

bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// A view is either the source's bytes at its range, or a decoded copy held
// elsewhere; either way well-formed text.
void CheckView(std::string_view source, std::string_view view, Range range) {
    if (view.empty()) return;  // an empty view may point anywhere
    Check(ValidUtf8(view));
    const char* begin = source.data();
    if (view.data() >= begin && view.data() < begin + source.size()) {
        const auto at = static_cast<std::size_t>(view.data() - begin);
        Check(at + view.size() <= source.size());
        if (!range.Empty()) Check(at >= range.begin && at + view.size() <= range.end);
    }
}

void CheckInside(Range inner, Range outer) {
    if (inner.Empty()) return;
    Check(inner.begin >= outer.begin && inner.end <= outer.end);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view source(reinterpret_cast<const char*>(data) + 1, size - 1);
    Tokenizer tokenizer(source);
    tokenizer.SetState(kStarts[data[0] % std::size(kStarts)]);
    tokenizer.SetAllowCdata((data[0] & 0x80) != 0);
    tokenizer.SetLastStartTag("script");
    Token token;
    std::size_t last = 0;
    while (tokenizer.Next(token)) {
        Check(token.source.begin >= last && token.source.end >= token.source.begin);
        Check(token.source.end <= source.size());
        last = token.source.begin;
        CheckView(source, token.text, token.source);
        CheckView(source, token.name, token.source);
        for (const Token::Attribute& a : token.attributes) {
            CheckInside(a.whole, token.source);
            CheckInside(a.nameRange, a.whole);
            CheckInside(a.valueRange, a.whole);
            CheckView(source, a.name, a.nameRange);
            CheckView(source, a.value, a.valueRange);
        }
    }
    return 0;
}
