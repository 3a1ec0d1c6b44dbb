#pragma once
// The two readers behind ReadBookmarksFile, each given a native path.
#include <optional>
#include <string>

#include "platform/browser_bookmarks.h"

namespace torvane::platform::bookmarks::detail {

// Firefox's places.sqlite, read from a private copy of the database and its
// journals: the browser's files are only ever read.
std::optional<BrowserBookmarks> ReadPlaces(const std::string& path, std::string& problem);
// The Chromium family's Bookmarks (JSON).
std::optional<BrowserBookmarks> ReadChromiumBookmarks(const std::string& path, std::string& problem);

} // namespace torvane::platform::bookmarks::detail
