// A Firefox database of 20,000 bookmarks in 200 folders turned into pages,
// against the same sync from a Favorites folder holding the same entries; and
// the naming of 30,000 same-named bookmarks or folders, against as many
// distinct names.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "support/browser_profiles.h"
#include "sync/browser_favorites.h"
#include "sync/favorites_reader.h"
#include "sync/sync_run.h"

using namespace torvane;
namespace fs = std::filesystem;

namespace {

// Together 200 × 100 gives the 20,000 bookmarks; each pair of folder and site index gets its own
// address.
constexpr int kFolders = 200;
constexpr int kPerFolder = 100;

std::string Url(int f, int s) {
    return "http://www.example.org/" + std::to_string(f) + "/" + std::to_string(s) + ".html";
}

// Maps each file name directly in `www` to its whole contents, read as binary, so comparing two
// maps checks that both runs wrote the same files byte for byte.
std::map<std::string, std::string> Pages(const fs::path& www) {
    std::map<std::string, std::string> pages;
    for (const auto& e : fs::directory_iterator(www)) {
        std::ifstream in(e.path(), std::ios::binary);
        pages[e.path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return pages;
}

constexpr int kSameNames = 30000;

// The median of three runs, or the one run when that took over a second.
double Timed(const std::function<void()>& work) {
    // The first run is not counted when it is under a second: the median then comes from three
    // further runs, e.g. 0.4 s first, then 0.38, 0.41, 0.39 gives 0.39.
    const double first = bench::Seconds(work);
    return first > 1.0 ? first : bench::Median(3, work);
}

// Same names against distinct ones: untitled bookmarks to one host in one
// folder, and folders of one title.
void SameNames() {
    using platform::bookmarks::BookmarkNode;
    using platform::bookmarks::BrowserBookmarks;
    // With `same`, every title is empty and all 30,000 addresses share one host inside one folder;
    // otherwise titles run "Site 0", "Site 1", and so on.
    const auto bookmarks = [](bool same) {
        std::vector<BookmarkNode> list;
        for (int i = 0; i < kSameNames; ++i)
            list.push_back(test::Bookmark(same ? "" : "Site " + std::to_string(i), Url(0, i)));
        BrowserBookmarks b;
        b.toolbar.children.push_back(test::Folder("Folder", std::move(list)));
        return b;
    };
    // Empty folders placed straight on the toolbar, all titled "Folder" or each given its own
    // number.
    const auto folders = [](bool same) {
        BrowserBookmarks b;
        for (int i = 0; i < kSameNames; ++i)
            b.toolbar.children.push_back(test::Folder(same ? "Folder" : "Folder " + std::to_string(i), {}));
        return b;
    };
    struct Case {
        const char* what;
        const char* baselineName;
        BrowserBookmarks same, distinct;
    };
    // Both bookmark sets are built here, before any timing, so only MapBrowserBookmarks is
    // measured.
    const Case cases[] = {
        {"30,000 untitled bookmarks to one host", "30,000 distinct titles", bookmarks(true), bookmarks(false)},
        {"30,000 folders of one name", "30,000 distinct folder names", folders(true), folders(false)},
    };
    for (const Case& c : cases) {
        // The distinct case is the baseline, so the reported ratio is same over distinct.
        const double distinct = Timed([&] { sync::MapBrowserBookmarks(c.distinct); });
        const double same = Timed([&] { sync::MapBrowserBookmarks(c.same); });
        bench::Report(c.what, same, c.baselineName, distinct, "a few x: linear, not 1000x");
    }
}

} // namespace

int main() {
    bench::TempFolder tmp;
    const fs::path root = tmp.path();
    const fs::path stick = bench::StickOnE(root);

    // Half the folders on the toolbar, half in the menu.
    platform::bookmarks::BrowserBookmarks content;
    const fs::path favorites = platform::files::NativePath(sync::GetFavoritesPath());
    // The Favorites folder gets the same 200 folders as the database, each entry a .url file with
    // CRLF lines.
    fs::create_directories(favorites / "PSP_SYNC");
    for (int f = 0; f < kFolders; ++f) {
        std::vector<platform::bookmarks::BookmarkNode> sites;
        const std::string folder = "Folder " + std::to_string(f);
        fs::create_directories(favorites / folder);
        for (int s = 0; s < kPerFolder; ++s) {
            const std::string name = "Site " + std::to_string(s);
            sites.push_back(test::Bookmark(name, Url(f, s)));
            std::ofstream(favorites / folder / (name + ".url"), std::ios::binary)
                << "[InternetShortcut]\r\nURL=" << Url(f, s) << "\r\n";
        }
        (f % 2 == 0 ? content.toolbar : content.menu).children.push_back(test::Folder(folder, std::move(sites)));
    }
    const fs::path places = root / "profile" / "places.sqlite";
    fs::create_directories(places.parent_path());
    // The database holds exactly the folders and bookmarks written as .url files above.
    test::WritePlaces(places.string(), content);
    fs::create_directories(root / "work");
    fs::current_path(root / "work");

    auto owned = bench::Window("E:\\");
    auto& window = *owned;
    // The two runs take turns, so a busy moment of the machine (the pages are
    // flushed to the disk) falls on both alike.
    std::vector<double> folderTimes, browserTimes;
    // Stays true only while every browser round reads the source and gets a value; once false,
    // later rounds skip the read and sync with a null source.
    bool read = true;
    std::map<std::string, std::string> folderPages, browserPages;
    // Seven rounds of each, so the median is the fourth timing once sorted.
    for (int round = 0; round < 7; ++round) {
        // No path selects the Favorites folder; the places.sqlite path selects the browser
        // database.
        sync::UseFavoritesSource(std::nullopt);
        folderTimes.push_back(bench::Seconds([&] { sync::SyncBookMarks(window); }));
        // Each round overwrites the map, so only the last round's pages are compared.
        folderPages = Pages(stick / "www");
        sync::UseFavoritesSource(places.string());
        browserTimes.push_back(bench::Seconds([&] {
            std::optional<sync::BrowserFavorites> browser;
            read = read && sync::ReadFavoritesSource(window, browser) && browser;
            sync::SyncBookMarks(window, browser ? &*browser : nullptr);
        }));
        browserPages = Pages(stick / "www");
    }
    // Takes the vector by value, so sorting leaves the round-ordered timings untouched.
    const auto median = [](std::vector<double> t) {
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    };
    const double folderRun = median(folderTimes);
    const double browserRun = median(browserTimes);
    std::optional<sync::BrowserFavorites> once;
    // The places source selected in the last round is still in force, so this times the read
    // alone, without writing pages.
    const double readOnly = bench::Median(5, [&] { sync::ReadFavoritesSource(window, once); });
    // Needs every read to have succeeded as well as the two page sets to match.
    const bool same = read && browserPages == folderPages;

    std::printf("20,000 bookmarks in 200 folders, %zu pages, same pages as the folder: %s\n", folderPages.size(),
                same ? "yes" : "NO");
    bench::Report("SyncBookMarks from places.sqlite", browserRun, "same from a Favorites folder", folderRun,
                  "under 1 s, at most 2x");
    std::printf("of which reading and shaping the bookmarks: %.1f ms\n", readOnly * 1e3);
    std::printf("browser run: %.3f s (%s)\n", browserRun, browserRun < 1.0 ? "under one second" : "OVER one second");
    SameNames();
    return 0;
}
