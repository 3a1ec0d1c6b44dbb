#pragma once
// What the Linux file layer needs from the drive map beyond drives.h, and the
// parts of the map that tests drive directly.
#include <string>
#include <string_view>
#include <vector>

namespace torvane::platform::drives::detail {

// Init with the mount table given as text (the format of /proc/self/mounts),
// so the volume scan can be exercised without real removable media.
void InitAt(const std::string& prefixFolder, std::string_view mountsText);

// Mount points of removable FAT/exFAT volumes under /media, /run/media or
// /mnt, in table order, octal escapes ("\040") decoded.
std::vector<std::string> RemovableMounts(std::string_view mountsText);

} // namespace torvane::platform::drives::detail
