// Drive letters on Windows are the system's own. The drive map of the Linux
// build has two counterparts here, both inside this process only, so that
// nothing is left behind on the user's system (no SUBST drive, no link):
//
// - Init(): the system's drives as they are; AssignForThisRun() adds a letter
//   that stands for a folder (the command line's DRIVE and --favorites).
// - InitAt(prefix): a private map for tests and demos, as on Linux: C: is
//   <prefix>\drive_c with the user's Favorites folder, Assign() maps more
//   letters, and only mapped letters are drives. A full path on any other
//   letter is a path of the system (a temporary folder, the resources) and
//   reaches it as it is; only the root of such a letter names nothing.
//
// Assign() lasts for this process: a Windows user maps drives with the
// system's own tools, not with this one.
#include "platform/drives.h"
#include "platform/win32/drive_map_internal.h"
#include "platform/system.h"

#include <windows.h>
#include <shlobj.h>

#include <map>
#include <mutex>

namespace torvane::platform::drives {
namespace {

struct DriveMap {
    std::mutex mutex;
    bool privateMap = false;
    std::string prefix;
    std::map<char, std::string> folders;
};

DriveMap& Map()
{
    static DriveMap map;
    return map;
}

char UpperLetter(char letter)
{
    if (letter >= 'a' && letter <= 'z') {
        return static_cast<char>(letter - 'a' + 'A');
    }
    return (letter >= 'A' && letter <= 'Z') ? letter : '\0';
}

// A folder as a full system path without a trailing separator (a drive root
// keeps its backslash).
std::string FullFolder(const std::string& folder)
{
    char buffer[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(folder.c_str(), sizeof buffer, buffer, nullptr);
    std::string full = (n > 0 && n < sizeof buffer) ? std::string(buffer, n) : folder;
    while (full.size() > 3 && (full.back() == '\\' || full.back() == '/')) {
        full.pop_back();
    }
    return full;
}

bool MakeFolders(const std::string& path)
{
    std::string sofar;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            if (!sofar.empty() && sofar.back() != ':') {
                CreateDirectoryA(sofar.c_str(), nullptr);
            }
        }
        if (i < path.size()) {
            sofar += path[i];
        }
    }
    const DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SystemHasDrive(char upper)
{
    return (GetLogicalDrives() & (1u << (upper - 'A'))) != 0;
}

} // namespace

void Init()
{
    // An empty card reader must not ask the user to insert a disk while the
    // drives are probed.
    SetErrorMode(SetErrorMode(0) | SEM_FAILCRITICALERRORS);
    DriveMap& map = Map();
    const std::lock_guard lock(map.mutex);
    map.privateMap = false;
    map.prefix.clear();
    map.folders.clear();
}

void InitAt(const std::string& prefixFolder)
{
    SetErrorMode(SetErrorMode(0) | SEM_FAILCRITICALERRORS);
    const std::string prefix = FullFolder(prefixFolder);
    const std::string driveC = prefix + "\\drive_c";
    MakeFolders(driveC + "\\Documents and Settings\\" + system::LoggedOnUserName() + "\\Favorites");
    DriveMap& map = Map();
    const std::lock_guard lock(map.mutex);
    map.privateMap = true;
    map.prefix = prefix;
    map.folders.clear();
    map.folders['C'] = driveC;
}

std::string PrefixFolder()
{
    {
        DriveMap& map = Map();
        const std::lock_guard lock(map.mutex);
        if (map.privateMap) {
            return map.prefix;
        }
    }
    // The system's drives: the user's own settings folder, %APPDATA%\Torvane,
    // where the Start menu entry starts the program.
    char appData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, appData))) {
        return {};
    }
    const std::string folder = std::string(appData) + "\\Torvane";
    return MakeFolders(folder) ? folder : std::string();
}

bool Assign(char letter, const std::string& nativeFolder)
{
    const char upper = UpperLetter(letter);
    if (upper == '\0' || nativeFolder.empty()) {
        return false;
    }
    const std::string folder = FullFolder(nativeFolder);
    const DWORD attr = GetFileAttributesA(folder.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
    }
    DriveMap& map = Map();
    const std::lock_guard lock(map.mutex);
    map.folders[upper] = folder;
    return true;
}

char AssignForThisRun(const std::string& nativeFolder)
{
    if (nativeFolder.empty()) {
        return '\0';
    }
    const std::string folder = FullFolder(nativeFolder);
    DriveMap& map = Map();
    const std::lock_guard lock(map.mutex);
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        const bool taken = map.folders.count(letter) != 0 || (!map.privateMap && SystemHasDrive(letter));
        if (!taken) {
            map.folders[letter] = folder;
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
    DriveMap& map = Map();
    const std::lock_guard lock(map.mutex);
    if (const auto it = map.folders.find(upper); it != map.folders.end()) {
        return it->second;
    }
    if (map.privateMap || !SystemHasDrive(upper)) {
        return {};
    }
    return std::string(1, upper) + ":\\";
}

namespace detail {

bool PrivateMap()
{
    DriveMap& map = Map();
    const std::lock_guard lock(map.mutex);
    return map.privateMap;
}

std::optional<std::string> MappedFolder(char letter)
{
    const char upper = UpperLetter(letter);
    DriveMap& map = Map();
    const std::lock_guard lock(map.mutex);
    if (const auto it = map.folders.find(upper); upper != '\0' && it != map.folders.end()) {
        return it->second;
    }
    return std::nullopt;
}

} // namespace detail

} // namespace torvane::platform::drives
