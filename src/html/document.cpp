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
    // Read from the start tag itself as the HTML tokenizer reads it: the
    // parser keeps only the first of attributes of the same name, and a
    // rewrite must see every one.
    std::vector<Attribute> out;
    const Range tag = StartTag();
    if (tag.Empty()) return out;
    const std::string_view t = doc_->Source().substr(tag.begin, tag.end - tag.begin);
    std::size_t i = 1;
    while (i < t.size() && !IsSpace(t[i]) && t[i] != '/' && t[i] != '>') ++i;  // the tag name
    for (;;) {
        while (i < t.size() && (IsSpace(t[i]) || t[i] == '/')) ++i;
        if (i >= t.size() || t[i] == '>') break;
        Attribute a;
        const std::size_t nameBegin = i;
        do {
            a.name.push_back(Lower(t[i]));
            ++i;
        } while (i < t.size() && !IsSpace(t[i]) && t[i] != '/' && t[i] != '>' && t[i] != '=');
        std::size_t end = i;
        std::size_t k = i;
        while (k < t.size() && IsSpace(t[k])) ++k;
        if (k < t.size() && t[k] == '=') {
            ++k;
            while (k < t.size() && IsSpace(t[k])) ++k;
            a.hasValue = true;
            if (k < t.size() && (t[k] == '"' || t[k] == '\'')) {
                const std::size_t close = t.find(t[k], k + 1);
                const std::size_t stop = close == std::string_view::npos ? t.size() : close;
                a.value = t.substr(k + 1, stop - k - 1);
                end = close == std::string_view::npos ? t.size() : close + 1;
            } else {
                std::size_t stop = k;
                while (stop < t.size() && !IsSpace(t[stop]) && t[stop] != '>') ++stop;
                a.value = t.substr(k, stop - k);
                end = stop;
            }
            i = end;
        }
        a.whole = {tag.begin + nameBegin, tag.begin + end};
        out.push_back(std::move(a));
    }
    return out;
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
