#pragma once
// The tool's own read-only files (layouts, icons, local pages, the SYNC
// picture): installed beside the programs, or the source tree's during
// development.
#include <string>

namespace torvane::platform::resources {

// The folder holding the resources, as a host path (not a Windows path):
// $TORVANE_RESOURCES when set; else <program folder>/../share/torvane when it
// exists (an installed or relocated tree); else the source tree's resources.
std::string Directory();

// Directory() + "/" + relative.
std::string Path(const std::string& relative);
// The same file as a file:// address, for the embedded browser.
std::string FileUrl(const std::string& relative);

// The same file as a path the files layer takes (files.h), so the core can
// copy or read an installed resource like any other file: on Linux the
// absolute host path, which the files layer accepts beside drive paths.
std::string FilePath(const std::string& relative);

} // namespace torvane::platform::resources
