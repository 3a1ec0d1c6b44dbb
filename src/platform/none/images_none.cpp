// A build without an image library: images stay as downloaded.
#include "platform/images.h"

namespace torvane::platform::images {

bool Available() { return false; }

Outcome Reencode(std::string_view, int, std::optional<Format>, const Limits&, const KeepGoing&) { return {}; }

} // namespace torvane::platform::images
