// Images for a small screen with libvips, inside the converter program (one
// process per image, started by images_linux.cpp within ceilings): it decodes
// JPEG, PNG, WebP, HEIF/AVIF, TIFF and SVG from memory, telling them apart by
// their content, shrinks JPEG and WebP while decoding, and streams the rest in
// strips, so a large photo costs little memory.
#include "platform/linux/images_module/images_vips.h"

#include <vips/vips.h>
#include <vips/vector.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/images.h"
#include "platform/linux/images_module/svg_check.h"

namespace torvane::platform::images {

namespace {

// Decompression bombs: a small file announcing a huge picture is left alone.
// What counts is the pixel data a decoder may hold: pixels times bands times
// bytes per band (a 100-megapixel RGBA photo fits; 256 bands do not).
// Drawings are rendered at the size asked for, whatever they announce; what
// they embed is checked against the same figure (svg_check.h).
// A very tall picture is narrowed rather than made taller than this.
constexpr int kMaxHeight = 8192;

bool Started() {
    static const bool started = [] {
        if (vips_init("torvane") != 0) return false;
        // Nothing kept between images, one worker: memory stays low.
        vips_cache_set_max(0);
        vips_concurrency_set(1);
        // Its vector code is compiled at run time into a file in the home
        // or temporary folder; the converter writes no files.
        vips_vector_set_enabled(FALSE);
        // Bytes from any server reach only the loaders of the formats we
        // convert, never the others libvips has (matrix, CSV, PDF, ...).
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (const char* loader : {"VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadWebp",
                                   "VipsForeignLoadHeif", "VipsForeignLoadTiff", "VipsForeignLoadSvg"})
            vips_operation_block_set(loader, FALSE);
        // Its warnings about odd files would go to the terminal.
        g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
                          nullptr);
        return true;
    }();
    return started;
}

struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

bool outOfMemory = false;

// Clears vips's error text, noting whether the step failed for want of
// memory (the converter's memory ceiling).
void ClearError() {
    const char* text = vips_error_buffer();
    for (const char* phrase : {"memory", "Memory", "allocate"})
        if (text != nullptr && std::strstr(text, phrase) != nullptr) outOfMemory = true;
    vips_error_clear();
}

// A failed step of vips: its error text is not needed, only cleared.
bool Failed(int status) {
    if (status == 0) return false;
    ClearError();
    return true;
}

bool IsDrawing(VipsImage* image) {
    const char* loader = nullptr;
    return vips_image_get_typeof(image, VIPS_META_LOADER) != 0 &&
           vips_image_get_string(image, VIPS_META_LOADER, &loader) == 0 && loader != nullptr &&
           std::strncmp(loader, "svgload", 7) == 0;
}

// Some pixel is not fully opaque (an 8-bit image).
bool Transparent(VipsImage* image) {
    if (!vips_image_hasalpha(image)) return false;
    VipsImage* alpha = nullptr;
    if (Failed(vips_extract_band(image, &alpha, image->Bands - 1, nullptr))) return true;
    Image held(alpha);
    double lowest = 0;
    if (Failed(vips_min(alpha, &lowest, nullptr))) return true;
    return lowest < 255;
}

// 8-bit sRGB (or grey), as every encoder and the PSP take it.
Image EightBit(Image image) {
    VipsImage* out = nullptr;
    const VipsInterpretation kind = image->Type;
    if (kind != VIPS_INTERPRETATION_sRGB && kind != VIPS_INTERPRETATION_B_W) {
        if (Failed(vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr))) return nullptr;
        image.reset(out);
    }
    if (image->BandFmt != VIPS_FORMAT_UCHAR) {
        if (Failed(vips_cast_uchar(image.get(), &out, nullptr))) return nullptr;
        image.reset(out);
    }
    return image;
}

} // namespace

bool RanOutOfMemory() { return outOfMemory; }

std::optional<Picture> ReencodeWithVips(std::string_view bytes, int maxWidth, std::optional<Format> sameFormat,
                                        std::string* refusal) {
    if (bytes.empty() || maxWidth <= 0 || !Started()) return std::nullopt;

    // A drawing is checked before its parser sees it.
    const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    if (loader == nullptr) ClearError();
    if (loader != nullptr && std::strncmp(loader, "VipsForeignLoadSvg", 18) == 0) {
        if (std::string why = SvgRefusal(bytes); !why.empty()) {
            *refusal = std::move(why);
            return std::nullopt;
        }
    }

    // The header alone first: the size decides whether there is anything to do.
    Image head(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                          nullptr));
    if (!head) {
        ClearError();
        return std::nullopt;
    }
    const int width = vips_image_get_width(head.get());
    const int height = vips_image_get_height(head.get());
    if (width <= 0 || height <= 0) return std::nullopt;
    if (sameFormat && width <= maxWidth) return std::nullopt;
    if (!IsDrawing(head.get())) {
        const std::uint64_t bands = static_cast<std::uint64_t>(std::max(1, vips_image_get_bands(head.get())));
        const std::uint64_t depth = std::max<std::uint64_t>(1, vips_format_sizeof(head.get()->BandFmt));
        if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * bands * depth >
            kMaxDecodeBytes) {
            *refusal = "its " + std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
                       std::to_string(bands) + " bands at " + std::to_string(depth * 8) +
                       " bits are more than is safe to decode";
            return std::nullopt;
        }
    }
    head.reset();

    // A damaged file fails rather than comes out grey where its data ends.
    VipsImage* out = nullptr;
    if (Failed(vips_thumbnail_buffer(const_cast<char*>(bytes.data()), bytes.size(), &out, maxWidth, "height",
                                     kMaxHeight, "size", VIPS_SIZE_DOWN, "option_string", "fail_on=error",
                                     nullptr)))
        return std::nullopt;
    Image image(out);
    // Held in memory (at most 480 x 8192 pixels): it is read more than once.
    out = vips_image_copy_memory(image.get());
    if (out == nullptr) {
        ClearError();
        return std::nullopt;
    }
    image.reset(out);

    image = EightBit(std::move(image));
    if (!image) return std::nullopt;

    Picture picture;
    picture.format = sameFormat ? *sameFormat : (Transparent(image.get()) ? Format::Png : Format::Jpeg);
    if (picture.format == Format::Jpeg && vips_image_hasalpha(image.get())) {
        // Opaque throughout, or a JPEG asked for: the alpha band goes.
        if (Failed(vips_flatten(image.get(), &out, nullptr))) return std::nullopt;
        image.reset(out);
    }

    void* buffer = nullptr;
    std::size_t length = 0;
    const int status =
        picture.format == Format::Jpeg
            ? vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", 85, "strip", TRUE, "interlace", FALSE,
                                   "optimize_coding", TRUE, nullptr)
            : vips_pngsave_buffer(image.get(), &buffer, &length, "strip", TRUE, "interlace", FALSE, nullptr);
    if (Failed(status)) return std::nullopt;
    picture.bytes.assign(static_cast<const char*>(buffer), length);
    g_free(buffer);
    picture.width = vips_image_get_width(image.get());
    picture.height = vips_image_get_height(image.get());
    return picture;
}

} // namespace torvane::platform::images
