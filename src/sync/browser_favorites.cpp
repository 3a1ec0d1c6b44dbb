/*
 * Turns a web browser's bookmarks into the shape the Favorites folder has, so the sync run can
 * read either one the same way. MapBrowserBookmarks walks four bookmark roots and keeps the
 * top-level bookmarks and one level of folders. Each name is cleaned to what a FAT name can hold,
 * then made unique in its folder by Names, and every list is sorted in the folder search's order.
 * ReadFavoritesSource picks the source: the process-wide override set by UseFavoritesSource, else
 * the settings key. It then reads the bookmarks and maps them.
 */
#include "sync/browser_favorites.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "platform/code_page.h"
#include "platform/files.h"
#include "settings/favorites_source.h"

namespace torvane::sync {

namespace bookmarks = platform::bookmarks;
using platform::StringList;
using Node = bookmarks::BookmarkNode;

namespace {

// Only ASCII A to Z are lowered; every other byte, including those of multi-byte characters,
// passes unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

// Only `text` is folded, so `prefix` must already be lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && Folded(text.substr(0, prefix.size())) == prefix;
}

bool IsBlankOrDot(char c) { return c == ' ' || c == '.'; }

std::string TrimBlanksAndDots(std::string_view s) {
    while (!s.empty() && IsBlankOrDot(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlankOrDot(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// An empty string gives false, so "dl" or "dl_" alone is not a run page name.
bool IsAllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9: Windows opens the device instead,
// whatever the extension.
bool IsDeviceName(std::string_view stem) {
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    // Trailing blanks are dropped before the check, so "CON  " matches as "con".
    const std::string s = Folded(stem);
    if (s == "con" || s == "prn" || s == "aux" || s == "nul") return true;
    // Only one digit from 1 to 9 counts: "com0" and "com10" are ordinary names.
    return s.size() == 4 && (s.starts_with("com") || s.starts_with("lpt")) && s[3] >= '1' && s[3] <= '9';
}

// The host of an address ("" when it has none): without user, password and
// port.
std::string_view HostOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // A bracketed IPv6 host keeps its brackets. Without a closing bracket, npos + 1 wraps to 0 and
    // the host is empty.
    if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

// Control characters become blanks and the bytes FAT forbids become "_". Blanks and dots are
// trimmed at both ends before the cut to whole characters and again after it, since the cut can
// leave a blank or dot at the end.
std::string CleanName(std::string_view title) {
    std::string out;
    for (const char c : title) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            out += ' ';
        } else if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
            out += '_';
        } else {
            out += c;
        }
    }
    out = TrimBlanksAndDots(out);
    out.resize(platform::WholeCharactersWithin(out, kMaxNameBytes - 1));
    out = TrimBlanksAndDots(out);
    // One byte was kept free for this.
    const std::size_t stem = out.find('.');
    // Only the part before the first dot is checked: "con.txt" becomes "con_.txt" and "nul"
    // becomes "nul_". Because the cut kept one byte free, the result stays within kMaxNameBytes.
    if (IsDeviceName(std::string_view(out).substr(0, stem))) out.insert(stem == std::string::npos ? out.size() : stem, "_");
    return out;
}

// Names already given in one folder, compared as FAT compares them.
class Names {
public:
    explicit Names(std::function<bool(const std::string&)> reserved = {}) : reserved_(std::move(reserved)) {}

    // `name` when it is free, else the first free "name (2)", "name (3)" ...
    // (the name cut to make room for the number). The numbers already found
    // taken are skipped the next time the same stem comes, so that many equal
    // names take linear time, not quadratic.
    std::string Take(const std::string& name) {
        // Example: with "a" taken, Take("a") tries "a (2)", keeps it and stores 3 under the key
        // "1:a". A later Take("A") folds to the same key and starts at "A (3)". After 9 the loop
        // moves to two digits, from 10 to 99.
        if (Free(name)) return Keep(name);
        long long first = 2;
        for (std::size_t digits = 1;; ++digits) {
            const long long end = first < 10 ? 10 : first * 10;
            // The stem of every number of this many digits.
            const std::string stem = name.substr(0, platform::WholeCharactersWithin(name, kMaxNameBytes - digits - 3));
            // The key holds the digit count because a longer number can cut the stem shorter and
            // so give a different stem.
            long long& next = next_[std::to_string(digits) + ":" + Folded(stem)];
            next = std::max(next, first);
            for (; next < end; ++next) {
                const std::string candidate = stem + " (" + std::to_string(next) + ")";
                if (Free(candidate)) {
                    ++next;
                    return Keep(candidate);
                }
            }
            first = end;
        }
    }

private:
    bool Free(const std::string& name) const {
        // The reserved test gets the folded name, as IsRunPageName expects.
        return !taken_.contains(Folded(name)) && !(reserved_ && reserved_(Folded(name)));
    }
    std::string Keep(const std::string& name) {
        taken_.insert(Folded(name));
        return name;
    }

    std::unordered_set<std::string> taken_;
    // By digit count and folded stem: the numbers below are all taken.
    std::unordered_map<std::string, long long> next_;
    std::function<bool(const std::string&)> reserved_;
};

// Folder names whose pages would land on pages of the run: "sync.html", the
// PSP_SYNC page in another letter case, and the capture's DL<j>.html and
// DL<j>_<n>.html.
bool IsRunPageName(const std::string& folded) {
    // The names are compared folded, so a second "PSP_SYNC" folder, or one in another case, is
    // reserved here and becomes "PSP_SYNC (2)".
    if (folded == "sync" || folded == "psp_sync") return true;
    if (!folded.starts_with("dl")) return false;
    const std::string_view rest = std::string_view(folded).substr(2);
    const std::size_t underscore = rest.find('_');
    if (underscore == std::string_view::npos) return IsAllDigits(rest);
    return IsAllDigits(rest.substr(0, underscore)) && IsAllDigits(rest.substr(underscore + 1));
}

void AddShortcut(std::vector<FavoriteShortcut>& list, Names& names, const Node& node) {
    // An address other than http or https is dropped without using up a name.
    if (!IsWebAddress(node.url)) return;
    // An empty title falls back to the host, then to "Bookmark".
    list.push_back({names.Take(FavoritesName(node.title, node.url, "Bookmark")), node.url});
}

void SortShortcuts(std::vector<FavoriteShortcut>& list) {
    std::sort(list.begin(), list.end(), [](const FavoriteShortcut& a, const FavoriteShortcut& b) {
        // The sort key has ".url" added so the order matches how the search lists the shortcut
        // files.
        return platform::files::SearchOrderLess(a.name + ".url", b.name + ".url");
    });
}

// A function-local static: the override lasts for the whole process.
std::optional<std::string>& SourceOverride() {
    static std::optional<std::string> source;
    return source;
}

} // namespace

bool IsWebAddress(std::string_view url) {
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F || c == '"' || c == '<' || c == '>';
    });
}

std::string FavoritesName(std::string_view title, std::string_view url, std::string_view fallback) {
    std::string name = CleanName(title);
    if (name.empty()) name = CleanName(HostOf(url));
    if (name.empty()) name = CleanName(fallback);
    return name;
}

BrowserFavorites MapBrowserBookmarks(const bookmarks::BrowserBookmarks& bookmarks) {
    BrowserFavorites out;
    // One Names serves all four roots, so equal titles in the toolbar and the menu get numbers.
    Names topShortcuts;
    // PSP_SYNC is always there, as the SYNC makes sure of in the Favorites
    // folder; the first browser folder of that exact name fills it.
    Names folderNames(IsRunPageName);
    // PSP_SYNC is pushed first so front() finds it. Each folder pointer is used only before the
    // next emplace_back, which may move the elements.
    out.folders.push_back({"PSP_SYNC", {}});
    bool pspSyncFilled = false;

    for (const Node* root : {&bookmarks.toolbar, &bookmarks.menu, &bookmarks.unsorted, &bookmarks.mobile}) {
        for (const Node& node : root->children) {
            if (node.kind == Node::Kind::Bookmark) {
                AddShortcut(out.shortcuts, topShortcuts, node);
                continue;
            }
            if (node.kind != Node::Kind::Folder) continue;
            // A folder has no address, so an empty name falls straight to "Folder".
            const std::string name = FavoritesName(node.title, "", "Folder");
            FavoriteFolder* folder = nullptr;
            // Only an exact-case match fills the fixed entry, and only the first one does.
            if (name == "PSP_SYNC" && !pspSyncFilled) {
                pspSyncFilled = true;
                folder = &out.folders.front();
            } else {
                folder = &out.folders.emplace_back(FavoriteFolder{folderNames.Take(name), {}});
            }
            Names shortcutNames;
            // Only bookmarks are kept here; deeper folders and separators are skipped.
            for (const Node& child : node.children) {
                if (child.kind == Node::Kind::Bookmark) AddShortcut(folder->shortcuts, shortcutNames, child);
            }
        }
    }

    SortShortcuts(out.shortcuts);
    for (FavoriteFolder& folder : out.folders) SortShortcuts(folder.shortcuts);
    // The folders are sorted after mapping, so PSP_SYNC ends up wherever the search order places
    // it.
    std::sort(out.folders.begin(), out.folders.end(), [](const FavoriteFolder& a, const FavoriteFolder& b) {
        return platform::files::SearchOrderLess(a.name, b.name);
    });
    return out;
}

void BrowserFavorites::ListFolders(StringList& list) const {
    // "." and ".." come first so that callers which start at position 2 skip them, as they do with
    // a real folder.
    list.Add(".");
    list.Add("..");
    for (const FavoriteFolder& folder : folders) list.Add(folder.name);
}

void BrowserFavorites::ReadShortcuts(const std::string& folder, StringList& names, StringList& urls) const {
    names.Clear();
    urls.Clear();
    // "" selects the top level; otherwise the first folder whose name matches exactly is used.
    const std::vector<FavoriteShortcut>* list = folder.empty() ? &shortcuts : nullptr;
    for (const FavoriteFolder& f : folders) {
        if (!list && f.name == folder) list = &f.shortcuts;
    }
    // This gives one empty name and no URLs, the same no-shortcuts state as the folder reader.
    if (!list || list->empty()) {
        names.Add("");
        return;
    }
    for (const FavoriteShortcut& s : *list) {
        names.Add(s.name);
        urls.Add(s.url);
    }
}

void UseFavoritesSource(std::optional<std::string> source) { SourceOverride() = std::move(source); }

bool ReadFavoritesSource(platform::MainWindow& form, std::optional<BrowserFavorites>& favorites) {
    using Kind = settings::FavoritesSourceKind;
    favorites.reset();
    const std::string source = SourceOverride() ? *SourceOverride() : settings::GetFavoritesSource();
    const Kind kind = settings::ParseFavoritesSource(source);
    // The folder source leaves `favorites` empty after the reset, so the caller reads the
    // Favorites folder.
    if (kind == Kind::Folder) return true;

    std::string problem;
    std::optional<std::string> file;
    switch (kind) {
    case Kind::Firefox: file = bookmarks::FindBookmarksFile(bookmarks::Browser::Firefox, problem); break;
    case Kind::Chromium: file = bookmarks::FindBookmarksFile(bookmarks::Browser::Chromium, problem); break;
    case Kind::Chrome: file = bookmarks::FindBookmarksFile(bookmarks::Browser::Chrome, problem); break;
    // For a file source, the source text itself is the path to read.
    case Kind::File: file = source; break;
    // An unknown kind leaves `file` empty, so the failure path below runs.
    default: problem = "not a source of Favorites: " + source; break;
    }
    std::optional<bookmarks::BrowserBookmarks> read;
    if (file) read = bookmarks::ReadBookmarksFile(*file, problem);
    if (!read) {
        // The problem is logged only when there is one, but the message is always shown.
        if (!problem.empty()) form.AddLog(problem);
        form.ShowMessage("fail to read bookmarks of " + source);
        return false;
    }
    favorites = MapBrowserBookmarks(*read);
    return true;
}

} // namespace torvane::sync
