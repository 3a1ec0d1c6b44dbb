#pragma once
// Images made fit for a small screen: decoded (the format told from the
// bytes, never from a name), shrunk while loading where the format allows,
// and encoded as JPEG or PNG.
#include <optional>
#include <string>
#include <string_view>

namespace torvane::platform::images {

// False in a build without an image library: Reencode then gives nothing.
bool Available();

enum class Format { Jpeg, Png };

struct Picture {
    std::string bytes;
    Format format = Format::Jpeg;
    int width = 0;
    int height = 0;
};

// `bytes` re-encoded at most `maxWidth` pixels wide, proportions kept (never
// enlarged; an extremely tall image is also held to a height the screen can
// page through). With `sameFormat` the image keeps that format, and an image
// not wider than `maxWidth` is left alone (nullopt); without, it becomes
// JPEG, or PNG when some of it is transparent. Nullopt as well when the bytes
// do not decode, whole and without error, or hold more pixels than is safe to
// decode.
std::optional<Picture> Reencode(std::string_view bytes, int maxWidth, std::optional<Format> sameFormat);

} // namespace torvane::platform::images
