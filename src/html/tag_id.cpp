// Tag names to ids: a table sorted once, at compile time, searched by halves.
#include "html/tag_id.h"

#include <algorithm>
#include <array>

namespace torvane::html {

namespace {

// The X-macro spells "annotation-xml" and the keyword "template" as
// identifiers must; the names they stand for are fixed here.
constexpr std::string_view Spelled(std::string_view ident) {
    if (ident == "annotation_xml") return "annotation-xml";
    if (ident == "template_") return "template";
    return ident;
}

constexpr std::array<std::string_view, kTagCount> kNames = {
    std::string_view(""),
#define TORVANE_HTML_TAG_NAME(n) Spelled(#n),
    TORVANE_HTML_TAGS(TORVANE_HTML_TAG_NAME)
#undef TORVANE_HTML_TAG_NAME
};

struct Entry {
    std::string_view name;
    TagId id;
};

constexpr auto kSorted = [] {
    std::array<Entry, kTagCount - 1> out{};
    for (std::size_t i = 1; i < kTagCount; ++i) out[i - 1] = {kNames[i], static_cast<TagId>(i)};
    std::sort(out.begin(), out.end(), [](const Entry& x, const Entry& y) { return x.name < y.name; });
    return out;
}();

} // namespace

TagId LookupTag(std::string_view lowerName) {
    const auto it = std::lower_bound(kSorted.begin(), kSorted.end(), lowerName,
                                     [](const Entry& e, std::string_view n) { return e.name < n; });
    return (it != kSorted.end() && it->name == lowerName) ? it->id : TagId::Unknown;
}

std::string_view TagName(TagId id) { return kNames[static_cast<std::size_t>(id)]; }

} // namespace torvane::html
