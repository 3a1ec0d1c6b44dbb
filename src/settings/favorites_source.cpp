/*
 * Classifies a FAVORITES_SOURCE value and turns it into the text a drop-down or a message shows.
 * ParseFavoritesSource makes the one decision: it tries the fixed choices by a case-insensitive
 * ASCII match, then takes a path, and otherwise rejects the value. DescribeFavoritesSource and the
 * header's validity check both go through it. OfferedFavoritesSources narrows the fixed choices to
 * the folder where browser bookmarks cannot be read.
 */
#include "settings/favorites_source.h"

#include "platform/browser_bookmarks.h"
#include "settings/settings_store.h"

namespace torvane::settings {

namespace {

// Only A to Z are folded, and other bytes compare as they are, so "FIREFOX" matches "firefox".
bool SameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

} // namespace

FavoritesSourceKind ParseFavoritesSource(std::string_view value) {
    // Listed in the same order as kFavoritesSourceChoices, so entry i of that table maps to
    // kinds[i].
    constexpr FavoritesSourceKind kinds[] = {FavoritesSourceKind::Folder, FavoritesSourceKind::Firefox,
                                             FavoritesSourceKind::Chromium, FavoritesSourceKind::Chrome};
    if (value.empty()) return FavoritesSourceKind::Folder;
    for (std::size_t i = 0; i < std::size(kFavoritesSourceChoices); ++i) {
        if (SameAscii(value, kFavoritesSourceChoices[i].value)) return kinds[i];
    }
    // A control character, tab and newline included, makes the value invalid even when it holds a
    // slash.
    for (const char c : value) {
        if (static_cast<unsigned char>(c) < 0x20) return FavoritesSourceKind::Invalid;
    }
    // A misspelt browser name is not taken for a file in the working folder.
    return value.find_first_of("/\\") != std::string_view::npos ? FavoritesSourceKind::File
                                                                 : FavoritesSourceKind::Invalid;
}

std::string DescribeFavoritesSource(std::string_view value) {
    const FavoritesSourceKind kind = ParseFavoritesSource(value);
    if (kind == FavoritesSourceKind::Invalid) return "";
    if (kind == FavoritesSourceKind::File) return "Bookmarks file " + std::string(value);
    // Here the kind is one of the four fixed ones, and its enum value equals its index in the
    // table: Chrome is 3, which gives "Google Chrome".
    return kFavoritesSourceChoices[static_cast<std::size_t>(kind)].label;
}

std::vector<FavoritesSourceChoice> OfferedFavoritesSources() {
    // Only the folder entry, which is first in the table.
    if (!platform::bookmarks::Available()) return {kFavoritesSourceChoices[0]};
    return {std::begin(kFavoritesSourceChoices), std::end(kFavoritesSourceChoices)};
}

std::string GetFavoritesSource() {
    // Returned exactly as stored, without being checked by ParseFavoritesSource.
    return OpenSettingsStore().ReadString(kGeneral, FAVORITES_SOURCE, "");
}

} // namespace torvane::settings
