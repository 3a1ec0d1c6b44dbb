#pragma once
// A stretch of a page's source, shared by the parsed document and the
// tokenizer beneath it.
#include <cstddef>

namespace torvane::html {

// Bytes [begin, end) of the source.
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool Empty() const { return end <= begin; }
};

} // namespace torvane::html
