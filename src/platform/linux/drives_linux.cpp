// The drive map on Linux: links dosdevices/<letter>: in a prefix folder, the
// way Wine keeps them, plus mappings that live only for this process.
#include "platform/drives.h"
#include "platform/linux/drive_map_internal.h"
#include "platform/linux/home_internal.h"
#include "platform/system.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace torvane::platform::detail {

// An unset variable and an empty one both give "", and callers cannot tell them apart.
std::string EnvValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Uses HOME first. If HOME is empty or unset, it uses the passwd entry of the effective user, and
// "" if neither is available.
std::string HomeFolder()
{
    std::string home = EnvValue("HOME");
    if (!home.empty()) {
        return home;
    }
    if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return {};
}

} // namespace torvane::platform::detail

namespace torvane::platform::drives {
namespace {

using platform::detail::EnvValue;
using platform::detail::HomeFolder;

// All drive-map state, in one place. The prefix is empty until Init.
struct DriveMap {
    // The mutex guards prefix and runMappings only. The links on disk are read and written without
    // it.
    std::mutex mutex;
    std::string prefix;
    std::map<char, std::string> runMappings; // upper-case letter -> folder
};

DriveMap& Map()
{
    // This is a function-local static, built on first use; C++ makes that initialisation
    // thread-safe.
    static DriveMap map;
    return map;
}

std::string DefaultPrefix()
{
    // TORVANE_PREFIX is taken as given, even when relative. If HOME is also empty, the result is
    // "/.local/share/torvane".
    if (std::string prefix = EnvValue("TORVANE_PREFIX"); !prefix.empty()) {
        return prefix;
    }
    // XDG says a relative XDG_DATA_HOME is invalid and must be ignored.
    if (std::string data = EnvValue("XDG_DATA_HOME"); !data.empty() && data.front() == '/') {
        return data + "/torvane";
    }
    return HomeFolder() + "/.local/share/torvane";
}

std::string StripTrailingSlashes(std::string path)
{
    // Keeps a lone "/", so "/media/usb//" becomes "/media/usb" and "/" stays "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

char UpperLetter(char letter)
{
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    // 'c' gives 'C'. A digit or punctuation gives '\0', which callers treat as an invalid letter.
    return (upper >= 'A' && upper <= 'Z') ? upper : '\0';
}

std::string LinkPath(const std::string& prefix, char upper)
{
    // 'C' becomes prefix + "/dosdevices/c:", since link names are always lower-case.
    return prefix + "/dosdevices/" + static_cast<char>(std::tolower(upper)) + ":";
}

bool LinkExists(const std::string& prefix, char upper)
{
    struct stat st {};
    // lstat does not follow the link, so a dangling link still marks its letter as taken.
    return lstat(LinkPath(prefix, upper).c_str(), &st) == 0;
}

// The folder a link names, made absolute and tidy ("" when there is no link).
std::string LinkTarget(const std::string& prefix, char upper)
{
    std::error_code ec;
    const fs::path target = fs::read_symlink(LinkPath(prefix, upper), ec);
    if (ec || target.empty()) {
        return {};
    }
    // A relative target resolves against the dosdevices folder, so "../drive_c" becomes
    // prefix/drive_c. A missing path or a non-link makes read_symlink fail, which gives "".
    const fs::path absolute = target.is_absolute() ? target : fs::path(prefix) / "dosdevices" / target;
    return StripTrailingSlashes(absolute.lexically_normal().string());
}

std::string AbsoluteFolder(const std::string& folder)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    // If fs::absolute fails, the folder as given is normalised instead.
    return StripTrailingSlashes((ec ? fs::path(folder) : absolute).lexically_normal().string());
}

// Makes or replaces a link in one step: a new link under a temporary name,
// renamed over the old one.
bool WriteLink(const std::string& prefix, char upper, const std::string& target)
{
    std::error_code ec;
    fs::create_directories(prefix + "/dosdevices", ec);
    const std::string link = LinkPath(prefix, upper);
    // The temporary name carries the pid. Any leftover is removed first because symlink fails on
    // an existing name. rename then replaces the old link in one step, and errors from
    // create_directories surface only as a failed symlink.
    const std::string temp = link + ".new" + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0) {
        return false;
    }
    if (rename(temp.c_str(), link.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

std::string ReadMountTable()
{
    // An unreadable table yields "", which means no removable mounts.
    std::ifstream in("/proc/self/mounts", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Mount points in the table escape blanks, tabs, newlines and backslashes as
// three octal digits.
std::string DecodeMountField(std::string_view field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1];
            const char b = field[i + 2];
            const char c = field[i + 3];
            // The first digit is limited to 0–3, so the value fits a byte: "\040" gives 0*64+4*8+0
            // = 32, a blank. Other backslashes are copied unchanged.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool UnderRemovableRoot(const std::string& mountPoint)
{
    for (const std::string root : {"/media", "/run/media", "/mnt"}) {
        // The prefix is checked with a trailing "/", so "/mediax" does not count as being under
        // "/media".
        if (mountPoint == root || mountPoint.starts_with(root + "/")) {
            return true;
        }
    }
    return false;
}

bool IsRemovableType(std::string_view type)
{
    // fuseblk is how exfat-fuse (and ntfs-3g) volumes show up; a Windows PC
    // would give those a letter as well.
    return type == "vfat" || type == "msdos" || type == "exfat" || type == "fuseblk" ||
           type == "fuse.exfat";
}

} // namespace

namespace detail {

std::vector<std::string> RemovableMounts(std::string_view mountsText)
{
    std::vector<std::string> result;
    std::istringstream lines{std::string(mountsText)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device;
        std::string mountPoint;
        std::string type;
        // Splitting on whitespace is sound because the table escapes blanks inside fields. Lines
        // with fewer than three fields or another type are skipped, and decoding happens before
        // the root test.
        if (!(fields >> device >> mountPoint >> type) || !IsRemovableType(type)) {
            continue;
        }
        std::string decoded = StripTrailingSlashes(DecodeMountField(mountPoint));
        if (UnderRemovableRoot(decoded)) {
            result.push_back(std::move(decoded));
        }
    }
    return result;
}

void InitAt(const std::string& prefixFolder, std::string_view mountsText)
{
    DriveMap& map = Map();
    const std::lock_guard lock(map.mutex);
    map.prefix = StripTrailingSlashes(prefixFolder);
    // Each Init drops the run mappings and rebuilds the folder layout. Errors from
    // create_directories are ignored.
    map.runMappings.clear();
    const std::string& prefix = map.prefix;

    std::error_code ec;
    fs::create_directories(prefix + "/dosdevices", ec);
    fs::create_directories(
        prefix + "/drive_c/Documents and Settings/" + system::LoggedOnUserName() + "/Favorites", ec);
    fs::create_directories(prefix + "/drive_c/WINDOWS/system32", ec);
    // C: is made only when absent, so an existing c: link, even one pointing elsewhere, is kept.
    if (!LinkExists(prefix, 'C')) {
        WriteLink(prefix, 'C', "../drive_c");
    }

    // A mount that any A–Z link already names is skipped. Otherwise it takes the first letter from
    // D without a link. With only c: present, two sticks get D and E; once D–Z are all taken, a
    // mount gets no letter.
    for (const std::string& mountPoint : RemovableMounts(mountsText)) {
        bool mapped = false;
        for (char letter = 'A'; letter <= 'Z' && !mapped; ++letter) {
            mapped = LinkTarget(prefix, letter) == mountPoint;
        }
        if (mapped) {
            continue;
        }
        for (char letter = 'D'; letter <= 'Z'; ++letter) {
            if (!LinkExists(prefix, letter)) {
                WriteLink(prefix, letter, mountPoint);
                break;
            }
        }
    }
}

} // namespace detail

void Init()
{
    // Uses the default prefix and the live mount table.
    InitAt(DefaultPrefix());
}

void InitAt(const std::string& prefixFolder)
{
    detail::InitAt(prefixFolder, ReadMountTable());
}

std::string PrefixFolder()
{
    DriveMap& map = Map();
    const std::lock_guard lock(map.mutex);
    // Before Init this returns DefaultPrefix without storing it.
    return map.prefix.empty() ? DefaultPrefix() : map.prefix;
}

bool Assign(char letter, const std::string& nativeFolder)
{
    const char upper = UpperLetter(letter);
    if (upper == '\0' || nativeFolder.empty()) {
        return false;
    }
    const std::string prefix = PrefixFolder();
    // Writes a persistent link that replaces any existing one for that letter. A relative folder
    // is made absolute against the current directory.
    return WriteLink(prefix, upper, AbsoluteFolder(nativeFolder));
}

char AssignForThisRun(const std::string& nativeFolder)
{
    if (nativeFolder.empty()) {
        return '\0';
    }
    // PrefixFolder takes the mutex itself, so it runs before the lock below; std::mutex is not
    // recursive.
    const std::string prefix = PrefixFolder();
    DriveMap& map = Map();
    const std::lock_guard lock(map.mutex);
    // Takes the first letter from D that has neither a run mapping nor a link. Nothing is written
    // to disk, and '\0' means no letter is free.
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        if (map.runMappings.count(letter) == 0 && !LinkExists(prefix, letter)) {
            map.runMappings[letter] = AbsoluteFolder(nativeFolder);
            return letter;
        }
    }
    return '\0';
}

std::string RootFolder(char letter)
{
    const char upper = UpperLetter(letter);
    if (upper == '\0') {
        return {};
    }
    const std::string prefix = PrefixFolder();
    {
        DriveMap& map = Map();
        const std::lock_guard lock(map.mutex);
        // A run mapping shadows a link for the same letter, as happens when Assign later writes
        // one. The lock is released before the link is read from disk.
        if (const auto it = map.runMappings.find(upper); it != map.runMappings.end()) {
            return it->second;
        }
    }
    return LinkTarget(prefix, upper);
}

} // namespace torvane::platform::drives
