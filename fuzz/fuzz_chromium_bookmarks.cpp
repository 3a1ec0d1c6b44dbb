// The Chromium bookmarks reader on arbitrary bytes (the file is another
// program's, and may be damaged or not a bookmarks file at all): no crash, a
// reason exactly when nothing is read, and a tree of the shape the reader
// promises, all its text UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/common/text_rules.h"
#include "platform/linux/bookmarks_internal.h"

namespace {

using torvane::platform::bookmarks::BookmarkNode;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool IsUtf8(const std::string& text) { return torvane::platform::text::ValidUtf8(text) == text; }

// An entry `level` levels below its root: a bookmark, or a folder whose
// entries are read only on the first level.
void CheckEntry(const BookmarkNode& node, int level) {
    Check(node.kind != BookmarkNode::Kind::Separator, "Chromium has no separators");
    Check(IsUtf8(node.title) && IsUtf8(node.url), "titles and addresses are UTF-8");
    if (node.kind == BookmarkNode::Kind::Bookmark) Check(node.children.empty(), "a bookmark holds nothing");
    if (node.kind == BookmarkNode::Kind::Folder) Check(node.url.empty(), "a folder has no address");
    if (level == 2) Check(node.children.empty(), "two levels are read");
    for (const BookmarkNode& child : node.children) CheckEntry(child, level + 1);
}

// Larger inputs only slow the search down; the size cap of the file itself
// is the reader's, checked before any parsing.
constexpr std::size_t kMaxInput = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace detail = torvane::platform::bookmarks::detail;
    if (size > kMaxInput) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string problem;
    const auto read = detail::ParseChromiumBookmarks(bytes, "Bookmarks", problem);
    Check(read.has_value() == problem.empty(), "a reason exactly when nothing is read");
    if (!read) return 0;
    for (const BookmarkNode* root : {&read->toolbar, &read->menu, &read->unsorted, &read->mobile}) {
        Check(root->kind == BookmarkNode::Kind::Folder, "every root is a folder");
        for (const BookmarkNode& entry : root->children) CheckEntry(entry, 1);
    }
    Check(read->unsorted.children.empty(), "Chromium has no unsorted root");
    return 0;
}
