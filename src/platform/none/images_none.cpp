// A build without an image library: images stay as downloaded.
#include "platform/images.h"

namespace torvane::platform::images {

bool Available() { return false; }

std::optional<Picture> Reencode(std::string_view, int, std::optional<Format>) { return std::nullopt; }

} // namespace torvane::platform::images
