/*
 * Estimates how deeply a page's elements nest, reading only the raw bytes and building no tree.
 * Each recognised start tag pushes the depth up by one, and each closing tag brings it back down,
 * never below zero. Start tags listed by NeverNests, and self-closing tags, leave the depth
 * unchanged. Comments and the content of text-only elements are skipped, because anything that
 * looks like a tag inside them is not one. The result is the largest depth reached at any point.
 */
#include <algorithm>
#include <array>

#include "html/ascii.h"
#include "html/document.h"

namespace torvane::html {

namespace {

using ascii::IsLetter;
using ascii::Lower;

// Elements that hold nothing, or whose end a browser supplies when the next
// one starts: they never make a page deeper.
bool NeverNests(std::string_view name) {
    // Void elements, and elements whose end tag may be left out. Their closing tags are ignored
    // too, so a stray "</p>" cannot lower the depth.
    static constexpr std::array kNames = {
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track",
        "wbr", "p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "tbody", "thead", "tfoot", "rb",
        "rt", "rp", "colgroup", "caption", "html", "head", "body", "frame", "keygen", "basefont", "bgsound"};
    // The comparison is exact, so the name must already be lower case. NestingDepth lowers it and
    // cuts it to 16 characters.
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

} // namespace

// Returns the largest depth seen, not the depth at the end. For example,
// "<div><span></span></div><p>" gives 2: div reaches 1, span reaches 2, both close, and p is not
// counted.
std::size_t NestingDepth(std::string_view b) {
    std::size_t depth = 0, deepest = 0;
    std::string name;
    std::size_t i = 0;
    while ((i = b.find('<', i)) != std::string_view::npos) {
        ++i;
        // A "<!--" comment is passed over whole. If the comment never closes, the rest of the
        // input is treated as comment and the scan stops.
        if (b.substr(i, 3) == "!--") {
            const std::size_t end = b.find("-->", i + 3);
            if (end == std::string_view::npos) break;
            i = end + 3;
            continue;
        }
        const bool closing = i < b.size() && b[i] == '/';
        const std::size_t start = closing ? i + 1 : i;
        // Skips a "<" not followed by a letter, such as "< " or "<!DOCTYPE". The search then
        // resumes just after that "<".
        if (start >= b.size() || !IsLetter(b[start])) continue;
        name.clear();
        std::size_t k = start;
        // The name ends at ">", "/", white space, or after 16 characters. Attributes after it are
        // not read; the scan jumps to the next ">".
        while (k < b.size() && b[k] != '>' && b[k] != '/' && b[k] != ' ' && b[k] != '\t' && b[k] != '\n' &&
               b[k] != '\r' && b[k] != '\f' && name.size() < 16)
            name.push_back(Lower(b[k++]));
        const std::size_t close = b.find('>', k);
        // A tag with no ">" ends the scan, and the depth reached so far is returned.
        if (close == std::string_view::npos) break;
        // Covers both "<br/>" and "<div />": only the byte just before ">" is checked.
        const bool selfClosing = close > 0 && b[close - 1] == '/';
        i = close + 1;
        if (closing) {
            // The depth never goes below zero, so extra closing tags before any opening tag have
            // no effect.
            if (!NeverNests(name) && depth > 0) --depth;
            continue;
        }
        // Text elements hold no tags: their content is passed over.
        for (std::string_view raw : {"script", "style", "textarea", "title", "xmp", "plaintext", "noembed"}) {
            // Only a start tag for one of these names has its content skipped. A closing tag of
            // the same name was already handled above.
            if (name != raw) continue;
            std::size_t end = i;
            for (;;) {
                // Looks for "</" followed by the element's name in any letter case. Other "</"
                // sequences are stepped over two bytes at a time.
                end = b.find("</", end);
                // Stops when the input cannot hold the whole name after "</". In that case end
                // keeps its position and the loop goes no further.
                if (end == std::string_view::npos || end + 2 + raw.size() > b.size()) break;
                bool same = true;
                for (std::size_t c = 0; c < raw.size(); ++c) same = same && Lower(b[end + 2 + c]) == raw[c];
                if (same) break;
                end += 2;
            }
            // i is set to the "</" that was found, so the next pass reads that closing tag and
            // lowers the depth again. If none is found, the scan ends at the end of the input.
            i = end == std::string_view::npos ? b.size() : end;
        }
        if (NeverNests(name) || selfClosing) continue;
        // The raw-text element itself still counts: "<script>" raises the depth, and its
        // "</script>" lowers it.
        deepest = std::max(deepest, ++depth);
    }
    return deepest;
}

} // namespace torvane::html
