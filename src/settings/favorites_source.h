#pragma once
// Where the sync reads the Favorites from: the Favorites folder, or a web
// browser's bookmarks (the key FAVORITES_SOURCE, the command line's
// --favorites-from). The values: "" or "folder", "firefox", "chromium",
// "chrome" (any letter case), or the path of a places.sqlite or a Chromium
// Bookmarks file (a text holding "/" or "\").
#include <string>
#include <string_view>
#include <vector>

namespace torvane::settings {

enum class FavoritesSourceKind { Folder, Firefox, Chromium, Chrome, File, Invalid };

struct FavoritesSourceChoice {
    const char* value;  // as stored in FAVORITES_SOURCE
    const char* label;  // as a drop-down shows it
};

// The fixed choices, the default first.
inline constexpr FavoritesSourceChoice kFavoritesSourceChoices[] = {
    {"folder", "Favorites folder"},
    {"firefox", "Firefox"},
    {"chromium", "Chromium"},
    {"chrome", "Google Chrome"},
};

FavoritesSourceKind ParseFavoritesSource(std::string_view value);
inline bool IsValidFavoritesSource(std::string_view value) {
    return ParseFavoritesSource(value) != FavoritesSourceKind::Invalid;
}
// What the value stands for, for a drop-down or a message: the choice's
// label, "Bookmarks file " + the path, or "" for an invalid value.
std::string DescribeFavoritesSource(std::string_view value);
// The choices this build can read: all of them, or only the Favorites folder
// where browser bookmarks are not available.
std::vector<FavoritesSourceChoice> OfferedFavoritesSources();

// FAVORITES_SOURCE as stored ("" when absent).
std::string GetFavoritesSource();

} // namespace torvane::settings
