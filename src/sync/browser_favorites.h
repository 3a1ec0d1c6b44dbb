#pragma once
// The Favorites made from a web browser's bookmarks, shaped as the Favorites
// folder would hold them, so that the sync run writes the same pages from
// either: the top level is the bookmarks toolbar, then the bookmarks menu
// (Chromium: "other bookmarks"), then the unsorted and the mobile bookmarks,
// merged; a folder there becomes a sub-folder with its own bookmarks (deeper
// folders are left out); separators and addresses other than http and https
// are skipped; names are those a shortcut file or folder on FAT can have.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser_bookmarks.h"
#include "platform/main_window.h"
#include "platform/string_list.h"

namespace torvane::sync {

struct FavoriteShortcut {
    std::string name;
    std::string url;
};

struct FavoriteFolder {
    std::string name;
    std::vector<FavoriteShortcut> shortcuts;  // in the folder search's order of "<name>.url"
};

class BrowserFavorites {
public:
    std::vector<FavoriteShortcut> shortcuts;  // the top level's own
    std::vector<FavoriteFolder> folders;      // in the folder search's order; PSP_SYNC always among them

    // As ListFolders on the Favorites folder: ".", "..", then the folders.
    void ListFolders(platform::StringList& list) const;
    // As ReadShortcuts on the Favorites folder ("") or one of its folders;
    // a name that is not there gives the no-shortcuts state.
    void ReadShortcuts(const std::string& folder, platform::StringList& names, platform::StringList& urls) const;
};

BrowserFavorites MapBrowserBookmarks(const platform::bookmarks::BrowserBookmarks& bookmarks);

// Whether the page and the capture can use the address: http or https, and
// nothing that would break the page line (blanks, control characters, quotes,
// angle brackets).
bool IsWebAddress(std::string_view url);
// The name a title gets, without regard to other names: characters that FAT
// and the Favorites folder cannot hold (\ / : * ? " < > |) become "_", control
// characters blanks; no leading or trailing blank or dot; at most
// kMaxNameBytes; a device name (CON, NUL, COM1 ...) gets "_". An empty result
// takes the address's host, else `fallback`.
std::string FavoritesName(std::string_view title, std::string_view url, std::string_view fallback);
inline constexpr std::size_t kMaxNameBytes = 120;

// The SYNC stage that reads the chosen source before anything on the stick is
// touched. The Favorites folder: `favorites` stays empty, true. A browser:
// its bookmarks in `favorites`, true; on failure the message "fail to read
// bookmarks of <source>" and false.
bool ReadFavoritesSource(platform::MainWindow& form, std::optional<BrowserFavorites>& favorites);
// The source for this process, overriding FAVORITES_SOURCE (the command
// line's --favorites-from); nullopt goes back to the key.
void UseFavoritesSource(std::optional<std::string> source);

} // namespace torvane::sync
