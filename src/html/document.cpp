#include "html/document.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <utility>

#include "html/ascii.h"

namespace torvane::html {

namespace {

const GumboNode* AsNode(const void* p) { return static_cast<const GumboNode*>(p); }

using ascii::Lower;
using ascii::IsSpace;

} // namespace

// Every block the parser takes comes from here: its memory is counted, and a
// parse that would pass the budget ends (the parser cannot fail an
// allocation itself, so the arena unwinds it and frees what it took). Blocks
// are carved from large chunks and given back all at once with the tree:
// allocating and freeing each of the parser's many small blocks took as long
// as the parse.
struct Document::Arena {
    static constexpr std::size_t kChunk = std::size_t{1} << 20;
    static constexpr std::size_t kLarge = std::size_t{64} << 10;
    static constexpr std::size_t kAlign = alignof(std::max_align_t);

    std::size_t budget = 0;
    std::size_t used = 0;  // bytes of all chunks and of the large blocks held
    std::vector<std::unique_ptr<char[]>> chunks;
    char* next = nullptr;
    std::size_t left = 0;
    // Large blocks (the growing buffer of a long text, say) come and go one
    // by one, so that a page's long texts do not pile up.
    std::unordered_map<void*, std::size_t> large;

    ~Arena() {
        for (const auto& [p, size] : large) std::free(p);
    }
    void Take(std::size_t size) {
        if (size > budget - std::min(budget, used)) throw std::bad_alloc();
        used += size;
    }
    static void* Allocate(void* self, std::size_t size) {
        auto* arena = static_cast<Arena*>(self);
        if (size >= kLarge) {
            arena->Take(size);
            void* p = std::malloc(size);
            if (p == nullptr) throw std::bad_alloc();
            arena->large.emplace(p, size);
            return p;
        }
        size = (size + kAlign - 1) / kAlign * kAlign;
        if (size > arena->left) {
            arena->Take(kChunk);
            arena->chunks.emplace_back(new char[kChunk]);
            arena->next = arena->chunks.back().get();
            arena->left = kChunk;
        }
        void* p = arena->next;
        arena->next += size;
        arena->left -= size;
        return p;
    }
    // Small blocks go back with the whole arena.
    static void Free(void* self, void* p) {
        auto* arena = static_cast<Arena*>(self);
        if (const auto it = arena->large.find(p); it != arena->large.end()) {
            arena->used -= it->second;
            std::free(p);
            arena->large.erase(it);
        }
    }
};

bool Available() { return true; }

Document::~Document() = default;

std::unique_ptr<Document> Document::Parse(std::string_view bytes, std::size_t memoryBudget) {
    if (NestingDepth(bytes) > kMaxDepth) return nullptr;
    std::unique_ptr<Document> doc(new Document());
    doc->source_ = bytes;
    doc->arena_ = std::make_unique<Arena>();
    doc->arena_->budget = memoryBudget;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::Allocate;
    options.deallocator = &Arena::Free;
    options.userdata = doc->arena_.get();
    // Parse errors are of no use here and would cost memory on a broken page.
    options.max_errors = 0;
    try {
        doc->output_ = gumbo_parse_with_options(&options, bytes.data(), bytes.size());
    } catch (const std::bad_alloc&) {
        return nullptr;  // the arena frees what the parser took
    }
    // The tree lives in the arena and goes with it: nothing to destroy.
    return doc;
}

Element Document::Root() const {
    return Element(this, static_cast<const GumboOutput*>(output_)->root);
}

void Document::Walk(const std::function<Visit(const Element&)>& visit) const {
    WalkFrom(static_cast<const GumboOutput*>(output_)->root, {visit, nullptr, nullptr});
}

void Document::WalkNodes(const NodeVisitor& visitor) const {
    WalkFrom(static_cast<const GumboOutput*>(output_)->root, visitor);
}

// One walk for every view of the tree: an explicit stack, since a page may
// nest elements deeper than the call stack goes.
void Document::WalkFrom(const void* from, const NodeVisitor& visitor) const {
    std::vector<std::pair<const GumboNode*, unsigned>> stack;
    auto enter = [&](const GumboNode* node) {
        const Element e(this, node);
        if (!visitor.enter || visitor.enter(e) == Visit::Children) {
            stack.emplace_back(node, 0);
        } else if (visitor.leave) {
            visitor.leave(e);
        }
    };
    enter(AsNode(from));
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        const GumboVector& children = node->v.element.children;
        if (next >= children.length) {
            const GumboNode* done = node;
            stack.pop_back();
            if (visitor.leave) visitor.leave(Element(this, done));
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children.data[next++]);
        if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
            enter(child);
        } else if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
                   child->type == GUMBO_NODE_CDATA) {
            if (visitor.text) visitor.text(child->v.text.text);
        }
    }
}

namespace {

// A "<html" or "<body" (any case) that starts a tag at `at`.
bool HtmlOrBodyAt(std::string_view s, std::size_t at) {
    for (std::string_view name : {"html", "body"}) {
        const std::size_t after = at + 1 + name.size();
        if (after < s.size() && ascii::StartsNoCase(s.substr(at + 1), name) &&
            (IsSpace(s[after]) || s[after] == '/' || s[after] == '>'))
            return true;
    }
    return false;
}

bool HoldsTextAlone(const GumboNode* node) {
    if (node == nullptr || node->type != GUMBO_NODE_ELEMENT) return false;
    switch (node->v.element.tag) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_TITLE:
    case GUMBO_TAG_XMP: case GUMBO_TAG_IFRAME: case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT:
        return true;
    default:
        return false;
    }
}

// Where the next token after the one at `pos` may start, reading as the
// tokenizer does: a tag ends where the tokenizer ends it, a doctype or a
// bogus comment at the first ">", a character at the next byte.
std::size_t NextToken(std::string_view s, std::size_t pos) {
    if (s[pos] != '<' || pos + 1 >= s.size()) return pos + 1;
    const char c = s[pos + 1];
    if (ascii::IsLetter(c) || (c == '/' && pos + 2 < s.size() && ascii::IsLetter(s[pos + 2])))
        return StartTagAt(s, pos).end;  // end tags are read the same way
    if (c == '!' || c == '?' || c == '/') {
        const std::size_t close = s.find('>', pos);
        return close == std::string_view::npos ? s.size() : close + 1;
    }
    return pos + 1;
}

const char* OwnStart(const GumboNode* node) {
    return node != nullptr && node->v.element.original_tag.length > 0 ? node->v.element.original_tag.data : nullptr;
}

} // namespace

std::vector<Range> Document::StrayHtmlAndBodyTags() const {
    const auto* out = static_cast<const GumboOutput*>(output_);
    const GumboNode* body = nullptr;
    const GumboVector& top = out->root->v.element.children;
    for (unsigned k = 0; k < top.length; ++k) {
        const auto* child = static_cast<const GumboNode*>(top.data[k]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) body = child;
    }
    std::vector<std::size_t> candidates;
    for (std::size_t at = source_.find('<'); at != std::string_view::npos; at = source_.find('<', at + 1))
        if (HtmlOrBodyAt(source_, at) && source_.data() + at != OwnStart(out->root) &&
            source_.data() + at != OwnStart(body))
            candidates.push_back(at);
    if (candidates.empty()) return {};  // the usual page: its own two tags at most

    // What the tree accounts for: every tag, comment and CDATA section, and
    // the text of elements whose content is text alone (a script's, a
    // title's). A candidate outside all of them is a token the parser merged
    // or ignored, unless it lies inside another such token (found by reading
    // the gap it stands in from its start). Other text does not count: the
    // parser joins the texts on either side of a tag it drops into one.
    std::vector<Range> covered;
    auto cover = [&](const GumboStringPiece& piece) {
        if (piece.data != nullptr && piece.length > 0)
            covered.push_back({OffsetOf(piece.data), OffsetOf(piece.data) + piece.length});
    };
    std::vector<const GumboNode*> stack{out->document};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            cover(node->v.element.original_tag);
            cover(node->v.element.original_end_tag);
            children = &node->v.element.children;
        } else if (node->type == GUMBO_NODE_COMMENT || node->type == GUMBO_NODE_CDATA ||
                   HoldsTextAlone(node->parent)) {
            cover(node->v.text.original_text);
        }
        if (children != nullptr)
            for (unsigned k = 0; k < children->length; ++k)
                stack.push_back(static_cast<const GumboNode*>(children->data[k]));
    }
    std::sort(covered.begin(), covered.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    std::vector<std::size_t> reach(covered.size());  // the furthest end among ranges [0, k]
    for (std::size_t k = 0; k < covered.size(); ++k) reach[k] = std::max(covered[k].end, k > 0 ? reach[k - 1] : 0);

    std::vector<Range> stray;
    for (const std::size_t at : candidates) {
        const auto after = std::upper_bound(covered.begin(), covered.end(), at,
                                            [](std::size_t p, const Range& r) { return p < r.begin; });
        const std::size_t gap =
            after == covered.begin() ? 0 : reach[static_cast<std::size_t>(after - covered.begin()) - 1];
        if (gap > at) continue;  // inside a tag, a comment or a script's text
        std::size_t pos = gap;
        while (pos < at) pos = NextToken(source_, pos);
        if (pos == at) stray.push_back(StartTagAt(source_, at));
    }
    return stray;
}

std::string Element::Tag() const {
    const GumboElement& e = AsNode(node_)->v.element;
    if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
    GumboStringPiece name = e.original_tag;
    gumbo_tag_from_original_text(&name);
    std::string out(name.data ? name.data : "", name.length);
    for (char& c : out) c = Lower(c);
    return out;
}

bool Element::Is(std::string_view tag) const {
    // Asked of every element, so known tags are compared without a copy.
    const GumboTag known = AsNode(node_)->v.element.tag;
    if (known != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(known) == tag;
    return Tag() == tag;
}

bool Element::InSource() const {
    const GumboElement& e = AsNode(node_)->v.element;
    return e.original_tag.length > 0 && e.original_tag.data != nullptr;
}

Range Element::StartTag() const {
    if (!InSource()) return {};
    const GumboStringPiece& t = AsNode(node_)->v.element.original_tag;
    const std::size_t begin = doc_->OffsetOf(t.data);
    return {begin, begin + t.length};
}

Range Element::EndTag() const {
    const GumboStringPiece& t = AsNode(node_)->v.element.original_end_tag;
    if (t.length == 0 || t.data == nullptr) return {};
    const std::size_t begin = doc_->OffsetOf(t.data);
    return {begin, begin + t.length};
}

Range Element::Whole() const {
    const Range start = StartTag();
    if (start.Empty()) return {};
    // The end tag, or else the end of the last content found in the source,
    // looking down the last children.
    std::size_t end = start.end;
    const GumboNode* node = AsNode(node_);
    while (node != nullptr) {
        const GumboElement& e = node->v.element;
        if (e.original_end_tag.length > 0 && e.original_end_tag.data != nullptr) {
            end = std::max(end, doc_->OffsetOf(e.original_end_tag.data) + e.original_end_tag.length);
            break;
        }
        if (e.original_tag.length > 0 && e.original_tag.data != nullptr)
            end = std::max(end, doc_->OffsetOf(e.original_tag.data) + e.original_tag.length);
        const GumboNode* last = nullptr;
        for (unsigned k = e.children.length; k-- > 0;) {
            const auto* child = static_cast<const GumboNode*>(e.children.data[k]);
            if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
                last = child;
                break;
            }
            const GumboText& t = child->v.text;
            if (t.original_text.length > 0 && t.original_text.data != nullptr) {
                end = std::max(end, doc_->OffsetOf(t.original_text.data) + t.original_text.length);
                break;
            }
        }
        node = last;
    }
    return {start.begin, end};
}

std::vector<Attribute> Element::Attributes() const {
    // Read from the start tag itself: the parser keeps only the first of
    // attributes of the same name, and a rewrite must see every one.
    return AttributesOf(doc_->Source(), StartTag());
}

std::optional<Attribute> Element::Attr(std::string_view name) const {
    for (Attribute& a : Attributes())
        if (a.name == name) return std::move(a);
    return std::nullopt;
}

Element Element::NextElement() const {
    const GumboNode* node = AsNode(node_);
    const GumboNode* parent = node->parent;
    if (parent == nullptr || (parent->type != GUMBO_NODE_ELEMENT && parent->type != GUMBO_NODE_TEMPLATE)) return {};
    const GumboVector& siblings = parent->v.element.children;
    for (unsigned k = static_cast<unsigned>(node->index_within_parent) + 1; k < siblings.length; ++k) {
        const auto* next = static_cast<const GumboNode*>(siblings.data[k]);
        if (next->type == GUMBO_NODE_ELEMENT || next->type == GUMBO_NODE_TEMPLATE) return Element(doc_, next);
        if (next->type == GUMBO_NODE_TEXT || next->type == GUMBO_NODE_CDATA) return {};
    }
    return {};
}

std::optional<std::string_view> Element::DecodedAttr(std::string_view name) const {
    const GumboVector& attrs = AsNode(node_)->v.element.attributes;
    for (unsigned k = 0; k < attrs.length; ++k) {
        const auto* a = static_cast<const GumboAttribute*>(attrs.data[k]);
        if (a->name != nullptr && name == a->name) return std::string_view(a->value != nullptr ? a->value : "");
    }
    return std::nullopt;
}

Element Element::Parent() const {
    const GumboNode* p = AsNode(node_)->parent;
    if (p == nullptr || (p->type != GUMBO_NODE_ELEMENT && p->type != GUMBO_NODE_TEMPLATE)) return {};
    return Element(doc_, p);
}

std::vector<Element> Element::Children() const {
    std::vector<Element> out;
    const GumboVector& children = AsNode(node_)->v.element.children;
    for (unsigned k = 0; k < children.length; ++k) {
        const auto* child = static_cast<const GumboNode*>(children.data[k]);
        if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) out.push_back(Element(doc_, child));
    }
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
