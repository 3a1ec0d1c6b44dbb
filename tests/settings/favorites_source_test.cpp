// The values of FAVORITES_SOURCE: what each stands for and how it is shown.
#include "settings/favorites_source.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/browser_bookmarks.h"
#include "support/temp_drives.h"

namespace torvane::settings {
namespace {

TEST(FavoritesSource, ValuesAndWhatTheyStandFor) {
    using K = FavoritesSourceKind;
    struct Case {
        std::string value;
        K kind;
        std::string description;
    };
    // Names match regardless of letter case, and an empty value means the favorites folder. A
    // value counts as a file only when it is a path (absolute, drive-lettered or starting with
    // ./). A bare file name, a misspelled name or a path holding a tab is invalid and describes as
    // empty.
    const Case cases[] = {
        {"", K::Folder, "Favorites folder"},
        {"folder", K::Folder, "Favorites folder"},
        {"Firefox", K::Firefox, "Firefox"},
        {"CHROMIUM", K::Chromium, "Chromium"},
        {"chrome", K::Chrome, "Google Chrome"},
        {"/home/u/.mozilla/firefox/x.default/places.sqlite", K::File,
         "Bookmarks file /home/u/.mozilla/firefox/x.default/places.sqlite"},
        {"./Bookmarks", K::File, "Bookmarks file ./Bookmarks"},
        {"E:\\backup\\places.sqlite", K::File, "Bookmarks file E:\\backup\\places.sqlite"},
        {"firefx", K::Invalid, ""},
        {"places.sqlite", K::Invalid, ""},
        {"/tmp/a\tb", K::Invalid, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseFavoritesSource(c.value), c.kind) << c.value;
        // Validity follows the parsed kind, so the two functions must agree on every value.
        EXPECT_EQ(IsValidFavoritesSource(c.value), c.kind != K::Invalid) << c.value;
        EXPECT_EQ(DescribeFavoritesSource(c.value), c.description) << c.value;
    }
    // Every fixed choice reads back as itself.
    for (const auto& choice : kFavoritesSourceChoices) EXPECT_EQ(DescribeFavoritesSource(choice.value), choice.label);
    // When the build cannot read browser bookmarks, only the folder choice is offered; otherwise
    // four choices are.
    EXPECT_EQ(OfferedFavoritesSources().size(), platform::bookmarks::Available() ? 4u : 1u);
}

TEST(FavoritesSource, ReadFromTheSettingsFile) {
    test::TempDrives drives;
    drives.EnterWorkFolder();
    // With no settings file in the fresh work folder, the value is empty, meaning the favorites
    // folder.
    EXPECT_EQ(GetFavoritesSource(), "");
    test::TempDrives::WriteFile(drives.Work() + "/TORVANE.ini", "[GENERAL]\r\nFAVORITES_SOURCE= firefox \r\n");
    // Blanks around the stored value are trimmed, but its letter case is kept.
    EXPECT_EQ(GetFavoritesSource(), "firefox");
}

} // namespace
} // namespace torvane::settings
