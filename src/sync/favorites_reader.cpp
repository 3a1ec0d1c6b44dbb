#include "sync/favorites_reader.h"

#include <cstdint>
#include <vector>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/system.h"

namespace torvane::sync {

namespace files = platform::files;

namespace {

// The search asks for directories as well as files; hidden, system and volume
// entries are passed over by the search itself. The first entry goes in
// whatever it is (in a sub-folder that is "."), so callers can tell "nothing
// found" (one empty name) from a folder that merely has nothing of interest.
template <typename Keep>
void ListEntries(const std::string& mask, StringList& list, Keep keep) {
    const std::vector<files::SearchRec> found = files::Find(mask, files::faDirectory);
    if (found.empty()) {
        list.Add("");
        return;
    }
    list.Add(found.front().Name);
    for (std::size_t i = 1; i < found.size(); ++i) {
        if (keep(found[i].Attr)) list.Add(found[i].Name);
    }
}

std::string& FavoritesOverride() {
    static std::string path;
    return path;
}

} // namespace

bool UseFavoritesFolder(const std::string& nativeFolder) {
    // Native paths: "/home/me/Favorites" on Linux, "D:\Favorites" on Windows.
    std::string folder = nativeFolder;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    const auto slash = folder.find_last_of("/\\");
    if (slash == std::string::npos || slash + 1 == folder.size()) return false;
    // A root keeps its separator: "/" or "C:" with its backslash.
    const bool parentIsRoot = slash == 0 || folder[slash - 1] == ':';
    const std::string parent = folder.substr(0, parentIsRoot ? slash + 1 : slash);
    // The Favorites must not be a drive root: a root lists no "." and "..".
    const char letter = platform::drives::AssignForThisRun(parent);
    if (letter == 0) return false;
    FavoritesOverride() = std::string(1, letter) + ":\\" + folder.substr(slash + 1);
    return true;
}

std::string GetFavoritesPath() {
    if (!FavoritesOverride().empty()) return FavoritesOverride();
    const std::string systemDir = platform::system::SystemDirectory();
    return systemDir.substr(0, 2) + "\\Documents and Settings\\" +
           platform::system::LoggedOnUserName() + "\\Favorites";
}

void ListFolders(const std::string& mask, StringList& list) {
    // Only plain folders: one with any other attribute bit is left out.
    ListEntries(mask, list, [](std::uint32_t attr) { return attr == files::faDirectory; });
}

void ListShortcuts(const std::string& mask, StringList& list) {
    ListEntries(mask, list, [](std::uint32_t attr) { return attr != files::faDirectory; });
}

void ReadShortcuts(const std::string& folder, StringList& names, StringList& urls) {
    names.Clear();
    urls.Clear();
    ListShortcuts(folder + "\\*.url", names);
    if (names.IsEmptyPlaceholder()) return;

    for (std::size_t i = 0; i < names.Count(); ++i) {
        const std::string file = names[i];
        // A file that vanished since the search reads as an empty store and
        // so gives "fail"; one that cannot be opened raises and ends the run.
        const platform::MemIniFile shortcut(folder + "\\" + file);
        urls.Add(shortcut.ReadString("InternetShortcut", "URL", "fail"));
        // The ending is cut by length, whatever its letter case.
        names.Set(i, file.size() > 4 ? file.substr(0, file.size() - 4) : std::string());
    }
}

} // namespace torvane::sync
