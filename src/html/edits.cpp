#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "html/document.h"

namespace torvane::html {

void Edits::Replace(Range range, std::string text, int mark) {
    edits_.push_back({range, std::move(text), mark, edits_.size()});
}

void Edits::Cut(Range range) {
    edits_.push_back({range, {}, -1, edits_.size(), true});
}

namespace {

// Would text that follows `tail` be read as part of a tag or a character
// reference begun there?
bool Unfinished(std::string_view tail) {
    if (tail.empty()) return false;
    if (tail.back() == '<') return true;
    std::size_t k = tail.size();
    while (k > 0 && (std::isalnum(static_cast<unsigned char>(tail[k - 1])) || tail[k - 1] == '#')) --k;
    return k > 0 && tail[k - 1] == '&';
}

} // namespace

bool Edits::Write(std::string_view source, const std::function<bool(std::string_view)>& write,
                  std::vector<Placed>* marked) {
    std::stable_sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) {
        return a.range.begin != b.range.begin ? a.range.begin < b.range.begin : a.range.end < b.range.end;
    });
    std::size_t at = 0;       // source done up to here
    std::size_t written = 0;  // output so far
    bool ok = true;
    std::string tail;  // the last bytes written, for a cut
    constexpr std::size_t kTail = 40;  // longer than any character reference's name
    auto put = [&](std::string_view piece) {
        if (piece.empty()) return;
        ok = ok && write(piece);
        written += piece.size();
        tail.append(piece.substr(piece.size() - std::min(piece.size(), kTail)));
        if (tail.size() > kTail) tail.erase(0, tail.size() - kTail);
    };
    for (const Edit& e : edits_) {
        // An edit inside one already made (or overlapping it) is dropped;
        // insertions at the same place all go in, in the order given.
        if (e.range.begin < at || e.range.end > source.size() || e.range.end < e.range.begin) continue;
        put(source.substr(at, e.range.begin - at));
        if (marked != nullptr && e.mark >= 0) marked->push_back({e.mark, written, e.text.size()});
        put(e.cut && Unfinished(tail) ? std::string_view("<!---->") : std::string_view(e.text));
        at = e.range.end;
    }
    put(source.substr(at));
    return ok;
}

} // namespace torvane::html
