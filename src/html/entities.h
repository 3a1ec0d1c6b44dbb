#pragma once
// HTML's named character references ("&amp;", "&eacute", ...): the table of
// the HTML Standard, searched the way the tokenizer reads a reference.
#include <cstddef>
#include <string_view>

namespace torvane::html {

struct NamedReference {
    std::size_t length = 0;        // of the name matched (its ";" included); 0: none
    char32_t codePoints[2] = {};   // the second is 0 for the references that stand for one
};

// The longest name of the table that `text` (what follows the "&") starts
// with. Some names come both with and without a ";" ("amp;", "amp"); the
// longer wins when the text has it.
NamedReference LongestNamedReference(std::string_view text);

} // namespace torvane::html
