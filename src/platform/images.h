#pragma once
// Images made fit for a small screen: decoded (the format told from the
// bytes, never from a name), shrunk while loading where the format allows,
// and encoded as JPEG or PNG.
//
// Decoders of bytes from the network can be made to take any time or memory,
// so a conversion runs apart from the program, within ceilings, and can be
// stopped at once.
#include <cstdint>
#include <functional>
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

// The most pixel data (width x height x bands x bytes per band) a picture may
// announce and still be decoded, on every system.
inline constexpr std::uint64_t kMaxDecodeBytes = 400'000'000;

// What one conversion may take before it is given up.
struct Limits {
    std::uint64_t memoryBytes = std::uint64_t{1} << 30;  // address space of the converter
    int cpuSeconds = 20;
    int wallSeconds = 40;
};

// Asked about every 10 ms while a conversion runs (the caller processes its
// window's messages there); false ends the conversion at once.
using KeepGoing = std::function<bool()>;

struct Outcome {
    std::optional<Picture> picture;
    // Why the image was left alone, when that is worth a log line: a ceiling
    // reached, a converter that died, a picture refused as unsafe to decode.
    // Empty for a file that needs nothing or simply does not decode.
    std::string refusal;
    bool stopped = false;  // KeepGoing said no
};

// `bytes` re-encoded at most `maxWidth` pixels wide, proportions kept (never
// enlarged; an extremely tall image is also held to a height the screen can
// page through). With `sameFormat` the image keeps that format, and an image
// not wider than `maxWidth` is left alone (no picture); without, it becomes
// JPEG, or PNG when some of it is transparent. No picture as well when the
// bytes do not decode, whole and without error, hold more pixel data than is
// safe to decode, or the conversion reaches one of `limits`.
Outcome Reencode(std::string_view bytes, int maxWidth, std::optional<Format> sameFormat, const Limits& limits = {},
                 const KeepGoing& keepGoing = {});

} // namespace torvane::platform::images
