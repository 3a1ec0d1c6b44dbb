#pragma once
// A page parsed as a browser parses it (an HTML5 parser), seen through its
// source: every element and text knows where it stands in the bytes as
// downloaded, so that a page can be rewritten by editing those bytes alone
// and everything not edited stays byte for byte as it was.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html/range.h"

namespace torvane::html {

// False in a build without the HTML parser: Parse then gives nothing.
bool Available();

// An attribute as the start tag spells it.
struct Attribute {
    std::string name;        // lower case
    std::string_view value;  // as in the source: quotes removed, references not decoded
    bool hasValue = false;
    Range whole;             // from the name's first byte to the value's last (its quote included)
};

// The start tag whose "<" is at `at`, as the HTML tokenizer reads it: to the
// ">" that ends it (quoted values passed over), or to the end of `source`.
Range StartTagAt(std::string_view source, std::size_t at);
// The attributes of the start tag `tag` as the tokenizer reads them: every
// one, same-named ones too (the parser keeps only the first).
std::vector<Attribute> AttributesOf(std::string_view source, Range tag);

class Document;
class Tree;

// An element of the parsed page. Elements the parser made up (an implied
// <body>, a formatting element it opened again) have no start tag in the
// source. A <template>'s contents are its children.
class Element {
public:
    Element() = default;
    bool Valid() const { return node_ != nullptr; }
    // Lower-case tag name ("img"); for unknown tags the name as written, in lower case.
    std::string Tag() const;
    bool Is(std::string_view tag) const;
    bool InSource() const;            // its start tag is in the source
    Range StartTag() const;           // empty when not in the source
    Range EndTag() const;             // empty when the source has none
    // From the start tag to the end of the end tag, or else to the end of its
    // last content in the source.
    Range Whole() const;
    // Every attribute of the start tag, in order, duplicates included.
    std::vector<Attribute> Attributes() const;
    // The first attribute named `name` (lower case).
    std::optional<Attribute> Attr(std::string_view name) const;
    // The value of attribute `name` (lower case) as the parser decoded it
    // (character references resolved), valid as long as the document; nothing
    // when the element has no such attribute.
    std::optional<std::string_view> DecodedAttr(std::string_view name) const;
    Element Parent() const;
    // The next element among its parent's children, past text and comments
    // (none past anything else).
    Element NextElement() const;
    // Child elements in order.
    std::vector<Element> Children() const;
    // The text of this element's content as the parser decoded it (UTF-8),
    // texts of all descendants joined.
    std::string Text() const;
    // The bytes of the source for Whole().
    std::string_view Source() const;

private:
    friend class Document;
    Element(const Document* doc, const void* node) : doc_(doc), node_(node) {}
    const Document* doc_ = nullptr;
    const void* node_ = nullptr;
};

enum class Visit { Children, Skip };

// Deeper than any page a browser would build (Chromium stops at 512).
inline constexpr std::size_t kMaxDepth = 512;

// How deep the page's elements nest at most, read from its tags alone (end
// tags that browsers add themselves, such as those of <p> and <li>, not
// counted as open): a quick look before a parse.
std::size_t NestingDepth(std::string_view bytes);

class Document {
public:
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The page parsed, or nothing when the parser would need more than
    // `memoryBudget` bytes, or the page nests elements deeper than
    // kMaxDepth (the page is then to be taken as it is: the parser's time
    // grows with the square of the depth).
    static std::unique_ptr<Document> Parse(std::string_view bytes, std::size_t memoryBudget);

    std::string_view Source() const { return source_; }
    Element Root() const;  // <html>
    // Every element in document order, without recursion (a page may nest
    // elements a hundred thousand deep); Skip passes over an element's content.
    void Walk(const std::function<Visit(const Element&)>& visit) const;

    // Elements and texts in document order, without recursion: `enter` for
    // an element (Skip passes over its content), `text` for the decoded text
    // of a text, blank or CDATA node (comments are left out), `leave` once an
    // element's content is over (a skipped one's too). Any may be empty.
    struct NodeVisitor {
        std::function<Visit(const Element&)> enter;
        std::function<void(std::string_view)> text;
        std::function<void(const Element&)> leave;
    };
    void WalkNodes(const NodeVisitor& visitor) const;

    // Start tags of <html> and <body> in the source that are not the page's
    // own: a browser adds their attributes to its <html> or <body> (an
    // explicit <body> after text that already implied one, a second page's
    // tags), or ignores them.
    std::vector<Range> StrayHtmlAndBodyTags() const;

    // For the element and text views: an offset of a pointer into the source.
    std::size_t OffsetOf(const char* p) const { return static_cast<std::size_t>(p - source_.data()); }

private:
    friend class Element;
    Document() = default;
    // The walk behind Walk, WalkNodes and Element::Text, from the node `from`.
    void WalkFrom(const void* from, const NodeVisitor& visitor) const;
    std::string_view source_;
    std::unique_ptr<Tree> tree_;
};

// Changes to a source, applied when it is written out: replacements of
// ranges that do not overlap (one that overlaps an earlier one is dropped).
class Edits {
public:
    void Replace(Range range, std::string text, int mark = -1);
    void Remove(Range range) { Replace(range, {}); }
    // Removes markup between texts: where the text before ends in "<" or in
    // an unfinished character reference ("&am"), a blank comment is left
    // in its place, so that the texts on either side cannot join into a tag
    // or a reference the page did not have.
    void Cut(Range range);
    void Insert(std::size_t at, std::string text) { Replace({at, at}, std::move(text)); }
    bool Empty() const { return edits_.empty(); }

    // The source with the edits, given to `write` in pieces; `marked`
    // receives, for each mark given, where the replacement text starts in the
    // output and its length (in the order written). False when `write`
    // refused.
    struct Placed {
        int mark;
        std::size_t offset;
        std::size_t length;
    };
    bool Write(std::string_view source, const std::function<bool(std::string_view)>& write,
               std::vector<Placed>* marked = nullptr);

private:
    struct Edit {
        Range range;
        std::string text;
        int mark;
        std::size_t order;
        bool cut = false;
    };
    std::vector<Edit> edits_;
};

} // namespace torvane::html
