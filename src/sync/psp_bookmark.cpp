#include "sync/psp_bookmark.h"

#include <optional>

#include "platform/code_page.h"
#include "platform/files.h"

namespace torvane::sync {

namespace files = platform::files;

namespace {

constexpr std::string_view kClosingTag = "</DL><p>";
constexpr std::string_view kEntryLine =
    "    <DT><A HREF=\"file://ms0:/www/sync.html\">Torvane</A>";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The last occurrence of an ASCII `tag` without regard to letter case: edited
// files often say "</dl><p>" or "</DL><P>".
std::size_t FindLastNoCase(std::string_view held, std::string_view tag) {
    for (std::size_t at = held.size() >= tag.size() ? held.size() - tag.size() + 1 : 0; at-- > 0;) {
        std::size_t k = 0;
        while (k < tag.size() && LowerAscii(held[at + k]) == LowerAscii(tag[k])) ++k;
        if (k == tag.size()) return at;
    }
    return std::string_view::npos;
}

} // namespace

std::string GetPspBookmarkPath(const MainWindow& form) {
    return form.DriveEntry() + "PSP\\SYSTEM\\BROWSER\\bookmarks.html";
}

bool HasBookmarkEntry(std::string_view held) {
    // Walk character by character so that a match starting on the trail byte
    // of a double-byte character does not count.
    const std::size_t n = held.size();
    const std::size_t m = kBookmarkMarker.size();
    std::size_t i = 0;
    while (i < n) {
        if (held[i] == kBookmarkMarker[0] && n - i >= m && held.substr(i, m) == kBookmarkMarker)
            return true;
        i += platform::IsLeadByte(static_cast<unsigned char>(held[i])) ? 2 : 1;
    }
    return false;
}

std::string InsertBookmarkEntry(std::string_view held) {
    // The entry goes just before the list's last closing tag; the tag and
    // everything after it stay as they were, whatever line ends they use.
    const std::size_t tag = FindLastNoCase(held, kClosingTag);
    std::string out;
    out.reserve(held.size() + kEntryLine.size() + kClosingTag.size() + 2);
    if (tag == std::string_view::npos) {
        out.append(held);
        out.append(kEntryLine);
        out.push_back('\n');
        out.append(kClosingTag);
        out.push_back('\n');
        return out;
    }
    out.append(held.substr(0, tag));
    out.append(kEntryLine);
    out.push_back('\n');
    out.append(held.substr(tag));
    return out;
}

bool RegisterPspBookmark(MainWindow& form) {
    const std::string path = GetPspBookmarkPath(form);
    // The file is held whole, whatever its size or bytes: writing back a
    // shortened copy would lose the PSP's own bookmarks. One that a link
    // (of the file or of a folder on its way) puts off the stick is not the
    // stick's and is never written.
    const std::optional<std::string> held =
        files::StaysOnDrive(path) ? files::ReadAll(path) : std::nullopt;
    if (!held) {
        form.ShowMessage("fail to open psp bookmark");
        return false;
    }

    std::optional<std::string> edited;
    if (!HasBookmarkEntry(*held)) {
        if (!form.AskQuestion("Torvane is not resisted in your PSP.\n Can I make it?")) return false;
        // The backup keeps the file as it was before the first insertion;
        // a failed copy does not stop the edit.
        files::Copy(path, path + ".org", true);
        edited = InsertBookmarkEntry(*held);
    }

    if (!files::CanOpenForWriting(path)) {
        form.ShowMessage("fail to open test.txt");
        return false;
    }
    // An unchanged file is left alone; an edited one is replaced in one step,
    // so a pulled stick or a crash leaves the old file or the new one.
    if (edited && !files::ReplaceAtomically(path, *edited)) {
        form.ShowMessage("fail to open test.txt");
        return false;
    }
    return true;
}

} // namespace torvane::sync
