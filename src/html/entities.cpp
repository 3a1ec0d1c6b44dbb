// The named character references: a sorted table, narrowed one character at
// a time by binary search.
#include "html/entities.h"

#include <algorithm>
#include <cstdint>

namespace torvane::html {

namespace {

struct Entity {
    std::uint32_t first;
    std::uint16_t offset;
    std::uint8_t length;
    std::uint8_t second;
};

#include "html/entities.inc"

// The character at `k` of an entry's name, -1 past its end: the names that
// share a prefix sit together, the prefix itself first.
int CharAt(const Entity& e, std::size_t k) {
    return k < e.length ? static_cast<unsigned char>(kEntityNames[e.offset + k]) : -1;
}

} // namespace

NamedReference LongestNamedReference(std::string_view text) {
    NamedReference found;
    const Entity* lo = kEntities;
    const Entity* hi = kEntities + kEntityCount;
    // [lo, hi) holds the names that start with text[0, k).
    for (std::size_t k = 0; k < text.size() && lo < hi; ++k) {
        const int c = static_cast<unsigned char>(text[k]);
        lo = std::partition_point(lo, hi, [&](const Entity& e) { return CharAt(e, k) < c; });
        hi = std::partition_point(lo, hi, [&](const Entity& e) { return CharAt(e, k) == c; });
        if (lo < hi && lo->length == k + 1) {
            found.length = k + 1;
            found.codePoints[0] = lo->first;
            found.codePoints[1] = kSecondCodePoints[lo->second];
        }
    }
    return found;
}

} // namespace torvane::html
