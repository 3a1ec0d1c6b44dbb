#pragma once
#include "platform/main_window.h"

namespace torvane::sync {

// The sync run: icons and background image into www, sync.html and one page
// per Favorites sub-folder, the PSP_SYNC page and its capture. Always true.
bool SyncBookMarks(platform::MainWindow& form);

} // namespace torvane::sync
