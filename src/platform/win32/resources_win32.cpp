// The tool's own files on Windows: a "resources" folder beside the program,
// as an unpacked or installed copy has it; else ..\share\torvane (the layout
// of `cmake --install`); else the source tree's during development (under
// Wine the source tree is reached through drive Z:).
#include "platform/common/text_rules.h"
#include "platform/resources.h"

#include <windows.h>

#include <cstdlib>

namespace torvane::platform::resources {

namespace {

bool IsFolder(const std::string& path) {
    const DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string ProgramFolder() {
    char buffer[MAX_PATH * 4] = {};
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    std::string path(buffer, n < sizeof buffer ? n : 0);
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

std::string WindowsSeparators(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string FullPath(const std::string& path) {
    char buffer[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    return (n > 0 && n < sizeof buffer) ? std::string(buffer, n) : path;
}

} // namespace

std::string Directory() {
    if (const char* env = std::getenv("TORVANE_RESOURCES"); env && *env) return WindowsSeparators(env);
    const std::string program = ProgramFolder();
    if (IsFolder(program + "\\resources")) return program + "\\resources";
    if (IsFolder(program + "\\..\\share\\torvane")) return FullPath(program + "\\..\\share\\torvane");
    std::string source = TORVANE_SOURCE_RESOURCES;
    if (!source.empty() && source.front() == '/') source = "Z:" + source;
    return WindowsSeparators(source);
}

std::string Path(const std::string& relative) { return Directory() + "\\" + WindowsSeparators(relative); }

std::string FileUrl(const std::string& relative) { return "file:///" + text::FileUrlPath(FullPath(Path(relative))); }

std::string FilePath(const std::string& relative) { return FullPath(Path(relative)); }

} // namespace torvane::platform::resources
