#pragma once
// Downloaded images made fit for the PSP browser, which shows JPEG, PNG, GIF
// and BMP on a screen 480 pixels wide.
#include <string>
#include <string_view>

#include "platform/images.h"

namespace torvane::capture {

inline constexpr int kPspScreenWidth = 480;

// What a file is, told from its first bytes alone.
enum class ImageKind { Other, Jpeg, Png, Gif, Bmp, WebP, Avif, Heif, Tiff, Svg };
ImageKind SniffImage(std::string_view bytes);

struct FittedImage {
    std::string extension;  // the file's extension afterwards
    // The file as downloaded, when the picture now has another name: it is
    // removed once the page names the new file, so that page and files agree
    // whenever the run ends.
    std::string replaced;
    std::string refusal;    // why the file stays as it came, worth a log line
    bool stopped = false;   // the conversion was stopped; the file stays as it came
};

// Makes the downloaded file `stem` + `extension` one the PSP shows: a WebP,
// AVIF, HEIF, TIFF or SVG image becomes JPEG (PNG when some of it is
// transparent), under `stem` + ".jpg" / ".png" unless its extension already
// names that format; a JPEG or PNG wider than 480 pixels is scaled to 480
// wide under the same name. Anything else, a file that does not decode, and a
// conversion that reaches one of `limits` or is stopped by `keepGoing` leave
// the file as it is. The file is replaced atomically. Raises
// platform::MediumError when the medium fails.
FittedImage FitImageForPsp(const std::string& stem, const std::string& extension,
                           const platform::images::Limits& limits = {},
                           const platform::images::KeepGoing& keepGoing = {});

} // namespace torvane::capture
