/*
 * Turns a page's bytes into one or more simple HTML parts for a small screen. MakeReaderPages
 * parses the page and finds the article. Writer then walks the article's root nodes depth first,
 * mapping each element to a small set of tags, to line breaks, or to nothing, and writes escaped
 * text into the current part. Open elements wait on a stack, and their tags are written only when
 * text, a picture or a rule follows, so elements with no content leave no tags. When a part
 * reaches its byte budget, the written tags are closed and reopened in the next part. Assemble
 * finally wraps each body in a head and a foot with previous/next links, and shifts the recorded
 * picture offsets into the final bytes.
 */
#include "reader/reader_page.h"

#include <algorithm>
#include <array>
#include <set>

#include "html/ascii.h"
#include "platform/charsets.h"
#include "reader/article.h"

namespace torvane::reader {

namespace {

constexpr std::string_view kEol = "\r\n";
// A wider picture is given WIDTH 460, and its height is scaled by the same ratio.
constexpr int kScreenWidth = 460;  // what a picture may take of the 480 pixels
constexpr std::size_t kMaxAddress = 2048;
constexpr std::size_t kMaxAlt = 300;
// Tags open at once in the page; deeper nesting is written as its content.
constexpr int kMaxOpenTags = 40;

using html::ascii::IsSpace;

// Line ends are kept only in preformatted text (`lines`), already as CR LF;
// anywhere else (a title, an ALT text over several lines) they are blanks,
// so that every line of the page ends in CR LF.
void Escape(std::string_view text, std::string& out, bool attribute, bool lines = false) {
    // The characters &, < and > are always escaped, and a double quote is escaped only inside an
    // attribute. Control bytes become a blank, but bytes of 0x80 and above pass through unchanged,
    // so UTF-8 sequences survive whole.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute) out += "&quot;";
            else out += c;
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 && !(lines && (c == '\n' || c == '\r' || c == '\t'))) out += ' ';
            else out += c;
        }
    }
}

std::string Escaped(std::string_view text, bool attribute = false) {
    std::string out;
    Escape(text, out, attribute);
    return out;
}

// The longest start of `text` of at most `max` bytes that ends between two
// UTF-8 characters, at a blank when there is one in its last quarter.
std::size_t CutAt(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text.size();
    // n steps back over UTF-8 continuation bytes until text[n] starts a character. For example,
    // "abc" followed by a two-byte é with max 4 gives n = 3. text[n] is in range because text is
    // longer than max.
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    // Looks back only as far as max - max/4; with max 100, that is the blanks at indices 75 to 99.
    // The cut falls after the blank, so the blank ends the first piece. A CR is not taken as a
    // cutting point, so a cut never lands between CR and LF.
    for (std::size_t k = n; k > max - max / 4 && k > 0; --k)
        if (IsSpace(text[k - 1]) && text[k - 1] != '\r') return k;
    // With max 0 this returns 0, which WriteCut reads as "no room".
    if (n > 0 && text[n - 1] == '\r' && text[n] == '\n') --n;  // never between CR and LF
    return n;
}

// Leading blanks are skipped, then digits are read until the first other byte, so "120px" gives
// 120. Reading stops once the value reaches 100000, which keeps it from overflowing. A missing
// value, or one with no leading digit, gives 0.
int IntOf(std::optional<std::string_view> s) {
    if (!s) return 0;
    std::string_view v = *s;
    while (!v.empty() && IsSpace(v.front())) v.remove_prefix(1);
    int n = 0;
    std::size_t i = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9' && n < 100000; ++i) n = n * 10 + (v[i] - '0');
    return i == 0 ? 0 : n;
}

std::string PartName(const std::string& stem, std::size_t k) {
    // Part 1 is stem + ".html" and part k is stem + k + ".html", so a stem "a" gives "a.html",
    // "a2.html" and so on.
    return stem + (k <= 1 ? std::string() : std::to_string(k)) + ".html";
}

// Compares against lowercase tag names only.
bool IsBlockTag(std::string_view t) {
    static constexpr std::string_view kBlocks[] = {
        "p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "ul", "ol", "dir", "menu", "li", "dl", "dt",
        "dd", "table", "div", "section", "article", "main", "header", "footer", "aside", "figure", "figcaption",
        "center", "form", "fieldset", "details", "summary", "address", "hgroup", "tr", "td", "th", "caption", "body",
        "tbody", "thead", "tfoot", "legend", "hr"};
    for (std::string_view b : kBlocks)
        if (b == t) return true;
    return false;
}

enum class Kind {
    Transparent,  // its content only
    Container,    // a block of the source written as a line break
    Block,        // written as a block tag
    Inline,       // written as an inline tag
};

struct Mapping {
    Kind kind = Kind::Transparent;
    std::string open;   // the tag as written: "P", "A HREF=\"...\""
    std::string name;   // for the end tag
    bool pre = false;
    // When flow is false, a block source element met inside becomes a Container, written only as
    // line breaks.
    bool flow = true;   // may hold blocks
    // TR, TD, TH and CAPTION are mapped to tags only while a data table is open.
    bool dataTable = false;
    // Only a list makes a directly nested li an LI tag.
    bool list = false;
};

class Writer {
public:
    // The head size is an estimate: 400 bytes plus the title, the full-page address, the stem four
    // times, and each extra head line twice plus CR LF. The budget is what remains of partLimit
    // but never less than 4096. For example, partLimit 20000 with a 1000-byte head gives 19000,
    // while partLimit 3000 gives 4096.
    Writer(const Page& page, const Article& article, PageLinks& links, const ReaderLayout& layout)
        : page_(page), article_(article), links_(links), layout_(layout) {
        // Room for the head and the links at the end of each part.
        std::size_t head = 400 + Escaped(page.facts.title).size() + layout.fullPage.size() + layout.stem.size() * 4;
        // Starts at index 1, as Head does. Each line is counted twice because it is converted from
        // system text to UTF-8 when written.
        for (std::size_t k = 1; k < layout.head.size(); ++k) head += layout.head[k].size() * 2 + 2;
        budget_ = layout.partLimit > head + 4096 ? layout.partLimit - head : 4096;
    }

    std::vector<ReaderPart> Write() {
        const std::string& title = page_.facts.title;
        // A modest size: the screen is 272 pixels high.
        if (!title.empty()) cur_ += "<H2>" + Escaped(title) + "</H2>" + std::string(kEol);
        // The byline and the date are joined by a separator only when both are present.
        std::string facts = page_.facts.byline;
        if (!page_.facts.date.empty()) facts += (facts.empty() ? "" : " \xC2\xB7 ") + page_.facts.date;
        if (!facts.empty()) cur_ += "<P><SMALL>" + Escaped(facts) + "</SMALL></P>" + std::string(kEol);
        // The base is set before walking, so every link in the article resolves against it.
        if (!page_.facts.baseHref.empty()) links_.Base(page_.facts.baseHref);
        // The part's length before the article. When nothing is written, the part is cut back to
        // it, leaving the title and facts followed by the notice.
        const std::size_t start = cur_.size();
        for (int root : article_.roots) Walk(root);
        // Closes the tags still written at the end of the last part.
        CloseAll();
        if (!wroteText_ && !wrotePicture_) {
            cur_.resize(start);
            cur_ += "<P>No article was found on this page.</P>";
            cur_ += kEol;
        }
        // full_ means the part limit stopped the walk, so the reader is pointed to the full page.
        if (full_) {
            cur_ += "<P>The article goes on in the <A HREF=\"" + Escaped(layout_.fullPage, true) + "\">full page</A>.</P>";
            cur_ += kEol;
        }
        EndPart();
        return Assemble();
    }

private:
    struct Open {
        Mapping m;
        // Whether this element's opening tag is in cur_. CloseAll clears it so that the tag is
        // reopened in the next part.
        bool written = false;
        int items = 0;  // list items written so far (an OL reopened goes on counting)
    };

    // The first line of every part, then the tool's head.
    std::string Head(std::size_t part, std::size_t parts) const {
        std::string h = "<HTML><HEAD><META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"><TITLE>";
        std::string title = page_.facts.title.empty() ? std::string("Torvane") : page_.facts.title;
        // For example, "Title (2/3)"; a single part keeps the bare title.
        if (parts > 1) title += " (" + std::to_string(part) + "/" + std::to_string(parts) + ")";
        h += Escaped(title);
        h += "</TITLE></HEAD><BODY>";
        h += kEol;
        for (std::size_t k = 1; k < layout_.head.size(); ++k) {
            h += platform::SystemTextToUtf8(layout_.head[k]);
            h += kEol;
        }
        // Every part links back to the full page right after its head.
        h += "<img src=\"./txt.gif\" ALT=\"=>\" /><A HREF=\"" + Escaped(layout_.fullPage, true) + "\">FULL PAGE</A><BR>";
        h += kEol;
        return h;
    }

    std::string Foot(std::size_t part, std::size_t parts) const {
        std::string f;
        // Links are given only when there are several parts: the first part has only "next", the
        // last only "previous".
        if (parts > 1) {
            f += "<HR>";
            if (part > 1) f += "<A HREF=\"" + Escaped(PartName(layout_.stem, part - 1), true) + "\">previous</A>";
            if (part > 1 && part < parts) f += " | ";
            if (part < parts) f += "<A HREF=\"" + Escaped(PartName(layout_.stem, part + 1), true) + "\">next</A>";
            f += kEol;
        }
        f += "</BODY></HTML>";
        f += kEol;
        return f;
    }

    std::vector<ReaderPart> Assemble() {
        std::vector<ReaderPart> out;
        const std::size_t parts = bodies_.size();
        for (std::size_t k = 0; k < parts; ++k) {
            ReaderPart part;
            part.name = PartName(layout_.stem, k + 1);
            part.bytes = Head(k + 1, parts);
            // Picture offsets are recorded within the body, so they are shifted by the head's
            // length. For example, with a 300-byte head, offset 40 becomes 340 in part.bytes.
            const std::size_t at = part.bytes.size();
            part.bytes += bodies_[k];
            part.bytes += Foot(k + 1, parts);
            for (PicturePlace p : pictures_[k]) {
                p.offset += at;
                part.pictures.push_back(p);
            }
            out.push_back(std::move(part));
        }
        return out;
    }

    void EndPart() {
        // A body and its picture list are always pushed together, so bodies_[k] and pictures_[k]
        // belong to the same part.
        bodies_.push_back(std::move(cur_));
        pictures_.push_back(std::move(curPictures_));
        cur_.clear();
        curPictures_.clear();
    }

    // Ends the part here: the open tags closed, to be opened again in the next.
    void Split() {
        // Counting the part being ended, this would reach maxParts, so no part is ended. Instead
        // the walk stops with full_ set. With maxParts 3 and two bodies already stored, the third
        // part is the last one.
        if (bodies_.size() + 1 >= layout_.maxParts) {
            CloseAll();
            full_ = true;
            return;
        }
        CloseAll();
        // The next part starts on a fresh line with no pending blank.
        cur_ += kEol;
        EndPart();
        lineHasText_ = false;
        space_ = false;
    }

    // Closes every tag written, to be opened again in the next part.
    void CloseAll() {
        // Closes in reverse order so the end tags nest correctly. pendingFrom_ 0 then lets
        // OpenPending reopen every element still on the stack.
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
            if (it->written) {
                cur_ += "</" + it->m.name + ">";
                it->written = false;
            }
        written_ = 0;
        pendingFrom_ = 0;
    }

    // Writes the open tags not written yet (those from pendingFrom_ on).
    void OpenPending() {
        // Transparent and Container elements never produce a tag. Past kMaxOpenTags, deeper tags
        // are skipped but left unwritten, so their content is written without them.
        for (std::size_t k = pendingFrom_; k < stack_.size(); ++k) {
            Open& o = stack_[k];
            if (o.written || o.m.kind == Kind::Transparent || o.m.kind == Kind::Container) continue;
            if (written_ >= kMaxOpenTags) continue;
            std::string tag = o.m.open;
            // A reopened OL continues its numbering. With 3 items counted, it opens with
            // START="4".
            if (o.m.name == "OL" && o.items > 0) tag += " START=\"" + std::to_string(o.items + 1) + "\"";
            cur_ += "<" + tag + ">";
            o.written = true;
            ++written_;
            // After a block's opening tag, the line holds no text yet, so the next Break does
            // nothing.
            if (o.m.kind == Kind::Block) lineHasText_ = false;
        }
        pendingFrom_ = stack_.size();
    }

    bool InPre() const { return pre_ > 0; }
    // Inside a tag that takes only inline content (a paragraph, a link).
    bool InlineOnly() const { return inlineOnly_ > 0; }
    bool InDataTable() const { return dataTable_ > 0; }
    // The list the next item belongs to, unless an item is open nearer.
    Open* InnermostList() {
        // lists_ holds both lists and LI items. If the nearest entry is an item, an li inside it
        // has no list of its own.
        if (lists_.empty()) return nullptr;
        Open& o = stack_[lists_.back()];
        return o.m.list ? &o : nullptr;
    }

    // The counters and lists_ follow the stack, and Pop undoes exactly what Push added.
    void Push(Mapping m) {
        if (m.pre) ++pre_;
        if ((m.kind == Kind::Block || m.kind == Kind::Inline) && !m.flow) ++inlineOnly_;
        if (m.dataTable) ++dataTable_;
        const bool listLike = m.list || (m.kind == Kind::Block && m.name == "LI");
        stack_.push_back({std::move(m), false, 0});
        if (listLike) lists_.push_back(stack_.size() - 1);
    }

    Open Pop() {
        Open o = std::move(stack_.back());
        stack_.pop_back();
        if (o.m.pre) --pre_;
        if ((o.m.kind == Kind::Block || o.m.kind == Kind::Inline) && !o.m.flow) --inlineOnly_;
        if (o.m.dataTable) --dataTable_;
        // The popped element was at index stack_.size(), so it is removed from lists_ only if it
        // was the last entry there.
        if (!lists_.empty() && lists_.back() == stack_.size()) lists_.pop_back();
        if (o.written) --written_;
        // Keeps pendingFrom_ no larger than the stack.
        pendingFrom_ = std::min(pendingFrom_, stack_.size());
        return o;
    }

    // A line break where a block of the source ends or begins amid text.
    void Break() {
        // No break at the start of a line, so several block boundaries in a row give a single BR.
        if (!lineHasText_) return;
        OpenPending();
        cur_ += "<BR>";
        cur_ += kEol;
        lineHasText_ = false;
        space_ = false;
    }

    Mapping Map(const Node& node) {
        const std::string& t = node.tag;
        Mapping m;
        auto block = [&](const char* name, bool flow) {
            m.kind = Kind::Block;
            m.open = m.name = name;
            m.flow = flow;
        };
        auto inlineTag = [&](const char* name) {
            m.kind = Kind::Inline;
            m.open = m.name = name;
            m.flow = false;
        };
        const bool inlineOnly = InlineOnly();
        const bool isBlock = IsBlockTag(t);
        // Inside a P, a heading or a link, a block of the source becomes line breaks, and a pre
        // still keeps its line ends.
        if (isBlock && inlineOnly) {
            // A block inside a paragraph or a link reads as its lines.
            if (t == "pre") m.pre = true;
            m.kind = Kind::Container;
            return m;
        }
        if (t == "p") block("P", false);
        else if (t == "h1") block("H3", false);
        else if (t == "h2" || t == "h3" || t == "h4" || t == "h5" || t == "h6") {
            // One level below the headline.
            const char level = static_cast<char>(std::min(t[1] + 1, static_cast<int>('6')));
            m.kind = Kind::Block;
            m.open = m.name = std::string("H") + level;
            m.flow = false;
        } else if (t == "blockquote") block("BLOCKQUOTE", true);
        else if (t == "pre") block("PRE", false), m.pre = true;
        else if (t == "ul" || t == "dir" || t == "menu") block("UL", true), m.list = true;
        else if (t == "ol") block("OL", true), m.list = true;
        else if (t == "li") {
            // An LI tag is written only when a list is the nearest list-like entry. Otherwise the
            // item is just a line.
            if (InnermostList() != nullptr) block("LI", true);
            else m.kind = Kind::Container;
        } else if (t == "dl") block("DL", true);
        else if (t == "dt") block("DT", false);
        else if (t == "dd") block("DD", true);
        else if (t == "table") {
            // Layout tables become line breaks; only data tables keep their table markup.
            if (DataTable(node)) {
                block("TABLE", true);
                m.open = "TABLE BORDER=\"1\" CELLPADDING=\"2\" CELLSPACING=\"0\"";
                m.dataTable = true;
            } else {
                m.kind = Kind::Container;
            }
        } else if (t == "tr" && InDataTable()) block("TR", true);
        else if ((t == "td" || t == "th") && InDataTable()) {
            block(t == "td" ? "TD" : "TH", true);
            for (const char* span : {"colspan", "rowspan"}) {
                const int v = IntOf(node.element.DecodedAttr(span));
                // Spans from 2 to 99 are kept, and any other value is left out.
                if (v > 1 && v < 100) {
                    m.open += span[0] == 'c' ? " COLSPAN=\"" : " ROWSPAN=\"";
                    m.open += std::to_string(v) + "\"";
                }
            }
        } else if (t == "caption" && InDataTable()) block("CAPTION", false);
        else if (t == "b" || t == "strong" || t == "mark") inlineTag("B");
        else if (t == "i" || t == "em" || t == "cite" || t == "dfn" || t == "var") inlineTag("I");
        else if (t == "u" || t == "ins") inlineTag("U");
        else if (t == "s" || t == "strike" || t == "del") inlineTag("S");
        else if (t == "sub") inlineTag("SUB");
        else if (t == "sup") inlineTag("SUP");
        else if (t == "small") inlineTag("SMALL");
        else if (t == "code" || t == "kbd" || t == "samp" || t == "tt") inlineTag("TT");
        else if (t == "a") {
            const auto href = node.element.DecodedAttr("href");
            // An address of 2048 bytes or more, or one that links_ cannot resolve, leaves the
            // mapping Transparent. The link's text is still written, without the link.
            if (href && href->size() < kMaxAddress) {
                const std::string url = links_.Link(*href);
                if (!url.empty() && url.size() < kMaxAddress) {
                    inlineTag("A");
                    m.open = "A HREF=\"" + Escaped(url, true) + "\"";
                }
            }
        } else if (isBlock) {
            // Any other block becomes a Container, unless it is one of the division-like tags
            // whose content is only inline.
            m.kind = Kind::Container;
            // A division that holds only lines of text is a paragraph.
            if ((t == "div" || t == "section" || t == "center" || t == "figcaption" || t == "address") &&
                HoldsOnlyInline(node))
                block("P", false);
        }
        return m;
    }

    // Text and inline elements only, some text among them.
    bool HoldsOnlyInline(const Node& node) const {
        bool text = false;
        int seen = 0;
        for (int c = node.first; c >= 0; c = page_.nodes[c].next) {
            // A node with more than 1000 children is not treated as inline-only.
            if (++seen > 1000) return false;
            const Node& child = page_.nodes[c];
            if (child.IsText()) {
                for (char ch : child.text) text = text || !IsSpace(ch);
            } else if (IsBlockTag(child.tag) || child.tag == "img") {
                return false;
            } else {
                // An element that is neither a block nor a picture counts as text even when it is
                // empty.
                text = true;
            }
        }
        return text;
    }

    bool DataTable(const Node& node) const {
        // Rows of cells with headers, a caption or a summary, or enough of
        // them: data. Otherwise the table lays the page out.
        int rows = 0, columns = 0;
        // The stack holds the first child of each sibling chain to scan. Scanning stops after
        // 10000 nodes.
        std::vector<int> stack{node.first};
        int seen = 0;
        while (!stack.empty() && seen < 10000) {
            int c = stack.back();
            stack.pop_back();
            for (; c >= 0 && seen < 10000; c = page_.nodes[c].next, ++seen) {
                const std::string& t = page_.nodes[c].tag;
                // A nested table means the table lays out the page.
                if (t == "table") return false;
                if (t == "caption" || t == "th" || t == "thead") return true;
                if (t == "tr") {
                    ++rows;
                    int cells = 0;
                    // Only td children count as cells; th never gets this far because it already
                    // returned true.
                    for (int d = page_.nodes[c].first; d >= 0; d = page_.nodes[d].next)
                        if (page_.nodes[d].tag == "td") ++cells;
                    columns = std::max(columns, cells);
                    // A row's cells are also scanned, so a header or a nested table inside them is
                    // found.
                    stack.push_back(page_.nodes[c].first);
                }
                if (t == "tbody" || t == "tfoot") stack.push_back(page_.nodes[c].first);
                if ((t == "td") && page_.nodes[c].first >= 0) {
                    // A cell holding blocks is layout.
                    for (int d = page_.nodes[c].first; d >= 0; d = page_.nodes[d].next) {
                        const std::string& dt = page_.nodes[d].tag;
                        if (dt == "div" || dt == "p" || dt == "table" || dt == "ul") return false;
                    }
                }
            }
        }
        if (const auto summary = node.element.DecodedAttr("summary"); summary && !summary->empty()) return true;
        // For example, two rows, one with two cells, are enough to count as data.
        return rows >= 2 && columns >= 2;
    }

    void Text(std::string_view text) {
        if (full_) return;
        if (InPre()) {
            if (text.empty()) return;
            // Its lines end in CR LF like every other line of the page.
            std::string lines;
            // CR LF becomes a single line end, and a lone CR or LF becomes CR LF.
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
                if (text[i] == '\r' || text[i] == '\n') lines += kEol;
                else lines += text[i];
            }
            OpenPending();
            WriteCut(lines, true);
            lineHasText_ = true;
            wroteText_ = true;
            return;
        }
        std::string collapsed;
        for (char c : text) {
            if (IsSpace(c)) {
                space_ = true;
                continue;
            }
            // Runs of blanks become one space, and space_ carries across text nodes. A blank is
            // dropped at the start of a line, so "  a \n b" there gives "a b".
            if (space_ && (lineHasText_ || !collapsed.empty())) collapsed += ' ';
            space_ = false;
            collapsed += c;
        }
        if (collapsed.empty()) return;
        OpenPending();
        WriteCut(collapsed);
        lineHasText_ = true;
        wroteText_ = true;
    }

    // Text written whole, or cut where the part is full.
    void WriteCut(std::string_view text, bool lines = false) {
        while (!text.empty() && !full_) {
            const std::size_t room = budget_ > cur_.size() ? budget_ - cur_.size() : 0;
            // Escaping may triple a byte; keep the piece well inside the room.
            const std::size_t fit = CutAt(text, room / 3 > 64 ? room / 3 : 0);
            if (fit == 0) {
                Split();
                OpenPending();
                // If the reopened tags leave 256 bytes or less in the new part, the rest of this
                // text is dropped.
                if (budget_ <= cur_.size() + 256) {  // tags alone fill a part: give up on this text
                    return;
                }
                continue;
            }
            Escape(text.substr(0, fit), cur_, false, lines);
            text.remove_prefix(fit);
        }
    }

    void Picture(const Node& node) {
        if (full_) return;
        const int width = IntOf(node.element.DecodedAttr("width"));
        const int height = IntOf(node.element.DecodedAttr("height"));
        // Pictures 1 or 2 pixels wide or high are skipped.
        if ((width > 0 && width <= 2) || (height > 0 && height <= 2)) return;
        const std::optional<PageLinks::Picture> picture = links_.Image(node.element);
        // Each picture is shown at most once, and only when its name is at most 255 bytes long.
        if (!picture || picture->name.size() > 255 || !shown_.insert(picture->n).second) return;
        OpenPending();
        // A picture needs up to 600 bytes, so the part is ended early when less than that remains.
        if (cur_.size() + 600 > budget_) {
            Split();
            if (full_) return;
            OpenPending();
        }
        cur_ += "<IMG SRC=\"";
        // Records the picture's n, the offset of its name in the body, and the name's length, so
        // the name can be located in the part later.
        curPictures_.push_back({picture->n, cur_.size(), picture->name.size()});
        cur_ += picture->name;
        cur_ += "\" ALT=\"";
        std::string_view alt = node.element.DecodedAttr("alt").value_or("");
        Escape(alt.substr(0, CutAt(alt, kMaxAlt)), cur_, true);
        cur_ += "\"";
        if (width > 0) {
            const int w = std::min(width, kScreenWidth);
            cur_ += " WIDTH=\"" + std::to_string(w) + "\"";
            // The height is scaled with the width: 920 by 600 becomes 460 by 300, and it is never
            // less than 1.
            if (height > 0) cur_ += " HEIGHT=\"" + std::to_string(std::max(1, static_cast<int>(
                                                      static_cast<long long>(height) * w / width))) + "\"";
        }
        cur_ += ">";
        lineHasText_ = true;
        wrotePicture_ = true;
    }

    void Enter(int i) {
        const Node& node = page_.nodes[i];
        if (node.IsText()) {
            Text(node.text);
            return;
        }
        const std::string& t = node.tag;
        if (t == "br") {
            if (InPre()) {
                OpenPending();
                cur_ += kEol;
            } else {
                Break();
            }
            return;
        }
        if (t == "hr") {
            Break();
            if (!InlineOnly() && !full_) {
                OpenPending();
                cur_ += "<HR>";
            }
            return;
        }
        if (t == "img") {
            Picture(node);
            return;
        }
        Mapping m = Map(node);
        // A line break comes before any block of the source begins.
        if (m.kind == Kind::Container || m.kind == Kind::Block) Break();
        // The item is counted in its list before it is pushed; OpenPending uses the count to set
        // START.
        if (m.kind == Kind::Block && t == "li")
            if (Open* list = InnermostList()) ++list->items;
        Push(std::move(m));
    }

    void Leave() {
        Open o = Pop();
        if (o.written) {
            cur_ += "</" + o.m.name + ">";
            if (o.m.kind == Kind::Block) {
                cur_ += kEol;
                lineHasText_ = false;
                space_ = false;
            }
        }
        if (o.m.kind == Kind::Container) Break();
        // Parts are split only where a block ends, once the budget has been reached.
        if ((o.m.kind == Kind::Block || o.m.kind == Kind::Container) && !full_ && cur_.size() >= budget_) Split();
    }

    // Depth first without recursion; removed nodes are passed over.
    void Walk(int root) {
        // Each entry pairs a node with a leaving flag: false means enter the node, true means
        // leave it.
        std::vector<std::pair<int, bool>> todo{{root, false}};  // node, leaving
        while (!todo.empty() && !full_) {
            const auto [i, leaving] = todo.back();
            todo.pop_back();
            if (leaving) {
                Leave();
                continue;
            }
            // A removed node is skipped together with its whole subtree.
            if (article_.removed[i]) continue;
            const Node& node = page_.nodes[i];
            Enter(i);
            // Text, br, hr and img have no leave entry, because Enter pushed nothing for them.
            if (node.IsText() || node.tag == "br" || node.tag == "hr" || node.tag == "img") continue;
            todo.push_back({i, true});
            std::vector<int> children;
            for (int c = node.first; c >= 0; c = page_.nodes[c].next) children.push_back(c);
            // Children are pushed in reverse so that they are entered in document order.
            for (auto it = children.rbegin(); it != children.rend(); ++it) todo.push_back({*it, false});
        }
        // Once full_ is set, the remaining leave entries are popped without writing. This keeps
        // the stack and its counters consistent; the tags were already closed by CloseAll.
        while (full_ && !todo.empty()) {
            if (todo.back().second) Pop();
            todo.pop_back();
        }
    }

    const Page& page_;
    const Article& article_;
    PageLinks& links_;
    const ReaderLayout& layout_;
    std::size_t budget_ = 0;
    std::vector<Open> stack_;
    std::string cur_;
    std::vector<PicturePlace> curPictures_;
    std::vector<std::string> bodies_;
    std::vector<std::vector<PicturePlace>> pictures_;
    std::set<std::size_t> shown_;
    std::size_t pendingFrom_ = 0;
    int written_ = 0;
    int pre_ = 0, inlineOnly_ = 0, dataTable_ = 0;
    std::vector<std::size_t> lists_;  // places in stack_ of open lists and items
    bool lineHasText_ = false;
    bool space_ = false;
    bool full_ = false;
    bool wroteText_ = false;
    bool wrotePicture_ = false;
};

} // namespace

bool Available() { return html::Available(); }

std::vector<ReaderPart> MakeReaderPages(std::string_view bytes, PageLinks& links, const ReaderLayout& layout) {
    std::unique_ptr<Page> page = ReadPage(bytes);
    if (!page) page = std::make_unique<Page>();  // too large to parse: a page that says so
    // An empty page still gives one part, holding the notice that no article was found.
    const Article article = FindArticle(*page);
    return Writer(*page, article, links, layout).Write();
}

} // namespace torvane::reader
