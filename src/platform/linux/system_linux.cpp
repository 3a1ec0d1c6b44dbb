// Facts about the system, as the core asks for them on Windows.
#include "platform/system.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace torvane::platform::system {

std::string SystemDirectory()
{
    // The core only takes the drive letter from it; C: is drive_c of the prefix.
    return "C:\\WINDOWS\\system32";
}

std::string LoggedOnUserName()
{
    if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr) {
        return pw->pw_name;
    }
    if (const char* user = std::getenv("USER"); user != nullptr) {
        return user;
    }
    return {};
}

std::uint32_t VersionWord()
{
    // GetVersion of Windows XP (5.1, build 2600). The core only asks whether
    // bit 31 is clear, i.e. whether the system behaves like the NT family,
    // which a Linux system does: one user profile folder per user, no 9x
    // shared profile.
    constexpr std::uint32_t major = 5;
    constexpr std::uint32_t minor = 1;
    constexpr std::uint32_t build = 2600;
    return (build << 16) | (minor << 8) | major;
}

} // namespace torvane::platform::system
