#pragma once
// The entry for sync.html in the PSP browser's bookmarks file.
#include <string>
#include <string_view>

#include "platform/main_window.h"

namespace torvane::sync {

using platform::MainWindow;

inline constexpr std::string_view kBookmarkMarker = "file://ms0:/www/sync.html";

// The chosen drive entry + "PSP\SYSTEM\BROWSER\bookmarks.html".
std::string GetPspBookmarkPath(const MainWindow& form);
// Makes sure the bookmarks file holds the entry (asking first); true when it
// is in place, false when declined or the file cannot be opened.
bool RegisterPspBookmark(MainWindow& form);

// Whether the held text holds the marker (exact, case-sensitive, not starting
// inside a double-byte character).
bool HasBookmarkEntry(std::string_view held);
// The held text with the entry line inserted before its last "</DL><p>".
std::string InsertBookmarkEntry(std::string_view held);

} // namespace torvane::sync
