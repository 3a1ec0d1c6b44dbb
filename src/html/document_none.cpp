// A build without the HTML parser: no page is parsed, and what needs a
// parsed page says it is not available.
#include "html/document.h"

namespace torvane::html {

struct Document::Arena {};

// Callers can ask this before parsing: in this build every Parse returns null, whatever the page
// or budget.
bool Available() { return false; }

Document::~Document() = default;
// Both arguments are ignored; null is the answer the header gives for a page that cannot be
// parsed, and such a page is then to be taken as it is.
std::unique_ptr<Document> Document::Parse(std::string_view, std::size_t) { return nullptr; }
Element Document::Root() const { return {}; }
void Document::Walk(const std::function<Visit(const Element&)>&) const {}
void Document::WalkNodes(const NodeVisitor&) const {}
std::vector<Range> Document::StrayHtmlAndBodyTags() const { return {}; }

// No Document is ever made here, so an Element can only be a default one, and each view below
// answers empty, false or nothing.
std::string Element::Tag() const { return {}; }
bool Element::Is(std::string_view) const { return false; }
bool Element::InSource() const { return false; }
Range Element::StartTag() const { return {}; }
Range Element::EndTag() const { return {}; }
Range Element::Whole() const { return {}; }
std::vector<Attribute> Element::Attributes() const { return {}; }
std::optional<Attribute> Element::Attr(std::string_view) const { return std::nullopt; }
std::optional<std::string_view> Element::DecodedAttr(std::string_view) const { return std::nullopt; }
Element Element::Parent() const { return {}; }
Element Element::NextElement() const { return {}; }
std::vector<Element> Element::Children() const { return {}; }
std::string Element::Text() const { return {}; }
std::string_view Element::Source() const { return {}; }

} // namespace torvane::html
