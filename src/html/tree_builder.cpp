// The insertion modes of the HTML Standard's "Tree construction", with the
// stack of open elements, the list of active formatting elements, foster
// parenting, templates and foreign content.
#include "html/tree_builder.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "html/ascii.h"
#include "html/foreign.h"
#include "html/quirks.h"
#include "html/tokenizer.h"

namespace torvane::html {

namespace {

using T = TagId;

// What the rules say of an HTML tag name, one bit a class.
enum TagClass : std::uint16_t {
    // The bits combine per tag: table, for one, is special, a scope and a table scope boundary, a
    // table context, a breakout tag and a foster target.
    kSpecial = 1 << 0,
    kFormatting = 1 << 1,
    kScopeBoundary = 1 << 2,       // ends "in scope" (and the list item and button scopes)
    kTableScopeBoundary = 1 << 3,  // ends "in table scope"
    kImpliedEnd = 1 << 4,          // closed by "generate implied end tags"
    kImpliedEndThorough = 1 << 5,  // ... and by its thorough form
    kHeading = 1 << 6,
    kBreakout = 1 << 7,            // a start tag that leaves foreign content
    kTableContext = 1 << 8,        // clearing the stack back to a table context stops here
    kTableBodyContext = 1 << 9,
    kRowContext = 1 << 10,
    kTableFoster = 1 << 11,        // text or elements put in these are foster parented
};

// HTML tags only; the special MathML and SVG elements are decided by IsForeignSpecial.
constexpr std::initializer_list<T> kSpecialTags = {
    T::address, T::applet, T::area, T::article, T::aside, T::base, T::basefont, T::bgsound,
    T::blockquote, T::body, T::br, T::button, T::caption, T::center, T::col, T::colgroup, T::dd,
    T::details, T::dir, T::div, T::dl, T::dt, T::embed, T::fieldset, T::figcaption, T::figure,
    T::footer, T::form, T::frame, T::frameset, T::h1, T::h2, T::h3, T::h4, T::h5, T::h6, T::head,
    T::header, T::hgroup, T::hr, T::html, T::iframe, T::img, T::input, T::keygen, T::li, T::link,
    T::listing, T::main, T::marquee, T::menu, T::meta, T::nav, T::noembed, T::noframes,
    T::noscript, T::object, T::ol, T::p, T::param, T::plaintext, T::pre, T::script, T::search,
    T::section, T::select, T::source, T::style, T::summary, T::table, T::tbody, T::td, T::template_,
    T::textarea, T::tfoot, T::th, T::thead, T::title, T::tr, T::track, T::ul, T::wbr, T::xmp,
};
constexpr std::initializer_list<T> kFormattingTags = {
    T::a, T::b, T::big, T::code, T::em, T::font, T::i, T::nobr, T::s, T::small, T::strike,
    T::strong, T::tt, T::u,
};
constexpr std::initializer_list<T> kScopeTags = {
    T::applet, T::caption, T::html, T::table, T::td, T::th, T::marquee, T::object, T::template_,
};
constexpr std::initializer_list<T> kTableScopeTags = {T::html, T::table, T::template_};
constexpr std::initializer_list<T> kImpliedEndTags = {
    T::dd, T::dt, T::li, T::optgroup, T::option, T::p, T::rb, T::rp, T::rt, T::rtc,
};
constexpr std::initializer_list<T> kImpliedEndThoroughTags = {
    T::caption, T::colgroup, T::tbody, T::td, T::tfoot, T::th, T::thead, T::tr,
};
constexpr std::initializer_list<T> kHeadingTags = {T::h1, T::h2, T::h3, T::h4, T::h5, T::h6};
constexpr std::initializer_list<T> kBreakoutTags = {
    T::b, T::big, T::blockquote, T::body, T::br, T::center, T::code, T::dd, T::div, T::dl, T::dt,
    T::em, T::embed, T::h1, T::h2, T::h3, T::h4, T::h5, T::h6, T::head, T::hr, T::i, T::img, T::li,
    T::listing, T::menu, T::meta, T::nobr, T::ol, T::p, T::pre, T::ruby, T::s, T::small, T::span,
    T::strong, T::strike, T::sub, T::sup, T::table, T::tt, T::u, T::ul, T::var,
};
constexpr std::initializer_list<T> kTableContextTags = {T::table, T::template_, T::html};
constexpr std::initializer_list<T> kTableBodyContextTags = {T::tbody, T::tfoot, T::thead, T::template_, T::html};
constexpr std::initializer_list<T> kRowContextTags = {T::tr, T::template_, T::html};
constexpr std::initializer_list<T> kTableFosterTags = {T::table, T::tbody, T::tfoot, T::thead, T::tr};

// Built at compile time, one word per TagId value; a tag in no list gets 0, so Has answers false
// for it whatever class is asked.
constexpr auto kTagClasses = [] {
    std::array<std::uint16_t, kTagCount> out{};
    const auto mark = [&out](std::initializer_list<T> tags, std::uint16_t bit) {
        for (T t : tags) out[static_cast<std::size_t>(t)] |= bit;
    };
    mark(kSpecialTags, kSpecial);
    mark(kFormattingTags, kFormatting);
    mark(kScopeTags, kScopeBoundary);
    mark(kTableScopeTags, kTableScopeBoundary);
    // The ordinary implied-end tags get both bits, so the thorough form closes them too.
    mark(kImpliedEndTags, kImpliedEnd | kImpliedEndThorough);
    mark(kImpliedEndThoroughTags, kImpliedEndThorough);
    mark(kHeadingTags, kHeading);
    mark(kBreakoutTags, kBreakout);
    mark(kTableContextTags, kTableContext);
    mark(kTableBodyContextTags, kTableBodyContext);
    mark(kRowContextTags, kRowContext);
    mark(kTableFosterTags, kTableFoster);
    return out;
}();

// True when the tag has any of the bits in cls, so a caller may ask for several classes at once.
constexpr bool Has(T tag, std::uint16_t cls) { return (kTagClasses[static_cast<std::size_t>(tag)] & cls) != 0; }

constexpr bool IsOneOf(T tag, std::initializer_list<T> tags) {
    for (T t : tags)
        if (t == tag) return true;
    return false;
}

// MathML and SVG elements that are special and bound the scopes.
constexpr bool IsForeignSpecial(Namespace ns, T tag) {
    if (ns == Namespace::MathMl) return IsOneOf(tag, {T::mi, T::mo, T::mn, T::ms, T::mtext, T::annotation_xml});
    if (ns == Namespace::Svg) return IsOneOf(tag, {T::foreignobject, T::desc, T::title});
    return false;
}

constexpr bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::size_t LeadingSpace(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsWhitespace(s[i])) ++i;
    return i;
}

// An empty string counts as all whitespace.
bool AllSpace(std::string_view s) { return LeadingSpace(s) == s.size(); }

// ForeignText inserts this in place of each NUL.
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// FNV-1a of an attribute's name and value; summed over a tag, its order
// does not count.
std::uint32_t AttributeHash(const Token::Attribute& a) {
    std::uint32_t h = 2166136261u;
    const auto mix = [&h](std::string_view s) {
        for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        // A separator byte after each string keeps the split between name and value in the hash,
        // so name ab with value c and name a with value bc hash differently.
        h = (h ^ 0xFFu) * 16777619u;
    };
    mix(a.name);
    mix(a.value);
    return h;
}

enum class Mode : std::uint8_t {
    Initial, BeforeHtml, BeforeHead, InHead, InHeadNoscript, AfterHead, InBody, Text, InTable,
    InTableText, InCaption, InColumnGroup, InTableBody, InRow, InCell, InTemplate, AfterBody,
    InFrameset, AfterFrameset, AfterAfterBody, AfterAfterFrameset,
};

// Bounds decides where each scope walk stops: Default at the scope boundary class, ListItem also
// at ol and ul, Button also at button, Table only at html, table and template.
enum class Scope : std::uint8_t { Default, ListItem, Button, Table };

// It sits beside kNoNode at the top of the id range; it names no node, so code that reads node
// records from formatting_ tests for it first.
constexpr NodeId kMarker = kNoNode - 1;  // a marker in the list of active formatting elements

// A stretch of a character token: where it is a view of the source, its
// offset there; else (decoded) the range of its whole token stands for it.
struct Chars {
    // The bytes still to insert; Take shrinks them from the front.
    std::string_view text;
    bool view = false;
    // Offset of text in the source, meaningful only while view is true.
    std::size_t off = 0;
    Range token;

    bool Empty() const { return text.empty(); }
    // Decoded pieces all report the whole token, so two pieces of one decoded token share one
    // range.
    Range Source() const { return view ? Range{off, off + text.size()} : token; }
    // Splits off the first n bytes: a view at offset 100 holding "ab cd" gives a head "ab" at 100
    // and keeps " cd" at 102.
    Chars Take(std::size_t n) {
        Chars head{text.substr(0, n), view, off, token};
        text.remove_prefix(n);
        if (view) off += n;
        return head;
    }
};

} // namespace

// Drives the tokenizer and applies the tree construction rules token by token, writing straight
// into the Tree's private records. The stack_, counts_ and the elements' kOnStack flags describe
// one set of open elements, and every change to the stack updates all three; the list of active
// formatting elements refers to the same element ids.
class TreeBuilder {
public:
    // The Document is the first node made and becomes the root; a fragment parse moves the root to
    // its Fragment later.
    TreeBuilder(std::string_view bytes, Tree& tree) : tree_(tree), tokenizer_(bytes), source_(bytes) {
        document_ = tree_.NewNode(NodeKind::Document, {}, 0);
        tree_.root_ = document_;
    }

    // Called before Run for a fragment: sets up the context element and the html root.
    void StartFragment(std::string_view contextTag, Namespace ns);
    // False when the tree passed `budget` bytes (0: no limit) and the parse stopped.
    bool Run(std::size_t budget = 0);
    // Called after Run, turning the html root into the Fragment root.
    void FinishFragment();

private:
    using Tok = const Token*;  // nullptr: the end of the input

    // Tree construction's dispatcher and the modes.
    void ProcessToken(const Token& t);
    void ProcessText(const Token& t);
    void ProcessEof();
    bool UseHtmlRules(const Token* t) const;
    // A mode returns true when it has dealt with the token, false when it has changed mode_ and
    // wants the same token handled again.
    bool Step(Mode mode, Tok t);
    // Sets inMode when the token goes to the HTML rules instead; the return value is then that
    // mode's own.
    bool Foreign(const Token& t, bool& inMode);
    bool IsTextIntegrationPoint(NodeId n) const;
    bool IsHtmlIntegrationPoint(NodeId n) const;
    void PopToHtmlContent();
    void ForeignText(Chars& c);
    void ModeText(Chars& c);
    void BodyText(Chars& c);
    void InsertSpaceDropRest(Chars& c);

    bool Initial(Tok t);
    bool BeforeHtml(Tok t);
    bool BeforeHead(Tok t);
    bool InHead(Tok t);
    bool InHeadNoscript(Tok t);
    bool AfterHead(Tok t);
    bool InBody(Tok t);
    bool BodyStartTag(const Token& t, T tag);
    bool BodyStartTagBlocks(const Token& t, T tag);
    bool BodyStartTagInline(const Token& t, T tag);
    bool BodyEndTag(const Token& t, T tag);
    bool AnyOtherEndTag(const Token& t);
    bool TextMode(Tok t);
    bool InTable(Tok t);
    bool InTableText(Tok t);
    bool InCaption(Tok t);
    bool InColumnGroup(Tok t);
    bool InTableBody(Tok t);
    bool InRow(Tok t);
    bool InCell(Tok t);
    bool InTemplate(Tok t);
    bool AfterBody(Tok t);
    bool InFrameset(Tok t);
    bool AfterFrameset(Tok t);
    bool AfterAfterBody(Tok t);
    bool AfterAfterFrameset(Tok t);
    bool InTableAnythingElse(Tok t);
    void LeaveMode();
    void FlushTableText();

    // Elements and where they go.
    struct Place {
        // The node the new one goes into, already redirected to a template's contents.
        NodeId parent;
        // The child it goes in front of; kNoNode appends.
        NodeId before;
    };
    NodeId CreateElement(const Token* t, T tag, Namespace ns, bool withAttributes = true);
    NodeId CloneElement(NodeId original);
    Place AppropriatePlace(NodeId target = kNoNode);
    NodeId InsertElement(const Token* t, T tag, Namespace ns = Namespace::Html);
    NodeId InsertImplied(T tag) { return InsertElement(nullptr, tag); }
    void InsertVoid(const Token& t, T tag);
    void InsertRawText(const Token& t, T tag, Tokenizer::State state);
    void InsertForeign(const Token& t, Namespace ns);
    void InsertChars(const Chars& c);
    void InsertComment(const Token& t, NodeId parent);
    void InsertDoctype(const Token& t);
    void MergeAttributes(const Token& t, NodeId element);
    void CloseElement(NodeId element, const Token* endTag);

    // The stack of open elements.
    NodeId Current() const { return stack_.empty() ? kNoNode : stack_.back(); }
    NodeId AdjustedCurrent() const;
    bool IsHtml(NodeId n, T tag) const { return n != kNoNode && tree_.Is(n, tag); }
    bool CurrentIs(T tag) const { return IsHtml(Current(), tag); }
    bool HtmlHas(NodeId n, std::uint16_t cls) const {
        return tree_.Ns(n) == Namespace::Html && Has(tree_.Tag(n), cls);
    }
    bool IsSpecial(NodeId n) const { return HtmlHas(n, kSpecial) || IsForeignSpecial(tree_.Ns(n), tree_.Tag(n)); }
    void Push(NodeId n);
    void Pop();
    void PopUntil(T tag);
    void PopUntilClass(std::uint16_t cls);
    void PopUntilNode(NodeId n);
    void RemoveFromStack(NodeId n);
    std::size_t StackIndex(NodeId n) const;
    // Reads the flag Push and Pop keep, instead of scanning the stack; n must be an element, never
    // kMarker.
    bool OnStack(NodeId n) const { return (tree_.elements_[tree_.nodes_[n].data].flags & Tree::kOnStack) != 0; }
    bool Bounds(NodeId n, Scope scope) const;
    bool InScope(T tag, Scope scope = Scope::Default) const;
    bool InScopeClass(std::uint16_t cls, Scope scope = Scope::Default) const;
    bool NodeInScope(NodeId target) const;
    void GenerateImpliedEndTags(T except = T::Unknown);
    void GenerateImpliedEndTagsThoroughly();
    void ClosePElement();
    void ClosePIfInButtonScope() {
        if (InScope(T::p, Scope::Button)) ClosePElement();
    }
    void ClearStackBackTo(std::uint16_t context);
    // Counts the HTML template elements open on the stack, with no walk.
    bool TemplateOnStack() const { return counts_[static_cast<std::size_t>(T::template_)] > 0; }
    void ResetInsertionMode();

    // The list of active formatting elements.
    void PushFormatting(NodeId n);
    void Reconstruct();
    void ClearFormattingToMarker();
    std::ptrdiff_t FormattingIndex(NodeId n) const;
    bool SameAttributes(NodeId a, NodeId b) const;
    bool AdoptionAgency(const Token& t, T subject);

    Tree& tree_;
    Tokenizer tokenizer_;
    std::string_view source_;
    NodeId document_ = kNoNode;
    // Created but never inserted into the tree; AdjustedCurrent and ResetInsertionMode consult it
    // while only the html root is open.
    NodeId context_ = kNoNode;  // the fragment case's context element
    // Set once a head element exists, implied or not; AfterHead pushes it back to insert late head
    // content.
    NodeId head_ = kNoNode;
    // The form pointer; it is set only outside templates.
    NodeId form_ = kNoNode;
    Mode mode_ = Mode::Initial;
    // The mode to return to after Text and InTableText.
    Mode original_ = Mode::Initial;
    // Cleared by content that rules out a later frameset; BodyStartTag checks it before replacing
    // the body.
    bool framesetOk_ = true;
    // Set only around calls that insert on behalf of the table modes; AppropriatePlace reads it.
    bool fosterParenting_ = false;
    // Set after pre, listing and textarea start tags so one leading newline of the next character
    // token is dropped; any other token clears it first.
    bool skipNewline_ = false;
    bool selfClosingAcknowledged_ = false;
    // Looked up once per tag token by ProcessToken; text sets it to Unknown.
    T tokenTag_ = T::Unknown;
    std::vector<NodeId> stack_;
    // Kept in step by Push, Pop, RemoveFromStack and AdoptionAgency's own stack inserts; InScope
    // and TemplateOnStack answer from it.
    std::array<std::uint32_t, kTagCount> counts_{};  // HTML elements on the stack, by tag
    // Element ids and kMarker entries, oldest first.
    std::vector<NodeId> formatting_;
    // The top entry is the mode for the innermost open template; InTemplate replaces it as content
    // shows what the template holds.
    std::vector<Mode> templateModes_;
    // Runs buffered by InTableText until a token other than text flushes them.
    std::vector<Chars> tableText_;
    const Token* token_ = nullptr;  // the token being processed
    // Set when CreateElement builds from token_; Run uses it to tell a stray html or body start
    // tag.
    bool tokenMadeElement_ = false;
};

// ---------------------------------------------------------------- elements

NodeId TreeBuilder::CreateElement(const Token* t, T tag, Namespace ns, bool withAttributes) {
    // The element's records are built without linking it anywhere: its attributes form one
    // contiguous run of attrs_ from attrFirst, and the ElementRec is pushed before the node so
    // that its index becomes the node's data.
    Tree::ElementRec e{};
    // Only unknown tags keep their name; Name reads it back.
    if (tag == T::Unknown && t != nullptr) e.name = tree_.Keep(t->name);
    e.attrFirst = tree_.attrs_.Size();
    if (t != nullptr && withAttributes) {
        for (const Token::Attribute& a : t->attributes) {
            // attrCount has 16 bits, so from the 65535th attribute on the rest are left out.
            if (e.attrCount == 0xFFFF) break;
            Tree::AttrRec r{};
            r.name = tree_.Keep(a.name);
            r.ns = AttrNamespace::None;
            // A duplicate keeps its name as written and is recorded only to be found as dropped.
            if (ns != Namespace::Html && !a.duplicate) {
                const std::uint32_t fix = ns == Namespace::Svg ? SvgAttributeFix(a.name) : MathMlAttributeFix(a.name);
                // The fixed spelling is stored by table index, with len 0.
                if (fix != kNoFix) r.name = {fix, 0, Tree::StrRef::Fixed};
                const ForeignAttribute f = LookupForeignAttribute(a.name);
                // A namespaced name such as xlink:href keeps only its local part, from f.localAt
                // on.
                if (f.ns != AttrNamespace::None) {
                    r.ns = f.ns;
                    r.name = tree_.Keep(a.name.substr(f.localAt));
                }
            }
            r.value = tree_.Keep(a.value);
            r.nameBegin = static_cast<std::uint32_t>(a.nameRange.begin);
            r.nameEnd = static_cast<std::uint32_t>(a.nameRange.end);
            r.valueBegin = static_cast<std::uint32_t>(a.valueRange.begin);
            r.valueEnd = static_cast<std::uint32_t>(a.valueRange.end);
            r.wholeEnd = static_cast<std::uint32_t>(a.whole.end);
            r.flags = static_cast<std::uint8_t>((a.hasValue ? Tree::kHasValue : 0) | (a.duplicate ? Tree::kDropped : 0));
            tree_.attrs_.Push(r);
            ++e.attrCount;
            // Summing over live attributes makes the signature independent of their order;
            // PushFormatting compares it before any full comparison.
            if (!a.duplicate && ns == Namespace::Html && Has(tag, kFormatting)) e.signature += AttributeHash(a);
            // An annotation-xml whose live encoding attribute says text/html or
            // application/xhtml+xml, in any case, becomes an HTML integration point.
            if (ns == Namespace::MathMl && tag == T::annotation_xml && !a.duplicate && a.name == "encoding" &&
                (ascii::EqualsNoCase(a.value, "text/html") || ascii::EqualsNoCase(a.value, "application/xhtml+xml")))
                e.flags |= Tree::kHtmlIntegration;
        }
    }
    // Elements made for some other token, such as implied ones, leave the flag alone.
    if (t != nullptr && t == token_) tokenMadeElement_ = true;
    // Only a start tag gives a source range, so implied elements get an empty one.
    const Range source = (t != nullptr && t->kind == Token::Kind::StartTag) ? t->source : Range{};
    const NodeId n = tree_.NewNode(NodeKind::Element, source, tree_.elements_.Push(e));
    tree_.nodes_[n].ns = static_cast<std::uint8_t>(ns);
    tree_.nodes_[n].tag = static_cast<std::uint16_t>(tag);
    // The template's Fragment is made right after it, so its id is the template's plus one and
    // templates_ stays sorted for TemplateContent.
    if (ns == Namespace::Html && tag == T::template_)
        tree_.templates_.emplace_back(n, tree_.NewNode(NodeKind::Fragment, {}, 0));
    return n;
}

// A clone is a fresh, unlinked element with its original's tag, namespace, name, signature and
// integration flag, and with kClone set; it is not on the stack, has no tag ranges of its own, and
// carries no kHasExtraTags.
NodeId TreeBuilder::CloneElement(NodeId original) {
    const Tree::ElementRec& o = tree_.elements_[tree_.nodes_[original].data];
    Tree::ElementRec e{};
    e.name = o.name;
    e.signature = o.signature;
    e.flags = static_cast<std::uint16_t>((o.flags & Tree::kHtmlIntegration) | Tree::kClone);
    e.attrFirst = tree_.attrs_.Size();
    // The clone is made for its original's token: the same attributes, which
    // keep the ranges of the original's tag.
    for (std::uint32_t i = 0; i < o.attrCount; ++i) {
        const Tree::AttrRec a = tree_.attrs_[o.attrFirst + i];
        // Dropped records are left out, so a clone may have fewer attributes than its original;
        // the signature never counted them, so it still matches.
        if ((a.flags & Tree::kDropped) != 0) continue;
        tree_.attrs_.Push(a);
        ++e.attrCount;
    }
    const NodeId n = tree_.NewNode(NodeKind::Element, {}, tree_.elements_.Push(e));
    tree_.nodes_[n].ns = tree_.nodes_[original].ns;
    tree_.nodes_[n].tag = tree_.nodes_[original].tag;
    return n;
}

// Without foster parenting, or when the target is not a table, tbody, tfoot, thead or tr, the
// place is the end of the target.
TreeBuilder::Place TreeBuilder::AppropriatePlace(NodeId target) {
    if (target == kNoNode) target = Current();
    Place place{target, kNoNode};
    if (fosterParenting_ && HtmlHas(target, kTableFoster)) {
        // Indices of the topmost template and table on the stack; stack_.size() stands for none.
        std::size_t lastTemplate = stack_.size(), lastTable = stack_.size();
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (lastTemplate == stack_.size() && IsHtml(stack_[i], T::template_)) lastTemplate = i;
            if (lastTable == stack_.size() && IsHtml(stack_[i], T::table)) lastTable = i;
        }
        // A template above the last table takes the content.
        if (lastTemplate != stack_.size() && (lastTable == stack_.size() || lastTemplate > lastTable)) {
            place = {stack_[lastTemplate], kNoNode};
        } else if (lastTable == stack_.size()) {
            place = {stack_[0], kNoNode};
        } else if (tree_.Parent(stack_[lastTable]) != kNoNode) {
            place = {tree_.Parent(stack_[lastTable]), stack_[lastTable]};
        } else {
            place = {stack_[lastTable - 1], kNoNode};
        }
    }
    // Inserting into a template always means into its Fragment, with or without foster parenting.
    if (IsHtml(place.parent, T::template_)) place.parent = tree_.TemplateContent(place.parent);
    return place;
}

// The place is taken before the push, so the new element goes under the current node and then
// becomes it.
NodeId TreeBuilder::InsertElement(const Token* t, T tag, Namespace ns) {
    const NodeId n = CreateElement(t, tag, ns);
    const Place p = AppropriatePlace();
    tree_.Insert(p.parent, n, p.before);
    Push(n);
    return n;
}

// Pushed and popped at once, so the stack and counts end as they were and the element stays empty.
void TreeBuilder::InsertVoid(const Token& t, T tag) {
    InsertElement(&t, tag);
    Pop();
    selfClosingAcknowledged_ = true;
}

// The tokenizer switches only after the element is in place; the following tokens are its raw
// text, and original_ lets TextMode return.
void TreeBuilder::InsertRawText(const Token& t, T tag, Tokenizer::State state) {
    InsertElement(&t, tag);
    tokenizer_.SetState(state);
    original_ = mode_;
    mode_ = Mode::Text;
}

// The tag comes from tokenTag_, so this is called only while the token's tag is the one looked up.
void TreeBuilder::InsertForeign(const Token& t, Namespace ns) {
    InsertElement(&t, tokenTag_, ns);
    if (t.selfClosing) {
        Pop();
        selfClosingAcknowledged_ = true;
    }
}

void TreeBuilder::InsertChars(const Chars& c) {
    const Place p = AppropriatePlace();
    // Text never becomes a child of the Document itself.
    if (tree_.Kind(p.parent) == NodeKind::Document) return;
    // Text next to an existing Text node joins it, judged by the node just in front of where the
    // text would go.
    const NodeId prev = p.before == kNoNode ? tree_.LastChild(p.parent) : tree_.PreviousSibling(p.before);
    if (prev != kNoNode && tree_.Kind(prev) == NodeKind::Text) {
        tree_.ExtendText(prev, c.text, c.Source(), c.view);
        return;
    }
    std::uint32_t data = kNoNode;
    // Decoded text gets a copy; a view needs none, its data staying kNoNode.
    if (!c.view) {
        data = static_cast<std::uint32_t>(tree_.strs_.size());
        tree_.strs_.push_back(tree_.Keep(c.text));
    }
    const NodeId n = tree_.NewNode(NodeKind::Text, c.Source(), data);
    tree_.Insert(p.parent, n, p.before);
}

void TreeBuilder::InsertComment(const Token& t, NodeId parent) {
    const auto data = static_cast<std::uint32_t>(tree_.strs_.size());
    tree_.strs_.push_back(tree_.Keep(t.text));
    const NodeId n = tree_.NewNode(NodeKind::Comment, t.source, data);
    // With a parent given, the comment is appended there directly, past any foster parenting;
    // otherwise it goes where an element would.
    if (parent != kNoNode) {
        tree_.Insert(parent, n, kNoNode);
        return;
    }
    const Place p = AppropriatePlace();
    tree_.Insert(p.parent, n, p.before);
}

void TreeBuilder::InsertDoctype(const Token& t) {
    Tree::DoctypeRec d{tree_.Keep(t.name), tree_.Keep(t.publicId), tree_.Keep(t.systemId),
                       t.hasName, t.hasPublicId, t.hasSystemId};
    const NodeId n = tree_.NewNode(NodeKind::Doctype, t.source, static_cast<std::uint32_t>(tree_.doctypes_.size()));
    tree_.doctypes_.push_back(d);
    // Always appended to the Document, after whatever came before it.
    tree_.Insert(document_, n, kNoNode);
}

// A stray <html> or <body>: its attributes the element lacks join it; all
// stay findable, with the tag's range, for whoever rewrites the source.
void TreeBuilder::MergeAttributes(const Token& t, NodeId element) {
    // The element's existing records are copied to the end of attrs_ so that its old and new
    // attributes form one run; the old run is left unused.
    Tree::ElementRec& e = tree_.elements_[tree_.nodes_[element].data];
    const std::uint32_t first = tree_.attrs_.Size();
    for (std::uint32_t i = 0; i < e.attrCount; ++i) tree_.attrs_.Push(tree_.attrs_[e.attrFirst + i]);
    const std::uint32_t had = e.attrCount;
    for (const Token::Attribute& a : t.attributes) {
        // An attribute counts as present when duplicated in its own tag or when a live,
        // un-namespaced attribute the element already had bears its name; present ones are still
        // kept, flagged dropped. For <body class=a> followed by a stray <body class=b id=c>,
        // class=b is dropped and id=c added live, both marked merged.
        bool present = a.duplicate;
        for (std::uint32_t i = 0; i < had && !present; ++i) {
            const Tree::AttrRec& r = tree_.attrs_[first + i];
            present = (r.flags & Tree::kDropped) == 0 && r.ns == AttrNamespace::None && tree_.Str(r.name) == a.name;
        }
        Tree::AttrRec r{};
        r.name = tree_.Keep(a.name);
        r.value = tree_.Keep(a.value);
        r.nameBegin = static_cast<std::uint32_t>(a.nameRange.begin);
        r.nameEnd = static_cast<std::uint32_t>(a.nameRange.end);
        r.valueBegin = static_cast<std::uint32_t>(a.valueRange.begin);
        r.valueEnd = static_cast<std::uint32_t>(a.valueRange.end);
        r.wholeEnd = static_cast<std::uint32_t>(a.whole.end);
        r.flags = static_cast<std::uint8_t>((a.hasValue ? Tree::kHasValue : 0) | (present ? Tree::kDropped : 0) |
                                            Tree::kMerged);
        // At 65535 attributes the rest of the tag is left out.
        if (e.attrCount == 0xFFFF) break;
        tree_.attrs_.Push(r);
        ++e.attrCount;
    }
    // The element now points at the new run.
    e.attrFirst = first;
    e.flags |= Tree::kHasExtraTags;
    tree_.extraTags_.emplace_back(element, t.source);
}

// Only an end tag gives a range; an element closed by another start tag or by the end of input
// keeps an empty one. Callers record before they pop.
void TreeBuilder::CloseElement(NodeId element, const Token* endTag) {
    if (endTag != nullptr && endTag->kind == Token::Kind::EndTag) {
        Tree::ElementRec& e = tree_.elements_[tree_.nodes_[element].data];
        e.endBegin = static_cast<std::uint32_t>(endTag->source.begin);
        e.endEnd = static_cast<std::uint32_t>(endTag->source.end);
    }
}

// ---------------------------------------------------------------- the stack

NodeId TreeBuilder::AdjustedCurrent() const {
    // In a fragment with only the html root open, the context element stands in as the current
    // node.
    if (context_ != kNoNode && stack_.size() == 1) return context_;
    return Current();
}

// The flag and the per-tag count follow the stack, so OnStack and InScope need no walk.
void TreeBuilder::Push(NodeId n) {
    stack_.push_back(n);
    tree_.elements_[tree_.nodes_[n].data].flags |= Tree::kOnStack;
    if (tree_.Ns(n) == Namespace::Html) ++counts_[tree_.nodes_[n].tag];
}

// The stack must not be empty.
void TreeBuilder::Pop() {
    const NodeId n = stack_.back();
    stack_.pop_back();
    tree_.elements_[tree_.nodes_[n].data].flags &= static_cast<std::uint16_t>(~Tree::kOnStack);
    if (tree_.Ns(n) == Namespace::Html) --counts_[tree_.nodes_[n].tag];
}

// Pops through the topmost element with this tag, inclusive; with none open, the whole stack goes.
void TreeBuilder::PopUntil(T tag) {
    while (!stack_.empty()) {
        const bool found = CurrentIs(tag);
        Pop();
        if (found) return;
    }
}

void TreeBuilder::PopUntilClass(std::uint16_t cls) {
    while (!stack_.empty()) {
        const bool found = HtmlHas(Current(), cls);
        Pop();
        if (found) return;
    }
}

// As PopUntil, but for one element by id.
void TreeBuilder::PopUntilNode(NodeId n) {
    while (!stack_.empty()) {
        const bool found = Current() == n;
        Pop();
        if (found) return;
    }
}

// Returns stack_.size() when n is not open.
std::size_t TreeBuilder::StackIndex(NodeId n) const {
    for (std::size_t i = stack_.size(); i-- > 0;)
        if (stack_[i] == n) return i;
    return stack_.size();
}

// Takes n out from any depth, keeping flag and count in step; does nothing if n is not open.
void TreeBuilder::RemoveFromStack(NodeId n) {
    const std::size_t i = StackIndex(n);
    if (i == stack_.size()) return;
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(i));
    tree_.elements_[tree_.nodes_[n].data].flags &= static_cast<std::uint16_t>(~Tree::kOnStack);
    if (tree_.Ns(n) == Namespace::Html) --counts_[tree_.nodes_[n].tag];
}

// Table scope stops only at HTML html, table and template, passing over foreign elements; the
// other scopes also stop at the special MathML and SVG elements.
bool TreeBuilder::Bounds(NodeId n, Scope scope) const {
    const Namespace ns = tree_.Ns(n);
    const T tag = tree_.Tag(n);
    if (scope == Scope::Table) return ns == Namespace::Html && Has(tag, kTableScopeBoundary);
    if (ns != Namespace::Html) return IsForeignSpecial(ns, tag);
    if (Has(tag, kScopeBoundary)) return true;
    if (scope == Scope::ListItem) return tag == T::ol || tag == T::ul;
    if (scope == Scope::Button) return tag == T::button;
    return false;
}

// The counts answer at once for a tag not open at all, the common case, so
// that deep pages do not walk their whole stack for every <p>.
bool TreeBuilder::InScope(T tag, Scope scope) const {
    // An open tag may still lie below a boundary, which is why the walk follows.
    if (counts_[static_cast<std::size_t>(tag)] == 0) return false;
    for (std::size_t i = stack_.size(); i-- > 0;) {
        if (IsHtml(stack_[i], tag)) return true;
        if (Bounds(stack_[i], scope)) return false;
    }
    return false;
}

// No count shortcut, since a class rather than one tag is asked for.
bool TreeBuilder::InScopeClass(std::uint16_t cls, Scope scope) const {
    for (std::size_t i = stack_.size(); i-- > 0;) {
        if (HtmlHas(stack_[i], cls)) return true;
        if (Bounds(stack_[i], scope)) return false;
    }
    return false;
}

// Compares ids, so it finds this one element, not any of its tag.
bool TreeBuilder::NodeInScope(NodeId target) const {
    for (std::size_t i = stack_.size(); i-- > 0;) {
        if (stack_[i] == target) return true;
        if (Bounds(stack_[i], Scope::Default)) return false;
    }
    return false;
}

// Unknown, the default, spares nothing, since no unknown tag has the implied-end class; passing p,
// as ClosePElement does, leaves an open p for the caller to pop.
void TreeBuilder::GenerateImpliedEndTags(T except) {
    while (!stack_.empty() && HtmlHas(Current(), kImpliedEnd) && !CurrentIs(except)) Pop();
}

// Also pops table parts such as tbody, tr and td.
void TreeBuilder::GenerateImpliedEndTagsThoroughly() {
    while (!stack_.empty() && HtmlHas(Current(), kImpliedEndThorough)) Pop();
}

void TreeBuilder::ClosePElement() {
    GenerateImpliedEndTags(T::p);
    PopUntil(T::p);
}

// html carries all three context bits, so the walk stops at the root at the latest.
void TreeBuilder::ClearStackBackTo(std::uint16_t context) {
    while (!stack_.empty() && !HtmlHas(Current(), context)) Pop();
}

// The mode comes from the first element, walking down from the top, whose tag decides one.
void TreeBuilder::ResetInsertionMode() {
    for (std::size_t i = stack_.size(); i-- > 0;) {
        const bool last = i == 0;
        NodeId node = stack_[i];
        // In a fragment the bottom entry is replaced by the context element.
        if (last && context_ != kNoNode) node = context_;
        // Foreign elements are passed over; a foreign bottom ends in InBody.
        if (tree_.Ns(node) != Namespace::Html) {
            if (last) break;
            continue;
        }
        switch (tree_.Tag(node)) {
        case T::td:
        case T::th:
            // A td, th or head met only as the fragment context chooses no mode; the walk ends in
            // InBody.
            if (!last) { mode_ = Mode::InCell; return; }
            break;
        case T::tr: mode_ = Mode::InRow; return;
        case T::tbody: case T::thead: case T::tfoot: mode_ = Mode::InTableBody; return;
        case T::caption: mode_ = Mode::InCaption; return;
        case T::colgroup: mode_ = Mode::InColumnGroup; return;
        case T::table: mode_ = Mode::InTable; return;
        case T::template_: mode_ = templateModes_.empty() ? Mode::InBody : templateModes_.back(); return;
        case T::head:
            if (!last) { mode_ = Mode::InHead; return; }
            break;
        case T::body: mode_ = Mode::InBody; return;
        case T::frameset: mode_ = Mode::InFrameset; return;
        // Before any head element exists the parser is before head, after one it is after head.
        case T::html: mode_ = head_ == kNoNode ? Mode::BeforeHead : Mode::AfterHead; return;
        default: break;
        }
        if (last) break;
    }
    // Nothing chose a mode: InBody.
    mode_ = Mode::InBody;
}

// ---------------------------------------------------------------- active formatting elements

std::ptrdiff_t TreeBuilder::FormattingIndex(NodeId n) const {
    // Searches from the end, so the newest entry wins; -1 when absent.
    for (std::size_t i = formatting_.size(); i-- > 0;)
        if (formatting_[i] == n) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// Equal counts of live attributes, with every live attribute of a found in b under the same
// namespace, name and value.
bool TreeBuilder::SameAttributes(NodeId a, NodeId b) const {
    const auto live = [this](NodeId n) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < tree_.AttributeCount(n); ++i) count += tree_.Attribute(n, i).dropped ? 0 : 1;
        return count;
    };
    if (live(a) != live(b)) return false;
    for (std::size_t i = 0; i < tree_.AttributeCount(a); ++i) {
        const AttributeView x = tree_.Attribute(a, i);
        if (x.dropped) continue;
        bool found = false;
        for (std::size_t j = 0; j < tree_.AttributeCount(b) && !found; ++j) {
            const AttributeView y = tree_.Attribute(b, j);
            found = !y.dropped && y.ns == x.ns && y.name == x.name && y.value == x.value;
        }
        if (!found) return false;
    }
    return true;
}

// Noah's Ark: no more than three alike since the last marker.
void TreeBuilder::PushFormatting(NodeId n) {
    // Counts entries since the last marker with the same tag, namespace, signature and attributes,
    // remembering the earliest; a fourth like element removes the first of the three before it is
    // added. Four <b> in a row thus leave three b entries.
    std::size_t alike = 0, earliest = 0;
    for (std::size_t i = formatting_.size(); i-- > 0;) {
        const NodeId e = formatting_[i];
        if (e == kMarker) break;
        if (tree_.nodes_[e].tag == tree_.nodes_[n].tag && tree_.nodes_[e].ns == tree_.nodes_[n].ns &&
            tree_.elements_[tree_.nodes_[e].data].signature == tree_.elements_[tree_.nodes_[n].data].signature &&
            SameAttributes(e, n)) {
            ++alike;
            earliest = i;
        }
    }
    if (alike >= 3) formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(earliest));
    formatting_.push_back(n);
}

void TreeBuilder::Reconstruct() {
    if (formatting_.empty()) return;
    std::size_t i = formatting_.size() - 1;
    // Nothing is reopened when the newest entry is a marker or still open.
    if (formatting_[i] == kMarker || OnStack(formatting_[i])) return;
    while (i > 0 && formatting_[i - 1] != kMarker && !OnStack(formatting_[i - 1])) --i;
    // The walk back has stopped at the entry after the last marker or open element, so every entry
    // from i on is closed. Each is cloned into the current place and pushed, nested in list order,
    // and its entry replaced by the clone: for <p><b><i>x</p>y, y goes into new clones of b and i,
    // the i inside the b.
    for (; i < formatting_.size(); ++i) {
        const NodeId clone = CloneElement(formatting_[i]);
        const Place p = AppropriatePlace();
        tree_.Insert(p.parent, clone, p.before);
        Push(clone);
        formatting_[i] = clone;
    }
}

// Pops through the last marker, inclusive; with no marker the list empties.
void TreeBuilder::ClearFormattingToMarker() {
    while (!formatting_.empty()) {
        const NodeId e = formatting_.back();
        formatting_.pop_back();
        if (e == kMarker) return;
    }
}

// Misnested formatting, e.g. <b><p></b>: false where the rules say to treat
// the tag as "any other end tag".
bool TreeBuilder::AdoptionAgency(const Token& t, T subject) {
    // A current element of the subject's tag that is not in the list is simply closed.
    const NodeId current = Current();
    if (IsHtml(current, subject) && FormattingIndex(current) < 0) {
        CloseElement(current, &t);
        Pop();
        return true;
    }
    // Up to eight passes, each moving one misnested formatting element. For <b>1<p>2</b>3</p>, the
    // first pass moves p out of b to after it and wraps p's "2" in a clone of b that becomes p's
    // child and stays open above p; the second pass finds that clone with no special element above
    // it and closes it, so "3" lands in p.
    for (int outer = 0; outer < 8; ++outer) {
        std::ptrdiff_t fi = -1;
        for (std::size_t i = formatting_.size(); i-- > 0;) {
            if (formatting_[i] == kMarker) break;
            if (IsHtml(formatting_[i], subject)) {
                fi = static_cast<std::ptrdiff_t>(i);
                break;
            }
        }
        // No entry of the subject's tag since the last marker: the caller handles the tag as any
        // other end tag.
        if (fi < 0) return false;
        const NodeId fe = formatting_[static_cast<std::size_t>(fi)];
        // Closed but still listed: it leaves the list and the token is done.
        if (!OnStack(fe)) {
            formatting_.erase(formatting_.begin() + fi);
            return true;
        }
        // Open but out of scope: the token is ignored.
        if (!NodeInScope(fe)) return true;
        const std::size_t feIndex = StackIndex(fe);
        // The furthest block is the first special element above the formatting element on the
        // stack.
        std::size_t fbIndex = feIndex + 1;
        while (fbIndex < stack_.size() && !IsSpecial(stack_[fbIndex])) ++fbIndex;
        // With no such block, the formatting element and all above it are simply closed.
        if (fbIndex == stack_.size()) {
            CloseElement(fe, &t);
            PopUntilNode(fe);
            formatting_.erase(formatting_.begin() + fi);
            return true;
        }
        const NodeId furthest = stack_[fbIndex];
        // stack_[0] is the html element, so the formatting element sits at index 1 or higher and
        // this index is valid.
        const NodeId common = stack_[feIndex - 1];
        // Where the formatting element's replacement will go in the list.
        std::size_t bookmark = static_cast<std::size_t>(fi);
        NodeId last = furthest;
        std::size_t nodeIndex = fbIndex;
        // Walks down from the furthest block towards the formatting element, carrying last up one
        // ancestor per step.
        for (int inner = 1;; ++inner) {
            --nodeIndex;
            NodeId node = stack_[nodeIndex];
            if (node == fe) break;
            std::ptrdiff_t ni = FormattingIndex(node);
            // From the fourth step on, a listed element is dropped from the list and then treated
            // like an unlisted one; the bookmark shifts when an entry before it goes.
            if (inner > 3 && ni >= 0) {
                formatting_.erase(formatting_.begin() + ni);
                if (static_cast<std::size_t>(ni) < bookmark) --bookmark;
                ni = -1;
            }
            if (ni < 0) {
                RemoveFromStack(node);
                continue;
            }
            // A listed element is replaced, in list and stack, by a clone that then takes last as
            // its child.
            const NodeId clone = CloneElement(node);
            formatting_[static_cast<std::size_t>(ni)] = clone;
            RemoveFromStack(node);
            // The clone takes the same stack position; flag and count are set by hand because Push
            // only appends.
            stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(nodeIndex), clone);
            tree_.elements_[tree_.nodes_[clone].data].flags |= Tree::kOnStack;
            if (tree_.Ns(clone) == Namespace::Html) ++counts_[tree_.nodes_[clone].tag];
            node = clone;
            // On the first clone the bookmark moves to just after that clone's entry.
            if (last == furthest) bookmark = static_cast<std::size_t>(ni) + 1;
            // Insert needs a detached child, hence the Remove first.
            tree_.Remove(last);
            tree_.Insert(node, last, kNoNode);
            last = node;
        }
        // The top of the moved chain goes to the common ancestor, foster parented if that is a
        // table part while foster parenting is on.
        tree_.Remove(last);
        const Place p = AppropriatePlace(common);
        tree_.Insert(p.parent, last, p.before);
        // A new clone of the formatting element takes every child of the furthest block and then
        // becomes its only child.
        const NodeId clone = CloneElement(fe);
        while (tree_.FirstChild(furthest) != kNoNode) {
            const NodeId child = tree_.FirstChild(furthest);
            tree_.Remove(child);
            tree_.Insert(clone, child, kNoNode);
        }
        tree_.Insert(furthest, clone, kNoNode);
        // The old entry gives way to the clone at the bookmark; the min keeps an index past the
        // end in range.
        const std::ptrdiff_t at = FormattingIndex(fe);
        formatting_.erase(formatting_.begin() + at);
        if (static_cast<std::size_t>(at) < bookmark) --bookmark;
        formatting_.insert(formatting_.begin() + static_cast<std::ptrdiff_t>(std::min(bookmark, formatting_.size())), clone);
        // The clone goes just above the furthest block on the stack, becoming the current node
        // when the block was on top.
        RemoveFromStack(fe);
        const std::size_t below = StackIndex(furthest) + 1;
        stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(below), clone);
        tree_.elements_[tree_.nodes_[clone].data].flags |= Tree::kOnStack;
        if (tree_.Ns(clone) == Namespace::Html) ++counts_[tree_.nodes_[clone].tag];
    }
    return true;
}

// ---------------------------------------------------------------- dispatch

void TreeBuilder::StartFragment(std::string_view contextTag, Namespace ns) {
    // The fake token carries only a name; the context element gets no attributes and is never
    // linked into the tree.
    Token fake;
    fake.name = contextTag;
    const T tag = LookupTag(ascii::LowerAscii(contextTag));
    context_ = CreateElement(&fake, tag, ns, false);
    // The html root is the only element on the stack; FinishFragment later turns it into the
    // Fragment.
    const NodeId html = CreateElement(nullptr, T::html, Namespace::Html);
    tree_.Insert(document_, html, kNoNode);
    Push(html);
    if (ns == Namespace::Html) {
        // The context decides the tokenizer's first state, as if the input followed the context's
        // start tag.
        switch (tag) {
        case T::title: case T::textarea: tokenizer_.SetState(Tokenizer::State::Rcdata); break;
        case T::style: case T::xmp: case T::iframe: case T::noembed: case T::noframes:
            tokenizer_.SetState(Tokenizer::State::Rawtext);
            break;
        case T::script: tokenizer_.SetState(Tokenizer::State::ScriptData); break;
        case T::plaintext: tokenizer_.SetState(Tokenizer::State::Plaintext); break;
        default: break;
        }
        // No start tag was read, so no end tag closes the context's text.
        if (tag == T::template_) templateModes_.push_back(Mode::InTemplate);
    }
    // CDATA sections are read only when the context is foreign.
    tokenizer_.SetAllowCdata(ns != Namespace::Html);
    // With only html open, the context element picks the mode: InBody for a div, InRow for a tr.
    ResetInsertionMode();
}

void TreeBuilder::FinishFragment() {
    // The html root becomes the Fragment in place, its children the parsed nodes, and Root()
    // answers it from now on.
    const NodeId html = tree_.FirstChild(document_);
    tree_.nodes_[html].kind = static_cast<std::uint8_t>(NodeKind::Fragment);
    tree_.nodes_[html].parent = kNoNode;
    tree_.root_ = html;
}

bool TreeBuilder::Run(std::size_t budget) {
    Token t;
    // Text skips ProcessToken and leaves skipNewline_ alone; every other token clears it, so only
    // text directly after the start tag loses its newline.
    while (tokenizer_.Next(t)) {
        if (t.kind == Token::Kind::Character) {
            ProcessText(t);
        } else {
            skipNewline_ = false;
            token_ = &t;
            tokenMadeElement_ = false;
            ProcessToken(t);
            token_ = nullptr;
            // A rewrite of the source must see the <html> and <body> tags a
            // browser merged or ignored as well as the page's own.
            if (t.kind == Token::Kind::StartTag && !tokenMadeElement_ && (t.name == "html" || t.name == "body"))
                tree_.strayTags_.push_back(t.source);
        }
        // The tree only grows, so one look per token keeps it within the budget.
        if (budget != 0 && tree_.MemoryUsed() > budget) return false;
        // After each token the tokenizer learns, from the namespace of the adjusted current node,
        // whether CDATA sections may appear.
        const NodeId adjusted = AdjustedCurrent();
        tokenizer_.SetAllowCdata(adjusted != kNoNode && tree_.Ns(adjusted) != Namespace::Html);
    }
    // The end of input goes through the modes; then the elements still open are popped so their
    // on-stack flags clear.
    ProcessEof();
    while (!stack_.empty()) Pop();
    return true;
}

// Chooses between the mode's rules and foreign content's: HTML when no element is open, at the end
// of input, or when the adjusted current node is HTML; else only for text and start tags other
// than mglyph and malignmark at a text integration point, an svg start tag in annotation-xml, and
// text or start tags at an HTML integration point. It reads tokenTag_, which its callers set
// first.
bool TreeBuilder::UseHtmlRules(const Token* t) const {
    const NodeId n = AdjustedCurrent();
    if (n == kNoNode || t == nullptr) return true;
    const Namespace ns = tree_.Ns(n);
    if (ns == Namespace::Html) return true;
    const T tag = tree_.Tag(n);
    const bool start = t->kind == Token::Kind::StartTag;
    const bool chars = t->kind == Token::Kind::Character;
    if (IsTextIntegrationPoint(n)) {
        if (chars) return true;
        if (start && tokenTag_ != T::mglyph && tokenTag_ != T::malignmark) return true;
    }
    if (ns == Namespace::MathMl && tag == T::annotation_xml && start && tokenTag_ == T::svg) return true;
    const bool integration = IsHtmlIntegrationPoint(n);
    return integration && (start || chars);
}

void TreeBuilder::ProcessToken(const Token& t) {
    // Only tags get a TagId; comments and doctypes see Unknown.
    tokenTag_ = (t.kind == Token::Kind::StartTag || t.kind == Token::Kind::EndTag) ? LookupTag(t.name) : T::Unknown;
    selfClosingAcknowledged_ = false;
    // Reprocessing always moves to another mode; the bound only stops a loop
    // should two modes ever hand a token back and forth.
    for (int guard = 0; guard < 64; ++guard) {
        // When Foreign hands the token to a mode that asks for reprocessing, the second test runs
        // it again at once in the new mode; later passes choose the rules afresh.
        bool inMode = UseHtmlRules(&t);
        if (!inMode && Foreign(t, inMode)) return;
        if (inMode && Step(mode_, &t)) return;
    }
}

void TreeBuilder::ProcessEof() {
    // Modes meet the end of input by closing what they hold and moving on, until one consumes it.
    for (int guard = 0; guard < 64; ++guard)
        if (Step(mode_, nullptr)) return;
}

void TreeBuilder::ProcessText(const Token& t) {
    Chars c;
    c.text = t.text;
    c.token = t.source;
    const char* base = source_.data();
    // A view when the text still lies in the source bytes; otherwise its pieces carry the token's
    // whole range.
    c.view = !t.text.empty() && base != nullptr && t.text.data() >= base &&
             t.text.data() + t.text.size() <= base + source_.size();
    c.off = c.view ? static_cast<std::size_t>(t.text.data() - base) : 0;
    if (skipNewline_) {
        skipNewline_ = false;
        // Only a newline as this token's first byte is dropped.
        if (!c.Empty() && c.text[0] == '\n') c.Take(1);
    }
    tokenTag_ = T::Unknown;
    // Each call consumes a piece or changes mode, and the rules are chosen again per piece because
    // a piece can change the current node.
    while (!c.Empty()) {
        if (UseHtmlRules(&t))
            ModeText(c);
        else
            ForeignText(c);
    }
}

bool TreeBuilder::Step(Mode mode, Tok t) {
    switch (mode) {
    case Mode::Initial: return Initial(t);
    case Mode::BeforeHtml: return BeforeHtml(t);
    case Mode::BeforeHead: return BeforeHead(t);
    case Mode::InHead: return InHead(t);
    case Mode::InHeadNoscript: return InHeadNoscript(t);
    case Mode::AfterHead: return AfterHead(t);
    case Mode::InBody: return InBody(t);
    case Mode::Text: return TextMode(t);
    case Mode::InTable: return InTable(t);
    case Mode::InTableText: return InTableText(t);
    case Mode::InCaption: return InCaption(t);
    case Mode::InColumnGroup: return InColumnGroup(t);
    case Mode::InTableBody: return InTableBody(t);
    case Mode::InRow: return InRow(t);
    case Mode::InCell: return InCell(t);
    case Mode::InTemplate: return InTemplate(t);
    case Mode::AfterBody: return AfterBody(t);
    case Mode::InFrameset: return InFrameset(t);
    case Mode::AfterFrameset: return AfterFrameset(t);
    case Mode::AfterAfterBody: return AfterAfterBody(t);
    case Mode::AfterAfterFrameset: return AfterAfterFrameset(t);
    }
    return true;
}

// ---------------------------------------------------------------- text, by mode

void TreeBuilder::BodyText(Chars& c) {
    // One call handles one run up to the next NUL, or one NUL; the caller loops.
    std::size_t n = c.text.find('\0');
    if (n == 0) {
        c.Take(1);  // NUL is dropped in body
        return;
    }
    if (n == std::string_view::npos) n = c.text.size();
    const Chars run = c.Take(n);
    // Formatting elements closed earlier are reopened first, so the text lands inside them.
    Reconstruct();
    InsertChars(run);
    // Whitespace alone keeps a frameset possible.
    if (!AllSpace(run.text)) framesetOk_ = false;
}

// For "ab cd", three calls drop "ab", insert " " and drop "cd".
void TreeBuilder::InsertSpaceDropRest(Chars& c) {
    const std::size_t space = LeadingSpace(c.text);
    if (space > 0) {
        InsertChars(c.Take(space));
        return;
    }
    std::size_t n = 0;
    while (n < c.text.size() && !IsWhitespace(c.text[n])) ++n;
    c.Take(n);
}

void TreeBuilder::ForeignText(Chars& c) {
    // A NUL becomes the replacement character, inserted as a copy that keeps the NUL's source
    // range; foreign text reopens no formatting.
    std::size_t n = c.text.find('\0');
    if (n == 0) {
        const Chars nul = c.Take(1);
        InsertChars(Chars{kReplacementChar, false, 0, nul.Source()});
        return;
    }
    if (n == std::string_view::npos) n = c.text.size();
    const Chars run = c.Take(n);
    InsertChars(run);
    if (!AllSpace(run.text)) framesetOk_ = false;
}

// The "anything else" of the modes before <body> and after it: what they do
// before the token is reprocessed, whatever it is.
void TreeBuilder::LeaveMode() {
    // Modes without an entry here change nothing.
    switch (mode_) {
    case Mode::Initial:
        // No doctype came first: quirks mode.
        tree_.quirks_ = QuirksMode::Quirks;
        mode_ = Mode::BeforeHtml;
        break;
    case Mode::BeforeHtml: {
        const NodeId html = CreateElement(nullptr, T::html, Namespace::Html);
        tree_.Insert(document_, html, kNoNode);
        Push(html);
        mode_ = Mode::BeforeHead;
        break;
    }
    case Mode::BeforeHead:
        head_ = InsertImplied(T::head);
        mode_ = Mode::InHead;
        break;
    case Mode::InHead:
        Pop();
        mode_ = Mode::AfterHead;
        break;
    case Mode::InHeadNoscript:
        Pop();
        mode_ = Mode::InHead;
        break;
    case Mode::AfterHead:
        InsertImplied(T::body);
        mode_ = Mode::InBody;
        break;
    case Mode::AfterBody:
    case Mode::AfterAfterBody:
        mode_ = Mode::InBody;
        break;
    default: break;
    }
}

// Leading whitespace is measured once per call; each branch consumes part of c or changes mode.
void TreeBuilder::ModeText(Chars& c) {
    const std::size_t space = LeadingSpace(c.text);
    switch (mode_) {
    case Mode::Initial:
    case Mode::BeforeHtml:
    case Mode::BeforeHead:
        // Before the head exists, leading whitespace is dropped; anything else leaves the mode and
        // the text is tried again.
        if (space > 0)
            c.Take(space);
        else
            LeaveMode();
        return;
    case Mode::InHead:
    case Mode::InHeadNoscript:
    case Mode::AfterHead:
        if (space > 0)
            InsertChars(c.Take(space));
        else
            LeaveMode();
        return;
    case Mode::InBody:
    case Mode::InCaption:
    case Mode::InCell:
    case Mode::InTemplate:
        BodyText(c);
        return;
    case Mode::Text:
        InsertChars(c.Take(c.text.size()));
        return;
    case Mode::InTable:
    case Mode::InTableBody:
    case Mode::InRow: {
        const NodeId n = Current();
        // A table part as current node starts buffering: nothing is consumed, and the next call,
        // in InTableText, collects the run.
        if (tree_.Ns(n) == Namespace::Html &&
            IsOneOf(tree_.Tag(n), {T::table, T::tbody, T::template_, T::tfoot, T::thead, T::tr})) {
            tableText_.clear();
            original_ = mode_;
            mode_ = Mode::InTableText;
            return;
        }
        // Text in a table whose current node is something else is foster parented.
        fosterParenting_ = true;
        BodyText(c);
        fosterParenting_ = false;
        return;
    }
    case Mode::InTableText: {
        // NULs are dropped and the runs between them buffered.
        std::size_t n = c.text.find('\0');
        if (n == 0) {
            c.Take(1);
            return;
        }
        if (n == std::string_view::npos) n = c.text.size();
        tableText_.push_back(c.Take(n));
        return;
    }
    case Mode::InColumnGroup:
        if (space > 0) {
            InsertChars(c.Take(space));
        } else if (CurrentIs(T::colgroup)) {
            Pop();
            mode_ = Mode::InTable;
        } else {
            InsertSpaceDropRest(c);
        }
        return;
    case Mode::AfterBody:
    case Mode::AfterAfterBody:
        // After the body, whitespace still goes into the body; anything else returns to InBody.
        if (space > 0)
            BodyText(c);
        else
            LeaveMode();
        return;
    case Mode::InFrameset:
    case Mode::AfterFrameset:
        InsertSpaceDropRest(c);
        return;
    case Mode::AfterAfterFrameset:
        if (space > 0)
            BodyText(c);
        else
            InsertSpaceDropRest(c);
        return;
    }
}

// ---------------------------------------------------------------- foreign content

bool TreeBuilder::Foreign(const Token& t, bool& inMode) {
    // Foreign content's rules, for a token the HTML rules did not take.
    switch (t.kind) {
    case Token::Kind::Comment: InsertComment(t, kNoNode); return true;
    case Token::Kind::Doctype: return true;
    // Run sends text to ProcessText, so this case is not reached.
    case Token::Kind::Character: return true;
    case Token::Kind::StartTag: {
        // A breakout tag, or font with color, face or size, leaves foreign content: the stack is
        // popped back to HTML or an integration point and the mode handles the tag.
        const bool breakout = (Has(tokenTag_, kBreakout) && tokenTag_ != T::Unknown) ||
                              (tokenTag_ == T::font && std::any_of(t.attributes.begin(), t.attributes.end(),
                                                                  [](const Token::Attribute& a) {
                                                                      return a.name == "color" || a.name == "face" ||
                                                                             a.name == "size";
                                                                  }));
        if (breakout) {
            PopToHtmlContent();
            inMode = true;
            return Step(mode_, &t);
        }
        const NodeId adjusted = AdjustedCurrent();
        // Any other start tag becomes an element in the adjusted current node's namespace.
        InsertForeign(t, tree_.Ns(adjusted));
        return true;
    }
    case Token::Kind::EndTag: {
        // </br> and </p> also break out.
        if (tokenTag_ == T::br || tokenTag_ == T::p) {
            PopToHtmlContent();
            inMode = true;
            return Step(mode_, &t);
        }
        // Known tags match by TagId, unknown ones by name ignoring ASCII case.
        const auto matches = [&](NodeId n) {
            if (tree_.Tag(n) != T::Unknown || tokenTag_ != T::Unknown) return tree_.Tag(n) == tokenTag_;
            return ascii::EqualsNoCase(tree_.Name(n), t.name);
        };
        // From the top down, the first match is closed with everything above it; an HTML element
        // next below hands the token to the mode; reaching the bottom leaves it unmatched and
        // ignored.
        for (std::size_t i = stack_.size() - 1;; --i) {
            const NodeId n = stack_[i];
            if (i == 0) return true;
            if (matches(n)) {
                CloseElement(n, &t);
                PopUntilNode(n);
                return true;
            }
            if (tree_.Ns(stack_[i - 1]) == Namespace::Html) {
                inMode = true;
                return Step(mode_, &t);
            }
        }
    }
    }
    return true;
}

bool TreeBuilder::IsTextIntegrationPoint(NodeId n) const {
    return tree_.Ns(n) == Namespace::MathMl && IsOneOf(tree_.Tag(n), {T::mi, T::mo, T::mn, T::ms, T::mtext});
}

// SVG foreignObject, desc and title always; annotation-xml only with the flag CreateElement set
// from its encoding.
bool TreeBuilder::IsHtmlIntegrationPoint(NodeId n) const {
    if (tree_.Ns(n) == Namespace::Svg) return IsOneOf(tree_.Tag(n), {T::foreignobject, T::desc, T::title});
    return tree_.Ns(n) == Namespace::MathMl && tree_.Tag(n) == T::annotation_xml &&
           (tree_.elements_[tree_.nodes_[n].data].flags & Tree::kHtmlIntegration) != 0;
}

// Stops at an HTML element or at either kind of integration point.
void TreeBuilder::PopToHtmlContent() {
    while (!stack_.empty() && tree_.Ns(Current()) != Namespace::Html && !IsTextIntegrationPoint(Current()) &&
           !IsHtmlIntegrationPoint(Current()))
        Pop();
}

// ---------------------------------------------------------------- the modes

namespace {
// Each test is false for nullptr, the end of input.
bool IsStart(const Token* t) { return t != nullptr && t->kind == Token::Kind::StartTag; }
bool IsEnd(const Token* t) { return t != nullptr && t->kind == Token::Kind::EndTag; }
bool IsComment(const Token* t) { return t != nullptr && t->kind == Token::Kind::Comment; }
bool IsDoctype(const Token* t) { return t != nullptr && t->kind == Token::Kind::Doctype; }
} // namespace

// Reached only in a document parse; a fragment starts in the mode ResetInsertionMode picks.
bool TreeBuilder::Initial(Tok t) {
    if (IsComment(t)) {
        InsertComment(*t, document_);
        return true;
    }
    if (IsDoctype(t)) {
        InsertDoctype(*t);
        tree_.quirks_ = QuirksFromDoctype(*t);
        mode_ = Mode::BeforeHtml;
        return true;
    }
    // Anything else makes the page quirky and is reprocessed before html.
    LeaveMode();
    return false;
}

bool TreeBuilder::BeforeHtml(Tok t) {
    if (IsDoctype(t)) return true;
    if (IsComment(t)) {
        InsertComment(*t, document_);
        return true;
    }
    if (IsStart(t) && tokenTag_ == T::html) {
        const NodeId html = CreateElement(t, T::html, Namespace::Html);
        tree_.Insert(document_, html, kNoNode);
        Push(html);
        mode_ = Mode::BeforeHead;
        return true;
    }
    // Other end tags are ignored; head, body, html and br fall through to the implied html.
    if (IsEnd(t) && !IsOneOf(tokenTag_, {T::head, T::body, T::html, T::br})) return true;
    LeaveMode();
    return false;
}

bool TreeBuilder::BeforeHead(Tok t) {
    if (IsComment(t)) {
        InsertComment(*t, kNoNode);
        return true;
    }
    if (IsDoctype(t)) return true;
    // A second html start tag merges its attributes by InBody's rule.
    if (IsStart(t) && tokenTag_ == T::html) return InBody(t);
    if (IsStart(t) && tokenTag_ == T::head) {
        head_ = InsertElement(t, T::head);
        mode_ = Mode::InHead;
        return true;
    }
    if (IsEnd(t) && !IsOneOf(tokenTag_, {T::head, T::body, T::html, T::br})) return true;
    LeaveMode();
    return false;
}

bool TreeBuilder::InHead(Tok t) {
    if (IsComment(t)) {
        InsertComment(*t, kNoNode);
        return true;
    }
    if (IsDoctype(t)) return true;
    if (IsStart(t)) {
        switch (tokenTag_) {
        case T::html: return InBody(t);
        case T::base: case T::basefont: case T::bgsound: case T::link: case T::meta:
            // Void head elements are inserted and popped at once.
            InsertVoid(*t, tokenTag_);
            return true;
        case T::title: InsertRawText(*t, T::title, Tokenizer::State::Rcdata); return true;
        case T::noscript:
            InsertElement(t, T::noscript);
            mode_ = Mode::InHeadNoscript;
            return true;
        case T::noframes: case T::style: InsertRawText(*t, tokenTag_, Tokenizer::State::Rawtext); return true;
        case T::script: InsertRawText(*t, T::script, Tokenizer::State::ScriptData); return true;
        case T::template_:
            InsertElement(t, T::template_);
            // The marker keeps formatting elements from outside the template from being reopened
            // inside it.
            formatting_.push_back(kMarker);
            framesetOk_ = false;
            mode_ = Mode::InTemplate;
            templateModes_.push_back(Mode::InTemplate);
            return true;
        case T::head: return true;
        default: break;
        }
    } else if (IsEnd(t)) {
        switch (tokenTag_) {
        // The current node is taken to be the head this mode was entered with.
        case T::head:
            CloseElement(Current(), t);
            Pop();
            mode_ = Mode::AfterHead;
            return true;
        // These fall through to anything else: head is closed and the token reprocessed after it.
        case T::body: case T::html: case T::br: break;
        case T::template_:
            if (!TemplateOnStack()) return true;
            GenerateImpliedEndTagsThoroughly();
            // The end tag is recorded on the topmost template before the pops.
            for (std::size_t i = stack_.size(); i-- > 0;)
                if (IsHtml(stack_[i], T::template_)) {
                    CloseElement(stack_[i], t);
                    break;
                }
            PopUntil(T::template_);
            ClearFormattingToMarker();
            templateModes_.pop_back();
            ResetInsertionMode();
            return true;
        // Other end tags are ignored.
        default: return true;
        }
    }
    LeaveMode();
    return false;
}

bool TreeBuilder::InHeadNoscript(Tok t) {
    if (IsDoctype(t)) return true;
    if (IsStart(t) && tokenTag_ == T::html) return InBody(t);
    if (IsEnd(t) && tokenTag_ == T::noscript) {
        CloseElement(Current(), t);
        Pop();
        mode_ = Mode::InHead;
        return true;
    }
    // Comments and these elements are handled as in head, with noscript still open.
    if (IsComment(t) || (IsStart(t) && IsOneOf(tokenTag_, {T::basefont, T::bgsound, T::link, T::meta, T::noframes,
                                                           T::style})))
        return InHead(t);
    if (IsStart(t) && (tokenTag_ == T::head || tokenTag_ == T::noscript)) return true;
    if (IsEnd(t) && tokenTag_ != T::br) return true;
    // Anything else closes noscript and is reprocessed in head.
    LeaveMode();
    return false;
}

bool TreeBuilder::AfterHead(Tok t) {
    if (IsComment(t)) {
        InsertComment(*t, kNoNode);
        return true;
    }
    if (IsDoctype(t)) return true;
    if (IsStart(t)) {
        switch (tokenTag_) {
        case T::html: return InBody(t);
        case T::body:
            InsertElement(t, T::body);
            framesetOk_ = false;
            mode_ = Mode::InBody;
            return true;
        case T::frameset:
            InsertElement(t, T::frameset);
            mode_ = Mode::InFrameset;
            return true;
        case T::base: case T::basefont: case T::bgsound: case T::link: case T::meta: case T::noframes:
        case T::script: case T::style: case T::template_: case T::title: {
            // Head content after the head goes into head_: it is pushed back for the call, then
            // taken out from wherever it now sits, since a title or script may remain open above
            // it. head_ is set before this mode is entered.
            Push(head_);
            const bool done = InHead(t);
            RemoveFromStack(head_);
            return done;
        }
        case T::head: return true;
        default: break;
        }
    } else if (IsEnd(t)) {
        if (tokenTag_ == T::template_) return InHead(t);
        if (!IsOneOf(tokenTag_, {T::body, T::html, T::br})) return true;
    }
    LeaveMode();
    return false;
}

bool TreeBuilder::InBody(Tok t) {
    if (t == nullptr) {
        // At the end of input an open template is closed by the template rules; otherwise parsing
        // ends.
        if (!templateModes_.empty()) return InTemplate(t);
        return true;
    }
    switch (t->kind) {
    case Token::Kind::Comment: InsertComment(*t, kNoNode); return true;
    case Token::Kind::Doctype: return true;
    case Token::Kind::StartTag: return BodyStartTag(*t, tokenTag_);
    case Token::Kind::EndTag: return BodyEndTag(*t, tokenTag_);
    // Text comes through ModeText and BodyText, never as a token here.
    case Token::Kind::Character: return true;
    }
    return true;
}

bool TreeBuilder::BodyStartTag(const Token& t, T tag) {
    switch (tag) {
    case T::html:
        // A stray html start tag adds its attributes to the root unless a template is open.
        if (!TemplateOnStack()) MergeAttributes(t, stack_[0]);
        return true;
    case T::base: case T::basefont: case T::bgsound: case T::link: case T::meta: case T::noframes:
    case T::script: case T::style: case T::template_: case T::title:
        return InHead(&t);
    case T::body:
        // Merges only when the second open element is body and no template is open.
        if (stack_.size() < 2 || !IsHtml(stack_[1], T::body) || TemplateOnStack()) return true;
        framesetOk_ = false;
        MergeAttributes(t, stack_[1]);
        return true;
    case T::frameset:
        if (stack_.size() < 2 || !IsHtml(stack_[1], T::body) || !framesetOk_) return true;
        // Replacing the body: it is unlinked from the tree and everything above html popped before
        // the frameset goes in.
        tree_.Remove(stack_[1]);
        while (stack_.size() > 1) Pop();
        InsertElement(&t, T::frameset);
        mode_ = Mode::InFrameset;
        return true;
    case T::caption: case T::col: case T::colgroup: case T::frame: case T::head: case T::tbody: case T::td:
    case T::tfoot: case T::th: case T::thead: case T::tr:
        // Table parts, frame and head are ignored in body.
        return true;
    default: break;
    }
    return BodyStartTagBlocks(t, tag);
}

bool TreeBuilder::BodyStartTagBlocks(const Token& t, T tag) {
    switch (tag) {
    case T::address: case T::article: case T::aside: case T::blockquote: case T::center: case T::details:
    case T::dialog: case T::dir: case T::div: case T::dl: case T::fieldset: case T::figcaption: case T::figure:
    case T::footer: case T::header: case T::hgroup: case T::main: case T::menu: case T::nav: case T::ol:
    case T::p: case T::search: case T::section: case T::summary: case T::ul:
        // An open p in button scope is closed first.
        ClosePIfInButtonScope();
        InsertElement(&t, tag);
        return true;
    case T::h1: case T::h2: case T::h3: case T::h4: case T::h5: case T::h6:
        ClosePIfInButtonScope();
        // A heading directly inside a heading closes it, so <h1><h2> gives siblings.
        if (HtmlHas(Current(), kHeading)) Pop();
        InsertElement(&t, tag);
        return true;
    case T::pre: case T::listing:
        ClosePIfInButtonScope();
        InsertElement(&t, tag);
        // A newline right after the tag is dropped.
        skipNewline_ = true;
        framesetOk_ = false;
        return true;
    case T::form:
        // A second form outside templates is ignored.
        if (form_ != kNoNode && !TemplateOnStack()) return true;
        ClosePIfInButtonScope();
        {
            const NodeId f = InsertElement(&t, T::form);
            if (!TemplateOnStack()) form_ = f;
        }
        return true;
    case T::li: case T::dd: case T::dt:
        framesetOk_ = false;
        // From the top, the nearest open item of the same kind is closed unless a special element
        // other than address, div or p comes first: <li><div><li> closes the first li, while
        // <li><ul><li> nests.
        for (std::size_t i = stack_.size(); i-- > 0;) {
            const NodeId n = stack_[i];
            const bool match = tag == T::li ? IsHtml(n, T::li) : (IsHtml(n, T::dd) || IsHtml(n, T::dt));
            if (match) {
                const T closing = tree_.Tag(n);
                GenerateImpliedEndTags(closing);
                PopUntil(closing);
                break;
            }
            if (IsSpecial(n) && !IsHtml(n, T::address) && !IsHtml(n, T::div) && !IsHtml(n, T::p)) break;
        }
        ClosePIfInButtonScope();
        InsertElement(&t, tag);
        return true;
    case T::plaintext:
        ClosePIfInButtonScope();
        InsertElement(&t, T::plaintext);
        tokenizer_.SetState(Tokenizer::State::Plaintext);
        return true;
    case T::button:
        if (InScope(T::button)) {
            GenerateImpliedEndTags();
            PopUntil(T::button);
        }
        Reconstruct();
        InsertElement(&t, T::button);
        framesetOk_ = false;
        return true;
    case T::table:
        // Only outside quirks mode does a table close an open p.
        if (tree_.quirks_ != QuirksMode::Quirks) ClosePIfInButtonScope();
        InsertElement(&t, T::table);
        framesetOk_ = false;
        mode_ = Mode::InTable;
        return true;
    case T::hr:
        if (InScope(T::select)) GenerateImpliedEndTags();
        ClosePIfInButtonScope();
        InsertVoid(t, T::hr);
        framesetOk_ = false;
        return true;
    case T::textarea:
        InsertElement(&t, T::textarea);
        // A leading newline is dropped and the content read as RCDATA; unlike the block tags,
        // textarea leaves an open p alone.
        skipNewline_ = true;
        tokenizer_.SetState(Tokenizer::State::Rcdata);
        original_ = mode_;
        framesetOk_ = false;
        mode_ = Mode::Text;
        return true;
    case T::xmp:
        ClosePIfInButtonScope();
        Reconstruct();
        framesetOk_ = false;
        // xmp closes p and reopens formatting before its raw text.
        InsertRawText(t, T::xmp, Tokenizer::State::Rawtext);
        return true;
    case T::iframe:
        framesetOk_ = false;
        InsertRawText(t, T::iframe, Tokenizer::State::Rawtext);
        return true;
    case T::noembed: InsertRawText(t, T::noembed, Tokenizer::State::Rawtext); return true;
    default: break;
    }
    return BodyStartTagInline(t, tag);
}

bool TreeBuilder::BodyStartTagInline(const Token& t, T tag) {
    switch (tag) {
    case T::a: {
        // An a still active after the last marker is ended as if by </a>, then taken off the list
        // and the stack if the agency left it there.
        for (std::size_t i = formatting_.size(); i-- > 0;) {
            const NodeId e = formatting_[i];
            if (e == kMarker) break;
            if (IsHtml(e, T::a)) {
                if (!AdoptionAgency(t, T::a)) AnyOtherEndTag(t);
                const std::ptrdiff_t at = FormattingIndex(e);
                if (at >= 0) formatting_.erase(formatting_.begin() + at);
                RemoveFromStack(e);
                break;
            }
        }
        Reconstruct();
        PushFormatting(InsertElement(&t, T::a));
        return true;
    }
    case T::b: case T::big: case T::code: case T::em: case T::font: case T::i: case T::s: case T::small:
    case T::strike: case T::strong: case T::tt: case T::u:
        Reconstruct();
        // Formatting elements go on the list under the Noah's Ark limit.
        PushFormatting(InsertElement(&t, tag));
        return true;
    case T::nobr:
        Reconstruct();
        // An open nobr is ended first, and formatting reopened again.
        if (InScope(T::nobr)) {
            if (!AdoptionAgency(t, T::nobr)) AnyOtherEndTag(t);
            Reconstruct();
        }
        PushFormatting(InsertElement(&t, T::nobr));
        return true;
    case T::applet: case T::marquee: case T::object:
        Reconstruct();
        InsertElement(&t, tag);
        // The marker stops formatting from before these elements being reopened inside them.
        formatting_.push_back(kMarker);
        framesetOk_ = false;
        return true;
    case T::area: case T::br: case T::embed: case T::img: case T::keygen: case T::wbr:
        Reconstruct();
        InsertVoid(t, tag);
        framesetOk_ = false;
        return true;
    case T::input: {
        // An input in a select-context fragment is ignored; otherwise an open select is closed
        // first.
        if (context_ != kNoNode && IsHtml(context_, T::select)) return true;
        if (InScope(T::select)) PopUntil(T::select);
        Reconstruct();
        InsertVoid(t, T::input);
        // The last live type attribute decides; only type=hidden, in any case, keeps a frameset
        // possible.
        bool hidden = false;
        for (const Token::Attribute& a : t.attributes)
            if (!a.duplicate && a.name == "type") hidden = ascii::EqualsNoCase(a.value, "hidden");
        if (!hidden) framesetOk_ = false;
        return true;
    }
    case T::param: case T::source: case T::track:
        InsertVoid(t, tag);
        return true;
    case T::image:
        // image is handled as img, tokenTag_ included, so later steps see img.
        tokenTag_ = T::img;
        return BodyStartTagInline(t, T::img);
    case T::select:
        if (context_ != kNoNode && IsHtml(context_, T::select)) return true;
        // A select inside an open select closes it and is itself dropped.
        if (InScope(T::select)) {
            PopUntil(T::select);
            return true;
        }
        Reconstruct();
        InsertElement(&t, T::select);
        framesetOk_ = false;
        return true;
    case T::option:
        if (InScope(T::select)) {
            // Inside select, implied end tags close an open option but keep an optgroup.
            GenerateImpliedEndTags(T::optgroup);
        } else if (CurrentIs(T::option)) {
            Pop();
        }
        Reconstruct();
        InsertElement(&t, T::option);
        return true;
    case T::optgroup:
        if (InScope(T::select)) {
            GenerateImpliedEndTags();
        } else if (CurrentIs(T::option)) {
            Pop();
        }
        Reconstruct();
        InsertElement(&t, T::optgroup);
        return true;
    case T::rb: case T::rtc:
        if (InScope(T::ruby)) GenerateImpliedEndTags();
        InsertElement(&t, tag);
        return true;
    case T::rp: case T::rt:
        // rp and rt keep an open rtc.
        if (InScope(T::ruby)) GenerateImpliedEndTags(T::rtc);
        InsertElement(&t, tag);
        return true;
    case T::math:
    case T::svg:
        Reconstruct();
        // InsertForeign reads tokenTag_, here math or svg.
        InsertForeign(t, tag == T::math ? Namespace::MathMl : Namespace::Svg);
        return true;
    default:
        Reconstruct();
        // Any other tag is an ordinary element, after formatting is reopened.
        InsertElement(&t, tag);
        return true;
    }
}

// From the top down, the first HTML element of the tag, or of the exact name for unknown tags, is
// closed with everything above it; a special element met first means the token is ignored.
bool TreeBuilder::AnyOtherEndTag(const Token& t) {
    for (std::size_t i = stack_.size(); i-- > 0;) {
        const NodeId n = stack_[i];
        const bool match = tree_.Ns(n) == Namespace::Html &&
                           (tokenTag_ != T::Unknown ? tree_.Tag(n) == tokenTag_
                                                    : (tree_.Tag(n) == T::Unknown && tree_.Name(n) == t.name));
        if (match) {
            // Passing the tag keeps the implied end tags from popping the matched element itself.
            GenerateImpliedEndTags(tokenTag_);
            CloseElement(n, &t);
            PopUntilNode(n);
            return true;
        }
        if (IsSpecial(n)) return true;
    }
    return true;
}

bool TreeBuilder::BodyEndTag(const Token& t, T tag) {
    switch (tag) {
    case T::template_: return InHead(&t);
    case T::body:
    case T::html:
        // Both need body in scope.
        if (!InScope(T::body)) return true;
        // The end tag is recorded on the element at index 1, taken to be body.
        if (tag == T::body) CloseElement(stack_[1], &t);
        mode_ = Mode::AfterBody;
        // </html> is reprocessed in AfterBody; </body> is done.
        return tag == T::body;
    case T::address: case T::article: case T::aside: case T::blockquote: case T::button: case T::center:
    case T::details: case T::dialog: case T::dir: case T::div: case T::dl: case T::fieldset: case T::figcaption:
    case T::figure: case T::footer: case T::header: case T::hgroup: case T::listing: case T::main: case T::menu:
    case T::nav: case T::ol: case T::pre: case T::search: case T::section: case T::summary: case T::ul:
        if (!InScope(tag)) return true;
        GenerateImpliedEndTags();
        // The end tag is recorded only when the element is current after the implied end tags; a
        // misnested close pops it with no range.
        if (CurrentIs(tag)) CloseElement(Current(), &t);
        PopUntil(tag);
        return true;
    case T::form:
        if (!TemplateOnStack()) {
            // form_ is cleared whether or not the tag closes anything, and the form is taken out
            // from wherever it sits on the stack.
            const NodeId node = form_;
            form_ = kNoNode;
            if (node == kNoNode || !NodeInScope(node)) return true;
            GenerateImpliedEndTags();
            CloseElement(node, &t);
            RemoveFromStack(node);
            return true;
        }
        if (!InScope(T::form)) return true;
        GenerateImpliedEndTags();
        if (CurrentIs(T::form)) CloseElement(Current(), &t);
        PopUntil(T::form);
        return true;
    case T::p:
        // </p> with no p open makes an empty one, so it still yields a p closed by this tag.
        if (!InScope(T::p, Scope::Button)) InsertImplied(T::p);
        GenerateImpliedEndTags(T::p);
        if (CurrentIs(T::p)) CloseElement(Current(), &t);
        PopUntil(T::p);
        return true;
    case T::li:
        if (!InScope(T::li, Scope::ListItem)) return true;
        GenerateImpliedEndTags(T::li);
        if (CurrentIs(T::li)) CloseElement(Current(), &t);
        PopUntil(T::li);
        return true;
    case T::dd: case T::dt:
        if (!InScope(tag)) return true;
        GenerateImpliedEndTags(tag);
        if (CurrentIs(tag)) CloseElement(Current(), &t);
        PopUntil(tag);
        return true;
    case T::h1: case T::h2: case T::h3: case T::h4: case T::h5: case T::h6:
        // Any heading closes any heading, so </h2> closes an open h1; the end range is kept only
        // when the tag matches the current one.
        if (!InScopeClass(kHeading)) return true;
        GenerateImpliedEndTags();
        if (CurrentIs(tag)) CloseElement(Current(), &t);
        PopUntilClass(kHeading);
        return true;
    case T::a: case T::b: case T::big: case T::code: case T::em: case T::font: case T::i: case T::nobr: case T::s:
    case T::small: case T::strike: case T::strong: case T::tt: case T::u:
        if (!AdoptionAgency(t, tag)) return AnyOtherEndTag(t);
        return true;
    case T::applet: case T::marquee: case T::object:
        if (!InScope(tag)) return true;
        GenerateImpliedEndTags();
        if (CurrentIs(tag)) CloseElement(Current(), &t);
        PopUntil(tag);
        ClearFormattingToMarker();
        return true;
    case T::br:
        Reconstruct();
        {
            // </br> becomes a br element with no attributes; its range is set by hand, as
            // CreateElement gives ranges only to start tags, and it is never pushed.
            const NodeId br = CreateElement(&t, T::br, Namespace::Html, false);
            tree_.nodes_[br].begin = static_cast<std::uint32_t>(t.source.begin);
            tree_.nodes_[br].end = static_cast<std::uint32_t>(t.source.end);
            const Place p = AppropriatePlace();
            tree_.Insert(p.parent, br, p.before);
        }
        framesetOk_ = false;
        return true;
    case T::select:
        if (!InScope(T::select)) return true;
        for (std::size_t i = stack_.size(); i-- > 0;)
            if (IsHtml(stack_[i], T::select)) {
                CloseElement(stack_[i], &t);
                break;
            }
        PopUntil(T::select);
        return true;
    default: return AnyOtherEndTag(t);
    }
}

bool TreeBuilder::TextMode(Tok t) {
    // At the end of input the text element is popped and the token goes on in the original mode.
    if (t == nullptr) {
        Pop();
        mode_ = original_;
        return false;
    }
    // Any end tag closes the text element.
    if (IsEnd(t)) {
        CloseElement(Current(), t);
        Pop();
        mode_ = original_;
    }
    return true;
}

// The body rules with foster parenting on, cleared again on return.
bool TreeBuilder::InTableAnythingElse(Tok t) {
    fosterParenting_ = true;
    const bool done = InBody(t);
    fosterParenting_ = false;
    return done;
}

bool TreeBuilder::InTable(Tok t) {
    // The end of input is handled as in body.
    if (t == nullptr) return InBody(t);
    if (IsComment(t)) {
        InsertComment(*t, kNoNode);
        return true;
    }
    if (IsDoctype(t)) return true;
    if (IsStart(t)) {
        switch (tokenTag_) {
        case T::caption:
            ClearStackBackTo(kTableContext);
            formatting_.push_back(kMarker);
            InsertElement(t, T::caption);
            mode_ = Mode::InCaption;
            return true;
        case T::colgroup:
            ClearStackBackTo(kTableContext);
            InsertElement(t, T::colgroup);
            mode_ = Mode::InColumnGroup;
            return true;
        // col opens an implied colgroup and is reprocessed in it.
        case T::col:
            ClearStackBackTo(kTableContext);
            InsertImplied(T::colgroup);
            mode_ = Mode::InColumnGroup;
            return false;
        case T::tbody: case T::tfoot: case T::thead:
            ClearStackBackTo(kTableContext);
            InsertElement(t, tokenTag_);
            mode_ = Mode::InTableBody;
            return true;
        // A cell or row opens an implied tbody and is reprocessed in it.
        case T::td: case T::th: case T::tr:
            ClearStackBackTo(kTableContext);
            InsertImplied(T::tbody);
            mode_ = Mode::InTableBody;
            return false;
        case T::table:
            // A table start tag inside a table closes the open one and is reprocessed.
            if (!InScope(T::table, Scope::Table)) return true;
            PopUntil(T::table);
            ResetInsertionMode();
            return false;
        case T::style: case T::script: case T::template_: return InHead(t);
        case T::input: {
            bool hidden = false;
            for (const Token::Attribute& a : t->attributes)
                if (!a.duplicate && a.name == "type") hidden = ascii::EqualsNoCase(a.value, "hidden");
            // An input that is not hidden is foster parented like other content.
            if (!hidden) break;
            InsertVoid(*t, T::input);
            return true;
        }
        case T::form:
            if (TemplateOnStack() || form_ != kNoNode) return true;
            // A form in a table is inserted empty and popped at once.
            form_ = InsertElement(t, T::form);
            Pop();
            return true;
        default: break;
        }
    } else if (IsEnd(t)) {
        switch (tokenTag_) {
        case T::table:
            if (!InScope(T::table, Scope::Table)) return true;
            for (std::size_t i = stack_.size(); i-- > 0;)
                if (IsHtml(stack_[i], T::table)) {
                    CloseElement(stack_[i], t);
                    break;
                }
            PopUntil(T::table);
            ResetInsertionMode();
            return true;
        case T::body: case T::caption: case T::col: case T::colgroup: case T::html: case T::tbody: case T::td:
        case T::tfoot: case T::th: case T::thead: case T::tr:
            return true;
        case T::template_: return InHead(t);
        default: break;
        }
    }
    return InTableAnythingElse(t);
}

void TreeBuilder::FlushTableText() {
    // Buffered runs that are all whitespace go into the table; any other character sends every run
    // through the body rules, foster parented, so <table>x</table> puts x before the table.
    bool space = true;
    for (const Chars& c : tableText_) space = space && AllSpace(c.text);
    if (space) {
        for (const Chars& c : tableText_) InsertChars(c);
    } else {
        fosterParenting_ = true;
        for (Chars c : tableText_)
            while (!c.Empty()) BodyText(c);
        fosterParenting_ = false;
    }
    tableText_.clear();
}

bool TreeBuilder::InTableText(Tok) {
    // Reached only for tokens other than text, which ModeText buffers; any such token, the end of
    // input included, flushes the buffer and is reprocessed in the saved mode.
    FlushTableText();
    mode_ = original_;
    return false;
}

bool TreeBuilder::InCaption(Tok t) {
    // False when no caption is in table scope.
    const auto closeCaption = [&]() {
        if (!InScope(T::caption, Scope::Table)) return false;
        GenerateImpliedEndTags();
        if (IsEnd(t) && tokenTag_ == T::caption && CurrentIs(T::caption)) CloseElement(Current(), t);
        PopUntil(T::caption);
        ClearFormattingToMarker();
        mode_ = Mode::InTable;
        return true;
    };
    if (IsEnd(t) && tokenTag_ == T::caption) {
        closeCaption();
        return true;
    }
    // A table part or </table> closes the caption and is reprocessed; with no caption open it is
    // ignored.
    if ((IsStart(t) && IsOneOf(tokenTag_, {T::caption, T::col, T::colgroup, T::tbody, T::td, T::tfoot, T::th,
                                           T::thead, T::tr})) ||
        (IsEnd(t) && tokenTag_ == T::table))
        return !closeCaption();
    if (IsEnd(t) && IsOneOf(tokenTag_, {T::body, T::col, T::colgroup, T::html, T::tbody, T::td, T::tfoot, T::th,
                                        T::thead, T::tr}))
        return true;
    return InBody(t);
}

bool TreeBuilder::InColumnGroup(Tok t) {
    if (IsComment(t)) {
        InsertComment(*t, kNoNode);
        return true;
    }
    if (IsDoctype(t)) return true;
    if (IsStart(t) && tokenTag_ == T::html) return InBody(t);
    if (IsStart(t) && tokenTag_ == T::col) {
        InsertVoid(*t, T::col);
        return true;
    }
    if (IsEnd(t) && tokenTag_ == T::colgroup) {
        if (!CurrentIs(T::colgroup)) return true;
        CloseElement(Current(), t);
        Pop();
        mode_ = Mode::InTable;
        return true;
    }
    if (IsEnd(t) && tokenTag_ == T::col) return true;
    if ((IsStart(t) || IsEnd(t)) && tokenTag_ == T::template_) return InHead(t);
    if (t == nullptr) return InBody(t);
    // Anything else closes the colgroup and is reprocessed in the table, unless the current node
    // is not a colgroup, as in a template, where it is ignored.
    if (!CurrentIs(T::colgroup)) return true;
    Pop();
    mode_ = Mode::InTable;
    return false;
}

bool TreeBuilder::InTableBody(Tok t) {
    // True when any table section is open in table scope.
    const auto anyBodyInScope = [this] {
        return InScope(T::tbody, Scope::Table) || InScope(T::thead, Scope::Table) || InScope(T::tfoot, Scope::Table);
    };
    if (IsStart(t) && tokenTag_ == T::tr) {
        ClearStackBackTo(kTableBodyContext);
        InsertElement(t, T::tr);
        mode_ = Mode::InRow;
        return true;
    }
    if (IsStart(t) && (tokenTag_ == T::th || tokenTag_ == T::td)) {
        ClearStackBackTo(kTableBodyContext);
        // A cell with no row opens an implied tr and is reprocessed in it.
        InsertImplied(T::tr);
        mode_ = Mode::InRow;
        return false;
    }
    if (IsEnd(t) && IsOneOf(tokenTag_, {T::tbody, T::tfoot, T::thead})) {
        if (!InScope(tokenTag_, Scope::Table)) return true;
        ClearStackBackTo(kTableBodyContext);
        CloseElement(Current(), t);
        Pop();
        mode_ = Mode::InTable;
        return true;
    }
    if ((IsStart(t) && IsOneOf(tokenTag_, {T::caption, T::col, T::colgroup, T::tbody, T::tfoot, T::thead})) ||
        (IsEnd(t) && tokenTag_ == T::table)) {
        if (!anyBodyInScope()) return true;
        ClearStackBackTo(kTableBodyContext);
        // The section is closed without recording an end tag, and the token reprocessed in the
        // table.
        Pop();
        mode_ = Mode::InTable;
        return false;
    }
    if (IsEnd(t) && IsOneOf(tokenTag_, {T::body, T::caption, T::col, T::colgroup, T::html, T::td, T::th, T::tr}))
        return true;
    return InTable(t);
}

bool TreeBuilder::InRow(Tok t) {
    if (IsStart(t) && (tokenTag_ == T::th || tokenTag_ == T::td)) {
        ClearStackBackTo(kRowContext);
        InsertElement(t, tokenTag_);
        mode_ = Mode::InCell;
        // The marker keeps formatting from outside the cell from being reopened in it.
        formatting_.push_back(kMarker);
        return true;
    }
    if (IsEnd(t) && tokenTag_ == T::tr) {
        if (!InScope(T::tr, Scope::Table)) return true;
        ClearStackBackTo(kRowContext);
        CloseElement(Current(), t);
        Pop();
        mode_ = Mode::InTableBody;
        return true;
    }
    if ((IsStart(t) && IsOneOf(tokenTag_, {T::caption, T::col, T::colgroup, T::tbody, T::tfoot, T::thead, T::tr})) ||
        (IsEnd(t) && tokenTag_ == T::table)) {
        if (!InScope(T::tr, Scope::Table)) return true;
        // The row is closed and the token reprocessed in the table body.
        ClearStackBackTo(kRowContext);
        Pop();
        mode_ = Mode::InTableBody;
        return false;
    }
    if (IsEnd(t) && IsOneOf(tokenTag_, {T::tbody, T::tfoot, T::thead})) {
        if (!InScope(tokenTag_, Scope::Table) || !InScope(T::tr, Scope::Table)) return true;
        ClearStackBackTo(kRowContext);
        Pop();
        mode_ = Mode::InTableBody;
        return false;
    }
    if (IsEnd(t) && IsOneOf(tokenTag_, {T::body, T::caption, T::col, T::colgroup, T::html, T::td, T::th}))
        return true;
    return InTable(t);
}

bool TreeBuilder::InCell(Tok t) {
    // Pops through the nearest td or th, whichever is open, without recording an end tag.
    const auto closeCell = [this] {
        GenerateImpliedEndTags();
        while (!stack_.empty()) {
            const bool cell = CurrentIs(T::td) || CurrentIs(T::th);
            Pop();
            if (cell) break;
        }
        ClearFormattingToMarker();
        mode_ = Mode::InRow;
    };
    if (IsEnd(t) && (tokenTag_ == T::td || tokenTag_ == T::th)) {
        if (!InScope(tokenTag_, Scope::Table)) return true;
        GenerateImpliedEndTags();
        if (CurrentIs(tokenTag_)) CloseElement(Current(), t);
        PopUntil(tokenTag_);
        ClearFormattingToMarker();
        mode_ = Mode::InRow;
        return true;
    }
    if (IsStart(t) && IsOneOf(tokenTag_, {T::caption, T::col, T::colgroup, T::tbody, T::td, T::tfoot, T::th,
                                          T::thead, T::tr})) {
        // A table part start tag closes the open cell and is reprocessed in the row.
        if (!InScope(T::td, Scope::Table) && !InScope(T::th, Scope::Table)) return true;
        closeCell();
        return false;
    }
    if (IsEnd(t) && IsOneOf(tokenTag_, {T::body, T::caption, T::col, T::colgroup, T::html})) return true;
    if (IsEnd(t) && IsOneOf(tokenTag_, {T::table, T::tbody, T::tfoot, T::thead, T::tr})) {
        if (!InScope(tokenTag_, Scope::Table)) return true;
        closeCell();
        return false;
    }
    return InBody(t);
}

bool TreeBuilder::InTemplate(Tok t) {
    // The end of input with a template open closes it and is reprocessed.
    if (t == nullptr) {
        if (!TemplateOnStack()) return true;
        PopUntil(T::template_);
        ClearFormattingToMarker();
        templateModes_.pop_back();
        ResetInsertionMode();
        return false;
    }
    if (IsComment(t) || IsDoctype(t)) return InBody(t);
    // The top template mode is replaced, so later resets of the mode inside this template return
    // to the new one.
    const auto switchTo = [this](Mode m) {
        templateModes_.pop_back();
        templateModes_.push_back(m);
        mode_ = m;
        return false;
    };
    if (IsStart(t)) {
        switch (tokenTag_) {
        case T::base: case T::basefont: case T::bgsound: case T::link: case T::meta: case T::noframes:
        case T::script: case T::style: case T::template_: case T::title:
            return InHead(t);
        case T::caption: case T::colgroup: case T::tbody: case T::tfoot: case T::thead:
            return switchTo(Mode::InTable);
        case T::col: return switchTo(Mode::InColumnGroup);
        case T::tr: return switchTo(Mode::InTableBody);
        case T::td: case T::th: return switchTo(Mode::InRow);
        default: return switchTo(Mode::InBody);
        }
    }
    if (IsEnd(t) && tokenTag_ == T::template_) return InHead(t);
    // Other end tags are ignored.
    return true;
}

bool TreeBuilder::AfterBody(Tok t) {
    if (t == nullptr) return true;
    if (IsComment(t)) {
        // A comment after the body goes into html, the bottom of the stack.
        InsertComment(*t, stack_[0]);
        return true;
    }
    if (IsDoctype(t)) return true;
    if (IsStart(t) && tokenTag_ == T::html) return InBody(t);
    if (IsEnd(t) && tokenTag_ == T::html) {
        // In a fragment </html> is ignored.
        if (context_ == kNoNode) {
            CloseElement(stack_[0], t);
            mode_ = Mode::AfterAfterBody;
        }
        return true;
    }
    LeaveMode();
    return false;
}

bool TreeBuilder::InFrameset(Tok t) {
    if (t == nullptr) return true;
    if (IsComment(t)) {
        InsertComment(*t, kNoNode);
        return true;
    }
    if (IsStart(t)) {
        switch (tokenTag_) {
        case T::html: return InBody(t);
        case T::frameset: InsertElement(t, T::frameset); return true;
        case T::frame: InsertVoid(*t, T::frame); return true;
        case T::noframes: return InHead(t);
        default: return true;
        }
    }
    if (IsEnd(t) && tokenTag_ == T::frameset) {
        // With only html open, </frameset> is ignored.
        if (stack_.size() == 1) return true;
        CloseElement(Current(), t);
        Pop();
        // Closing the outermost frameset moves after it; a fragment stays in frameset.
        if (context_ == kNoNode && !CurrentIs(T::frameset)) mode_ = Mode::AfterFrameset;
    }
    return true;
}

bool TreeBuilder::AfterFrameset(Tok t) {
    if (t == nullptr) return true;
    if (IsComment(t)) {
        InsertComment(*t, kNoNode);
        return true;
    }
    if (IsStart(t) && tokenTag_ == T::html) return InBody(t);
    if (IsEnd(t) && tokenTag_ == T::html) {
        CloseElement(stack_[0], t);
        mode_ = Mode::AfterAfterFrameset;
        return true;
    }
    if (IsStart(t) && tokenTag_ == T::noframes) return InHead(t);
    return true;
}

bool TreeBuilder::AfterAfterBody(Tok t) {
    if (t == nullptr) return true;
    if (IsComment(t)) {
        InsertComment(*t, document_);
        return true;
    }
    // Doctypes and html start tags get body's handling; other tokens return to body.
    if (IsDoctype(t) || (IsStart(t) && tokenTag_ == T::html)) return InBody(t);
    LeaveMode();
    return false;
}

bool TreeBuilder::AfterAfterFrameset(Tok t) {
    if (t == nullptr) return true;
    if (IsComment(t)) {
        InsertComment(*t, document_);
        return true;
    }
    if (IsDoctype(t) || (IsStart(t) && tokenTag_ == T::html)) return InBody(t);
    if (IsStart(t) && tokenTag_ == T::noframes) return InHead(t);
    return true;
}

// ---------------------------------------------------------------- entry points

std::unique_ptr<Tree> ParseDocument(std::string_view bytes, std::size_t budget) {
    auto tree = std::make_unique<Tree>(bytes);
    TreeBuilder builder(bytes, *tree);
    // A budget overrun discards the partial tree and returns nullptr.
    if (!builder.Run(budget)) return nullptr;
    return tree;
}

std::unique_ptr<Tree> ParseFragment(std::string_view bytes, std::string_view contextTag, Namespace contextNs) {
    auto tree = std::make_unique<Tree>(bytes);
    TreeBuilder builder(bytes, *tree);
    builder.StartFragment(contextTag, contextNs);
    // Fragments are parsed with no budget.
    builder.Run();
    builder.FinishFragment();
    return tree;
}

} // namespace torvane::html
