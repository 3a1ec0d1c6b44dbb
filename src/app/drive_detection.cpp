#include "app/drive_detection.h"

#include "platform/files.h"

namespace torvane::app {

std::vector<std::string> DetectDrives() {
    std::vector<std::string> roots;
    // A: and B: are never probed.
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const std::string root = std::string(1, letter) + ":\\";
        if (platform::files::DirectoryExists(root)) roots.push_back(root);
    }
    return roots;
}

} // namespace torvane::app
