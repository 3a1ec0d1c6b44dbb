// The edit of the PSP browser's bookmarks file on arbitrary bytes: the entry
// must end up in the file, and nothing of the old file may be lost or moved
// except by the one inserted line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sync/psp_bookmark.h"

namespace {

constexpr std::string_view kTag = "</DL><p>";
constexpr std::string_view kEntry = "    <DT><A HREF=\"file://ms0:/www/sync.html\">Torvane</A>\n";

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The last closing tag in any letter case, as the edit looks for it.
std::size_t LastTag(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.rfind("</dl><p>");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torvane::sync;
    const std::string_view held(reinterpret_cast<const char*>(data), size);

    if (HasBookmarkEntry(held))
        Check(held.find(kBookmarkMarker) != std::string_view::npos, "a found marker is there");

    const std::string out = InsertBookmarkEntry(held);
    const std::string_view edited(out);
    Check(HasBookmarkEntry(edited), "entry present after the edit");

    const std::size_t tag = LastTag(held);
    if (tag == std::string_view::npos) {
        // No closing tag: the whole old text, then the entry and a new tag.
        Check(edited.size() == held.size() + kEntry.size() + kTag.size() + 1, "size without tag");
        Check(edited.substr(0, held.size()) == held, "old text kept whole");
        Check(edited.substr(held.size(), kEntry.size()) == kEntry, "entry appended");
        Check(edited.substr(held.size() + kEntry.size()) == "</DL><p>\n", "tag appended");
    } else {
        Check(edited.size() == held.size() + kEntry.size(), "size with tag");
        Check(edited.substr(0, tag) == held.substr(0, tag), "prefix kept");
        Check(edited.substr(tag, kEntry.size()) == kEntry, "entry before the last tag");
        Check(edited.substr(tag + kEntry.size()) == held.substr(tag), "tail from the last tag kept");
        Check(LastTag(edited) == tag + kEntry.size(), "the old last tag is still the last");
    }
    return 0;
}
