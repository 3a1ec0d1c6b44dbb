/*
 * Turns a page's bytes into a reader page. ReadPage converts them to UTF-8, cuts tags nested
 * beyond kMaxNesting, parses with a memory budget, and Reader walks the tree into one flat vector
 * of nodes, parents before their children and siblings linked through first and next, gathering
 * the title, byline and date from meta tags, JSON-LD and the body on the way. FindArticle runs
 * Finder, which scores blocks by their text and commas, passes the scores up to ancestors, picks
 * the best block with its siblings and a lead, then cleans boilerplate out, with up to four ever
 * broader tries. A page that reads as an index gets its main list of links instead; TextOf reads
 * any node's text with removed nodes left out.
 */
#include "reader/article.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "html/ascii.h"
#include "reader/charset.h"
#include "reader/json_ld.h"

namespace torvane::reader {

namespace {

// The parser's tree may take this many times the page (and 64 MiB at least);
// a page that needs more gets no reader page.
constexpr std::size_t kParserBudgetFactor = 4;
// Example: a 10 MiB page gets the 64 MiB floor, a 20 MiB page four times its size, 80 MiB.
constexpr std::size_t kParserBudgetFloor = std::size_t{64} << 20;
// Blocks shorter than this are not paragraphs (bytes of UTF-8, so that a
// Japanese sentence of nine characters counts like a short English one).
constexpr std::uint32_t kParagraphMin = 25;
// An article shorter than this was probably missed: the next, broader try.
constexpr std::uint32_t kArticleMin = 500;
// Scores go to five levels of ancestors.
constexpr int kAncestorLevels = 5;
// How many of the best-scored blocks Try keeps to compare with the best one.
constexpr std::size_t kTopCandidates = 5;

using html::ascii::IsSpace;
using html::ascii::Lower;
using html::ascii::LowerAscii;
using html::ascii::Trim;

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Exact match against the set, whereas AnyIn matches parts: "header" in kUnlikely also catches a
// class "site-header-wrap".
template <std::size_t N>
bool OneOf(std::string_view s, const std::string_view (&set)[N]) {
    return std::find(std::begin(set), std::end(set), s) != std::end(set);
}

template <std::size_t N>
bool AnyIn(std::string_view s, const std::string_view (&parts)[N]) {
    for (std::string_view p : parts)
        if (Contains(s, p)) return true;
    return false;
}

// The words of class and id names: "c-share-bar__item" has c, share, bar, item.
std::vector<std::string_view> WordsOf(std::string_view names) {
    // The views point into `names`, which must outlive them; any run of bytes that are not letters
    // or digits separates words, and an empty input gives no words.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < names.size()) {
        while (i < names.size() && !std::isalnum(static_cast<unsigned char>(names[i]))) ++i;
        std::size_t end = i;
        while (end < names.size() && std::isalnum(static_cast<unsigned char>(names[end]))) ++end;
        if (end > i) words.push_back(names.substr(i, end - i));
        i = end;
    }
    return words;
}

// Used to decide which ancestor owns a text, and where read text gets a blank between words of
// neighbouring blocks; br is here so a line break parts words too.
constexpr std::string_view kBlockTags[] = {
    "address", "article", "aside", "blockquote", "body", "center", "dd", "details", "dialog",
    "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4",
    "h5", "h6", "header", "hgroup", "hr", "html", "li", "main", "menu", "nav", "ol", "p", "pre", "section",
    "table", "tbody", "thead", "tfoot", "tr", "td", "th", "ul", "summary", "caption", "legend", "br"};

// Elements that hold text worth scoring.
constexpr std::string_view kScoredTags[] = {"p", "pre", "td", "div", "section", "article", "main",
                                    "blockquote", "li", "dd", "h2", "h3", "h4", "h5", "h6", "center", "font"};

// Blocks beside the article that never belong to it.
constexpr std::string_view kNotSiblings[] = {"h1", "header", "footer", "aside", "form", "hr"};

// Never part of a reader page.
constexpr std::string_view kDroppedTags[] = {
    "script", "style", "template", "svg", "math", "iframe", "frame", "frameset", "object",
    "embed", "applet", "canvas", "select", "button", "input", "textarea", "option", "video", "audio", "map",
    "link", "meta", "nav", "dialog", "head", "title", "base", "noembed", "param", "track"};

// Names that mark boilerplate, after the readability tradition.
constexpr std::string_view kUnlikely[] = {
    "-ad-", "ai2html", "banner", "breadcrumbs", "combx", "comment", "community", "cover-wrap",
    "disqus", "extra", "footer", "gdpr", "header", "legends", "menu", "related", "remark", "replies", "rss",
    "shoutbox", "sidebar", "skyscraper", "social", "sponsor", "supplemental", "ad-break", "agegate", "pagination",
    "pager", "popup", "yom-remote", "newsletter", "subscribe", "cookie", "consent", "outbrain", "taboola",
    "recirc", "most-popular", "mostpopular", "trending", "navbar", "masthead", "toolbar", "signup", "paywall",
    "promo", "share"};
// A name holding any of these is not unlikely even when it holds a part of kUnlikely:
// "main-header" stays a candidate.
constexpr std::string_view kMaybeCandidate[] = {"and", "article", "body", "column", "content", "main",
                                        "shadow"};
// Either list changes a node's weight once, by 25, however many of its entries the names hold;
// "pagination" is here and in kUnlikely, so it only counts for the pages that try without
// stripping.
constexpr std::string_view kNegative[] = {
    "-ad-", "hidden", "banner", "combx", "comment", "com-", "contact", "footer", "gdpr",
    "masthead", "media", "meta", "outbrain", "promo", "related", "scroll", "share", "shoutbox", "sidebar",
    "skyscraper", "sponsor", "shopping", "tags", "widget", "byline", "author", "newsletter", "subscribe",
    "recommend", "popular", "footnote"};
constexpr std::string_view kPositive[] = {"article", "body", "content", "entry", "hentry", "h-entry",
                                  "main", "page", "pagination", "post", "text", "blog", "story"};
// Words of names that mark a part to take out of any article.
constexpr std::string_view kBoilerplateWords[] = {
    "share", "sharing", "social", "newsletter", "subscribe", "subscription", "signup",
    "related", "recommended", "recommendations", "promo", "promoted", "sponsored", "ad", "ads", "advert",
    "adverts", "advertisement", "advertising", "adslot", "adunit", "dfp", "outbrain", "taboola", "comments",
    "comment", "disqus", "breadcrumb", "breadcrumbs", "tags", "toolbar", "print", "byline", "dateline",
    "timestamp", "bio", "newsletters", "popular", "trending", "readmore", "paywall", "cookie", "banner"};
// A role among these makes the element a landmark, which also makes it unlikely, unless it is a
// body, a link, an article, a main or the html element.
constexpr std::string_view kUnlikelyRoles[] = {"menu", "menubar", "complementary", "navigation", "alert",
                                       "alertdialog", "dialog", "banner", "contentinfo", "search"};
// Short blocks that are the page talking about itself.
constexpr std::string_view kBoilerplateTexts[] = {
    "advertisement", "advertisement - scroll to continue", "scroll to continue with content",
    "story continues below advertisement", "continue reading below", "article continues below",
    "share this article", "share this", "share", "read more", "related", "related articles", "related stories",
    "recommended", "sign up", "subscribe", "follow us", "click here", "more on this story", "most read",
    "listen to this article", "skip advertisement", "supported by", "see also", "top stories", "sponsored",
    "related content", "more from", "you may also like", "read next", "newsletter", "広告", "スポンサーリンク",
    "関連記事", "シェアする", "この記事をシェア", "like this", "leave a comment", "leave a reply", "add a comment",
    "post a comment", "view comments", "show comments", "comments", "join the conversation", "continue reading",
    "publicité", "publicite", "anzeige", "werbung", "publicidad", "pubblicità", "advertentie", "reklame"};
// Buttons, boilerplate when they stand as a block of their own (a heading of
// one such word may be the article's).
constexpr std::string_view kButtonTexts[] = {"like", "reblog", "print", "email", "copy link", "save", "follow",
                                             "listen", "loading"};

// How a line pointing to another story begins.
constexpr std::string_view kLinkLeads[] = {
    "related:", "read more", "see also", "more:", "read:", "watch:", "listen:", "also read", "read also",
    "recommended:", "read next", "more on this", "related coverage", "related story", "related article",
    "you may also like", "you might also like", "\xE9\x96\xA2\xE9\x80\xA3",  // 関連
    "\xE3\x81\x82\xE3\x82\x8F\xE3\x81\x9B\xE3\x81\xA6\xE8\xAA\xAD\xE3\x81\xBF\xE3\x81\x9F\xE3\x81\x84",  // あわせて読みたい
    "\xE3\x81\x93\xE3\x81\xA1\xE3\x82\x89\xE3\x82\x82"};  // こちらも
// Marks a line may begin with before its words: 【, [, ■, ▼, ▶, ►, », →.
constexpr std::string_view kLineMarks[] = {"\xE3\x80\x90", "[", "\xE2\x96\xA0", "\xE2\x96\xBC",
                                           "\xE2\x96\xB6", "\xE2\x96\xBA", "\xC2\xBB", "\xE2\x86\x92",
                                           ">", "*", "-"};
// What is left of a count of comments or shares without its number.
constexpr std::string_view kCountWords[] = {"comments", "comment", "responses", "response", "replies", "reply",
                                            "shares", "likes", "views",
                                            "\xE3\x82\xB3\xE3\x83\xA1\xE3\x83\xB3\xE3\x83\x88"};  // コメント

// How a picture's credit begins ("Photograph: A Name/Agency", "(Image: X)").
constexpr std::string_view kCreditLeads[] = {"photograph:", "photograph by", "photographs:", "photo:", "photo by",
                                             "photos:", "image:", "images:", "picture:", "pictures:", "credit:",
                                             "credits:", "illustration:", "illustration by", "foto:", "\xC2\xA9",
                                             "image source", "picture source", "photo source", "image credit",
                                             "photo credit", "picture credit",
                                             "(c) ", "copyright", "\xE5\x86\x99\xE7\x9C\x9F\xEF\xBC\x9A"};  // 写真：
// Words of names that mark a credit line.
constexpr std::string_view kCreditWords[] = {"credit", "credits", "copyright", "attribution", "photocredit",
                                             "imagecredit"};
// How a line that dates the page begins: "Published 09:14, 6 June 2024".
constexpr std::string_view kDateLeads[] = {"first published", "last updated", "last modified", "published",
                                           "updated", "posted", "modified", "date:"};
// Compared with the run of letters after a date lead, whole: "updated monday" matches, "updated
// mondays" does not.
constexpr std::string_view kMonthsAndDays[] = {
    "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "sept", "oct", "nov", "dec", "january",
    "february", "march", "april", "june", "july", "august", "september", "october", "november", "december",
    "mon", "tue", "tues", "wed", "thu", "thur", "thurs", "fri", "sat", "sun", "monday", "tuesday", "wednesday",
    "thursday", "friday", "saturday", "sunday", "today", "yesterday"};
// The site asking for something: a newsletter, a subscription, support.
constexpr std::string_view kCallsToAction[] = {
    "sign up to", "sign up for", "signing up to", "signing up for", "subscribe to", "subscribe now",
    "subscribe for", "our newsletter", "newsletter here", "your inbox", "support us", "support our",
    "become a member", "follow us", "download our app", "download the app", "paywall", "don't miss",
    "don\xE2\x80\x99t miss", "never miss", "sent straight to"};
// Words of names that mark a short line as a byline.
constexpr std::string_view kBylineWords[] = {"author", "authors", "byline", "writer", "contributor", "contributors"};
// Words of names that, with "author", mark a box about the author.
constexpr std::string_view kAuthorBoxWords[] = {"box", "bio", "info", "card", "about", "profile", "details",
                                                "description", "wrap", "block"};

bool IsBlock(std::string_view tag) { return OneOf(tag, kBlockTags); }

// The class and the id in one lower-case string, parted by a blank; with only an id it begins with
// that blank, which neither the part matching nor WordsOf minds.
std::string NamesOf(const html::Element& e) {
    std::string names;
    if (const auto c = e.DecodedAttr("class")) names = *c;
    if (const auto id = e.DecodedAttr("id")) {
        names += ' ';
        names += *id;
    }
    return LowerAscii(names);
}

// The hidden attribute counts with any value, even empty; the style is read with all blanks taken
// out and lower-cased, so "Display: None" matches too.
bool IsHidden(const html::Element& e) {
    if (e.DecodedAttr("hidden")) return true;
    if (const auto a = e.DecodedAttr("aria-hidden"); a && LowerAscii(Trim(*a)) == "true") return true;
    if (const auto style = e.DecodedAttr("style")) {
        std::string s;
        for (char c : *style)
            if (!IsSpace(c)) s += Lower(c);
        if (Contains(s, "display:none") || Contains(s, "visibility:hidden")) return true;
    }
    // Text for screen readers only ("Image caption, "): not on the page as seen.
    if (const auto c = e.DecodedAttr("class")) {
        // Matched as parts of the class, so "c-visually-hidden-label" counts as well.
        static constexpr std::string_view kScreenReaderOnly[] = {"visually-hidden", "visuallyhidden", "visually_hidden",
                                                                 "sr-only", "screen-reader-text", "screen-reader-only"};
        if (AnyIn(LowerAscii(*c), kScreenReaderOnly)) return true;
    }
    return false;
}

// Length of a text as it reads: blanks collapsed to one, none at the ends.
std::uint32_t ReadLength(std::string_view t) {
    // A blank is counted only when a non-blank follows it and something came before. Example: "  a
    // bc " gives 4: a, one blank, b, c.
    std::uint32_t n = 0;
    bool space = false;
    for (char c : t) {
        if (IsSpace(c)) {
            space = n > 0;
        } else {
            if (space) ++n;
            space = false;
            ++n;
        }
    }
    return n;
}

// A wide comma is three bytes but starts with a byte that no continuation byte equals, so each one
// is counted once, at its first byte.
std::uint32_t CommasOf(std::string_view t) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == ',') ++n;
        else if (t.substr(i).starts_with("\xE3\x80\x81") || t.substr(i).starts_with("\xEF\xBC\x8C")) ++n;  // 、，
    }
    return n;
}

// `space` carries over between calls, so text split across several nodes reads with one blank
// between the parts and none at the start of `out`.
void AppendRead(std::string& out, std::string_view t, bool& space) {
    for (char c : t) {
        if (IsSpace(c)) {
            space = !out.empty();
        } else {
            if (space) out += ' ';
            space = false;
            out += c;
        }
    }
}

// A <title> without the site's name: the part before the last separator, or
// after the first when that is too short to be a headline.
std::string CleanTitle(const std::string& title) {
    static constexpr std::string_view kSeparators[] = {" | ", " - ", " \xE2\x80\x93 ", " \xE2\x80\x94 ",
                                               " :: ", " / ", " \xC2\xBB ", " \xEF\xBD\x9C "};
    // The first and the last separator of any kind are kept apart, each with its own length, since
    // the two may be different separators.
    std::size_t first = std::string::npos, last = std::string::npos, lastLen = 0, firstLen = 0;
    for (std::string_view sep : kSeparators) {
        const std::size_t f = title.find(sep);
        const std::size_t l = title.rfind(sep);
        if (f != std::string::npos && (first == std::string::npos || f < first)) first = f, firstLen = sep.size();
        if (l != std::string::npos && (last == std::string::npos || l > last)) last = l, lastLen = sep.size();
    }
    (void)lastLen;
    // A title with no separator is its own headline.
    if (last == std::string::npos) return title;
    std::string before = title.substr(0, last);
    auto words = [](std::string_view s) {
        std::size_t n = 0;
        bool in = false;
        for (char c : s) {
            if (IsSpace(c)) in = false;
            else if (!in) in = true, ++n;
        }
        return n;
    };
    // Example: "News | A long headline here": the part before the last separator, "News", has one
    // word and 4 bytes, so the part after the first, four words, is taken. "Storm hits coast |
    // Daily News" keeps "Storm hits coast", which has three words.
    if (words(before) < 3 && before.size() < 24) {
        const std::string after = title.substr(first + firstLen);
        if (words(after) >= 3 || after.size() >= 24) return after;
    }
    return before;
}

// Text compared loosely: letters and digits only, lower case.
std::string Squeezed(std::string_view s) {
    // Bytes of 0x80 and above are kept, so titles in scripts other than Latin still compare;
    // blanks and punctuation are dropped.
    std::string out;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c))) out += Lower(c);
    return out;
}

// Starts as an ISO date does: 2024-03-14.
bool IsDate(std::string_view s) {
    // Only the first ten bytes are checked, so "2024-03-14T09:14:00Z" counts as a date.
    if (s.size() < 10) return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return s[4] == '-' && s[7] == '-';
}

// At most `max` bytes of `s`, not cutting a UTF-8 character in two.
std::string Utf8Prefix(std::string_view s, std::size_t max) {
    // Steps back past continuation bytes (10xxxxxx) at the cut. Example: "abc" followed by the two
    // bytes of an accented letter, cut at 4, ends inside the letter, so max falls to 3 and "abc"
    // is kept.
    if (s.size() <= max) return std::string(s);
    while (max > 0 && (static_cast<unsigned char>(s[max]) & 0xC0) == 0x80) --max;
    return std::string(s.substr(0, max));
}

// An ISO date keeps only its day ("2024-03-14T09:14:00Z" gives "2024-03-14"); any other text keeps
// at most 40 bytes of its trimmed form.
std::string ShortDate(std::string_view s) {
    s = Trim(s);
    if (IsDate(s)) return std::string(s.substr(0, 10));
    return Utf8Prefix(s, 40);
}

// What one try of the search keeps on or off, the later tries being broader.
struct Flags {
    // Nodes whose names or roles mark them unlikely, and their subtrees, take no part; Clean also
    // removes them from the article.
    bool stripUnlikely = true;
    // The names' weights count in scores, in sibling choice and in conditional removal; off, every
    // weight reads as zero.
    bool weightClasses = true;
    // Lists, tables and blocks that read as boilerplate are removed from the chosen article.
    bool cleanConditionally = true;
    bool stripLandmarks = false;  // only headers, footers, asides and the like
};

// Where an index keeps its list: anywhere but the page's frame.
constexpr Flags kIndexFlags{false, true, false, true};

// Finds the article in a page already read into nodes. Every per-node fact is a vector of n_
// entries indexed like page.nodes, which must outlive the Finder since it keeps references to
// them.
class Finder {
public:
    // Builds the facts every try shares: the block owning each text, the code and figure bits, the
    // previous siblings, which nodes are in the body, and the headline with the blocks around it.
    explicit Finder(const Page& page) : page_(page), nodes_(page.nodes), n_(nodes_.size()) {
        owner_.assign(n_, -1);
        for (std::size_t i = 0; i < n_; ++i) {
            const int p = nodes_[i].parent;
            if (p < 0) continue;
            // Parents come before their children in nodes_, so owner_[p] is known when node i
            // reads it: the nearest ancestor that is a block tag.
            owner_[i] = IsBlock(nodes_[p].tag) ? p : owner_[p];
        }
        under_.assign(n_, 0);
        for (std::size_t i = 0; i < n_; ++i) {
            const int p = nodes_[i].parent;
            if (p < 0) continue;
            under_[i] = under_[p];
            // Bit 1 marks nodes under code or pre, bit 2 under a figure; each node inherits its
            // parent's bits.
            if (nodes_[p].tag == "code" || nodes_[p].tag == "pre") under_[i] |= 1;
            if (nodes_[p].tag == "figure") under_[i] |= 2;
        }
        previous_.assign(n_, -1);
        for (std::size_t i = 0; i < n_; ++i)
            if (nodes_[i].next >= 0) previous_[nodes_[i].next] = static_cast<int>(i);
        inBody_.assign(n_, false);
        // The body itself and all of its descendants, again relying on parents coming first.
        for (std::size_t i = 0; i < n_; ++i)
            inBody_[i] = static_cast<int>(i) == page.body || (nodes_[i].parent >= 0 && inBody_[nodes_[i].parent]);
        title_ = Squeezed(page.facts.title);
        byline_ = Squeezed(page.facts.byline);
        // A byline squeezed below 4 bytes would be found inside too much ordinary text, so it is
        // not matched at all.
        if (byline_.size() < 4) byline_.clear();
        // The headline as the page shows it: the first of its first headings
        // that reads as the title.
        int headings = 0;
        // Only the first 20 h1 and h2 elements of the body are tried, and none when the page has
        // no title.
        for (std::size_t i = 0; i < n_ && !title_.empty() && headings < 20; ++i) {
            if (!inBody_[i] || (nodes_[i].tag != "h1" && nodes_[i].tag != "h2")) continue;
            ++headings;
            if (Squeezed(ShortText(static_cast<int>(i))) == title_) {
                headline_ = static_cast<int>(i);
                break;
            }
        }
        headerOf_.assign(n_, false);
        int level = 0;
        // At most four ancestors of the headline, never the body, count as the article's header.
        if (headline_ >= 0)
            for (int a = nodes_[headline_].parent; a >= 0 && a != page.body && level < 4; a = nodes_[a].parent, ++level)
                headerOf_[a] = true;
    }

    // Runs the tries from strict to broad until one finds at least kArticleMin bytes to read, then
    // checks whether the result looks like an index page.
    Article Find() {
        Article best;
        std::uint32_t bestLength = 0;
        // The tries in turn stop stripping unlikely nodes, stop weighting names, and stop
        // conditional cleaning; none strips landmarks.
        const std::array<Flags, 4> tries = {Flags{true, true, true}, Flags{false, true, true},
                                            Flags{false, false, true}, Flags{false, false, false}};
        for (const Flags& flags : tries) {
            std::uint32_t length = 0;
            Article a = Try(flags, length);
            // A broader try wins only with much more to read: a short article
            // stays as the first try found it, without what the broader one
            // lets in beside it.
            if (best.roots.empty() || length >= 2 * bestLength + kParagraphMin) {
                // Example: a first try with 200 bytes is replaced by a broader one only from 2 ×
                // 200 + 25 = 425 bytes on.
                best = std::move(a);
                bestLength = length;
            }
            if (bestLength >= kArticleMin) break;
        }
        // The index's list replaces the article only when one was found; otherwise the best try
        // stands.
        if (LooksLikeIndex(best)) {
            Article index = MainList();
            if (!index.roots.empty()) return index;
        }
        return best;
    }

private:
    // text is each subtree's read length, link the part in links, images its img count; ownText
    // and ownCommas hold only the text a block owns directly, that is without its inner blocks.
    struct Sums {
        std::vector<std::uint32_t> text, link, commas, ownText, ownCommas, images;
    };

    int Weight(int i, const Flags& flags) const { return flags.weightClasses ? nodes_[i].weight : 0; }

    // Which nodes take part, and their text sums, for one try.
    void Measure(const Flags& flags, std::vector<bool>& active, Sums& s, const std::vector<bool>* removed) const {
        // A node takes part when it is in the body, its parent takes part, and neither the flags
        // nor `removed` exclude it, so leaving out a node leaves out its whole subtree.
        active.assign(n_, false);
        for (std::size_t i = 0; i < n_; ++i) {
            const Node& node = nodes_[i];
            if (!inBody_[i]) continue;
            const bool parentActive = node.parent < 0 || static_cast<int>(i) == page_.body || active[node.parent];
            active[i] = parentActive && !(flags.stripUnlikely && node.unlikely) &&
                        !(flags.stripLandmarks && node.landmark) && !(removed && (*removed)[i]);
        }
        s.text.assign(n_, 0);
        s.link.assign(n_, 0);
        s.commas.assign(n_, 0);
        s.ownText.assign(n_, 0);
        s.ownCommas.assign(n_, 0);
        s.images.assign(n_, 0);
        // From the last node back, so every child is summed before its parent is read or passed
        // on.
        for (std::size_t k = n_; k-- > 0;) {
            if (!active[k]) continue;
            const Node& node = nodes_[k];
            if (node.tag == "img") ++s.images[k];
            if (node.IsText()) {
                s.text[k] = ReadLength(node.text);
                s.commas[k] = CommasOf(node.text);
                // Text goes to its owning block, whose flag is always set here: an active text has
                // active ancestors all the way up.
                if (owner_[k] >= 0) {
                    s.ownText[owner_[k]] += s.text[k];
                    s.ownCommas[owner_[k]] += s.commas[k];
                }
            } else if (node.tag == "a") {
                // The anchor's own text total is already complete here, its children having higher
                // indices. Example: an in-page link of 50 bytes counts 15 bytes of link text.
                if (const auto href = node.element.DecodedAttr("href")) {
                    // In-page links count less: they are tables of contents and notes.
                    s.link[k] = Trim(*href).starts_with('#') ? s.text[k] * 3 / 10 : s.text[k];
                }
            }
            // Only active parents receive sums, so text under an excluded node never counts higher
            // up.
            if (node.parent >= 0 && active[node.parent]) {
                s.text[node.parent] += s.text[k];
                s.link[node.parent] += s.link[k];
                s.commas[node.parent] += s.commas[k];
                s.images[node.parent] += s.images[k];
            }
        }
    }

    // No text reads as no links at all.
    static double LinkDensity(const Sums& s, int i) {
        return s.text[i] == 0 ? 0.0 : static_cast<double>(s.link[i]) / s.text[i];
    }

    // The base score by tag, plus the name weight when weights are on. Example: a div named
    // "post-body" starts at 5 + 25 = 30.
    double InitialScore(int i, const Flags& flags) const {
        const std::string& t = nodes_[i].tag;
        double score = 0;
        if (t == "div" || t == "article" || t == "main" || t == "section") score = 5;
        else if (t == "pre" || t == "td" || t == "blockquote") score = 3;
        else if (t == "address" || t == "ol" || t == "ul" || t == "dl" || t == "dd" || t == "dt" || t == "li" ||
                 t == "form")
            score = -3;
        else if (t == "h1" || t == "h2" || t == "h3" || t == "h4" || t == "h5" || t == "h6" || t == "th")
            score = -5;
        return score + Weight(i, flags);
    }

    // Blank and other text nodes do not count, so a block wrapped in whitespace still reads as
    // alone.
    int ElementChildren(int i, const std::vector<bool>& active) const {
        int count = 0;
        for (int c = nodes_[i].first; c >= 0; c = nodes_[c].next)
            if (active[c] && !nodes_[c].IsText()) ++count;
        return count;
    }

    // The text of a small block; "" when it holds too many nodes to be one.
    std::string ShortText(int i) const {
        // Past 256 nodes the block is too big to be a headline, a byline or a short line, and
        // gives "" so none of those matches hold.
        std::string out;
        bool space = false;
        std::vector<int> stack{i};
        int visited = 0;
        while (!stack.empty()) {
            // Children are pushed and then reversed so they come off the stack in document order;
            // a block tag puts a blank before what follows it.
            if (++visited > 256) return {};
            const int k = stack.back();
            stack.pop_back();
            const Node& n = nodes_[k];
            if (n.IsText()) {
                AppendRead(out, n.text, space);
                continue;
            }
            if (IsBlock(n.tag)) space = !out.empty();
            const std::size_t at = stack.size();
            for (int c = n.first; c >= 0; c = nodes_[c].next) stack.push_back(c);
            std::reverse(stack.begin() + static_cast<long>(at), stack.end());
        }
        return out;
    }

    // Ends with a full stop, an ideographic full stop, "!" or "?", or has a sentence ending
    // inside.
    bool EndsSentence(int i) const {
        const std::string t = ShortText(i);
        return !t.empty() && (t.back() == '.' || t.ends_with("\xE3\x80\x82") || t.back() == '!' || t.back() == '?' ||
                              Contains(t, ". "));
    }

    // One try: scores blocks under these flags, picks the best, adds its siblings and lead, cleans
    // it, and sets `length` to what is left to read.
    Article Try(const Flags& flags, std::uint32_t& length) {
        std::vector<bool> active;
        Sums s;
        Measure(flags, active, s, nullptr);
        std::vector<double> score(n_, 0);
        std::vector<bool> scored(n_, false);
        std::vector<int> candidates;
        for (std::size_t k = 0; k < n_; ++k) {
            const Node& node = nodes_[k];
            // Only scored tags that own at least kParagraphMin bytes of text themselves give
            // points.
            if (!active[k] || node.IsText() || !OneOf(node.tag, kScoredTags) || s.ownText[k] < kParagraphMin) continue;
            // Example: a paragraph owning 250 bytes with 2 commas gives 1 + 2 + min(2, 3) = 5.
            const double content = 1.0 + s.ownCommas[k] + std::min(s.ownText[k] / 100, 3u);
            // A cell or a division that holds its text itself (lines parted by
            // <br>) is a block of the article, not only a paragraph of it.
            if (node.tag != "p" && node.tag != "pre" && node.tag.front() != 'h') {
                // A block is scored at most once: its initial score is set only on its first
                // visit, and each later visit adds content only.
                if (!scored[k]) {
                    scored[k] = true;
                    score[k] = InitialScore(static_cast<int>(k), flags);
                    candidates.push_back(static_cast<int>(k));
                }
                score[k] += content;
            }
            int a = node.parent;
            // Up to five ancestors in the body share the points, divided by 1, 2, 6, 9 and 12.
            // Example: content 5 gives the parent 5, the grandparent 2.5 and the next 0.83; the
            // walk ends once the body has had its share.
            for (int level = 0; level < kAncestorLevels && a >= 0 && inBody_[a]; ++level, a = nodes_[a].parent) {
                if (!scored[a]) {
                    scored[a] = true;
                    score[a] = InitialScore(a, flags);
                    candidates.push_back(a);
                }
                const double divider = level == 0 ? 1 : level == 1 ? 2 : level * 3;
                score[a] += content / divider;
                if (a == page_.body) break;
            }
        }
        // Example: a candidate scoring 20 with a link density of 0.4 keeps 12.
        for (int c : candidates) score[c] *= 1.0 - LinkDensity(s, c);

        // The body is never among the top, so a better block is always sought first.
        std::vector<int> top;
        for (int c : candidates) {
            if (c == page_.body) continue;
            top.push_back(c);
        }
        // Ties go to the earlier node in the document, which makes the order the same on every
        // run.
        std::partial_sort(top.begin(), top.begin() + static_cast<long>(std::min(kTopCandidates, top.size())), top.end(),
                          [&](int a, int b) { return score[a] > score[b] || (score[a] == score[b] && a < b); });
        if (top.size() > kTopCandidates) top.resize(kTopCandidates);

        Article article;
        article.removed.assign(n_, false);
        // Without any candidate the body stands for the article.
        int best = top.empty() ? page_.body : top[0];
        // A page without a body gets an empty article.
        if (best < 0) {
            length = 0;
            return article;
        }
        if (!top.empty()) {
            // Several good blocks with a common ancestor: the article was cut
            // into pieces (by advertising, say); take the ancestor.
            std::vector<int> holding(n_, 0);  // how many of the other good blocks lie under each node
            int alternatives = 0;
            for (std::size_t k = 1; k < top.size(); ++k) {
                // Only blocks scoring at least three quarters of the best count as alternatives.
                if (score[best] <= 0 || score[top[k]] / score[best] < 0.75) continue;
                ++alternatives;
                // Every ancestor below the body of each alternative counts it once.
                for (int a = nodes_[top[k]].parent; a >= 0 && a != page_.body; a = nodes_[a].parent) ++holding[a];
            }
            // With three alternatives or more, the nearest ancestor of the best block holding
            // three of them takes over.
            if (alternatives >= 3) {
                for (int p = nodes_[best].parent; p >= 0 && p != page_.body; p = nodes_[p].parent) {
                    if (holding[p] >= 3) {
                        best = p;
                        break;
                    }
                }
            }
            // An ancestor chosen above may never have been scored; its initial score stands in for
            // it.
            if (!scored[best]) {
                scored[best] = true;
                score[best] = InitialScore(best, flags);
            }
            // An ancestor that scores better holds more of the article.
            double last = score[best];
            // The threshold is fixed at a third of the first best score. Example: best 30, parent
            // 20, grandparent 25: the parent is above 10 but not above 30, so last becomes 20, and
            // the grandparent's 25 beats that and is taken. Unscored ancestors are passed over.
            const double threshold = last / 3;
            for (int p = nodes_[best].parent; p >= 0 && p != page_.body && inBody_[p]; p = nodes_[p].parent) {
                if (!scored[p]) continue;
                if (score[p] < threshold) break;
                if (score[p] > last) {
                    best = p;
                    break;
                }
                last = score[p];
            }
            // A block alone in its parent is the parent.
            for (int p = nodes_[best].parent; p >= 0 && p != page_.body && inBody_[p] && ElementChildren(p, active) == 1;
                 p = nodes_[p].parent)
                best = p;
        }
        // top stays the chosen block even when siblings and a lead join it; Clean keeps its
        // ancestors.
        article.top = best;

        // Siblings that belong to the article.
        const int parent = nodes_[best].parent;
        // The page's own mark of its article body holds all of it.
        const auto itemprop = nodes_[best].element.DecodedAttr("itemprop");
        // An itemprop holding articleBody, in any case, marks the page's own article body.
        const bool markedBody = itemprop && Contains(LowerAscii(*itemprop), "articlebody");
        // The block alone makes the article when it is the body, has no parent in the body, or is
        // the marked article body.
        if (best == page_.body || parent < 0 || !inBody_[parent] || markedBody) {
            article.roots.push_back(best);
        } else {
            // A best block that was never scored counts as 0, so the threshold below falls to its
            // floor of 10.
            const double bestScore = scored[best] ? score[best] : 0;
            // Example: a best score of 80 gives a threshold of 16; one of 30 gives 10.
            const double threshold = std::max(10.0, bestScore * 0.2);
            const std::string bestClass = [&] {
                const auto c = nodes_[best].element.DecodedAttr("class");
                return c ? std::string(*c) : std::string();
            }();
            for (int c = nodes_[parent].first; c >= 0; c = nodes_[c].next) {
                if (!active[c] || nodes_[c].IsText()) continue;
                bool append = c == best;
                if (!append) {
                    const auto cls = nodes_[c].element.DecodedAttr("class");
                    // A sibling with exactly the best block's class gets a fifth of its score in
                    // addition.
                    const double bonus = !bestClass.empty() && cls && *cls == bestClass ? bestScore * 0.2 : 0;
                    // The loop walks the parent's children in order, so the roots come out in
                    // document order with the best block among them.
                    const double density = LinkDensity(s, c);
                    // Scored blocks of a few words are teasers and labels.
                    if (scored[c] && score[c] + bonus >= threshold && (s.text[c] >= 80 || s.images[c] > 0)) {
                        append = true;
                    } else if (!nodes_[c].boilerplate && Weight(c, flags) >= 0 && !OneOf(nodes_[c].tag, kNotSiblings)) {
                        const std::uint32_t len = s.text[c];
                        if (len > 80 && density < 0.25) append = true;
                        // The article's picture beside its text, with its caption.
                        else if (s.images[c] > 0 && len <= 300 && density < 0.5) append = true;
                        else if (nodes_[c].tag == "p" && len > 0 && len <= 80 && density == 0 && EndsSentence(c))
                            append = true;
                    }
                }
                // The roots stay in document order; AddLead relies on the first one being the
                // earliest.
                if (append) article.roots.push_back(c);
            }
        }
        // The lead comes before cleaning, so Clean also judges the blocks the lead brought in.
        AddLead(article, flags);
        Clean(article, flags);

        // What is left to read.
        std::vector<bool> left;
        Sums after;
        // Measured again with the removed nodes left out, so the length counts only what the
        // reader page keeps.
        Measure(flags, left, after, &article.removed);
        length = 0;
        for (int r : article.roots) length += after.text[r];
        return article;
    }

    // The article's lead: what stands between the headline and the text
    // chosen (a standfirst, the lead picture with its caption), when both lie
    // in one block a few levels above the text. The headline's own header is
    // no mark against it; bylines, dates and share bars go as anywhere else.
    void AddLead(Article& article, const Flags& flags) const {
        // How far above the first root the common block may lie.
        constexpr int kLevels = 6;
        constexpr std::uint32_t kMaxBetween = 2000;  // more is no lead but another part of the page
        // Nothing to add without a headline found in the body, or without roots.
        if (headline_ < 0 || article.roots.empty()) return;
        const int first = article.roots.front();
        // A headline at or after the first root has nothing between it and the text.
        if (headline_ >= first) return;
        std::vector<bool> aboveFirst(n_, false), aboveHeadline(n_, false);
        int level = 0;
        // The first root's ancestors, up to kLevels of them.
        for (int a = nodes_[first].parent; a >= 0 && level < kLevels; a = nodes_[a].parent, ++level)
            aboveFirst[a] = true;
        int common = -1;
        // The headline's first ancestor among those is the common block; the ancestors passed on
        // the way are marked.
        for (int a = nodes_[headline_].parent; a >= 0; a = nodes_[a].parent) {
            if (aboveFirst[a]) {
                common = a;
                break;
            }
            aboveHeadline[a] = true;
        }
        // No lead when the two meet only at the body or above it.
        if (common < 0 || common == page_.body || !inBody_[common]) return;
        aboveHeadline[common] = true;
        Flags seen = flags;
        // Headers named unlikely are measured all the same, so their text counts towards the limit
        // and their blocks can be taken.
        seen.stripUnlikely = false;
        std::vector<bool> active;
        Sums s;
        Measure(seen, active, s, nullptr);
        std::vector<int> lead;
        std::uint32_t between = 0;
        // The blocks between the two, each taken whole or not at all.
        for (int i = headline_ + 1; i < first; ++i) {
            const int p = nodes_[i].parent;
            // Only nodes that branch off one of the two paths are taken whole; their descendants
            // are skipped, their parents not being on a path.
            if (p < 0 || !(aboveHeadline[p] || aboveFirst[p]) || aboveFirst[i] || !active[i]) continue;
            between += s.text[i];
            // The running total includes blocks that are not taken; once it passes the limit no
            // lead is added at all.
            if (between > kMaxBetween) return;
            const Node& node = nodes_[i];
            if (node.IsText() || node.boilerplate || node.unlikely || node.weight < 0) continue;
            const std::string& t = node.tag;
            // Headings between the two are passed over, being other headlines or labels.
            if (t.size() == 2 && t[0] == 'h' && t[1] >= '1' && t[1] <= '6') continue;
            const double density = LinkDensity(s, i);
            const bool picture = s.images[i] > 0 && s.text[i] <= 300 && density < 0.5;
            const bool prose = s.text[i] >= 60 && density < 0.25;
            if (picture || prose) lead.push_back(i);
        }
        // The lead goes before the roots, in the document order it was found in.
        article.roots.insert(article.roots.begin(), lead.begin(), lead.end());
    }

    // Does a node lie under code, pre or a figure?
    bool UnderCode(int i) const { return under_[i] & 1; }
    bool UnderFigure(int i) const { return under_[i] & 2; }

    // Whether a table holds data rather than layout, so that conditional cleaning spares it.
    bool IsDataTable(int i) const {
        const html::Element& e = nodes_[i].element;
        // Explicit markings decide first: presentation or datatable="0" means layout, a summary
        // means data.
        if (const auto role = e.DecodedAttr("role"); role && *role == "presentation") return false;
        if (const auto dt = e.DecodedAttr("datatable"); dt && *dt == "0") return false;
        if (e.DecodedAttr("summary")) return true;
        int rows = 0, columns = 0;
        // Walks only the table's own rows, through tbody and tr; cells are counted only as td
        // directly under tr.
        std::vector<int> stack{nodes_[i].first};
        while (!stack.empty()) {
            int c = stack.back();
            stack.pop_back();
            for (; c >= 0; c = nodes_[c].next) {
                const std::string& t = nodes_[c].tag;
                if (t == "caption" || t == "th" || t == "thead" || t == "tfoot" || t == "col" || t == "colgroup")
                    return true;
                // A table nested inside makes it a layout table, unless a header-like element came
                // up first.
                if (t == "table") return false;
                if (t == "tr") {
                    ++rows;
                    int cells = 0;
                    for (int d = nodes_[c].first; d >= 0; d = nodes_[d].next)
                        if (nodes_[d].tag == "td") ++cells;
                    columns = std::max(columns, cells);
                }
                if (t == "tbody" || t == "tr") stack.push_back(nodes_[c].first);
            }
        }
        // Example: 3 rows of 4 cells give 12, more than 10, so data; 3 rows of 3 give 9, so layout
        // unless there are 10 rows or more than 4 columns.
        return rows >= 10 || columns > 4 || rows * columns > 10;
    }

    // Nothing but blanks, a <br> or a block beside it: a line of its own, not
    // words within a sentence.
    bool StandsAlone(int i) const {
        // Blank text, a block, an image or a picture beside the node leaves it alone; words or an
        // inline element beside it do not. A node with no siblings stands alone.
        auto alone = [&](int k) {
            const Node& n = nodes_[k];
            if (n.IsText()) return Trim(n.text).empty();
            return IsBlock(n.tag) || n.tag == "img" || n.tag == "picture";
        };
        // The nearest siblings on either side that are not blank.
        for (int c = previous_[i]; c >= 0; c = previous_[c]) {
            // Blank text is passed over until the first element sibling, which settles the
            // question on that side.
            if (!alone(c)) return false;
            if (!nodes_[c].IsText()) break;
        }
        for (int c = nodes_[i].next; c >= 0; c = nodes_[c].next) {
            if (!alone(c)) return false;
            if (!nodes_[c].IsText()) break;
        }
        return true;
    }

    // A short line that is the page talking about itself rather than the
    // article: a byline or a line dating the page (both stand above), a
    // picture's credit, a count of comments, a slide's number, a call to sign
    // up, subscribe or support the site.
    bool IsChromeLine(int i, std::uint32_t length, std::uint32_t linked) const {
        // Nothing empty, and nothing of 450 bytes or more, is ever a chrome line.
        if (length == 0 || length >= 450) return false;
        const std::string read(Trim(ShortText(i)));
        const std::string text = LowerAscii(read);
        if (text.empty()) return false;
        std::string_view v = text;
        const std::string names = NamesOf(nodes_[i].element);
        const std::vector<std::string_view> words = WordsOf(names);
        const bool inFigure = UnderFigure(i) || nodes_[i].tag == "figcaption";
        // A time element alone on its line is a date line.
        if (nodes_[i].tag == "time" && length < 60 && StandsAlone(i)) return true;
        // A byline the facts above did not catch: "Words by A Name".
        if (length < 80 && StandsAlone(i)) {
            // A name word such as "byline" or "writer" makes a short standalone line a byline.
            for (std::string_view w : words)
                if (OneOf(w, kBylineWords)) return true;
            const char end = v.back();
            // A name follows, not a phrase: "By the numbers" stays.
            if (end != '.' && end != '!' && end != '?')
                for (std::string_view lead : {"by ", "words by ", "written by ", "text by ", "words and pictures by "})
                    if (v.starts_with(lead) && std::isupper(static_cast<unsigned char>(read[lead.size()])))
                        return true;
        }
        // Leading "(" and "[" are stripped before the credit leads are compared: "(Image: X)"
        // matches "image:".
        if (length < 120) {
            std::string_view bare = v;
            while (!bare.empty() && (bare.front() == '(' || bare.front() == '[')) bare.remove_prefix(1);
            // Credits count inside a figure or its caption even amid other text; elsewhere only on
            // a line of their own.
            if (inFigure || StandsAlone(i)) {
                for (std::string_view w : words)
                    if (OneOf(w, kCreditWords)) return true;
                for (std::string_view lead : kCreditLeads)
                    if (bare.starts_with(lead)) return true;
            }
        }
        if (length < 40 && StandsAlone(i)) {
            // "Comments (38)", "142 shares", "コメント（52件）"
            std::string rest;
            bool number = false;
            // Digits, blanks, brackets, commas and the wide brackets and 件 are dropped, and what
            // is left must be a count word whole. Example: "Comments (38)" leaves "comments";
            // "コメント（52件）" leaves "コメント".
            for (std::size_t k = 0; k < v.size(); ++k) {
                const char c = v[k];
                number = number || std::isdigit(static_cast<unsigned char>(c));
                if (std::isdigit(static_cast<unsigned char>(c)) || c == ' ' || c == '(' || c == ')' || c == ',') continue;
                bool skipped = false;
                for (std::string_view wide : {"\xEF\xBC\x88", "\xEF\xBC\x89", "\xE4\xBB\xB6"})  // （ ） 件
                    if (!skipped && v.substr(k).starts_with(wide)) k += wide.size() - 1, skipped = true;
                if (!skipped) rest += c;
            }
            // A count word without any digit stays: a heading "Comments" is judged by
            // kBoilerplateTexts instead.
            if (number && OneOf(std::string_view(rest), kCountWords)) return true;
        }
        // Example: "3/10" and "3 of 10" match; "1234/10" does not, since each number has at most
        // three digits and nothing may follow the second.
        if (length <= 12 && StandsAlone(i)) {
            // "3/10", "3 of 10"
            std::size_t k = 0;
            auto digits = [&] {
                const std::size_t from = k;
                while (k < v.size() && std::isdigit(static_cast<unsigned char>(v[k]))) ++k;
                return k > from && k - from <= 3;
            };
            auto blanks = [&] {
                while (k < v.size() && v[k] == ' ') ++k;
            };
            if (digits()) {
                blanks();
                bool slash = false;
                if (k < v.size() && v[k] == '/') slash = true, ++k;
                else if (v.substr(k).starts_with("of")) slash = true, k += 2;
                blanks();
                if (slash && digits() && k == v.size()) return true;
            }
        }
        // Only the first lead the line starts with is tried, so "first published" comes before
        // "published" in the list.
        if (length < 120 && StandsAlone(i)) {
            for (std::string_view lead : kDateLeads) {
                // After the lead, blanks and colons and an "on " or "at " are skipped, then a
                // digit or a month or day name must follow. Example: "updated: on monday" matches.
                if (!v.starts_with(lead)) continue;
                std::string_view rest = v.substr(lead.size());
                while (!rest.empty() && (rest.front() == ' ' || rest.front() == ':')) rest.remove_prefix(1);
                for (std::string_view joint : {"on ", "at "})
                    if (rest.starts_with(joint)) rest.remove_prefix(joint.size());
                if (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front()))) return true;
                std::size_t letters = 0;
                while (letters < rest.size() && std::isalpha(static_cast<unsigned char>(rest[letters]))) ++letters;
                if (OneOf(rest.substr(0, letters), kMonthsAndDays)) return true;
                break;
            }
        }
        // A call to action counts only in a block with some linked text.
        if (linked > 0) {
            int calls = 0;
            for (std::string_view phrase : kCallsToAction)
                if (Contains(v, phrase)) ++calls;
            // One phrase is enough under 220 bytes; a longer block needs two, and 450 bytes or
            // more never counts.
            if ((calls >= 1 && length < 220) || calls >= 2) return true;
        }
        return false;
    }

    // Takes out of the article what does not belong to it.
    void Clean(Article& article, const Flags& flags) {
        // Parents come first, so one forward pass marks the roots and all their descendants.
        std::vector<bool> inArticle(n_, false);
        for (int r : article.roots) inArticle[r] = true;
        for (std::size_t i = 0; i < n_; ++i)
            if (nodes_[i].parent >= 0 && inArticle[nodes_[i].parent]) inArticle[i] = true;
        // Ancestors of the best block stay whatever their names say.
        std::vector<bool> holdsTop(n_, false);
        // The best block and everything above it are never removed.
        for (int a = article.top; a >= 0; a = nodes_[a].parent) holdsTop[a] = true;

        auto& removed = article.removed;
        bool titleSeen = false;
        // The article's lead may lie in a header named unlikely: measured all the same.
        Flags seen = flags;
        seen.stripUnlikely = false;
        std::vector<bool> measured;
        Sums before;
        // Measured before any removal, so each rule below sees the block's whole text.
        Measure(seen, measured, before, nullptr);
        // Forward, so a parent is decided before its children and its removal passes down to them.
        for (std::size_t i = 0; i < n_; ++i) {
            if (!inArticle[i] || removed[i]) continue;
            if (nodes_[i].parent >= 0 && removed[nodes_[i].parent]) {
                removed[i] = true;
                continue;
            }
            const Node& node = nodes_[i];
            // Text nodes go only with their elements; the best block's ancestors are never judged.
            if (node.IsText() || holdsTop[i]) continue;
            // The article's own header is no boilerplate whatever its name: what
            // is in it goes or stays by the rules below.
            if (node.boilerplate || (flags.stripUnlikely && node.unlikely && !headerOf_[i])) {
                removed[i] = true;
                continue;
            }
            // Removal by name: boilerplate always, unlikely only when that try strips it and the
            // block is not the headline's header.
            const std::string& t = node.tag;
            const bool heading = t.size() == 2 && t[0] == 'h' && t[1] >= '1' && t[1] <= '6';
            // Negatively named h1 and h2 go; with weights off every weight is 0, so none do.
            if ((t == "h1" || t == "h2") && Weight(static_cast<int>(i), flags) < 0) {
                removed[i] = true;
                continue;
            }
            // The headline and the byline stand above the article already.
            if (!titleSeen && !title_.empty() && before.text[i] > 0 && before.images[i] == 0 &&
                before.text[i] <= page_.facts.title.size() + 16 &&
                Squeezed(ShortText(static_cast<int>(i))) == title_) {
                // Only the first block whose text squeezes to the title goes, and only when it has
                // no picture and is at most 16 bytes longer than the title.
                removed[i] = true;
                titleSeen = true;
                continue;
            }
            // A line of its own, not a caption that credits the same name
            // (the credit alone goes below).
            if (!byline_.empty() && before.text[i] > 0 && before.text[i] <= byline_.size() + 100 && !heading &&
                t != "a" && t != "figure" && t != "figcaption" && !UnderFigure(static_cast<int>(i)) &&
                Contains(Squeezed(ShortText(static_cast<int>(i))), byline_)) {
                // Any block up to 100 bytes longer than the byline that holds it, unless it is a
                // heading, a link or part of a figure.
                removed[i] = true;
                continue;
            }
            // The rules for short lines apply only to these text-holding tags and to headings.
            if (t == "p" || t == "div" || t == "span" || t == "aside" || t == "figcaption" || t == "section" ||
                t == "strong" || t == "em" || t == "b" || t == "li" || t == "i" || t == "small" || t == "time" ||
                t == "font" || t == "cite" || heading) {
                // Headings are not judged as chrome lines, so a headline that happens to start
                // with "By" stays.
                if (!heading && IsChromeLine(static_cast<int>(i), before.text[i], before.link[i])) {
                    removed[i] = true;
                    continue;
                }
                // A heading too: "Like this:", "More on this story".
                if (before.text[i] > 0 && before.text[i] < 60) {
                    // Trailing colons, full stops and exclamation marks are stripped before the
                    // whole text is compared. Example: "Share this:" becomes "share this" and
                    // goes.
                    const std::string text = LowerAscii(Trim(ShortText(static_cast<int>(i))));
                    std::string_view v = text;
                    while (!v.empty() && (v.back() == ':' || v.back() == '.' || v.back() == '!')) v.remove_suffix(1);
                    // A button text alone as a block goes, but the same word as a heading stays.
                    if (OneOf(v, kBoilerplateTexts) || (!heading && OneOf(v, kButtonTexts))) removed[i] = true;
                }
            }
            // "Related: <a>another story</a>" amid the paragraphs.
            if ((t == "p" || t == "div" || t == "li") && before.text[i] > 0 && before.text[i] < 200 &&
                before.link[i] * 2 >= before.text[i]) {
                // Line marks and blanks are stripped repeatedly until none lead. Example: "»
                // [Related: another story" loses "»", the blank and "[", then starts with
                // "related:".
                const std::string text = LowerAscii(Trim(ShortText(static_cast<int>(i))));
                std::string_view v = text;
                for (bool marked = true; marked;) {
                    marked = false;
                    for (std::string_view mark : kLineMarks)
                        if (v.starts_with(mark)) v.remove_prefix(mark.size()), marked = true;
                    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
                }
                for (std::string_view lead : kLinkLeads)
                    if (v.starts_with(lead)) removed[i] = true;
            }
        }
        // The last try leaves lists, tables and blocks as they are.
        if (!flags.cleanConditionally) return;

        // Lists, tables and blocks that read as boilerplate, from the inside out.
        std::vector<bool> active;
        Sums s;
        // Measured again, now with what the rules above removed left out.
        Measure(seen, active, s, &removed);
        std::vector<std::uint32_t> paragraphs(n_, 0), images(n_, 0), items(n_, 0), inputs(n_, 0), listText(n_, 0),
            headingText(n_, 0), embeds(n_, 0);
        // From the last node back, so a block's counts gather from its children before it is
        // judged; a removed block passes nothing up.
        for (std::size_t k = n_; k-- > 0;) {
            if (!inArticle[k] || removed[k] || !active[k]) continue;
            const Node& node = nodes_[k];
            const int i = static_cast<int>(k);
            const std::string& t = node.tag;
            if (t == "p") ++paragraphs[k];
            else if (t == "img") ++images[k];
            else if (t == "li") ++items[k];
            else if (t == "input" || t == "select" || t == "textarea" || t == "button") ++inputs[k];
            // Text in lists and headings is counted at the list or heading and then summed upwards
            // like the counts.
            if (t == "ul" || t == "ol") listText[k] = s.text[k];
            if (t.size() == 2 && t[0] == 'h' && t[1] >= '1' && t[1] <= '6') headingText[k] = s.text[k];

            // The best block's ancestors and the headline's header are never removed this way.
            const bool cleanable = (t == "table" || t == "ul" || t == "ol" || t == "div" || t == "section" ||
                                    t == "aside" || t == "form" || t == "header" || t == "footer" || t == "dl") &&
                                   !holdsTop[k] && !headerOf_[k];
            if (cleanable && RemoveConditionally(i, s, paragraphs[k], images[k], items[k], inputs[k], listText[k],
                                                 headingText[k], embeds[k], flags)) {
                removed[k] = true;
                continue;
            }
            if (node.parent >= 0) {
                const int p = node.parent;
                paragraphs[p] += paragraphs[k];
                images[p] += images[k];
                items[p] += items[k];
                inputs[p] += inputs[k];
                listText[p] += listText[k];
                headingText[p] += headingText[k];
                embeds[p] += embeds[k];
            }
        }
        // Removal inside removal: mark the descendants too.
        for (std::size_t i = 0; i < n_; ++i)
            if (nodes_[i].parent >= 0 && removed[nodes_[i].parent]) removed[i] = true;
    }

    // Whether a list, table or block goes, from its counts: paragraphs, images, list items,
    // inputs, and the text in lists and headings under it.
    bool RemoveConditionally(int i, const Sums& s, std::uint32_t p, std::uint32_t img, std::uint32_t li,
                             std::uint32_t input, std::uint32_t listText, std::uint32_t headingText,
                             std::uint32_t embeds, const Flags& flags) const {
        const std::string& t = nodes_[i].tag;
        // Data tables and anything under code or pre always stay.
        if (t == "table" && IsDataTable(i)) return false;
        if (UnderCode(i)) return false;
        bool isList = t == "ul" || t == "ol";
        const std::uint32_t text = s.text[i];
        // A block whose text is more than 90% in lists is judged as a list.
        if (!isList && text > 0) isList = static_cast<double>(listText) / text > 0.9;
        const int weight = Weight(i, flags);
        // A negative name weight removes it outright, but only when weights are on.
        if (weight < 0) return true;
        // Ten commas or more are prose: the block stays.
        if (s.commas[i] >= 10) return false;
        const double density = LinkDensity(s, i);
        const double headingDensity = text == 0 ? 0 : static_cast<double>(headingText) / text;
        // More list items than paragraphs by over a hundred is a link farm; items is signed since
        // li may be under 100.
        const long items = static_cast<long>(li) - 100;
        const bool figure = UnderFigure(i);
        // Example: a div of 20 bytes without pictures goes; a div weighted 0 with a link density
        // of 0.3 goes; one weighted 25 goes only above 0.5.
        const bool remove = (img > 1 && static_cast<double>(p) / img < 0.5 && !figure) ||
                            (!isList && items > static_cast<long>(p)) || (input > p / 3) ||
                            (!isList && headingDensity < 0.9 && text < 25 && (img == 0 || img > 2) && !figure) ||
                            (!isList && weight < 25 && density > 0.2) || (weight >= 25 && density > 0.5) ||
                            (embeds == 1 && text < 75) || embeds > 1;
        // Nothing but short links: related stories, topics, tags.
        if ((t == "ul" || t == "ol") && li > 0 && density >= 0.8 && text / li < 80) return true;
        // A flagged list stays only as a list of pictures: no item with more than one element
        // inside, and exactly one image per item.
        if (isList && remove) {
            // A list of pictures stays.
            for (int c = nodes_[i].first; c >= 0; c = nodes_[c].next) {
                if (nodes_[c].IsText()) continue;
                int grand = 0;
                for (int d = nodes_[c].first; d >= 0; d = nodes_[d].next)
                    if (!nodes_[d].IsText()) ++grand;
                if (grand > 1) return true;
            }
            // Example: a list of 10 items with 10 images stays, one with 10 items and 3 images
            // goes.
            return img != li;
        }
        return remove;
    }

    // Little prose and many links: an index, a search page, a front page.
    bool LooksLikeIndex(const Article& a) {
        // Default flags: unlikely nodes stripped, and the article's removals applied.
        Flags flags;
        std::vector<bool> active;
        Sums s;
        Measure(flags, active, s, &a.removed);
        std::uint32_t prose = 0;
        // The min keeps an unsigned subtraction from wrapping should link text ever exceed the
        // text.
        for (int r : a.roots) prose += s.text[r] - std::min(s.text[r], s.link[r]);
        // From 800 bytes of prose on, a page is never taken for an index.
        if (prose >= 800) return false;  // a short article (some 130 words) is still one
        // The links of the whole page, what the article left out included.
        Measure(kIndexFlags, active, s, nullptr);
        // Counts anchors with at least 15 bytes of text, measured over the whole page with
        // landmarks stripped and unlikely nodes kept.
        std::uint32_t linked = 0;
        int links = 0;
        for (std::size_t k = 0; k < n_; ++k)
            if (active[k] && nodes_[k].tag == "a" && s.text[k] >= 15) linked += s.text[k], ++links;
        // Example: 300 bytes of prose and 12 such links holding 1000 bytes make an index, since
        // 1000 ≥ 900.
        return links >= 5 && linked >= 3 * std::max<std::uint32_t>(prose, 1);
    }

    // The deepest block holding most of the page's links with a text.
    Article MainList() {
        // Same flags as LooksLikeIndex's second measure, so the same links count.
        const Flags flags = kIndexFlags;
        std::vector<bool> active;
        Sums s;
        Measure(flags, active, s, nullptr);
        std::vector<std::uint32_t> linked(n_, 0);
        // Children first, so each node's total is its whole subtree's text in long links.
        for (std::size_t k = n_; k-- > 0;) {
            if (!active[k]) continue;
            if (nodes_[k].tag == "a" && s.text[k] >= 15) linked[k] = s.text[k];
            if (nodes_[k].parent >= 0) linked[nodes_[k].parent] += linked[k];
        }
        Article a;
        a.index = true;
        a.removed.assign(n_, false);
        // An empty article here makes Find keep the article it had.
        if (page_.body < 0 || linked[page_.body] == 0) return a;
        // Three fifths of the body's link text: two children can never both hold that much, so at
        // most one child qualifies at each level.
        const double need = 0.6 * linked[page_.body];
        int best = page_.body;
        // Descends while some child holds enough; the deepest such block is taken.
        for (int i = page_.body;;) {
            int deeper = -1;
            for (int c = nodes_[i].first; c >= 0; c = nodes_[c].next)
                if (active[c] && linked[c] >= need) deeper = c;
            if (deeper < 0) break;
            best = i = deeper;
        }
        a.top = best;
        a.roots.push_back(best);
        return a;
    }

    // Held by reference: the page must outlive the Finder.
    const Page& page_;
    const std::vector<Node>& nodes_;
    std::size_t n_;
    std::vector<int> owner_;  // the block a node's text belongs to
    std::vector<int> previous_;  // the sibling before a node
    std::vector<bool> inBody_;
    // Bit 1 under code or pre, bit 2 under a figure.
    std::vector<unsigned char> under_;
    // The page's title, squeezed, for loose comparison.
    std::string title_;
    // The byline squeezed, or empty when too short to match safely.
    std::string byline_;
    // The node of the headline the page shows, or -1.
    int headline_ = -1;
    std::vector<bool> headerOf_;  // the blocks that hold the headline: the article's header
};

// An element whose names say it holds the author's name ("article-author"),
// not a box about the author or the author of a comment.
bool NamedAuthor(const html::Element& e) {
    // Example: "article-author" passes; "author-bio" and "comment-author" do not.
    const std::string names = NamesOf(e);
    const std::vector<std::string_view> words = WordsOf(names);
    if (std::find(words.begin(), words.end(), "author") == words.end()) return false;
    for (std::string_view w : words)
        if (OneOf(w, kAuthorBoxWords) || w == "comment" || w == "avatar") return false;
    return true;
}

// Reading the page into nodes, with the facts of its head on the way.
class Reader {
public:
    // Fills the page's nodes and facts from its parsed document; the page must outlive the Reader.
    explicit Reader(Page& page) : page_(page) {}

    // Finish runs after the walk, once every meta tag and JSON-LD block has been seen.
    void Read() {
        html::Document::NodeVisitor visitor;
        visitor.enter = [this](const html::Element& e) { return Enter(e); };
        visitor.text = [this](std::string_view t) { Text(t); };
        visitor.leave = [this](const html::Element&) { Leave(); };
        page_.doc->WalkNodes(visitor);
        Finish();
    }

private:
    enum class Capture { None, Title, JsonLd };
    // One entry per element entered, pushed on every path of Enter, so Leave can pop one for each.
    struct Open {
        int node;        // -1 when the element got no node
        int current;     // the nearest node at or above it
        bool dropped;    // its content is not part of the page's text
        Capture capture;
        bool noscript;
    };

    // Appends the node and links it as the last child of its parent; last_ holds each parent's
    // last child.
    int Add(Node node) {
        const int i = static_cast<int>(page_.nodes.size());
        const int parent = node.parent;
        page_.nodes.push_back(std::move(node));
        if (parent >= 0) {
            // Grown to twice the node count, so the resizing happens only now and then; the parent
            // index is always below the size.
            if (last_.size() < page_.nodes.size()) last_.resize(page_.nodes.size() * 2, -1);
            if (last_[parent] < 0) page_.nodes[parent].first = i;
            else page_.nodes[last_[parent]].next = i;
            last_[parent] = i;
        }
        return i;
    }

    int CurrentNode() const { return open_.empty() ? -1 : open_.back().current; }
    bool Dropping() const { return !open_.empty() && open_.back().dropped; }
    bool InNoscript() const { return !open_.empty() && open_.back().noscript; }

    // Gathers facts from every element, then drops it, passes its children through, or makes a
    // node of it.
    html::Visit Enter(const html::Element& e) {
        const std::string tag = e.Tag();
        Open open{-1, CurrentNode(), Dropping(), Capture::None, InNoscript()};
        // Only the first title that yields text is kept; an empty one lets a later title be
        // captured.
        if (tag == "title" && titleText_.empty()) open.capture = Capture::Title;
        if (tag == "script") {
            const auto type = e.DecodedAttr("type");
            if (type && LowerAscii(Trim(*type)) == "application/ld+json") open.capture = Capture::JsonLd;
        }
        if (tag == "meta") Meta(e);
        if (tag == "base" && page_.facts.baseHref.empty())
            if (const auto href = e.DecodedAttr("href")) page_.facts.baseHref = std::string(*href);
        if (tag == "time" && dateFromTime_.empty())
            if (const auto dt = e.DecodedAttr("datetime")) dateFromTime_ = std::string(*dt);
        // At most ten elements marked as the author are tried; each counts as a try even when its
        // text is empty or too long, and the first read under 100 bytes is kept.
        if (bylineFromPage_.empty() && !open.dropped && bylineTries_ < 10) {
            const auto rel = e.DecodedAttr("rel");
            const auto itemprop = e.DecodedAttr("itemprop");
            if ((rel && *rel == "author") || (itemprop && *itemprop == "author") ||
                Contains(NamesOf(e), "byline") || NamedAuthor(e)) {
                ++bylineTries_;
                std::string text = e.Text();
                if (ReadLength(text) > 0 && ReadLength(text) < 100) {
                    std::string read;
                    bool space = false;
                    AppendRead(read, text, space);
                    bylineFromPage_ = read;
                }
            }
        }

        // Content is dropped under a dropped ancestor, for dropped tags and for hidden elements.
        if (open.dropped || OneOf(tag, kDroppedTags) || IsHidden(e)) {
            // Still walked for the title and the structured data in the head.
            open.dropped = true;
            open_.push_back(open);
            // The head is always walked, a title or JSON-LD script unless hidden; every other
            // dropped element is skipped. Their text is still captured but makes no node.
            return (tag == "head" || tag == "title" || open.capture != Capture::None) && !IsHidden(e)
                       ? html::Visit::Children
                       : (tag == "head" ? html::Visit::Children : html::Visit::Skip);
        }
        // Inside noscript only pictures get nodes; other elements pass their children up, and text
        // there is never kept.
        if (open.noscript && tag != "img" && tag != "picture" && tag != "source") {
            open_.push_back(open);
            return html::Visit::Children;
        }
        Node node;
        node.element = e;
        node.tag = tag;
        node.parent = CurrentNode();
        // Set after the checks above, so the noscript element itself still gets a node and only
        // its content is filtered.
        if (tag == "noscript") open.noscript = true;
        const std::string names = NamesOf(e);
        const std::vector<std::string_view> words = WordsOf(names);
        // Example: class "post-sidebar" holds both a positive and a negative part and weighs 0; an
        // article element marked articleBody weighs 60.
        int weight = 0;
        if (AnyIn(names, kNegative)) weight -= 25;
        if (AnyIn(names, kPositive)) weight += 25;
        for (std::string_view w : words)
            if (w == "hid") weight -= 25;
        const auto itemprop = e.DecodedAttr("itemprop");
        const auto role = e.DecodedAttr("role");
        // The page's own word for its article.
        if (itemprop && Contains(LowerAscii(*itemprop), "articlebody")) weight += 50;
        if (tag == "article") weight += 10;
        if (tag == "main" || (role && LowerAscii(*role) == "main")) weight += 10;
        // Clamped to -50..75 whatever the names add up to.
        node.weight = std::clamp(weight, -50, 75);
        // These are never landmarks, unlikely or boilerplate, whatever their names say.
        const bool keep = tag == "body" || tag == "a" || tag == "article" || tag == "main" || tag == "html";
        node.landmark = !keep && ((role && OneOf(LowerAscii(*role), kUnlikelyRoles)) || tag == "aside" ||
                                  tag == "footer" || tag == "header");
        // Any part of kUnlikely in the names counts, unless a part of kMaybeCandidate is there
        // too.
        node.unlikely = node.landmark || (!keep && AnyIn(names, kUnlikely) && !AnyIn(names, kMaybeCandidate));
        // Whole words are compared here, so "shared" does not mark a block, while "share" does.
        for (std::string_view w : words)
            if (OneOf(w, kBoilerplateWords)) node.boilerplate = !keep;
        // A box about the author: the byline stands above the article.
        const bool author = (itemprop && LowerAscii(Trim(*itemprop)) == "author") ||
                            std::find(words.begin(), words.end(), "author") != words.end();
        // A block named for the author is boilerplate when it is the author itemprop or a box, bio
        // or card about the author.
        if (author && IsBlock(tag) && tag != "body" && tag != "html") {
            bool box = itemprop && LowerAscii(Trim(*itemprop)) == "author";
            for (std::string_view w : words) box = box || OneOf(w, kAuthorBoxWords);
            if (box) node.boilerplate = !keep;
        }
        // The page's own article body is never boilerplate or unlikely, though it may still be a
        // landmark.
        if (itemprop && Contains(LowerAscii(*itemprop), "articlebody")) node.boilerplate = node.unlikely = false;
        open.node = open.current = Add(std::move(node));
        // Only the first body counts.
        if (tag == "body" && page_.body < 0) page_.body = open.node;
        open_.push_back(open);
        return html::Visit::Children;
    }

    // Captured text is gathered even where the node is dropped, as in the head.
    void Text(std::string_view t) {
        const Capture capture = open_.empty() ? Capture::None : open_.back().capture;
        if (capture == Capture::Title) titleText_ += t;
        if (capture == Capture::JsonLd) json_.back() += t;
        // Text outside any element, dropped or inside noscript makes no node.
        if (Dropping() || InNoscript() || open_.empty()) return;
        Node node;
        node.text = t;
        node.parent = CurrentNode();
        // Text under an element that never got a node goes to the nearest node above; with none,
        // it is not kept.
        if (node.parent >= 0) Add(std::move(node));
    }

    void Leave() {
        if (open_.empty()) return;
        // Closing a JSON-LD script starts a fresh string, so each script's text is read on its
        // own.
        if (open_.back().capture == Capture::JsonLd) json_.emplace_back();
        open_.pop_back();
    }

    // The first meta tag of each kind wins; property is looked at before name.
    void Meta(const html::Element& e) {
        const auto content = e.DecodedAttr("content");
        if (!content) return;
        std::string key;
        // Keys are compared trimmed and lower-cased: "OG:Title" counts as og:title.
        if (const auto p = e.DecodedAttr("property")) key = LowerAscii(Trim(*p));
        if (key.empty())
            if (const auto n = e.DecodedAttr("name")) key = LowerAscii(Trim(*n));
        if (key.empty()) return;
        const std::string value(Trim(*content));
        if (value.empty()) return;
        // An author that is a link to a profile, starting with "http", is not a name and is passed
        // over.
        if ((key == "og:title" || key == "twitter:title") && ogTitle_.empty()) ogTitle_ = value;
        else if ((key == "author" || key == "article:author" || key == "dc.creator" || key == "parsely-author") &&
                 metaAuthor_.empty() && !value.starts_with("http"))
            metaAuthor_ = value;
        else if ((key == "article:published_time" || key == "date" || key == "pubdate" || key == "publishdate" ||
                  key == "dc.date" || key == "dcterms.date" || key == "dc.date.issued" || key == "sailthru.date" ||
                  key == "og:published_time" || key == "parsely-pub-date") &&
                 metaDate_.empty())
            metaDate_ = value;
    }

    // Settles the page's title, byline and date from what the walk gathered.
    void Finish() {
        ArticleFacts facts;
        // Each field takes the first non-empty value across the JSON-LD blocks, in page order.
        for (const std::string& json : json_) {
            if (json.empty()) continue;
            ArticleFacts f = ReadJsonLd(json);
            if (facts.headline.empty()) facts.headline = f.headline;
            if (facts.author.empty()) facts.author = f.author;
            if (facts.datePublished.empty()) facts.datePublished = f.datePublished;
        }
        std::string title;
        bool space = false;
        // The headline from JSON-LD, else the og or twitter title, else the page's <title> with
        // the site's name cut off.
        const std::string& chosen = !facts.headline.empty() ? facts.headline : ogTitle_;
        if (!chosen.empty()) {
            AppendRead(title, chosen, space);
        } else {
            std::string raw;
            AppendRead(raw, titleText_, space);
            title = CleanTitle(raw);
        }
        // The headline as the page shows it, when it is the same one.
        const std::string squeezed = Squeezed(title);
        // Only the first three h1 are tried; one of at least 15 squeezed bytes that contains the
        // title, or is contained in it, replaces it with the text as the page shows it.
        int headlines = 0;
        for (const Node& n : page_.nodes) {
            if (n.tag != "h1") continue;
            if (++headlines > 3) break;
            std::string h;
            bool sp = false;
            AppendRead(h, n.element.Text(), sp);
            const std::string hs = Squeezed(h);
            if (hs.size() >= 15 && !squeezed.empty() && (Contains(squeezed, hs) || Contains(hs, squeezed))) {
                title = h;
                break;
            }
        }
        // At most 400 bytes, cut on a character boundary.
        page_.facts.title = Utf8Prefix(title, 400);
        // The JSON-LD author first, then the meta tag, then the byline found in the page.
        std::string byline = !facts.author.empty() ? facts.author : !metaAuthor_.empty() ? metaAuthor_ : bylineFromPage_;
        std::string read;
        space = false;
        AppendRead(read, byline, space);
        // One leading "By " or the like is taken off, but never when nothing would be left.
        for (std::string_view lead : {"By ", "by ", "BY ", "Words by ", "Written by ", "Text by "})
            if (read.size() > lead.size() && read.starts_with(lead)) {
                read.erase(0, lead.size());
                break;
            }
        page_.facts.byline = Utf8Prefix(read, 200);
        const std::string& date =
            !facts.datePublished.empty() ? facts.datePublished : !metaDate_.empty() ? metaDate_ : dateFromTime_;
        // The JSON-LD date first, then the meta tag, then the first time element's datetime.
        page_.facts.date = ShortDate(date);
    }

    Page& page_;
    std::vector<Open> open_;
    std::vector<int> last_;
    std::string titleText_;
    std::string ogTitle_, metaAuthor_, metaDate_, dateFromTime_, bylineFromPage_;
    // Starts with one empty string, so the first JSON-LD script has a buffer to fill.
    std::vector<std::string> json_{std::string()};
    // How many author-marked elements have been tried for a byline.
    int bylineTries_ = 0;
};

// The parser checks the open elements at every tag, so a page nested a
// hundred thousand deep takes it minutes. Tags deeper than this are taken
// out before parsing (their text stays); real pages nest a few dozen deep.
constexpr int kMaxNesting = 400;

// Letters, digits, "-", ":" and "_" make up a tag name here.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_'; }

// Elements that never nest: void, or closed by the next of their kind.
bool NestsNot(std::string_view name) {
    // These add no depth, since their end tags are optional or absent.
    static constexpr std::string_view kFlat[] = {
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track",
        "wbr", "p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "tbody", "thead", "tfoot",
        "colgroup", "caption", "rb", "rt", "rp", "frame", "keygen", "basefont", "bgsound", "image", "isindex"};
    return OneOf(name, kFlat);
}

// The page with tags below kMaxNesting taken out, when it has any; the tags
// are found as a tokenizer finds them (comments and raw text passed over).
void FlattenDeepNesting(std::string& page) {
    // A byte range of the page to take out: one tag, from "<" to past its ">".
    struct Cut {
        std::size_t begin, end;
    };
    std::vector<Cut> cuts;
    int depth = 0;
    std::size_t i = 0;
    const std::string_view s = page;
    // Quoted values are passed over, so a ">" in an attribute does not end the tag; an
    // unterminated tag runs to the end of the page.
    auto tagEnd = [&](std::size_t k) {  // past the '>' of the tag from k
        char quote = 0;
        for (; k < s.size(); ++k) {
            if (quote) {
                if (s[k] == quote) quote = 0;
            } else if (s[k] == '"' || s[k] == '\'') {
                quote = s[k];
            } else if (s[k] == '>') {
                return k + 1;
            }
        }
        return s.size();
    };
    while ((i = s.find('<', i)) != std::string_view::npos) {
        // A comment is passed over whole; one without an end runs to the end of the page.
        if (s.substr(i).starts_with("<!--")) {
            const std::size_t end = s.find("-->", i + 4);
            i = end == std::string_view::npos ? s.size() : end + 3;
            continue;
        }
        const bool closing = i + 1 < s.size() && s[i + 1] == '/';
        std::size_t k = i + (closing ? 2 : 1);
        // A "<" not followed by a letter, after "/" for a closing tag, is text.
        if (k >= s.size() || !std::isalpha(static_cast<unsigned char>(s[k]))) {
            ++i;
            continue;
        }
        std::string name;
        while (k < s.size() && IsNameChar(s[k])) name += Lower(s[k++]);
        const std::size_t end = tagEnd(k);
        // The content of these is raw text: the scan jumps to the next "</" followed by the same
        // name in any case, which the next round reads as a tag.
        if (!closing && (name == "script" || name == "style" || name == "textarea" || name == "title" ||
                         name == "xmp" || name == "noembed" || name == "noframes")) {
            // Raw text up to its end tag.
            std::size_t close = end;
            while ((close = s.find("</", close)) != std::string_view::npos &&
                   LowerAscii(s.substr(close + 2, name.size())) != name)
                close += 2;
            // Without such an end tag the rest of the page is raw text.
            i = close == std::string_view::npos ? s.size() : close;
            continue;
        }
        // A start tag ending in "/>" adds no depth.
        const bool selfClosing = end >= 2 && s[end - 2] == '/';
        if (!NestsNot(name) && !(selfClosing && !closing)) {
            if (closing) {
                // A closing tag is cut while the depth is above the limit, before the depth drops,
                // so it pairs with the cut opening. Example: the 401st nested <div> is cut, and so
                // is the </div> read at depth 401; the text between stays.
                if (depth > kMaxNesting) cuts.push_back({i, end});
                // A stray closing tag never makes the depth negative.
                depth = std::max(0, depth - 1);
            } else {
                ++depth;
                if (depth > kMaxNesting) cuts.push_back({i, end});
            }
        }
        i = end;
    }
    // Most pages have no cuts, and then the page is left untouched.
    if (cuts.empty()) return;
    std::string out;
    out.reserve(page.size());
    std::size_t at = 0;
    // The cuts come in page order and never overlap, so the text between them is copied once each.
    for (const Cut& c : cuts) {
        out.append(page, at, c.begin - at);
        at = c.end;
    }
    out.append(page, at, std::string::npos);
    page = std::move(out);
}

} // namespace

// Null when the parser gives up, such as when its tree would exceed the budget.
std::unique_ptr<Page> ReadPage(std::string_view bytes) {
    auto page = std::make_unique<Page>();
    page->utf8 = PageAsUtf8(bytes);
    FlattenDeepNesting(page->utf8);
    // Example: a 10 MiB page parses within 64 MiB, a 30 MiB page within 120 MiB.
    page->doc = html::Document::Parse(page->utf8, std::max(kParserBudgetFloor, page->utf8.size() * kParserBudgetFactor));
    if (!page->doc) return nullptr;
    Reader(*page).Read();
    return page;
}

Article FindArticle(const Page& page) {
    // A page without a body has no article.
    if (page.body < 0) return {};
    return Finder(page).Find();
}

// Like the Finder's ShortText without its node limit, and with removed nodes and their subtrees
// left out; a null `removed` keeps everything.
std::string TextOf(const Page& page, int node, const std::vector<bool>* removed) {
    std::string out;
    bool space = false;
    std::vector<int> stack{node};
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        if (removed && (*removed)[i]) continue;
        const Node& n = page.nodes[i];
        if (n.IsText()) {
            AppendRead(out, n.text, space);
            continue;
        }
        // A block tag puts a blank between its text and what came before it.
        if (IsBlock(n.tag)) space = !out.empty();
        std::vector<int> children;
        for (int c = n.first; c >= 0; c = page.nodes[c].next) children.push_back(c);
        // Pushed in reverse, so the children come off the stack in document order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return out;
}

} // namespace torvane::reader
