#pragma once
// The converter program's libvips part.
#include <optional>
#include <string>
#include <string_view>

#include "platform/images.h"

namespace torvane::platform::images {

// Reencode's work, in the converter's own process. Nothing when there is
// nothing to do or the bytes do not decode; then `refusal` says why when the
// picture was refused as unsafe to decode.
std::optional<Picture> ReencodeWithVips(std::string_view bytes, int maxWidth, std::optional<Format> sameFormat,
                                        std::string* refusal);

// Some step of ReencodeWithVips failed for want of memory.
bool RanOutOfMemory();

} // namespace torvane::platform::images
