// A build without browser support: the Favorites folder is the only source.
#include "platform/browser_bookmarks.h"

namespace torvane::platform::bookmarks {

bool Available() { return false; }

std::optional<std::string> FindBookmarksFile(Browser, std::string& problem) {
    problem = "browser bookmarks are not available in this build";
    return std::nullopt;
}

std::optional<BrowserBookmarks> ReadBookmarksFile(const std::string&, std::string& problem) {
    problem = "browser bookmarks are not available in this build";
    return std::nullopt;
}

} // namespace torvane::platform::bookmarks
