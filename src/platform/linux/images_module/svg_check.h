#pragma once
// What a drawing may bring into the converter besides itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/images.h"

namespace torvane::platform::images {

// Why the SVG document `svg` is not to be rendered, or empty when it may be.
// A drawing may embed pictures only as data: addresses of JPEG, PNG or GIF
// whose pixel data together stays within kMaxDecodeBytes, and declare no
// external entity; an address of a picture is never spelt through an entity
// or a character reference, which would hide it from this check.
std::string SvgRefusal(std::string_view svg);

} // namespace torvane::platform::images
