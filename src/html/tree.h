#pragma once
// The tree the HTML parser builds: nodes in blocks of a small record each,
// linked by index, their names and text views into the page where the page
// spells them, copies in the tree's own storage where it does not.
//
// Every node made from the source knows the bytes it came from: an element
// its start tag and the end tag that closed it (empty for the elements the
// parser made up: implied html/head/body/tbody, reopened formatting
// elements, the adoption agency's clones), every attribute its name, value
// and whole range, text the stretch of source it was read from. The tree
// views the page: the bytes given to the parser must outlive it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "html/range.h"
#include "html/tag_id.h"

namespace torvane::html {

using NodeId = std::uint32_t;
constexpr NodeId kNoNode = 0xFFFFFFFFu;

// Fragment: a template's contents, and the root of a parsed fragment.
enum class NodeKind : std::uint8_t { Document, Fragment, Doctype, Element, Text, Comment };
enum class Namespace : std::uint8_t { Html, Svg, MathMl };
enum class AttrNamespace : std::uint8_t { None, XLink, Xml, Xmlns };
enum class QuirksMode : std::uint8_t { NoQuirks, LimitedQuirks, Quirks };

struct AttributeView {
    std::string_view name;    // the local name, in SVG's or MathML's case where fixed
    std::string_view value;   // decoded
    std::string_view prefix;  // "xlink", "xml", "xmlns" or empty
    AttrNamespace ns = AttrNamespace::None;
    Range nameRange;
    Range valueRange;  // empty where there is no value
    Range whole;       // the name to the value's end, a closing quote included
    bool hasValue = false;
    // In the source but not on the element: a duplicate in its tag, or an
    // attribute of a stray <html>/<body> tag the element already had.
    bool dropped = false;
    // From a stray <html>/<body> start tag merged into this element.
    bool merged = false;
};

struct DoctypeView {
    std::string_view name;
    std::string_view publicId;
    std::string_view systemId;
    bool hasName = false;
    bool hasPublicId = false;
    bool hasSystemId = false;
};

class Tree {
public:
    explicit Tree(std::string_view source);
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    std::string_view Source() const { return source_; }
    // The Document; for a fragment, the Fragment holding the parsed nodes.
    NodeId Root() const { return root_; }
    QuirksMode Quirks() const { return quirks_; }
    std::size_t NodeCount() const { return nodes_.Size(); }

    NodeKind Kind(NodeId n) const { return static_cast<NodeKind>(nodes_[n].kind); }
    NodeId Parent(NodeId n) const { return nodes_[n].parent; }
    NodeId FirstChild(NodeId n) const { return nodes_[n].first; }
    NodeId LastChild(NodeId n) const;
    NodeId NextSibling(NodeId n) const { return nodes_[n].next; }
    NodeId PreviousSibling(NodeId n) const;

    // Elements.
    Namespace Ns(NodeId n) const { return static_cast<Namespace>(nodes_[n].ns); }
    TagId Tag(NodeId n) const { return static_cast<TagId>(nodes_[n].tag); }
    bool Is(NodeId n, TagId t) const { return nodes_[n].tag == static_cast<std::uint16_t>(t) && nodes_[n].ns == 0; }
    // The tag name: lower case for HTML, SVG's spelling for the SVG names it fixes.
    std::string_view Name(NodeId n) const;
    Range StartTag(NodeId n) const;  // empty for an element the parser made up
    // The end tag token that closed it (for misnested formatting, that can
    // be a clone's); empty where it was closed implicitly.
    Range EndTag(NodeId n) const;
    bool IsClone(NodeId n) const;    // made by reopening or the adoption agency
    std::size_t AttributeCount(NodeId n) const;
    AttributeView Attribute(NodeId n, std::size_t i) const;
    // Whether the element has the attribute `name` (no namespace); its value in `value`.
    bool FindAttribute(NodeId n, std::string_view name, std::string_view& value) const;
    // The stray <html>/<body> start tags merged into this element, in order.
    std::vector<Range> ExtraTagRanges(NodeId n) const;
    // Every <html> and <body> start tag of the source that made no element:
    // merged into the page's own (as above) or ignored, in source order.
    const std::vector<Range>& StrayHtmlAndBodyTags() const { return strayTags_; }
    // Bytes held by the tree's records and strings.
    std::size_t MemoryUsed() const;
    NodeId TemplateContent(NodeId n) const;  // the Fragment of a template; kNoNode else
    NodeId TemplateOf(NodeId fragment) const;  // the template whose contents it is; kNoNode else

    // Text and comments: their data; text, its source range (from the start
    // of its first run to the end of its last; a run whose character
    // references or newlines changed counts its whole token).
    std::string_view Text(NodeId n) const;
    bool TextIsView(NodeId n) const;  // the text is the source's bytes in SourceRange
    Range SourceRange(NodeId n) const { return {nodes_[n].begin, nodes_[n].end}; }
    DoctypeView Doctype(NodeId n) const;

private:
    friend class TreeBuilder;

    // A string: bytes of the source, of the tree's own storage, or a fixed
    // attribute name of the foreign tables (by index).
    struct StrRef {
        enum Where : std::uint8_t { InSource, InArena, Fixed };
        std::uint32_t off = 0;
        std::uint32_t len = 0;
        Where where = InSource;
    };
    struct NodeRec {
        std::uint8_t kind;
        std::uint8_t ns;
        std::uint16_t tag;
        NodeId parent, first, next;
        NodeId prev;  // of the first child: the last child
        std::uint32_t begin, end;
        std::uint32_t data;  // element: its ElementRec; text, comment: its StrRef (kNoNode: the source range); doctype: its DoctypeRec
    };
    struct ElementRec {
        std::uint32_t endBegin = 0, endEnd = 0;
        std::uint32_t attrFirst = 0;
        std::uint16_t attrCount = 0;
        std::uint16_t flags = 0;
        StrRef name;  // unknown tags only
        // Formatting elements: a hash of their attributes, in any order, so
        // that the Noah's Ark check rarely compares attributes one by one.
        std::uint32_t signature = 0;
    };
    enum ElementFlag : std::uint16_t {
        kOnStack = 1, kClone = 2, kHtmlIntegration = 4, kHasExtraTags = 8,
    };
    struct AttrRec {
        StrRef name, value;
        std::uint32_t nameBegin, nameEnd, valueBegin, valueEnd, wholeEnd;
        AttrNamespace ns;
        std::uint8_t flags;
    };
    enum AttrFlag : std::uint8_t { kHasValue = 1, kDropped = 2, kMerged = 4 };
    struct DoctypeRec {
        StrRef name, publicId, systemId;
        bool hasName, hasPublicId, hasSystemId;
    };

    // Records in blocks: no copy of the whole as the tree grows, and no
    // allocation per record.
    template <typename T, unsigned kShift = 12>
    class Blocks {
    public:
        std::uint32_t Size() const { return size_; }
        T& operator[](std::uint32_t i) { return blocks_[i >> kShift][i & kMask]; }
        const T& operator[](std::uint32_t i) const { return blocks_[i >> kShift][i & kMask]; }
        std::uint32_t Push(const T& v) {
            if ((size_ & kMask) == 0 && (size_ >> kShift) == blocks_.size())
                blocks_.push_back(std::make_unique_for_overwrite<T[]>(std::size_t{1} << kShift));
            (*this)[size_] = v;
            return size_++;
        }
        std::size_t Bytes() const {
            return blocks_.size() * ((std::size_t{1} << kShift) * sizeof(T)) + blocks_.capacity() * sizeof(void*);
        }
    private:
        static constexpr std::uint32_t kMask = (1u << kShift) - 1;
        std::vector<std::unique_ptr<T[]>> blocks_;
        std::uint32_t size_ = 0;
    };

    std::string_view Str(const StrRef& s) const;
    StrRef Keep(std::string_view s);  // a view of the source where s is one, else a copy
    NodeId NewNode(NodeKind kind, Range source, std::uint32_t data);
    void Insert(NodeId parent, NodeId child, NodeId before);  // before kNoNode: append
    void Remove(NodeId child);
    // Appends the text to the Text node n, merging views that meet.
    void ExtendText(NodeId n, std::string_view text, Range source, bool isView);

    std::string_view source_;
    NodeId root_ = 0;
    QuirksMode quirks_ = QuirksMode::NoQuirks;
    Blocks<NodeRec> nodes_;
    Blocks<ElementRec> elements_;
    Blocks<AttrRec> attrs_;
    std::vector<StrRef> strs_;
    std::vector<DoctypeRec> doctypes_;
    std::vector<std::pair<NodeId, NodeId>> templates_;  // template, its contents; in order of creation
    std::vector<std::pair<NodeId, Range>> extraTags_;
    std::vector<Range> strayTags_;
    std::string arena_;
};

} // namespace torvane::html
