#pragma once
// Downloaded images made fit for the PSP browser, which shows JPEG, PNG, GIF
// and BMP on a screen 480 pixels wide.
#include <string>
#include <string_view>

namespace torvane::capture {

inline constexpr int kPspScreenWidth = 480;

// What a file is, told from its first bytes alone.
enum class ImageKind { Other, Jpeg, Png, Gif, Bmp, WebP, Avif, Heif, Tiff, Svg };
ImageKind SniffImage(std::string_view bytes);

// Makes the downloaded file `stem` + `extension` one the PSP shows: a WebP,
// AVIF, HEIF, TIFF or SVG image becomes JPEG (PNG when some of it is
// transparent), under `stem` + ".jpg" / ".png" unless its extension already
// names that format; a JPEG or PNG wider than 480 pixels is scaled to 480
// wide under the same name. Anything else, and a file that does not decode,
// stays as it is. The file is replaced atomically; a renamed one leaves no
// old copy behind. Returns the file's extension afterwards. Raises
// platform::MediumError when the medium fails.
std::string FitImageForPsp(const std::string& stem, const std::string& extension);

} // namespace torvane::capture
