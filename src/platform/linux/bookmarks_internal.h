#pragma once
// The two readers behind ReadBookmarksFile, each given a native path.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/browser_bookmarks.h"

namespace torvane::platform::bookmarks::detail {

// Firefox's places.sqlite, read from a private copy of the database and its
// journals: the browser's files are only ever read.
std::optional<BrowserBookmarks> ReadPlaces(const std::string& path, std::string& problem);
// Tests only: called after each copy of places.sqlite and before the copies
// of its journals, where a checkpoint of Firefox can fall.
inline std::function<void()>& AfterDatabaseCopied() {
    static std::function<void()> hook;
    return hook;
}
// The Chromium family's Bookmarks (JSON), refused above kMaxChromiumBytes.
std::optional<BrowserBookmarks> ReadChromiumBookmarks(const std::string& path, std::string& problem);
// The same from the file's bytes; `path` only names it in `problem`.
std::optional<BrowserBookmarks> ParseChromiumBookmarks(std::string_view bytes, const std::string& path,
                                                       std::string& problem);
// Far above what a browser writes (Chromium's file takes a few hundred bytes
// a bookmark); reading a larger file whole could exhaust the memory.
inline constexpr std::uintmax_t kMaxChromiumBytes = std::uintmax_t{64} << 20;

} // namespace torvane::platform::bookmarks::detail
