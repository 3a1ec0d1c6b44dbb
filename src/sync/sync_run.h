#pragma once
#include "platform/main_window.h"
#include "sync/browser_favorites.h"

namespace torvane::sync {

// The sync run: icons and background image into www, sync.html and one page
// per Favorites sub-folder, the PSP_SYNC page and its capture. Always true.
// With `browser` the Favorites are those bookmarks instead of the folder's.
bool SyncBookMarks(platform::MainWindow& form, const BrowserFavorites* browser = nullptr);

} // namespace torvane::sync
