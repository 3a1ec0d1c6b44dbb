#pragma once
#include <string>
#include <vector>

namespace torvane::app {

// The drive roots from C:\ to Z:\ that answer as folders, in letter order.
std::vector<std::string> DetectDrives();

} // namespace torvane::app
