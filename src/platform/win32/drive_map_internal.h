#pragma once
// What the Windows file layer needs from the drive map beyond drives.h.
#include <optional>
#include <string>

namespace torvane::platform::drives::detail {

// True after InitAt: the process then has a private drive map, in which only
// the mapped letters are drives.
bool PrivateMap();
// The folder (a system path) a letter is mapped to within this process;
// nullopt when it is not mapped.
std::optional<std::string> MappedFolder(char letter);

} // namespace torvane::platform::drives::detail
