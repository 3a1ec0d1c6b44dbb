#include "capture/psp_pages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "html/ascii.h"
#include "html/document.h"
#include "reader/charset.h"

namespace torvane::capture {

namespace {

using html::Attribute;
using html::Element;
using html::Range;
using html::Visit;

constexpr int kScreenWidth = 480;
// The parser holds the page's tree beside its bytes; a page whose tree would
// take more than this many times its size (and 128 MiB) is taken as the scan
// takes it.
constexpr std::size_t kParserBudgetFactor = 4;
constexpr std::size_t kParserBudgetFloor = std::size_t{128} << 20;

using html::ascii::Lower;
using html::ascii::IsSpace;
using html::ascii::LowerAscii;
using html::ascii::Trim;
using html::ascii::StartsNoCase;
bool HasToken(std::string_view list, std::string_view token) {
    const std::string lower = LowerAscii(list);
    std::size_t i = 0;
    while (i < lower.size()) {
        while (i < lower.size() && IsSpace(lower[i])) ++i;
        std::size_t end = i;
        while (end < lower.size() && !IsSpace(lower[end])) ++end;
        if (std::string_view(lower).substr(i, end - i) == token) return true;
        i = end;
    }
    return false;
}

int IntOf(std::string_view s) {
    s = Trim(s);
    int v = 0;
    std::size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 1'000'000; ++i) v = v * 10 + (s[i] - '0');
    return i == 0 ? -1 : v;
}

// The host of an absolute address, lower case.
std::string HostOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    rest = rest.substr(rest.rfind('@') == std::string_view::npos ? 0 : rest.rfind('@') + 1);
    if (!rest.empty() && rest[0] != '[') rest = rest.substr(0, rest.find(':'));
    return LowerAscii(rest);
}

// The part of a host a site owns: its last two labels, or three under a
// country's second level (example.co.jp).
std::string SiteOf(const std::string& host) {
    std::vector<std::string_view> labels;
    std::string_view h = host;
    for (std::size_t dot; (dot = h.find('.')) != std::string_view::npos; h.remove_prefix(dot + 1))
        labels.push_back(h.substr(0, dot));
    labels.push_back(h);
    std::size_t keep = 2;
    if (labels.size() >= 3 && labels.back().size() == 2 && labels[labels.size() - 2].size() <= 3) keep = 3;
    if (labels.size() <= keep) return host;
    std::string out;
    for (std::size_t k = labels.size() - keep; k < labels.size(); ++k) {
        if (!out.empty()) out += '.';
        out += labels[k];
    }
    return out;
}

std::string_view PathOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return url;
    std::string_view rest = url.substr(scheme + 3);
    const std::size_t slash = rest.find('/');
    return slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
}

std::string_view FileNameOfPath(std::string_view path) {
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A picture that only holds a place until a script puts the real one there:
// nothing, a small inline picture, or a file named for it.
bool IsPlaceholder(std::string_view raw) {
    const std::string_view v = Trim(raw);
    if (v.empty() || StartsNoCase(v, "about:blank") || v == "#") return true;
    if (StartsNoCase(v, "data:")) return v.size() < 600;
    const std::string name = LowerAscii(FileNameOfPath(v));
    const std::string_view stem = std::string_view(name).substr(0, name.rfind('.'));
    for (std::string_view word : {"blank", "spacer", "placeholder", "transparent", "pixel", "lazy", "loading",
                                  "loader", "grey", "gray", "empty", "1x1", "clear", "trans", "dummy", "lazyload"}) {
        if (stem == word) return true;
        if (stem.size() <= word.size()) continue;
        const char before = stem[stem.size() - word.size() - 1];
        if ((stem.starts_with(word) && (stem[word.size()] == '-' || stem[word.size()] == '_')) ||
            (stem.ends_with(word) && (before == '-' || before == '_')))
            return true;
    }
    return false;
}

// An address that runs a script, read as a browser's address parser reads
// it: tabs and line ends inside dropped ("java&#9;script:"), and control
// characters and blanks around it.
bool IsScriptAddress(std::string_view raw) {
    std::string url;
    for (char c : DecodeReferences(raw))
        if (c != '\t' && c != '\n' && c != '\r') url += c;
    std::string_view v = url;
    while (!v.empty() && static_cast<unsigned char>(v.front()) <= 0x20) v.remove_prefix(1);
    return StartsNoCase(v, "javascript:");
}

// A lazy attribute's value names a picture (a loader's own value is never a
// placeholder file, but may be empty or inline).
bool HoldsAddress(std::string_view raw) {
    const std::string_view v = Trim(raw);
    return !v.empty() && !StartsNoCase(v, "data:") && !StartsNoCase(v, "about:") && v != "#";
}

// Known addresses of counters and beacons.
bool IsBeacon(const std::string& url) {
    const std::string host = HostOf(url);
    for (std::string_view h : {"doubleclick.net", "google-analytics.com", "googletagmanager.com", "scorecardresearch.com",
                               "quantserve.com", "chartbeat.net", "bat.bing.com", "analytics.twitter.com",
                               "pixel.wp.com", "stats.wp.com", "sb.scorecardresearch.com", "ads.linkedin.com"})
        if (host == h || (host.size() > h.size() && host.ends_with(h) && host[host.size() - h.size() - 1] == '.'))
            return true;
    const std::string_view wholePath = PathOf(url);
    const std::string path = LowerAscii(wholePath.substr(0, wholePath.find('?')));
    if (host == "www.facebook.com" && (path == "/tr" || path.starts_with("/tr/"))) return true;
    std::string_view p = path;
    while (!p.empty()) {
        if (p.front() == '/') p.remove_prefix(1);
        const std::string_view segment = p.substr(0, p.find('/'));
        for (std::string_view word : {"pixel", "pixel.gif", "pixel.png", "beacon", "beacon.gif", "tracking",
                                      "track.gif", "collect", "1x1.gif", "__utm.gif"})
            if (segment == word) return true;
        if (segment == "b" && p.substr(segment.size()).starts_with("/ss/")) return true;  // a counter's
        p.remove_prefix(segment.size());
    }
    return false;
}

struct Candidate {
    std::string_view url;
    double width = 0;    // from "w", 0 when not given
    double density = 0;  // from "x", 0 when not given
};

// The candidates of a srcset value, read as the HTML standard reads them.
std::vector<Candidate> ParseSrcset(std::string_view s) {
    std::vector<Candidate> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (IsSpace(s[i]) || s[i] == ',')) ++i;
        if (i >= s.size()) break;
        std::size_t end = i;
        while (end < s.size() && !IsSpace(s[end])) ++end;
        Candidate c;
        std::string_view url = s.substr(i, end - i);
        i = end;
        if (url.ends_with(',')) {
            while (url.ends_with(',')) url.remove_suffix(1);
        } else {
            // Descriptors up to a comma outside brackets.
            std::size_t stop = i;
            int depth = 0;
            while (stop < s.size() && (s[stop] != ',' || depth > 0)) {
                if (s[stop] == '(') ++depth;
                else if (s[stop] == ')' && depth > 0) --depth;
                ++stop;
            }
            std::string_view descriptors = s.substr(i, stop - i);
            i = stop;
            std::size_t k = 0;
            bool valid = true;
            while (k < descriptors.size()) {
                while (k < descriptors.size() && IsSpace(descriptors[k])) ++k;
                std::size_t e = k;
                while (e < descriptors.size() && !IsSpace(descriptors[e])) ++e;
                const std::string_view d = descriptors.substr(k, e - k);
                k = e;
                if (d.size() < 2) {
                    valid = false;
                    continue;
                }
                const std::string number(d.substr(0, d.size() - 1));
                char* parsedEnd = nullptr;
                const double v = std::strtod(number.c_str(), &parsedEnd);
                if (parsedEnd != number.c_str() + number.size() || !(v > 0) || !std::isfinite(v)) {
                    valid = false;  // a candidate with a broken descriptor is dropped, as in a browser
                    continue;
                }
                if (Lower(d.back()) == 'w') c.width = v;
                else if (Lower(d.back()) == 'x') c.density = v;
            }
            if (!valid) continue;
        }
        if (url.empty()) continue;
        c.url = url;
        out.push_back(c);
    }
    return out;
}

std::string_view Choose(const std::vector<Candidate>& candidates, int widthAttribute) {
    if (candidates.empty()) return {};
    auto widthOf = [&](const Candidate& c) -> double {
        if (c.width > 0) return c.width;
        if (widthAttribute > 0) return (c.density > 0 ? c.density : 1.0) * widthAttribute;
        return 0;
    };
    const Candidate* best = nullptr;
    bool anyWidth = false;
    for (const Candidate& c : candidates) anyWidth = anyWidth || widthOf(c) > 0;
    if (anyWidth) {
        // The narrowest at least as wide as the screen, else the widest.
        const Candidate* atLeast = nullptr;
        const Candidate* widest = nullptr;
        for (const Candidate& c : candidates) {
            const double w = widthOf(c);
            if (w <= 0) continue;
            if (w >= kScreenWidth && (atLeast == nullptr || w < widthOf(*atLeast))) atLeast = &c;
            if (widest == nullptr || w > widthOf(*widest)) widest = &c;
        }
        best = atLeast != nullptr ? atLeast : widest;
    } else {
        // Densities alone: the PSP's screen is 1x.
        for (const Candidate& c : candidates) {
            const double d = c.density > 0 ? c.density : 1.0;
            const double bestD = best == nullptr ? 0 : (best->density > 0 ? best->density : 1.0);
            if (best == nullptr || std::abs(d - 1.0) < std::abs(bestD - 1.0)) best = &c;
        }
    }
    return best->url;
}

// A media query of a <source> that a screen 480 pixels wide meets, as far as
// its widths tell (anything else is taken to match).
bool MatchesScreen(std::string_view media) {
    const std::string m = LowerAscii(media);
    for (const auto& [word, atLeast] : {std::pair{"min-width", true}, std::pair{"max-width", false}}) {
        for (std::size_t at = m.find(word); at != std::string::npos; at = m.find(word, at + 1)) {
            std::size_t k = at + std::string_view(word).size();
            while (k < m.size() && (IsSpace(m[k]) || m[k] == ':')) ++k;
            const int px = IntOf(std::string_view(m).substr(k));
            if (px < 0) continue;
            if (atLeast ? px > kScreenWidth : px < kScreenWidth) return false;
        }
    }
    return true;
}

// Attributes a lazy loader reads the real picture from, most specific first.
constexpr std::array kLazySrc = {"data-src",       "data-lazy-src", "data-original", "data-lazy",
                                 "data-original-src", "data-hi-res-src", "data-echo", "data-url",
                                 "data-img-src",   "data-lazyload", "data-full-src", "data-actualsrc",
                                 "data-flickity-lazyload"};
constexpr std::array kLazySrcset = {"data-srcset", "data-lazy-srcset", "data-original-set", "data-original-srcset"};

const Attribute* AttrNamed(const std::vector<Attribute>& attrs, std::string_view name) {
    for (const Attribute& a : attrs)
        if (a.name == name) return &a;
    return nullptr;
}

enum class Lazy { No, Src, Srcset };

Lazy KnownLazyKind(std::string_view name) {
    if (std::ranges::find(kLazySrc, name) != kLazySrc.end()) return Lazy::Src;
    if (std::ranges::find(kLazySrcset, name) != kLazySrcset.end()) return Lazy::Srcset;
    return Lazy::No;
}

// What a lazy loader keeps in an attribute: the known names, and their kin
// that loader plugins and image services make up ("data-cfsrc",
// "nitro-lazy-src", "data-opt-srcset"). Low-quality previews are not kin.
Lazy LazyKind(std::string_view name) {
    if (const Lazy known = KnownLazyKind(name); known != Lazy::No) return known;
    for (std::string_view preview : {"low", "lqip", "placeholder", "preview", "blur", "thumb", "fallback"})
        if (name.find(preview) != std::string_view::npos) return Lazy::No;
    const bool kin = name.starts_with("data-") || name.find("lazy") != std::string_view::npos;
    if (kin && name.ends_with("srcset")) return Lazy::Srcset;
    if (kin && name.ends_with("src")) return Lazy::Src;
    return Lazy::No;
}

bool IsLazyAttribute(std::string_view name) { return LazyKind(name) != Lazy::No; }

bool IsKnownLazy(std::string_view name) { return KnownLazyKind(name) != Lazy::No; }

// The picture an <img> shows on the PSP, from its attributes and, inside
// <picture>, its sources: the address as written, references decoded.
std::string PictureShown(const Element& img, const std::vector<Attribute>& attrs, bool& lazy) {
    const int width = [&] {
        const Attribute* w = AttrNamed(attrs, "width");
        return w ? IntOf(w->value) : 0;
    }();
    std::string chosen;
    for (const char* name : kLazySrcset)
        if (const Attribute* a = AttrNamed(attrs, name); chosen.empty() && a && !Trim(a->value).empty())
            chosen = ChooseFromSrcset(DecodeReferences(a->value), width);
    const Attribute* src = AttrNamed(attrs, "src");
    // A kin's name says less than a known one's: it counts only where the
    // <img> has no real picture of its own (a zoom or print picture beside
    // one is no lazy one).
    const bool srcHoldsPlace = !src || IsPlaceholder(DecodeReferences(src->value));
    for (const Attribute& a : attrs)
        if (chosen.empty() && srcHoldsPlace && LazyKind(a.name) == Lazy::Srcset && !IsKnownLazy(a.name) &&
            !Trim(a.value).empty())
            chosen = ChooseFromSrcset(DecodeReferences(a.value), width);
    if (!chosen.empty()) lazy = true;
    if (chosen.empty())
        if (const Attribute* a = AttrNamed(attrs, "srcset"); a && !Trim(a->value).empty()) {
            // The source counts as the 1x candidate of a set of densities,
            // as in a browser.
            std::string set = DecodeReferences(a->value);
            if (src && !IsPlaceholder(DecodeReferences(src->value)) &&
                std::ranges::none_of(ParseSrcset(set), [](const Candidate& c) {
                    return c.width > 0 || c.density == 0 || c.density == 1;
                }))
                set = DecodeReferences(src->value) + " 1x, " + set;
            chosen = ChooseFromSrcset(set, width);
        }
    if (chosen.empty()) {
        const Element parent = img.Parent();
        if (parent.Valid() && parent.Is("picture")) {
            // Sources of types the PSP cannot show (WebP, AVIF) serve only
            // where the <img> itself names nothing: converted, or kept as
            // the browser would show them.
            std::string shown, otherTypes;
            bool lazyShown = false, lazyOther = false;
            int looked = 0;
            for (const Element& source : parent.Children()) {
                // A real <picture> holds a few sources.
                if (++looked > 32) break;
                if (!source.Is("source")) continue;
                const auto sattrs = source.Attributes();
                const Attribute* type = AttrNamed(sattrs, "type");
                const std::string t = type ? LowerAscii(Trim(type->value)) : "";
                const bool pspType =
                    t.empty() || t == "image/jpeg" || t == "image/png" || t == "image/gif" || t == "image/jpg";
                const Attribute* media = AttrNamed(sattrs, "media");
                if (media && !MatchesScreen(media->value)) continue;
                for (const char* name : {"srcset", "data-srcset"})
                    if (const Attribute* s = AttrNamed(sattrs, name); s && !Trim(s->value).empty()) {
                        (pspType ? shown : otherTypes) += DecodeReferences(s->value) + ',';
                        if (std::string_view(name) == "data-srcset") (pspType ? lazyShown : lazyOther) = true;
                        break;
                    }
            }
            chosen = ChooseFromSrcset(shown, width);
            lazy = lazy || (!chosen.empty() && lazyShown);
            if (chosen.empty() && (!src || IsPlaceholder(DecodeReferences(src->value))) &&
                std::ranges::none_of(attrs, [](const Attribute& a) { return IsLazyAttribute(a.name); })) {
                chosen = ChooseFromSrcset(otherTypes, width);
                lazy = lazy || (!chosen.empty() && lazyOther);
            }
        }
    }
    if (chosen.empty()) {
        for (const char* name : kLazySrc)
            if (const Attribute* a = AttrNamed(attrs, name); a && HoldsAddress(DecodeReferences(a->value))) {
                chosen = DecodeReferences(a->value);
                lazy = true;
                break;
            }
        for (const Attribute& a : attrs)
            if (chosen.empty() && srcHoldsPlace && LazyKind(a.name) == Lazy::Src && !IsKnownLazy(a.name) &&
                HoldsAddress(DecodeReferences(a.value))) {
                chosen = DecodeReferences(a.value);
                lazy = true;
            }
        // An address made for any width ("/news/{width}/a.jpg"), with
        // the widths the site has in data-widths.
        if (const std::size_t at = chosen.find("{width}"); at != std::string::npos) {
            int best = kScreenWidth;
            if (const Attribute* widths = AttrNamed(attrs, "data-widths")) {
                const std::string list = DecodeReferences(widths->value);
                int atLeast = 0, widest = 0;
                for (std::size_t k = 0; k < list.size();) {
                    if (list[k] < '0' || list[k] > '9') {
                        ++k;
                        continue;
                    }
                    const int w = IntOf(std::string_view(list).substr(k));
                    while (k < list.size() && list[k] >= '0' && list[k] <= '9') ++k;
                    if (w >= kScreenWidth && (atLeast == 0 || w < atLeast)) atLeast = w;
                    widest = std::max(widest, w);
                }
                if (atLeast > 0) best = atLeast;
                else if (widest > 0) best = widest;
            }
            chosen.replace(at, 7, std::to_string(best));
        }
    }
    if (chosen.empty() && src && !IsPlaceholder(DecodeReferences(src->value))) chosen = DecodeReferences(src->value);
    return chosen;
}

// A CSS reference: the bytes of an address inside a stylesheet.
struct CssRef {
    std::size_t begin = 0, end = 0;  // the address, without its quotes
    bool import = false;
};

bool IsFont(std::string_view url) {
    const std::string name = LowerAscii(FileNameOfPath(url));
    for (std::string_view ext : {".woff", ".woff2", ".ttf", ".otf", ".eot"})
        if (name.ends_with(ext)) return true;
    return false;
}

// Addresses in style rules: url() values and @import, comments and
// @font-face blocks passed over. One pass, whatever the text holds.
std::vector<CssRef> FindCssRefs(std::string_view css) {
    std::vector<CssRef> refs;
    std::size_t i = 0;
    auto skipString = [&](std::size_t at) {  // at a quote; returns past the closing one
        const char q = css[at];
        std::size_t k = at + 1;
        while (k < css.size() && css[k] != q && css[k] != '\n') k += css[k] == '\\' ? 2 : 1;
        return std::min(k + 1, css.size());
    };
    auto readUrl = [&](std::size_t at, bool import) {  // just after "url("
        std::size_t k = at;
        while (k < css.size() && IsSpace(css[k])) ++k;
        if (k < css.size() && (css[k] == '"' || css[k] == '\'')) {
            const std::size_t close = skipString(k);
            refs.push_back({k + 1, close > k + 1 && css[close - 1] == css[k] ? close - 1 : close, import});
            k = close;
        } else {
            std::size_t begin = k;
            while (k < css.size() && css[k] != ')' && !IsSpace(css[k])) ++k;
            std::size_t end = k;
            // In a style attribute the quotes may be written as references.
            for (std::string_view q : {"&quot;", "&#34;", "&#x22;", "&apos;", "&#39;", "&#x27;"}) {
                const std::string_view v = css.substr(begin, end - begin);
                if (v.size() >= 2 * q.size() && v.starts_with(q) && v.ends_with(q)) {
                    begin += q.size();
                    end -= q.size();
                    break;
                }
            }
            refs.push_back({begin, end, import});
        }
        const std::size_t close = css.find(')', k);
        return close == std::string_view::npos ? css.size() : close + 1;
    };
    while (i < css.size()) {
        const char c = css[i];
        if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            const std::size_t end = css.find("*/", i + 2);
            i = end == std::string_view::npos ? css.size() : end + 2;
        } else if (c == '"' || c == '\'') {
            i = skipString(i);
        } else if (c == '@' && StartsNoCase(css.substr(i), "@import")) {
            std::size_t k = i + 7;
            while (k < css.size() && IsSpace(css[k])) ++k;
            if (k < css.size() && (css[k] == '"' || css[k] == '\'')) {
                const std::size_t close = skipString(k);
                refs.push_back({k + 1, close > k + 1 && css[close - 1] == css[k] ? close - 1 : close, true});
                i = close;
            } else if (StartsNoCase(css.substr(k), "url(")) {
                i = readUrl(k + 4, true);
            } else {
                i = k;
            }
        } else if (c == '@' && StartsNoCase(css.substr(i), "@font-face")) {
            // Fonts are not fetched: the block is passed over whole.
            std::size_t k = css.find('{', i);
            int depth = 0;
            while (k != std::string_view::npos && k < css.size()) {
                if (css[k] == '{') ++depth;
                else if (css[k] == '}' && --depth == 0) break;
                else if (css[k] == '"' || css[k] == '\'') {
                    k = skipString(k);
                    continue;
                }
                ++k;
            }
            i = (k == std::string_view::npos || k >= css.size()) ? css.size() : k + 1;
        } else if ((c == 'u' || c == 'U') && StartsNoCase(css.substr(i), "url(") &&
                   (i == 0 || !(std::isalnum(static_cast<unsigned char>(css[i - 1])) || css[i - 1] == '-' ||
                                css[i - 1] == '_'))) {
            i = readUrl(i + 4, false);
        } else {
            ++i;
        }
    }
    return refs;
}

// Everything the walk gathers before numbers are given: an address and the
// bytes its local name replaces (an empty range: where it is inserted),
// with the text written around the name.
struct Wanted {
    RelatedKind kind;
    std::string url;
    Range range;
    std::string before;
    std::string after;
    bool fromStyle = false;  // named by style rules
};

// The references of style rules at `at` in the source: pictures, and
// imported stylesheets (taken only with `imports`); fonts and fragments are
// left alone.
void WantCssRefs(std::string_view css, std::size_t at, const PageAddresses& base, bool imports, bool decoded,
                 std::vector<Wanted>& wanted) {
    for (const CssRef& ref : FindCssRefs(css)) {
        const std::string_view value = css.substr(ref.begin, ref.end - ref.begin);
        if (Trim(value).starts_with('#')) continue;
        const std::string url = decoded ? base.ResolveDecoded(value) : base.Resolve(value);
        if (url.empty() || (ref.import && !imports) || (!ref.import && IsFont(url))) continue;
        wanted.push_back({ref.import ? RelatedKind::Stylesheet : RelatedKind::Picture, url,
                          {at + ref.begin, at + ref.end}, "", "", true});
    }
}

// Numbers for the wanted files of `kind`, in their order, and the edits that
// write their local names (an address without a number is written whole).
void NameWanted(const std::vector<Wanted>& wanted, RelatedKind kind, bool fromStyle, RelatedFiles& files,
                html::Edits& edits) {
    for (const Wanted& w : wanted) {
        if (w.kind != kind || (kind == RelatedKind::Picture && w.fromStyle != fromStyle)) continue;
        const std::optional<std::size_t> n = files.Number(w.url, kind);
        if (!w.range.Empty()) edits.Remove(w.range);
        edits.Insert(w.range.begin, w.before);
        if (n) edits.Replace({w.range.begin, w.range.begin}, files.LocalName(*n), static_cast<int>(*n));
        else edits.Insert(w.range.begin, w.url);
        edits.Insert(w.range.begin, w.after);
    }
}

void CollectNames(const std::vector<html::Edits::Placed>& placed, std::vector<NameAt>& names) {
    for (const auto& p : placed) names.push_back({static_cast<std::size_t>(p.mark), p.offset, p.length});
}

// The character encoding the page declares, or the one its bytes show.
struct Charset {
    std::string name;
    bool declaredForOldBrowsers = false;  // an http-equiv Content-Type is there already
};

// Only the name's own characters go into the meta line we write.
std::string SafeCharsetName(std::string_view name) {
    std::string out;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':')
            out.push_back(c);
    return out.substr(0, 40);
}

} // namespace

std::optional<std::size_t> RelatedFiles::Number(const std::string& url, RelatedKind kind) {
    std::size_t n;
    if (const auto it = numbers_.find(url); it != numbers_.end()) {
        n = it->second;
    } else {
        if (files_.size() >= static_cast<std::size_t>(kMaxRelatedFiles)) return std::nullopt;
        n = files_.size();
        const std::string extension = kind == RelatedKind::Stylesheet ? ".css"
                                      : kind == RelatedKind::Frame     ? ".html"
                                                                       : UrlExtension(url);
        files_.push_back({url, extension, kind});
        numbers_.emplace(url, n);
    }
    return n;
}

std::string PictureOf(const Element& img) {
    bool lazy = false;
    return PictureShown(img, img.Attributes(), lazy);
}

bool IsTrackingAddress(const std::string& url) { return IsBeacon(url); }

std::string ChooseFromSrcset(std::string_view srcset, int widthAttribute) {
    return std::string(Choose(ParseSrcset(srcset), widthAttribute));
}

namespace {

// One page made fit for the PSP: a walk over its elements, each kind
// handled by its own method, that collects the edits to the source and the
// files it wants; then the local names and the charset line.
class PageRewriter {
public:
    PageRewriter(std::string_view bytes, const html::Document& doc, const std::string& pageUrl, bool frames)
        : bytes_(bytes), doc_(doc), addresses_(BaseOf(doc, pageUrl)),
          pageSite_(SiteOf(HostOf(addresses_.Base()))), frames_(frames) {}

    void Walk() {
        doc_.Walk([&](const Element& e) { return e.InSource() ? Take(e) : Visit::Children; });
        for (const Range& tag : doc_.StrayHtmlAndBodyTags()) StrayTag(tag);
    }

    bool Write(RelatedFiles& files, std::vector<NameAt>& names, const std::function<bool(std::string_view)>& write) {
        // Numbers: pictures in page order, then stylesheets, then the
        // pictures of the page's own style rules, then frames.
        NameWanted(wanted_, RelatedKind::Picture, false, files, edits_);
        NameWanted(wanted_, RelatedKind::Stylesheet, false, files, edits_);
        NameWanted(wanted_, RelatedKind::Picture, true, files, edits_);
        NameWanted(wanted_, RelatedKind::Frame, false, files, edits_);
        CharsetLine();
        std::vector<html::Edits::Placed> placed;
        if (!edits_.Write(bytes_, write, &placed)) return false;
        CollectNames(placed, names);
        return true;
    }

private:
    // A <base> decides how the page's addresses resolve; it goes (as a
    // script does), so that the local names resolve on the stick.
    static PageAddresses BaseOf(const html::Document& doc, const std::string& pageUrl) {
        std::string baseUrl = pageUrl;
        bool found = false;
        doc.Walk([&](const Element& e) {
            if (found) return Visit::Skip;
            if (e.Is("base")) {
                found = true;
                if (const auto href = e.Attr("href"); href && href->hasValue) {
                    const std::string resolved = PageAddresses(pageUrl).Resolve(href->value);
                    if (!resolved.empty()) baseUrl = resolved;
                }
            }
            return Visit::Children;
        });
        return PageAddresses(baseUrl);
    }

    Visit Take(const Element& e) {
        const std::string tag = e.Tag();
        const std::vector<Attribute> attrs = e.Attributes();
        if (IsScript(tag, attrs)) return Drop(e);
        if (tag == "head") {
            metaAt_ = e.StartTag().end;
            metaAtHead_ = true;
        } else if (tag == "html" && !metaAtHead_) {
            metaAt_ = e.StartTag().end;
        }
        if (tag == "meta") {
            if (IsRefresh(attrs)) return Drop(e);
            Meta(attrs);
        }
        std::set<std::string_view> removed;
        AnyElement(tag, attrs, removed);
        if (tag != "img" && tag != "input" && tag != "iframe" && tag != "frame" && tag != "noscript")
            LazyBackground(e, attrs, removed);
        if (tag == "style") return Style(e);
        if (tag == "iframe" || tag == "frame") return Frame(e, tag, attrs, removed);
        if (tag == "img" || (tag == "input" && [&] {
                                 const Attribute* type = AttrNamed(attrs, "type");
                                 return type && LowerAscii(Trim(type->value)) == "image";
                             }()))
            return Picture(e, attrs, removed);
        if (tag == "source") {
            // The PSP takes neither; the picture is chosen for the <img>.
            for (const Attribute& a : attrs)
                if (a.name == "srcset" || a.name == "sizes" || a.name == "data-srcset") RemoveAttribute(a, attrs);
            return Visit::Children;
        }
        if (tag == "noscript") return Noscript(e);
        if (tag == "link") return Link(e, attrs);
        Background(tag, attrs);
        return Visit::Children;
    }

    // What every element's attributes get: no scripting, absolute addresses,
    // and the pictures of its style.
    void AnyElement(const std::string& tag, const std::vector<Attribute>& attrs, std::set<std::string_view>& removed) {
        DropScripting(attrs, removed);
        for (const Attribute& a : attrs)
            if (!removed.count(a.name) && IsLinkAttribute(tag, a.name)) Absolute(a);
        if (const Attribute* style = AttrNamed(attrs, "style"); style && style->hasValue && !removed.count("style"))
            WantCssRefs(style->value, doc_.OffsetOf(style->value.data()), addresses_, /*imports=*/false,
                        /*decoded=*/false, wanted_);
    }

    void Background(const std::string& tag, const std::vector<Attribute>& attrs) {
        if (tag == "body" || tag == "table" || tag == "td" || tag == "th" || tag == "tr")
            if (const Attribute* a = AttrNamed(attrs, "background")) {
                const std::string url = addresses_.Resolve(a->value);
                if (!url.empty()) wanted_.push_back({RelatedKind::Picture, url, a->whole, "background=\"", "\""});
            }
    }

    // A start tag of <html> or <body> that the parser merged into the
    // page's own: its attributes are the page's, and get the same care (a
    // handler on it would run).
    void StrayTag(Range tag) {
        const std::string name = StartsNoCase(bytes_.substr(tag.begin + 1), "body") ? "body" : "html";
        const std::vector<Attribute> attrs = html::AttributesOf(bytes_, tag);
        std::set<std::string_view> removed;
        AnyElement(name, attrs, removed);
        Background(name, attrs);
    }

    Visit Drop(const Element& e) {
        edits_.Cut(e.Whole());
        return Visit::Skip;
    }

    // Scripts, the <base>, and links that only load scripts.
    static bool IsScript(const std::string& tag, const std::vector<Attribute>& attrs) {
        if (tag == "script" || tag == "base") return true;
        if (tag != "link") return false;
        const Attribute* rel = AttrNamed(attrs, "rel");
        if (!rel) return false;
        if (HasToken(rel->value, "modulepreload")) return true;
        if (!HasToken(rel->value, "preload") && !HasToken(rel->value, "prefetch")) return false;
        const Attribute* as = AttrNamed(attrs, "as");
        return as && LowerAscii(Trim(as->value)) == "script";
    }

    void Meta(const std::vector<Attribute>& attrs) {
        if (const Attribute* c = AttrNamed(attrs, "charset"); c && charset_.name.empty())
            charset_.name = std::string(Trim(c->value));
        const Attribute* equiv = AttrNamed(attrs, "http-equiv");
        const Attribute* content = AttrNamed(attrs, "content");
        if (equiv && content && LowerAscii(Trim(equiv->value)) == "content-type") {
            charset_.declaredForOldBrowsers = true;
            if (charset_.name.empty()) charset_.name = reader::CharsetOfContentType(content->value);
        }
    }

    Visit Style(const Element& e) {
        const Range start = e.StartTag();
        const Range end = e.EndTag();
        const std::size_t stop = end.Empty() ? e.Whole().end : end.begin;
        WantCssRefs(bytes_.substr(start.end, stop - start.end), start.end, addresses_, /*imports=*/true,
                    /*decoded=*/true, wanted_);
        return Visit::Skip;
    }

    Visit Frame(const Element& e, const std::string& tag, const std::vector<Attribute>& attrs,
                const std::set<std::string_view>& removed) {
        const Attribute* src = AttrNamed(attrs, "src");
        const std::string url = src && !removed.count("src") ? addresses_.Resolve(src->value) : std::string();
        if (!url.empty() && SiteOf(HostOf(url)) == pageSite_ && !frames_) {
            Absolute(*src);
        } else if (!url.empty() && SiteOf(HostOf(url)) == pageSite_) {
            wanted_.push_back({RelatedKind::Frame, url, src->whole, "src=\"", "\""});
        } else if (tag == "iframe") {
            return Drop(e);  // another site's frame (advertising, players, widgets)
        } else if (src) {
            RemoveAttribute(*src, attrs);
        }
        return Visit::Children;
    }

    Visit Picture(const Element& e, const std::vector<Attribute>& attrs, const std::set<std::string_view>& removed) {
        bool lazy = false;
        const std::string chosen = PictureShown(e, attrs, lazy);
        const std::string url = chosen.empty() ? std::string() : addresses_.ResolveDecoded(chosen);
        if (!lazy && IsPixel(attrs, url)) return Drop(e);
        // A <noscript> right after it that holds only pictures is the page's
        // own picture for browsers without scripts: what this <img> shows
        // before a script runs (nothing, a placeholder, a blurred miniature)
        // gives way to it, unless a lazy attribute names the real picture
        // here, which then shows once.
        const Element next = e.NextElement();
        const bool fallbackNext = next.Valid() && next.Is("noscript") && OnlyPictures(next);
        // A lazy picture that its loader keeps hidden until it swaps the
        // address in (as Cloudflare's does) would stay hidden: its
        // <noscript> copy shows instead.
        if (fallbackNext && (!lazy || HiddenByStyle(attrs))) return Drop(e);
        if (fallbackNext) droppedNoscripts_.insert(next.StartTag().begin);
        if (url.empty()) {
            if (const Attribute* src = AttrNamed(attrs, "src"); src && !removed.count("src")) Absolute(*src);
            return Visit::Children;
        }
        if (lazy)
            for (const std::string& a : AddressesOf(attrs)) lazyPictures_.insert(a);
        // Every src goes; one with the local name is put after the tag name.
        for (const Attribute& a : attrs)
            if (!removed.count(a.name) && (a.name == "src" || a.name == "srcset" || a.name == "sizes" ||
                                           a.name == "loading" || IsLazyAttribute(a.name)))
                RemoveAttribute(a, attrs);
        const std::size_t at = AfterTagName(e);
        wanted_.push_back({RelatedKind::Picture, url, {at, at}, " src=\"", "\""});
        return Visit::Children;
    }

    Visit Noscript(const Element& e) {
        if (droppedNoscripts_.count(e.StartTag().begin)) return Drop(e);
        // Without scripts the page shows it: its tags go, its content stays
        // -- unless it only repeats a picture the page already carries.
        const auto kids = e.Children();
        if (!kids.empty() && !lazyPictures_.empty() && Trim(e.Text()).empty()) {
            bool onlyRepeats = true;
            for (const Element& k : kids) {
                bool repeated = false;
                if (k.Is("img"))
                    for (const std::string& a : AddressesOf(k.Attributes()))
                        repeated = repeated || lazyPictures_.count(a) > 0;
                onlyRepeats = onlyRepeats && repeated;
            }
            if (onlyRepeats) return Drop(e);
        }
        edits_.Cut(e.StartTag());
        if (!e.EndTag().Empty()) edits_.Cut(e.EndTag());
        return Visit::Children;
    }

    Visit Link(const Element& e, const std::vector<Attribute>& attrs) {
        const Attribute* rel = AttrNamed(attrs, "rel");
        const Attribute* href = AttrNamed(attrs, "href");
        const Attribute* media = AttrNamed(attrs, "media");
        if (rel && href && HasToken(rel->value, "stylesheet") && !HasToken(rel->value, "alternate")) {
            if (media && LowerAscii(Trim(media->value)) == "print") return Drop(e);
            const std::string url = addresses_.Resolve(href->value);
            if (!url.empty()) wanted_.push_back({RelatedKind::Stylesheet, url, href->whole, "href=\"", "\""});
        } else if (href) {
            Absolute(*href);
        }
        return Visit::Children;
    }

    // A background that a loader script sets from an attribute (lazysizes'
    // data-bg and data-bgset, WP Rocket's data-bg="url(...)") is written
    // into the element's style, after what the style says already.
    void LazyBackground(const Element& e, const std::vector<Attribute>& attrs,
                        const std::set<std::string_view>& removed) {
        const Attribute* lazy = nullptr;
        for (const Attribute& a : attrs)
            for (std::string_view name : {"data-bg", "data-bgset", "data-background-image", "data-background",
                                          "data-bg-image", "data-bg-src"})
                if (!lazy && a.name == name && !removed.count(a.name)) lazy = &a;
        if (!lazy) return;
        std::string value = DecodeReferences(lazy->value);
        if (lazy->name == "data-bgset") {
            // Sets apart by "|", each for the screens its "[media]" names.
            std::string_view sets = value;
            std::string chosen;
            while (chosen.empty() && !sets.empty()) {
                std::string_view set = sets.substr(0, sets.find('|'));
                sets.remove_prefix(std::min(sets.size(), set.size() + 1));
                set = Trim(set);
                if (set.ends_with(']') && set.rfind('[') != std::string_view::npos) {
                    const std::size_t open = set.rfind('[');
                    if (!MatchesScreen(set.substr(open + 1, set.size() - open - 2))) continue;
                    set = set.substr(0, open);
                }
                chosen = ChooseFromSrcset(set, 0);
            }
            value = chosen;
        } else if (StartsNoCase(Trim(value), "url(")) {
            std::string_view inside = Trim(value).substr(4);
            inside = Trim(inside.substr(0, inside.rfind(')')));
            if (inside.size() >= 2 && (inside.front() == '"' || inside.front() == '\'') && inside.back() == inside.front())
                inside = inside.substr(1, inside.size() - 2);
            value = std::string(inside);
        }
        if (!HoldsAddress(value)) return;
        const std::string url = addresses_.ResolveDecoded(Trim(value));
        if (url.empty()) return;
        RemoveAttribute(*lazy, attrs);
        const Attribute* style = AttrNamed(attrs, "style");
        if (style && style->hasValue && !removed.count("style")) {
            const std::size_t end = doc_.OffsetOf(style->value.data()) + style->value.size();
            wanted_.push_back({RelatedKind::Picture, url, {end, end}, ";background-image:url(", ")"});
        } else {
            if (style) RemoveAttribute(*style, attrs);
            const std::size_t at = AfterTagName(e);
            wanted_.push_back({RelatedKind::Picture, url, {at, at}, " style=\"background-image:url(", ")\""});
        }
    }

    // A refresh would take the reader off the saved page (one in a
    // <noscript> fires here, where it never did with scripts on).
    static bool IsRefresh(const std::vector<Attribute>& attrs) {
        const Attribute* equiv = AttrNamed(attrs, "http-equiv");
        return equiv && LowerAscii(Trim(DecodeReferences(equiv->value))) == "refresh";
    }

    // Attributes naming a page or file that no other rule here takes: they
    // get their absolute address, so that nothing on the stick names a file
    // that is not there (the page's <base> goes, and relative names would
    // resolve on the stick).
    static bool IsLinkAttribute(std::string_view tag, std::string_view name) {
        if (name == "href") return tag != "link" && tag != "base";
        if (name == "src")
            return tag != "img" && tag != "input" && tag != "iframe" && tag != "frame" && tag != "script";
        if (name == "data") return tag == "object";
        return name == "action" || name == "formaction" || name == "cite" || name == "poster" ||
               name == "longdesc" || name == "xlink:href";
    }

    void Absolute(const Attribute& a) {
        const std::string_view value = Trim(a.value);
        if (!a.hasValue || value.empty() || value.starts_with('#')) return;  // the page itself
        const std::string url = addresses_.Resolve(a.value);
        if (url.empty() || url == DecodeReferences(value)) return;
        std::string text = a.name + "=\"";
        for (char c : url) {
            if (c == '&') text += "&amp;";
            else if (c == '"') text += "&quot;";
            else text += c;
        }
        edits_.Replace(a.whole, text + '"');
    }

    // Handlers and script addresses go from every element.
    void DropScripting(const std::vector<Attribute>& attrs, std::set<std::string_view>& removed) {
        for (const Attribute& a : attrs) {
            // Parsers differ on a NUL in a name; one that drops it would
            // read "\0onload" as a handler.
            std::string bare = a.name;
            std::erase(bare, '\0');
            const bool handler = bare.size() > 2 && bare.starts_with("on");
            const bool scriptLink = (a.name == "href" || a.name == "xlink:href" || a.name == "action" ||
                                     a.name == "formaction" || a.name == "src" || a.name == "data") &&
                                    IsScriptAddress(a.value);
            // Data a page's scripts read (JSON in data-* attributes) is
            // weight without a script to read it.
            const std::string_view value = Trim(a.value);
            const bool scriptData = a.name.starts_with("data-") && !IsLazyAttribute(a.name) &&
                                    (value.starts_with('{') || value.starts_with('[') ||
                                     value.starts_with("&quot;") || value.starts_with("&#123;"));
            if (handler || scriptLink || scriptData) {
                RemoveAttribute(a, attrs);
                removed.insert(a.name);
            }
        }
    }

    void RemoveAttribute(const Attribute& a, const std::vector<Attribute>& attrs) {
        // An attribute after it that starts with "=" (a broken tag's) would
        // become the value of the one before: it goes too.
        std::size_t end = a.whole.end;
        for (const Attribute& next : attrs)
            if (next.whole.begin >= end && next.name.starts_with('=') &&
                Trim(bytes_.substr(end, next.whole.begin - end)).empty())
                end = next.whole.end;
        // The blank before it goes with it, unless nothing else keeps what
        // follows apart from what comes before (a broken tag's "x~y").
        std::size_t begin = a.whole.begin;
        if (end >= bytes_.size() || IsSpace(bytes_[end]) || bytes_[end] == '/' || bytes_[end] == '>')
            while (begin > 0 && IsSpace(bytes_[begin - 1])) --begin;
        edits_.Remove({begin, end});
    }

    // Every address an <img> carries (its source, sets and lazy
    // attributes), for telling a <noscript> copy of a lazy picture.
    std::set<std::string> AddressesOf(const std::vector<Attribute>& attrs) const {
        std::set<std::string> out;
        for (const Attribute& a : attrs) {
            const bool set = a.name == "srcset" || a.name.ends_with("srcset") || a.name == "data-original-set";
            const bool single = a.name == "src" || (IsLazyAttribute(a.name) && !set);
            if (set) {
                const std::string value = DecodeReferences(a.value);
                for (const Candidate& c : ParseSrcset(value))
                    if (std::string url = addresses_.ResolveDecoded(c.url); !url.empty()) out.insert(std::move(url));
            } else if (single) {
                if (std::string url = addresses_.Resolve(a.value); !url.empty()) out.insert(std::move(url));
            }
        }
        return out;
    }

    // A tracking pixel: 1 x 1, or a counter's address.
    bool IsPixel(const std::vector<Attribute>& attrs, const std::string& url) const {
        const Attribute* width = AttrNamed(attrs, "width");
        const Attribute* height = AttrNamed(attrs, "height");
        const Attribute* src = AttrNamed(attrs, "src");
        const std::string srcUrl = src ? addresses_.Resolve(src->value) : std::string();
        const bool tiny = width && height && IntOf(width->value) >= 0 && IntOf(width->value) <= 1 &&
                          IntOf(height->value) >= 0 && IntOf(height->value) <= 1;
        return tiny || (!url.empty() && IsBeacon(url)) || (!srcUrl.empty() && IsBeacon(srcUrl));
    }

    static bool HiddenByStyle(const std::vector<Attribute>& attrs) {
        const Attribute* style = AttrNamed(attrs, "style");
        if (!style) return false;
        std::string rules;
        for (char c : DecodeReferences(style->value))
            if (!IsSpace(c)) rules += Lower(c);
        return rules.find("display:none") != std::string::npos || rules.find("visibility:hidden") != std::string::npos;
    }

    // A <noscript> holding pictures and nothing else (no text, no pixel).
    bool OnlyPictures(const Element& noscript) const {
        const auto kids = noscript.Children();
        if (kids.empty() || kids.size() > 4 || !Trim(noscript.Text()).empty()) return false;
        for (const Element& k : kids) {
            if (!k.Is("img") && !k.Is("picture")) return false;
            if (k.Is("img") && IsPixel(k.Attributes(), std::string())) return false;
        }
        return true;
    }

    std::size_t AfterTagName(const Element& e) const {
        const Range tag = e.StartTag();
        std::size_t at = tag.begin + 1;
        while (at < tag.end && !IsSpace(bytes_[at]) && bytes_[at] != '/' && bytes_[at] != '>') ++at;
        return at;
    }

    // The PSP's browser reads the character set only from an HTTP 4 meta line.
    void CharsetLine() {
        if (charset_.declaredForOldBrowsers) return;
        std::string name = SafeCharsetName(charset_.name);
        if (name.empty()) name = reader::PageCharset(bytes_);  // as a browser finds it without one
        std::size_t at = metaAt_;
        if (at == 0) {
            // After a doctype, if the page starts with one.
            std::size_t k = bytes_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
            while (k < bytes_.size() && IsSpace(bytes_[k])) ++k;
            if (StartsNoCase(bytes_.substr(k), "<!doctype")) {
                const std::size_t close = bytes_.find('>', k);
                if (close != std::string_view::npos) at = close + 1;
            }
        }
        edits_.Insert(at, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + name + "\">");
    }

    std::string_view bytes_;
    const html::Document& doc_;
    const PageAddresses addresses_;
    const std::string pageSite_;
    const bool frames_;  // frames of the site are fetched (not in a frame's own page)
    html::Edits edits_;
    std::vector<Wanted> wanted_;
    Charset charset_;
    std::set<std::string> lazyPictures_;      // addresses of pictures taken from lazy attributes
    std::set<std::size_t> droppedNoscripts_;  // <noscript> copies of lazy pictures (by start)
    std::size_t metaAt_ = 0;                  // where the charset line goes
    bool metaAtHead_ = false;
};

} // namespace

PspRewrite RewritePspPage(std::string_view bytes, const std::string& pageUrl, RelatedFiles& files,
                          std::vector<NameAt>& names, const std::function<bool(std::string_view)>& write,
                          bool frames) {
    const std::unique_ptr<html::Document> doc =
        html::Document::Parse(bytes, std::max(kParserBudgetFloor, bytes.size() * kParserBudgetFactor));
    if (!doc) return PspRewrite::NotParsed;
    PageRewriter page(bytes, *doc, pageUrl, frames);
    page.Walk();
    return page.Write(files, names, write) ? PspRewrite::Written : PspRewrite::WriteFailed;
}

bool RewriteStylesheet(std::string_view css, const std::string& url, bool imports, RelatedFiles& files,
                       std::vector<NameAt>& names, const std::function<bool(std::string_view)>& write) {
    std::vector<Wanted> wanted;
    WantCssRefs(css, 0, PageAddresses(url), imports, /*decoded=*/true, wanted);
    html::Edits edits;
    NameWanted(wanted, RelatedKind::Picture, true, files, edits);
    NameWanted(wanted, RelatedKind::Stylesheet, true, files, edits);
    std::vector<html::Edits::Placed> placed;
    if (!edits.Write(css, write, &placed)) return false;
    CollectNames(placed, names);
    return true;
}

} // namespace torvane::capture
