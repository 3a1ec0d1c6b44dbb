#pragma once
// A web browser's bookmarks, read from the browser's own files: Firefox's
// places.sqlite and the Chromium family's Bookmarks (JSON). Nothing of the
// browser's is ever written; a running browser, its lock and its write-ahead
// log neither block the reading nor are touched by it.
#include <optional>
#include <string>
#include <vector>

namespace torvane::platform::bookmarks {

struct BookmarkNode {
    enum class Kind { Bookmark, Folder, Separator };
    Kind kind = Kind::Bookmark;
    std::string title;                   // as the browser holds it (UTF-8)
    std::string url;                     // bookmarks only, as the browser holds it
    std::vector<BookmarkNode> children;  // folders only, in the browser's order
};

// The browser's roots, each a folder. Two levels are read: the entries of
// each root and the entries of the folders among them; folders below that
// come without their entries.
struct BrowserBookmarks {
    std::string file;       // the file that was read (native path)
    BookmarkNode toolbar;   // Firefox's bookmarks toolbar, Chromium's bookmarks bar
    BookmarkNode menu;      // Firefox's bookmarks menu, Chromium's "other bookmarks"
    BookmarkNode unsorted;  // Firefox's other (unsorted) bookmarks
    BookmarkNode mobile;    // mobile bookmarks: Firefox's mobile root, Chromium's "synced"
};

enum class Browser { Firefox, Chromium, Chrome };

// False in a build without browser support: every read then fails.
bool Available();

// The bookmarks file of the browser's default profile (native path); nullopt
// with `problem` set when none is found.
std::optional<std::string> FindBookmarksFile(Browser browser, std::string& problem);

// Reads a places.sqlite or a Bookmarks file (told apart by their content).
// `path` is native, relative to the current directory, or a drive path
// ("E:\backup\places.sqlite"). Nullopt with `problem` set when the file is
// missing, unreadable, corrupt or not of a known kind.
std::optional<BrowserBookmarks> ReadBookmarksFile(const std::string& path, std::string& problem);

} // namespace torvane::platform::bookmarks
