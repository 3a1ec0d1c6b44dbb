/*
 * Holds the search rules that every backend shares. SplitMask, MatchesMask and Wanted decide which
 * folder is read, which names fit the pattern and which attributes are kept. FinishSearch then
 * sorts the kept entries without regard to case and puts "." and ".." first where they apply.
 */
#include "platform/common/file_search.h"

#include "platform/common/text_rules.h"

#include <algorithm>

namespace torvane::platform::files {
namespace {

// ASCII only: bytes of multi-byte characters (0x80 and above) stay as they are.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares the ASCII-lowered bytes; when one name is a prefix of the other, the shorter one sorts
// first.
int CompareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(LowerAscii(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Matches without recursion: on a mismatch it goes back to the last "*" and lets it take one more
// name character. For "ab.html" against "*.html", '.' fails against 'a' and then 'b', and once the
// star has taken both, the rest matches.
bool Glob(std::string_view name, std::string_view pattern)
{
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "" matches "*" and "abc" matches "abc**".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace

bool SearchOrderLess(std::string_view a, std::string_view b)
{
    const int order = CompareNoCase(a, b);
    // Names that differ only in case are then ordered by bytes, which keeps the order strict for
    // std::sort: "A" comes before "a".
    return order != 0 ? order < 0 : a < b;
}

namespace detail {

MaskParts SplitMask(const std::string& mask)
{
    // Scans from the end, so the last separator decides, and the folder part keeps that separator.
    for (std::size_t i = mask.size(); i-- > 0;) {
        if (text::IsPathSeparator(mask[i])) {
            return {mask.substr(0, i + 1), mask.substr(i + 1)};
        }
    }
    if (mask.size() >= 2 && mask[1] == ':' && text::IsAsciiLetter(mask[0])) {
        return {mask.substr(0, 2), mask.substr(2)};
    }
    return {".", mask};
}

bool MatchesMask(std::string_view name, std::string_view pattern)
{
    // When this fails, the full pattern is still tried below, so "*.*" matches "README" through
    // "*".
    if (pattern.ends_with(".*") && Glob(name, pattern.substr(0, pattern.size() - 2))) {
        return true;
    }
    if (pattern.size() > 1 && pattern.back() == '.') {
        return name.find('.') == std::string_view::npos &&
               Glob(name, pattern.substr(0, pattern.size() - 1));
    }
    return Glob(name, pattern);
}

bool Wanted(std::uint32_t attr, std::uint32_t include)
{
    // An entry passes when it carries none of the four class bits that include leaves out. A
    // directory with include 0 fails, and a plain file always passes.
    const std::uint32_t excluded = ~include & (faHidden | faSysFile | faVolumeID | faDirectory);
    return (attr & excluded) == 0;
}

void FinishSearch(std::vector<SearchRec>& entries, bool isRoot, std::string_view pattern,
                  std::uint32_t include)
{
    std::sort(entries.begin(), entries.end(),
              [](const SearchRec& a, const SearchRec& b) { return SearchOrderLess(a.Name, b.Name); });
    // The dots are added only when directories were asked for and the pattern matches them: yes
    // for "*", no for "*.html".
    if (!isRoot && Wanted(faDirectory, include)) {
        std::vector<SearchRec> dots;
        for (const char* dot : {".", ".."}) {
            if (MatchesMask(dot, pattern)) {
                dots.push_back({dot, faDirectory, 0});
            }
        }
        entries.insert(entries.begin(), dots.begin(), dots.end());
    }
}

} // namespace detail
} // namespace torvane::platform::files
