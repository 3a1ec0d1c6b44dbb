#include <algorithm>
#include <utility>

#include "html/document.h"

namespace torvane::html {

void Edits::Replace(Range range, std::string text, int mark) {
    edits_.push_back({range, std::move(text), mark, edits_.size()});
}

bool Edits::Write(std::string_view source, const std::function<bool(std::string_view)>& write,
                  std::vector<Placed>* marked) {
    std::stable_sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) {
        return a.range.begin != b.range.begin ? a.range.begin < b.range.begin : a.range.end < b.range.end;
    });
    std::size_t at = 0;       // source done up to here
    std::size_t written = 0;  // output so far
    bool ok = true;
    auto put = [&](std::string_view piece) {
        if (piece.empty()) return;
        ok = ok && write(piece);
        written += piece.size();
    };
    for (const Edit& e : edits_) {
        // An edit inside one already made (or overlapping it) is dropped;
        // insertions at the same place all go in, in the order given.
        if (e.range.begin < at || e.range.end > source.size() || e.range.end < e.range.begin) continue;
        put(source.substr(at, e.range.begin - at));
        if (marked != nullptr && e.mark >= 0) marked->push_back({e.mark, written, e.text.size()});
        put(e.text);
        at = e.range.end;
    }
    put(source.substr(at));
    return ok;
}

} // namespace torvane::html
