#include "platform/common/text_rules.h"
#include "platform/resources.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace torvane::platform::resources {

namespace fs = std::filesystem;

std::string Directory() {
    if (const char* env = std::getenv("TORVANE_RESOURCES"); env && *env) return env;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Two levels up from the program file: /usr/bin/torvane gives /usr/share/torvane.
        const fs::path installed = exe.parent_path().parent_path() / "share" / "torvane";
        if (fs::is_directory(installed, ec)) return installed.string();
    }
    return TORVANE_SOURCE_RESOURCES;
}

std::string Path(const std::string& relative) { return Directory() + "/" + relative; }

std::string FileUrl(const std::string& relative) { return "file://" + text::FileUrlPath(Path(relative)); }

std::string FilePath(const std::string& relative) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(Path(relative), ec);
    // lexically_normal removes "." and ".." segments without touching the disk; if absolute fails,
    // the joined path is returned as it stands.
    return ec ? Path(relative) : absolute.lexically_normal().string();
}

} // namespace torvane::platform::resources
