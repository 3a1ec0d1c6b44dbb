// Where the browsers keep their bookmarks on Linux, and which reader a file
// needs.
#include "platform/browser_bookmarks.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/linux/bookmarks_internal.h"
#include "platform/linux/home_internal.h"

namespace torvane::platform::bookmarks {
namespace {

namespace fs = std::filesystem;
using platform::detail::EnvValue;
using platform::detail::HomeFolder;

// Uses the error_code overload, so a missing or unreadable path gives false instead of throwing. A
// symlink to a regular file counts as a file.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// XDG says a relative XDG_CONFIG_HOME is invalid and must be ignored.
std::string ConfigFolder(const std::string& home) {
    // For example, XDG_CONFIG_HOME=/x/conf gives /x/conf, while an unset variable or the value
    // "conf" gives home + "/.config".
    const std::string config = EnvValue("XDG_CONFIG_HOME");
    return !config.empty() && config.front() == '/' ? config : home + "/.config";
}

// Lengths must match before strncasecmp compares a.size() bytes. So "profile" matches "Profile",
// but "Prof" does not.
bool SameAscii(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

// One [Profile…] section. IsRelative defaults to relative when the key is absent, and isDefault is
// set only by Default=1.
struct Profile {
    std::string path;  // as profiles.ini names it
    bool relative = true;
    bool isDefault = false;
};

// The default profile's folder as profiles.ini in `root` names it: the
// default of the first installation whose profile holds a places.sqlite, else
// the profile marked Default=1, else the only profile.
std::optional<std::string> DefaultProfile(const std::string& root) {
    // The optional lets the reader be built inside the try, so a profiles.ini that fails to load
    // becomes nullopt instead of an exception.
    std::optional<MemIniFile> ini;
    try {
        ini.emplace(root + "/profiles.ini");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<Profile> profiles;
    std::vector<std::string> installDefaults;
    for (const std::string& section : ini->ReadSections()) {
        // Matches sections longer than seven characters whose first seven are "Profile" or
        // "Install" in any case, such as "Profile0". A bare "[Profile]" is skipped, and entries
        // with an empty Path or Default are dropped.
        if (section.size() > 7 && SameAscii(section.substr(0, 7), "Profile")) {
            Profile p;
            p.path = ini->ReadString(section, "Path", "");
            // Any IsRelative other than "0" counts as relative. Default must be exactly "1".
            p.relative = ini->ReadString(section, "IsRelative", "1") != "0";
            p.isDefault = ini->ReadString(section, "Default", "0") == "1";
            if (!p.path.empty()) profiles.push_back(p);
        } else if (section.size() > 7 && SameAscii(section.substr(0, 7), "Install")) {
            const std::string path = ini->ReadString(section, "Default", "");
            if (!path.empty()) installDefaults.push_back(path);
        }
    }
    // Both lists hold only non-empty paths, so front() is valid. A profile with the same Path
    // decides relativity; otherwise a leading '/' does. For example, "abc.default" under root R
    // becomes R/abc.default.
    const auto folderOf = [&](const std::string& path) {
        bool relative = path.front() != '/';
        for (const Profile& p : profiles) {
            if (p.path == path) relative = p.relative;
        }
        return relative ? root + "/" + path : path;
    };
    for (const std::string& path : installDefaults) {
        if (IsFile(folderOf(path) + "/places.sqlite")) return folderOf(path);
    }
    for (const Profile& p : profiles) {
        if (p.isDefault) return folderOf(p.path);
    }
    // With several profiles, none marked default and no usable install default, this gives no
    // answer rather than a guess.
    if (profiles.size() == 1) return folderOf(profiles.front().path);
    return std::nullopt;
}

std::optional<std::string> FindFirefoxPlaces(const std::string& home, std::string& problem) {
    // The classic place, the XDG one of newer releases, then Snap and Flatpak.
    const std::string roots[] = {
        home + "/.mozilla/firefox",
        ConfigFolder(home) + "/mozilla/firefox",
        home + "/snap/firefox/common/.mozilla/firefox",
        home + "/.var/app/org.mozilla.firefox/.mozilla/firefox",
    };
    // The first root that has a profiles.ini decides the result. If it has no default profile or
    // no places.sqlite, the later roots are not tried.
    for (const std::string& root : roots) {
        if (!IsFile(root + "/profiles.ini")) continue;
        const std::optional<std::string> profile = DefaultProfile(root);
        if (!profile) {
            problem = "no default Firefox profile in " + root + "/profiles.ini";
            return std::nullopt;
        }
        const std::string places = *profile + "/places.sqlite";
        if (!IsFile(places)) {
            problem = "no places.sqlite in the Firefox profile " + *profile;
            return std::nullopt;
        }
        return places;
    }
    problem = "no Firefox profiles.ini under " + roots[0] + " or the XDG, Snap and Flatpak places";
    return std::nullopt;
}

// `chrome` selects Google Chrome's paths, otherwise Chromium's. Only the Default profile is looked
// at, the first existing candidate wins, and a failure names the first candidate.
std::optional<std::string> FindChromiumBookmarks(const std::string& home, bool chrome, std::string& problem) {
    const std::string config = ConfigFolder(home);
    const std::vector<std::string> candidates =
        chrome ? std::vector<std::string>{config + "/google-chrome/Default/Bookmarks",
                                          home + "/.var/app/com.google.Chrome/config/google-chrome/Default/Bookmarks"}
               : std::vector<std::string>{config + "/chromium/Default/Bookmarks",
                                          home + "/snap/chromium/common/chromium/Default/Bookmarks",
                                          home + "/.var/app/org.chromium.Chromium/config/chromium/Default/Bookmarks"};
    for (const std::string& file : candidates) {
        if (IsFile(file)) return file;
    }
    problem = "no " + candidates.front();
    return std::nullopt;
}

// The 16 bytes compared include the literal's terminating NUL, which is SQLite's file header. A
// missing file or one shorter than 16 bytes leaves gcount short and gives false.
bool StartsLikeSqlite(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[16] = {};
    in.read(head, sizeof head);
    return in.gcount() == sizeof head && std::memcmp(head, "SQLite format 3", sizeof head) == 0;
}

} // namespace

bool Available() { return true; }

std::optional<std::string> FindBookmarksFile(Browser browser, std::string& problem) {
    const std::string home = HomeFolder();
    if (home.empty()) {
        problem = "no home folder";
        return std::nullopt;
    }
    if (browser == Browser::Firefox) return FindFirefoxPlaces(home, problem);
    return FindChromiumBookmarks(home, browser == Browser::Chrome, problem);
}

std::optional<BrowserBookmarks> ReadBookmarksFile(const std::string& path, std::string& problem) {
    // Recognises a drive path such as "C:\x" or "d:/x" (an ASCII letter, a colon, then a slash)
    // and maps it through the drive map. Any other path is used as given, and an empty mapping
    // counts as no file.
    const bool drivePath = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/') &&
                           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    const std::string native = drivePath ? files::NativePath(path) : path;
    if (native.empty() || !IsFile(native)) {
        problem = "no file " + path;
        return std::nullopt;
    }
    try {
        // The reader is chosen by content, not by name: a file with the SQLite header goes to
        // ReadPlaces, and anything else to the JSON reader. Only bad_alloc is caught here.
        std::optional<BrowserBookmarks> read = StartsLikeSqlite(native) ? detail::ReadPlaces(native, problem)
                                                                          : detail::ReadChromiumBookmarks(native, problem);
        if (read) read->file = native;
        return read;
    } catch (const std::bad_alloc&) {
        // What was taken is given back on the way here.
        problem = "cannot read " + native + ": out of memory";
        return std::nullopt;
    }
}

} // namespace torvane::platform::bookmarks
