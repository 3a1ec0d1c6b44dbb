// The tree's records: reading them, and the few edits the builder makes.
#include "html/tree.h"

#include <algorithm>

#include "html/foreign.h"

namespace torvane::html {

// Only the view of the page is kept here; every record store and the arena start empty, and
// TreeBuilder fills them through its friend access.
Tree::Tree(std::string_view source) : source_(source) {}

// Children form a list in which the first child's prev names the last child, so the last child
// takes one step to find: for children 5, 8 and 9, the record of 5 has prev 9.
NodeId Tree::LastChild(NodeId n) const {
    const NodeId first = nodes_[n].first;
    return first == kNoNode ? kNoNode : nodes_[first].prev;
}

// The first child's prev is the last-child link, not a sibling, so the first child must answer
// kNoNode here; a detached node also has none.
NodeId Tree::PreviousSibling(NodeId n) const {
    const NodeId parent = nodes_[n].parent;
    if (parent == kNoNode || nodes_[parent].first == n) return kNoNode;
    return nodes_[n].prev;
}

// A Fixed string keeps the foreign table's index in off and ignores len, which CreateElement sets
// to 0.
std::string_view Tree::Str(const StrRef& s) const {
    switch (s.where) {
    case StrRef::InSource: return source_.substr(s.off, s.len);
    case StrRef::InArena: return std::string_view(arena_).substr(s.off, s.len);
    case StrRef::Fixed: return FixedAttributeName(s.off);
    }
    // Reached only when where holds a value outside the three kinds.
    return {};
}

// A string lying wholly inside the source bytes is referred to by offset, so names and values the
// tokenizer passed through unchanged cost no copy; anything else is appended to the arena. The
// test compares addresses, so a decoded value is copied even when its bytes equal some stretch of
// the source. An empty string yields a zero-length source reference and leaves the arena
// untouched.
Tree::StrRef Tree::Keep(std::string_view s) {
    const char* base = source_.data();
    if (s.empty()) return {};
    if (base != nullptr && s.data() >= base && s.data() + s.size() <= base + source_.size())
        return {static_cast<std::uint32_t>(s.data() - base), static_cast<std::uint32_t>(s.size()), StrRef::InSource};
    const auto off = static_cast<std::uint32_t>(arena_.size());
    arena_.append(s);
    return {off, static_cast<std::uint32_t>(s.size()), StrRef::InArena};
}

// An element of an unknown tag carries the name its token spelled, kept by CreateElement. A known
// tag takes the shared spelling, with SVG's own spelling tried first for SVG elements; an empty
// answer there means the tag needs no fix.
std::string_view Tree::Name(NodeId n) const {
    const NodeRec& r = nodes_[n];
    if (r.kind != static_cast<std::uint8_t>(NodeKind::Element)) return {};
    const auto tag = static_cast<TagId>(r.tag);
    if (tag == TagId::Unknown) return Str(elements_[r.data].name);
    if (r.ns == static_cast<std::uint8_t>(Namespace::Svg)) {
        const std::string_view fixed = SvgTagName(tag);
        if (!fixed.empty()) return fixed;
    }
    return TagName(tag);
}

// For elements, begin and end hold the start tag's range; a </br> end tag turned into an element
// carries that end tag's range here instead.
Range Tree::StartTag(NodeId n) const {
    const NodeRec& r = nodes_[n];
    if (r.kind != static_cast<std::uint8_t>(NodeKind::Element)) return {};
    return {r.begin, r.end};
}

// Both offsets stay 0 until CloseElement records an end tag, so an element closed implicitly gives
// an empty range.
Range Tree::EndTag(NodeId n) const {
    if (Kind(n) != NodeKind::Element) return {};
    const ElementRec& e = elements_[nodes_[n].data];
    return {e.endBegin, e.endEnd};
}

bool Tree::IsClone(NodeId n) const {
    return Kind(n) == NodeKind::Element && (elements_[nodes_[n].data].flags & kClone) != 0;
}

// The count includes dropped attributes; callers that want only live ones test
// AttributeView::dropped.
std::size_t Tree::AttributeCount(NodeId n) const {
    return Kind(n) == NodeKind::Element ? elements_[nodes_[n].data].attrCount : 0;
}

// Nothing is checked: n must be an element and i below AttributeCount(n). Among xmlns-namespace
// attributes only the one named exactly xmlns has no prefix, its local name being xmlns itself.
AttributeView Tree::Attribute(NodeId n, std::size_t i) const {
    const AttrRec& a = attrs_[elements_[nodes_[n].data].attrFirst + static_cast<std::uint32_t>(i)];
    AttributeView v;
    v.name = Str(a.name);
    v.value = Str(a.value);
    v.ns = a.ns;
    switch (a.ns) {
    case AttrNamespace::XLink: v.prefix = "xlink"; break;
    case AttrNamespace::Xml: v.prefix = "xml"; break;
    case AttrNamespace::Xmlns: v.prefix = v.name == "xmlns" ? std::string_view() : "xmlns"; break;
    case AttrNamespace::None: break;
    }
    v.nameRange = {a.nameBegin, a.nameEnd};
    v.valueRange = {a.valueBegin, a.valueEnd};
    v.whole = {a.nameBegin, a.wholeEnd};
    v.hasValue = (a.flags & kHasValue) != 0;
    v.dropped = (a.flags & kDropped) != 0;
    v.merged = (a.flags & kMerged) != 0;
    return v;
}

// Dropped and namespaced records are skipped and names compare byte for byte; the first live match
// wins, and value is left untouched when nothing matches.
bool Tree::FindAttribute(NodeId n, std::string_view name, std::string_view& value) const {
    const std::size_t count = AttributeCount(n);
    for (std::size_t i = 0; i < count; ++i) {
        const AttrRec& a = attrs_[elements_[nodes_[n].data].attrFirst + static_cast<std::uint32_t>(i)];
        if ((a.flags & kDropped) == 0 && a.ns == AttrNamespace::None && Str(a.name) == name) {
            value = Str(a.value);
            return true;
        }
    }
    return false;
}

// The flag spares the scan of extraTags_ for the many elements nothing was merged into; the scan
// yields merge order because MergeAttributes appends.
std::vector<Range> Tree::ExtraTagRanges(NodeId n) const {
    std::vector<Range> out;
    if (Kind(n) != NodeKind::Element || (elements_[nodes_[n].data].flags & kHasExtraTags) == 0) return out;
    for (const auto& [node, range] : extraTags_)
        if (node == n) out.push_back(range);
    return out;
}

// Capacities, not sizes, are summed, and Blocks counts whole blocks, so the very first node
// already costs a block of 4096 records; the total never shrinks during a parse.
std::size_t Tree::MemoryUsed() const {
    return nodes_.Bytes() + elements_.Bytes() + attrs_.Bytes() + strs_.capacity() * sizeof(StrRef) +
           doctypes_.capacity() * sizeof(DoctypeRec) + templates_.capacity() * sizeof(templates_[0]) +
           extraTags_.capacity() * sizeof(extraTags_[0]) + strayTags_.capacity() * sizeof(Range) + arena_.capacity();
}

// The binary search relies on templates_ being sorted by template id: entries are appended as
// templates are made, and ids rise with every NewNode.
NodeId Tree::TemplateContent(NodeId n) const {
    const auto it = std::lower_bound(templates_.begin(), templates_.end(), n,
                                     [](const std::pair<NodeId, NodeId>& e, NodeId k) { return e.first < k; });
    return (it != templates_.end() && it->first == n) ? it->second : kNoNode;
}

NodeId Tree::TemplateOf(NodeId fragment) const {
    if (Kind(fragment) != NodeKind::Fragment) return kNoNode;
    for (const auto& [element, content] : templates_)
        if (content == fragment) return element;
    return kNoNode;
}

// Comments always get a StrRef from InsertComment, so only text nodes can take the source-range
// branch.
std::string_view Tree::Text(NodeId n) const {
    const NodeRec& r = nodes_[n];
    if (r.kind != static_cast<std::uint8_t>(NodeKind::Text) && r.kind != static_cast<std::uint8_t>(NodeKind::Comment))
        return {};
    if (r.data == kNoNode) return source_.substr(r.begin, r.end - r.begin);
    return Str(strs_[r.data]);
}

// A comment answers false even when its string lies in the source.
bool Tree::TextIsView(NodeId n) const {
    return Kind(n) == NodeKind::Text && nodes_[n].data == kNoNode;
}

DoctypeView Tree::Doctype(NodeId n) const {
    if (Kind(n) != NodeKind::Doctype) return {};
    const DoctypeRec& d = doctypes_[nodes_[n].data];
    return {Str(d.name), Str(d.publicId), Str(d.systemId), d.hasName, d.hasPublicId, d.hasSystemId};
}

// The id is the node count before the push, so ids rise in creation order; ns and tag stay zero
// until the caller sets them.
NodeId Tree::NewNode(NodeKind kind, Range source, std::uint32_t data) {
    NodeRec r{};
    r.kind = static_cast<std::uint8_t>(kind);
    r.parent = r.first = r.next = r.prev = kNoNode;
    r.begin = static_cast<std::uint32_t>(source.begin);
    r.end = static_cast<std::uint32_t>(source.end);
    r.data = data;
    return nodes_.Push(r);
}

// child must be detached, as callers Remove it first, and before, when given, must be a child of
// parent. The references p and c stay valid across these writes because Blocks never moves a
// record. Each branch keeps the first child's prev naming the last child: a sole child points at
// itself, an append updates the first child's prev, and a new first child inherits it.
void Tree::Insert(NodeId parent, NodeId child, NodeId before) {
    NodeRec& p = nodes_[parent];
    NodeRec& c = nodes_[child];
    c.parent = parent;
    if (p.first == kNoNode) {
        p.first = child;
        c.prev = child;
        c.next = kNoNode;
    } else if (before == kNoNode) {
        const NodeId last = nodes_[p.first].prev;
        nodes_[last].next = child;
        c.prev = last;
        c.next = kNoNode;
        nodes_[p.first].prev = child;
    } else if (before == p.first) {
        c.next = before;
        c.prev = nodes_[before].prev;
        nodes_[before].prev = child;
        p.first = child;
    } else {
        const NodeId prev = nodes_[before].prev;
        nodes_[prev].next = child;
        c.prev = prev;
        c.next = before;
        nodes_[before].prev = child;
    }
}

// A node with no parent is left alone, so a second Remove does nothing.
void Tree::Remove(NodeId child) {
    NodeRec& c = nodes_[child];
    if (c.parent == kNoNode) return;
    NodeRec& p = nodes_[c.parent];
    if (p.first == child) {
        // The removed first child's prev is the last-child link, handed on to the new first child;
        // with no next, the parent is left childless.
        if (c.next != kNoNode) nodes_[c.next].prev = c.prev;
        p.first = c.next;
    } else {
        nodes_[c.prev].next = c.next;
        // Removing the last child moves the first child's last-child link back: for children 5, 8
        // and 9, removing 9 sets 5's prev to 8.
        if (c.next != kNoNode)
            nodes_[c.next].prev = c.prev;
        else
            nodes_[p.first].prev = c.prev;
    }
    // Cleared links let the node be inserted elsewhere afterwards.
    c.parent = c.next = kNoNode;
    c.prev = kNoNode;
}

// A view whose next run starts where it ends only widens its range: text [10,15) followed by the
// view [15,20) becomes one view [10,20), with no copy. Any other case turns the text into an arena
// string.
void Tree::ExtendText(NodeId n, std::string_view text, Range source, bool isView) {
    NodeRec& r = nodes_[n];
    if (r.data == kNoNode && isView && source.begin == r.end) {
        r.end = static_cast<std::uint32_t>(source.end);  // the runs meet in the source: still one view
        return;
    }
    // A copy: where the text already is the arena's last string, it grows in place.
    if (r.data == kNoNode || strs_[r.data].where != StrRef::InArena ||
        strs_[r.data].off + strs_[r.data].len != arena_.size()) {
        // The current text, from source or arena, is copied to the arena's end so the new run can
        // follow it; its earlier arena bytes stay behind unused.
        const std::string_view old = r.data == kNoNode ? source_.substr(r.begin, r.end - r.begin) : Str(strs_[r.data]);
        const auto off = static_cast<std::uint32_t>(arena_.size());
        if (old.data() >= arena_.data() && old.data() < arena_.data() + arena_.size()) {
            const std::string copy(old);  // appending may move the arena under the view
            arena_.append(copy);
        } else {
            arena_.append(old);
        }
        const StrRef s{off, static_cast<std::uint32_t>(old.size()), StrRef::InArena};
        // A text that was a view gets a new strs_ entry; one that already had a string reuses its
        // index.
        if (r.data == kNoNode) {
            r.data = static_cast<std::uint32_t>(strs_.size());
            strs_.push_back(s);
        } else {
            strs_[r.data] = s;
        }
    }
    arena_.append(text);
    strs_[r.data].len += static_cast<std::uint32_t>(text.size());
    // The range becomes the union of all runs, so it may span decoded tokens whole.
    r.begin = std::min(r.begin, static_cast<std::uint32_t>(source.begin));
    r.end = std::max(r.end, static_cast<std::uint32_t>(source.end));
}

} // namespace torvane::html
