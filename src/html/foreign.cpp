// The tables of the HTML Standard's "adjust SVG attributes", "adjust MathML
// attributes", "adjust foreign attributes", and its SVG tag name fixes.
#include "html/foreign.h"

#include <algorithm>
#include <array>

namespace torvane::html {

namespace {

using namespace std::string_view_literals;

// Pairs a tag's id with its SVG spelling; only tags whose spelling has capitals are listed, and
// the table's order does not matter because entries are placed by id below.
struct TagFix {
    TagId id;
    std::string_view name;
};

constexpr TagFix kSvgTagFixes[] = {
    {TagId::altglyph, "altGlyph"}, {TagId::altglyphdef, "altGlyphDef"},
    {TagId::altglyphitem, "altGlyphItem"}, {TagId::animatecolor, "animateColor"},
    {TagId::animatemotion, "animateMotion"}, {TagId::animatetransform, "animateTransform"},
    {TagId::clippath, "clipPath"}, {TagId::feblend, "feBlend"},
    {TagId::fecolormatrix, "feColorMatrix"}, {TagId::fecomponenttransfer, "feComponentTransfer"},
    {TagId::fecomposite, "feComposite"}, {TagId::feconvolvematrix, "feConvolveMatrix"},
    {TagId::fediffuselighting, "feDiffuseLighting"}, {TagId::fedisplacementmap, "feDisplacementMap"},
    {TagId::fedistantlight, "feDistantLight"}, {TagId::fedropshadow, "feDropShadow"},
    {TagId::feflood, "feFlood"}, {TagId::fefunca, "feFuncA"}, {TagId::fefuncb, "feFuncB"},
    {TagId::fefuncg, "feFuncG"}, {TagId::fefuncr, "feFuncR"},
    {TagId::fegaussianblur, "feGaussianBlur"}, {TagId::feimage, "feImage"},
    {TagId::femerge, "feMerge"}, {TagId::femergenode, "feMergeNode"},
    {TagId::femorphology, "feMorphology"}, {TagId::feoffset, "feOffset"},
    {TagId::fepointlight, "fePointLight"}, {TagId::fespecularlighting, "feSpecularLighting"},
    {TagId::fespotlight, "feSpotLight"}, {TagId::fetile, "feTile"},
    {TagId::feturbulence, "feTurbulence"}, {TagId::foreignobject, "foreignObject"},
    {TagId::glyphref, "glyphRef"}, {TagId::lineargradient, "linearGradient"},
    {TagId::radialgradient, "radialGradient"}, {TagId::textpath, "textPath"},
};

// Filled once at compile time, one slot per TagId: a listed tag's slot gets its spelling and every
// other slot stays an empty view, so TagId::clippath gives "clipPath" while an unlisted tag gives
// empty.
constexpr auto kSvgTagNames = [] {
    std::array<std::string_view, kTagCount> out{};
    for (const TagFix& f : kSvgTagFixes) out[static_cast<std::size_t>(f.id)] = f.name;
    return out;
}();

// SVG's fixed attribute names, then MathML's: an attribute keeps its fixed
// name as an index in here. Sorted by the lower-case name for the search.
constexpr std::string_view kFixedNames[] = {
    "attributeName"sv, "attributeType"sv, "baseFrequency"sv, "baseProfile"sv, "calcMode"sv,
    "clipPathUnits"sv, "diffuseConstant"sv, "edgeMode"sv, "filterUnits"sv, "glyphRef"sv,
    "gradientTransform"sv, "gradientUnits"sv, "kernelMatrix"sv, "kernelUnitLength"sv,
    "keyPoints"sv, "keySplines"sv, "keyTimes"sv, "lengthAdjust"sv, "limitingConeAngle"sv,
    "markerHeight"sv, "markerUnits"sv, "markerWidth"sv, "maskContentUnits"sv, "maskUnits"sv,
    "numOctaves"sv, "pathLength"sv, "patternContentUnits"sv, "patternTransform"sv,
    "patternUnits"sv, "pointsAtX"sv, "pointsAtY"sv, "pointsAtZ"sv, "preserveAlpha"sv,
    "preserveAspectRatio"sv, "primitiveUnits"sv, "refX"sv, "refY"sv, "repeatCount"sv,
    "repeatDur"sv, "requiredExtensions"sv, "requiredFeatures"sv, "specularConstant"sv,
    "specularExponent"sv, "spreadMethod"sv, "startOffset"sv, "stdDeviation"sv, "stitchTiles"sv,
    "surfaceScale"sv, "systemLanguage"sv, "tableValues"sv, "targetX"sv, "targetY"sv,
    "textLength"sv, "viewBox"sv, "viewTarget"sv, "xChannelSelector"sv, "yChannelSelector"sv,
    "zoomAndPan"sv,
    "definitionURL"sv,
};
// The SVG part is every entry but the last, definitionURL, so the SVG search stops before it and
// MathML's one name gets the last index.
constexpr std::uint32_t kSvgFixCount = static_cast<std::uint32_t>(std::size(kFixedNames)) - 1;
constexpr std::uint32_t kMathMlDefinitionUrl = kSvgFixCount;

// Lowers only the ASCII capitals of the table's name and compares byte for byte with a name taken
// as already lower case: "viewBox" matches "viewbox" but not "viewBox", since the second argument
// is not lowered.
constexpr bool EqualsLowered(std::string_view fixed, std::string_view lower) {
    if (fixed.size() != lower.size()) return false;
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        char c = fixed[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// localAt counts the bytes before the local name: 6 in "xlink:href" leaves "href", 4 in "xml:lang"
// leaves "lang", and 0 for "xmlns" makes the whole name local.
struct ForeignEntry {
    std::string_view name;
    AttrNamespace ns;
    std::size_t localAt;
};

constexpr ForeignEntry kForeignAttributes[] = {
    {"xlink:actuate", AttrNamespace::XLink, 6}, {"xlink:arcrole", AttrNamespace::XLink, 6},
    {"xlink:href", AttrNamespace::XLink, 6},    {"xlink:role", AttrNamespace::XLink, 6},
    {"xlink:show", AttrNamespace::XLink, 6},    {"xlink:title", AttrNamespace::XLink, 6},
    {"xlink:type", AttrNamespace::XLink, 6},    {"xml:lang", AttrNamespace::Xml, 4},
    {"xml:space", AttrNamespace::Xml, 4},       {"xmlns", AttrNamespace::Xmlns, 0},
    {"xmlns:xlink", AttrNamespace::Xmlns, 6},
};

} // namespace

std::string_view SvgTagName(TagId id) { return kSvgTagNames[static_cast<std::size_t>(id)]; }

// Linear over the SVG part; the index returned (for "viewbox", that of "viewBox") is what
// FixedAttributeName takes back, and kNoFix means the name keeps its lower case.
std::uint32_t SvgAttributeFix(std::string_view lowerName) {
    // Few names; the size check of the comparison turns most away at once.
    for (std::uint32_t i = 0; i < kSvgFixCount; ++i)
        if (EqualsLowered(kFixedNames[i], lowerName)) return i;
    return kNoFix;
}

// Exact match only, so the name must already be lowered: "definitionurl" gives
// kMathMlDefinitionUrl, anything else kNoFix.
std::uint32_t MathMlAttributeFix(std::string_view lowerName) {
    return lowerName == "definitionurl" ? kMathMlDefinitionUrl : kNoFix;
}

// The index must come from one of the two functions above and not be kNoFix; it is used without a
// range check.
std::string_view FixedAttributeName(std::uint32_t index) { return kFixedNames[index]; }

ForeignAttribute LookupForeignAttribute(std::string_view lowerName) {
    // Every table name starts with 'x' and the shortest, "xmlns", has five bytes, so any other
    // name is turned away before the loop.
    if (lowerName.size() < 5 || lowerName[0] != 'x') return {};
    for (const ForeignEntry& e : kForeignAttributes)
        if (e.name == lowerName) return {e.ns, e.localAt};
    // No match gives the defaults, namespace None and localAt 0.
    return {};
}

} // namespace torvane::html
