// Start tags read as the HTML tokenizer reads them, from the bytes alone.
#include "html/ascii.h"
#include "html/document.h"

namespace torvane::html {

namespace {

using ascii::IsSpace;
using ascii::Lower;

// The attributes of the tag that starts at `at` ("<"), each given to `take`;
// where the tag ends (past its ">", or the end of the source).
template <typename Take>
std::size_t ReadTag(std::string_view t, std::size_t at, Take&& take) {
    std::size_t i = at + 1;
    while (i < t.size() && !IsSpace(t[i]) && t[i] != '/' && t[i] != '>') ++i;  // the tag name
    for (;;) {
        while (i < t.size() && (IsSpace(t[i]) || t[i] == '/')) ++i;
        if (i >= t.size()) return t.size();
        if (t[i] == '>') return i + 1;
        Attribute a;
        const std::size_t nameBegin = i;
        do {
            a.name.push_back(Lower(t[i]));
            ++i;
        } while (i < t.size() && !IsSpace(t[i]) && t[i] != '/' && t[i] != '>' && t[i] != '=');
        std::size_t end = i;
        std::size_t k = i;
        while (k < t.size() && IsSpace(t[k])) ++k;
        if (k < t.size() && t[k] == '=') {
            ++k;
            while (k < t.size() && IsSpace(t[k])) ++k;
            a.hasValue = true;
            if (k < t.size() && (t[k] == '"' || t[k] == '\'')) {
                const std::size_t close = t.find(t[k], k + 1);
                const std::size_t stop = close == std::string_view::npos ? t.size() : close;
                a.value = t.substr(k + 1, stop - k - 1);
                end = close == std::string_view::npos ? t.size() : close + 1;
            } else {
                std::size_t stop = k;
                while (stop < t.size() && !IsSpace(t[stop]) && t[stop] != '>') ++stop;
                a.value = t.substr(k, stop - k);
                end = stop;
            }
            i = end;
        }
        a.whole = {nameBegin, end};
        take(std::move(a));
    }
}

} // namespace

Range StartTagAt(std::string_view source, std::size_t at) {
    return {at, ReadTag(source, at, [](Attribute&&) {})};
}

std::vector<Attribute> AttributesOf(std::string_view source, Range tag) {
    std::vector<Attribute> out;
    if (tag.Empty()) return out;
    ReadTag(source.substr(0, tag.end), tag.begin, [&](Attribute&& a) { out.push_back(std::move(a)); });
    return out;
}

} // namespace torvane::html
