// Facts about the system, from the system itself.
#include "platform/system.h"

#include <windows.h>

namespace torvane::platform::system {

std::string SystemDirectory()
{
    char buffer[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryA(buffer, sizeof buffer);
    // Zero means the call failed and a count not below the buffer's size means the path did not
    // fit; both give the fixed folder.
    return (n > 0 && n < sizeof buffer) ? std::string(buffer, n) : std::string("C:\\WINDOWS\\system32");
}

std::string LoggedOnUserName()
{
    char buffer[1000] = {};
    DWORD size = sizeof buffer;
    // The call failing, such as for a name longer than the buffer, gives an empty name.
    return GetUserNameA(buffer, &size) ? std::string(buffer) : std::string();
}

std::uint32_t VersionWord()
{
    // The packed word is passed on unchanged.
    return static_cast<std::uint32_t>(GetVersion());
}

} // namespace torvane::platform::system
