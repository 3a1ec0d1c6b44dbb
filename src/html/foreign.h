#pragma once
// Foreign content's name fixes: the HTML Standard's tables of SVG tag and
// attribute names whose case the tokenizer's lowering lost, MathML's one
// attribute, and the namespaced attributes (xlink:, xml:, xmlns).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "html/tag_id.h"
#include "html/tree.h"

namespace torvane::html {

// The SVG spelling of a tag ("foreignObject"), or empty where it is the
// lower-case name.
std::string_view SvgTagName(TagId id);

// Attribute names fixed in case live in one static table, so that an
// attribute can name its fixed name by a small index.
constexpr std::uint32_t kNoFix = 0xFFFFFFFFu;
std::uint32_t SvgAttributeFix(std::string_view lowerName);
std::uint32_t MathMlAttributeFix(std::string_view lowerName);
std::string_view FixedAttributeName(std::uint32_t index);

struct ForeignAttribute {
    AttrNamespace ns = AttrNamespace::None;
    std::size_t localAt = 0;  // where the local name starts, past "prefix:"
};
// xlink:href and its kin; ns None for the others.
ForeignAttribute LookupForeignAttribute(std::string_view lowerName);

} // namespace torvane::html
