// The page's view over the tree our parser builds: elements are the tree's
// node ids, and every range comes straight from the tree's records.
#include "html/document.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "html/ascii.h"
#include "html/tree.h"
#include "html/tree_builder.h"

namespace torvane::html {

namespace {

// An element's handle: its id, one up so that no element is a null handle.
const void* Handle(NodeId n) { return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(n) + 1); }
NodeId Id(const void* p) { return static_cast<NodeId>(reinterpret_cast<std::uintptr_t>(p) - 1); }

// A template's children are its contents, as far as a page's reader goes.
NodeId FirstChildOf(const Tree& tree, NodeId n) {
    if (tree.Kind(n) == NodeKind::Element && tree.Is(n, TagId::template_)) {
        const NodeId content = tree.TemplateContent(n);
        if (content != kNoNode) return tree.FirstChild(content);
    }
    return tree.FirstChild(n);
}

NodeId LastChildOf(const Tree& tree, NodeId n) {
    if (tree.Kind(n) == NodeKind::Element && tree.Is(n, TagId::template_)) {
        const NodeId content = tree.TemplateContent(n);
        if (content != kNoNode) return tree.LastChild(content);
    }
    return tree.LastChild(n);
}

// The element a node belongs to: a template's contents belong to the template.
NodeId ElementParent(const Tree& tree, NodeId n) {
    NodeId p = tree.Parent(n);
    if (p != kNoNode && tree.Kind(p) == NodeKind::Fragment) p = tree.TemplateOf(p);
    return p != kNoNode && tree.Kind(p) == NodeKind::Element ? p : kNoNode;
}

bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return ascii::IsSpace(c); });
}

// An attribute's name as written: "xlink:href" for a namespaced one.
bool NameIs(const AttributeView& a, std::string_view name) {
    if (a.prefix.empty()) return ascii::EqualsNoCase(a.name, name);
    return name.size() == a.prefix.size() + 1 + a.name.size() && ascii::StartsNoCase(name, a.prefix) &&
           name[a.prefix.size()] == ':' && ascii::EqualsNoCase(name.substr(a.prefix.size() + 1), a.name);
}

} // namespace

bool Available() { return true; }

Document::~Document() = default;

std::unique_ptr<Document> Document::Parse(std::string_view bytes, std::size_t memoryBudget) {
    if (NestingDepth(bytes) > kMaxDepth) return nullptr;
    std::unique_ptr<Document> doc(new Document());
    doc->source_ = bytes;
    // The parser's 0 is no limit; here a budget of nothing allows nothing.
    doc->tree_ = ParseDocument(bytes, std::max<std::size_t>(memoryBudget, 1));
    if (doc->tree_ == nullptr) return nullptr;
    return doc;
}

Element Document::Root() const {
    for (NodeId n = tree_->FirstChild(tree_->Root()); n != kNoNode; n = tree_->NextSibling(n))
        if (tree_->Kind(n) == NodeKind::Element) return Element(this, Handle(n));
    return {};
}

void Document::Walk(const std::function<Visit(const Element&)>& visit) const {
    const Element root = Root();
    if (root.Valid()) WalkFrom(root.node_, {visit, nullptr, nullptr});
}

void Document::WalkNodes(const NodeVisitor& visitor) const {
    const Element root = Root();
    if (root.Valid()) WalkFrom(root.node_, visitor);
}

// One walk for every view of the tree: an explicit stack, since a page may
// nest elements deeper than the call stack goes.
void Document::WalkFrom(const void* from, const NodeVisitor& visitor) const {
    const Tree& tree = *tree_;
    struct Open {
        NodeId node;
        NodeId next;
    };
    std::vector<Open> stack;
    auto enter = [&](NodeId node) {
        const Element e(this, Handle(node));
        if (!visitor.enter || visitor.enter(e) == Visit::Children) {
            stack.push_back({node, FirstChildOf(tree, node)});
        } else if (visitor.leave) {
            visitor.leave(e);
        }
    };
    enter(Id(from));
    while (!stack.empty()) {
        Open& top = stack.back();
        if (top.next == kNoNode) {
            const NodeId done = top.node;
            stack.pop_back();
            if (visitor.leave) visitor.leave(Element(this, Handle(done)));
            continue;
        }
        const NodeId child = top.next;
        top.next = tree.NextSibling(child);
        const NodeKind kind = tree.Kind(child);
        if (kind == NodeKind::Element) {
            enter(child);
        } else if (kind == NodeKind::Text && visitor.text) {
            visitor.text(tree.Text(child));
        }
    }
}

std::vector<Range> Document::StrayHtmlAndBodyTags() const { return tree_->StrayHtmlAndBodyTags(); }

std::string Element::Tag() const {
    // SVG's mixed-case names too are given in lower case.
    return ascii::LowerAscii(doc_->tree_->Name(Id(node_)));
}

bool Element::Is(std::string_view tag) const {
    // Asked of every element, so compared without a copy.
    const std::string_view name = doc_->tree_->Name(Id(node_));
    if (name.size() != tag.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (ascii::Lower(name[i]) != tag[i]) return false;
    return true;
}

bool Element::InSource() const { return !StartTag().Empty(); }

Range Element::StartTag() const { return doc_->tree_->StartTag(Id(node_)); }

Range Element::EndTag() const { return doc_->tree_->EndTag(Id(node_)); }

Range Element::Whole() const {
    const Tree& tree = *doc_->tree_;
    const Range start = StartTag();
    if (start.Empty()) return {};
    // The end tag, or else the end of the last content found in the source,
    // looking down the last children.
    std::size_t end = start.end;
    NodeId node = Id(node_);
    while (node != kNoNode) {
        const Range endTag = tree.EndTag(node);
        if (!endTag.Empty()) {
            end = std::max(end, endTag.end);
            break;
        }
        const Range startTag = tree.StartTag(node);
        if (!startTag.Empty()) end = std::max(end, startTag.end);
        NodeId last = kNoNode;
        for (NodeId child = LastChildOf(tree, node); child != kNoNode; child = tree.PreviousSibling(child)) {
            const NodeKind kind = tree.Kind(child);
            if (kind == NodeKind::Element) {
                last = child;
                break;
            }
            if (kind == NodeKind::Text || kind == NodeKind::Comment) {
                const Range r = tree.SourceRange(child);
                if (!r.Empty()) {
                    end = std::max(end, r.end);
                    break;
                }
            }
        }
        node = last;
    }
    return {start.begin, end};
}

std::vector<Attribute> Element::Attributes() const {
    // Read from the start tag itself: the element keeps only the first of
    // attributes of the same name, and a rewrite must see every one.
    return AttributesOf(doc_->Source(), StartTag());
}

std::optional<Attribute> Element::Attr(std::string_view name) const {
    for (Attribute& a : Attributes())
        if (a.name == name) return std::move(a);
    return std::nullopt;
}

std::optional<std::string_view> Element::DecodedAttr(std::string_view name) const {
    const Tree& tree = *doc_->tree_;
    const NodeId n = Id(node_);
    const std::size_t count = tree.AttributeCount(n);
    for (std::size_t i = 0; i < count; ++i) {
        const AttributeView a = tree.Attribute(n, i);
        // A dropped one is in the source only; one merged from a stray
        // <html> or <body> is the element's as much as its own.
        if (!a.dropped && NameIs(a, name)) return a.value;
    }
    return std::nullopt;
}

Element Element::Parent() const {
    const NodeId p = ElementParent(*doc_->tree_, Id(node_));
    return p == kNoNode ? Element() : Element(doc_, Handle(p));
}

Element Element::NextElement() const {
    const Tree& tree = *doc_->tree_;
    const NodeId n = Id(node_);
    if (ElementParent(tree, n) == kNoNode) return {};
    for (NodeId next = tree.NextSibling(n); next != kNoNode; next = tree.NextSibling(next)) {
        const NodeKind kind = tree.Kind(next);
        if (kind == NodeKind::Element) return Element(doc_, Handle(next));
        if (kind == NodeKind::Text && !IsBlank(tree.Text(next))) return {};
    }
    return {};
}

std::vector<Element> Element::Children() const {
    const Tree& tree = *doc_->tree_;
    std::vector<Element> out;
    for (NodeId child = FirstChildOf(tree, Id(node_)); child != kNoNode; child = tree.NextSibling(child))
        if (tree.Kind(child) == NodeKind::Element) out.push_back(Element(doc_, Handle(child)));
    return out;
}

std::string Element::Text() const {
    std::string out;
    doc_->WalkFrom(node_, {nullptr, [&out](std::string_view text) { out += text; }, nullptr});
    return out;
}

std::string_view Element::Source() const {
    const Range r = Whole();
    return doc_->Source().substr(r.begin, r.end - r.begin);
}

} // namespace torvane::html
