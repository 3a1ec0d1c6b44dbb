// The system code page on Linux is UTF-8.
#include "platform/code_page.h"

namespace torvane::platform {

bool IsLeadByte(unsigned char /*byte*/)
{
    // In UTF-8 every byte of a multi-byte character is 0x80 or above, so no
    // ASCII byte ('=', '"', '<') can be the second half of a character and a
    // byte search never needs to skip one.
    return false;
}

} // namespace torvane::platform
