#pragma once
// Facts about the system the tool runs on.
#include <cstdint>
#include <string>

namespace torvane::platform::system {

// The system directory in the form the core expects ("C:\WINDOWS\system32").
std::string SystemDirectory();
// The logged-on user's name; "" when it cannot be read.
std::string LoggedOnUserName();
// The 32-bit version word of GetVersion: bit 31 clear for the NT family.
std::uint32_t VersionWord();

} // namespace torvane::platform::system
