/*
 * Tells image files apart by their first bytes and rewrites a downloaded picture into one the PSP
 * shows. SniffImage tries fixed signatures, then ISO base media brands (IsoImageKind), then an SVG
 * root element (IsSvg, which uses DoctypeEnd). FitImageForPsp reads the whole file, leaves GIF,
 * BMP and unknown kinds alone, and passes the rest to images::Reencode with the PSP width. The new
 * bytes are committed atomically under an extension from ExtensionFor. A medium fault raises
 * MediumError; any other write failure leaves the download as it was.
 */
#include "capture/psp_images.h"

#include <algorithm>
#include <optional>

#include "html/ascii.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/images.h"

namespace torvane::capture {

namespace {

namespace files = platform::files;
namespace images = platform::images;

using html::ascii::EqualsNoCase;

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the doctype declaration starting `decl` ends (after its '>'), or
// npos. Drawing programs write an internal subset of entities in brackets,
// which may hold '>' in its declarations and quoted texts.
std::size_t DoctypeEnd(std::string_view decl) {
    // True inside the bracketed internal subset, where a '>' does not end the declaration.
    bool subset = false;
    // Starts at 2, past the "<!" that the caller has already matched.
    for (std::size_t i = 2; i < decl.size(); ++i) {
        const char c = decl[i];
        // Quoted text is skipped whole, so in `<!DOCTYPE svg [<!ENTITY a "x>y">]>` neither the
        // quoted '>' nor the one ending the entity (inside the subset) ends the doctype; only the
        // last '>' does. An unclosed quote gives npos.
        if (c == '"' || c == '\'') {
            const std::size_t close = decl.find(c, i + 1);
            if (close == std::string_view::npos) return close;
            i = close;
        } else if (subset && decl.substr(i).starts_with("<!--")) {
            const std::size_t close = decl.find("-->", i + 4);
            if (close == std::string_view::npos) return close;
            i = close + 2;
        } else if (c == '[' && !subset) {
            subset = true;
        } else if (c == ']' && subset) {
            subset = false;
        } else if (c == '>' && !subset) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// An XML document whose first element is <svg> (or <prefix:svg>), after an
// optional byte order mark, declaration, comments and doctype.
bool IsSvg(std::string_view b) {
    if (b.starts_with("\xEF\xBB\xBF")) b.remove_prefix(3);
    // Only the first 64 KiB are looked at, so a prologue longer than that reads as not SVG.
    b = b.substr(0, 65536);
    std::size_t i = 0;
    for (;;) {
        while (i < b.size() && IsXmlSpace(b[i])) ++i;
        const std::string_view rest = b.substr(i);
        // Text before the root element means the bytes are not SVG.
        if (!rest.starts_with("<")) return false;
        std::size_t end = std::string_view::npos;
        if (rest.starts_with("<?")) {
            end = rest.find("?>", 2);
            if (end != std::string_view::npos) end += 2;
        } else if (rest.starts_with("<!--")) {
            end = rest.find("-->", 4);
            if (end != std::string_view::npos) end += 3;
        } else if (rest.starts_with("<!")) {
            end = DoctypeEnd(rest);
        } else {
            // The name ends at a blank, '>' or '/', so "<svg>" and "<svg/>" both read as "svg".
            std::size_t nameEnd = 1;
            while (nameEnd < rest.size() && !IsXmlSpace(rest[nameEnd]) && rest[nameEnd] != '>' && rest[nameEnd] != '/')
                ++nameEnd;
            const std::string_view name = rest.substr(1, nameEnd - 1);
            // A prefix before the last colon is ignored ("<s:svg" counts). The match is
            // case-sensitive.
            const std::size_t colon = name.rfind(':');
            return name.substr(colon == std::string_view::npos ? 0 : colon + 1) == "svg";
        }
        // A prologue item that is never closed ends the scan with false.
        if (end == std::string_view::npos) return false;
        i += end;
    }
}

// The ISO base media file kinds: the major brand, then the compatible ones.
ImageKind IsoImageKind(std::string_view b) {
    // Twelve bytes hold the box size, "ftyp" and the major brand.
    if (b.size() < 12 || b.substr(4, 4) != "ftyp") return ImageKind::Other;
    // The first four bytes are the box size, read big-endian.
    const std::size_t boxSize = (static_cast<std::size_t>(static_cast<unsigned char>(b[0])) << 24) |
                                (static_cast<std::size_t>(static_cast<unsigned char>(b[1])) << 16) |
                                (static_cast<std::size_t>(static_cast<unsigned char>(b[2])) << 8) |
                                static_cast<std::size_t>(static_cast<unsigned char>(b[3]));
    // The end is clamped between 12 and the data size. A size of 0 or 1 reads as 12, so only the
    // major brand is checked. With size 28 and 40 bytes, the compatible brands at 16, 20 and 24
    // are read.
    const std::size_t end = std::min(b.size(), std::max<std::size_t>(boxSize, 12));
    auto kindOf = [](std::string_view brand) {
        for (std::string_view avif : {"avif", "avis"})
            if (brand == avif) return ImageKind::Avif;
        for (std::string_view heif : {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1"})
            if (brand == heif) return ImageKind::Heif;
        return ImageKind::Other;
    };
    ImageKind kind = kindOf(b.substr(8, 4));
    // The compatible brands start after the minor version.
    for (std::size_t at = 16; kind != ImageKind::Avif && at + 4 <= end; at += 4) {
        const ImageKind also = kindOf(b.substr(at, 4));
        if (also != ImageKind::Other) kind = also;
    }
    return kind;
}

// Only JPEG and PNG name a format to keep; every other kind is passed as no format.
std::optional<images::Format> KeptFormat(ImageKind kind) {
    if (kind == ImageKind::Jpeg) return images::Format::Jpeg;
    if (kind == ImageKind::Png) return images::Format::Png;
    return std::nullopt;
}

// The extension a file of `format` keeps, or gets instead of `extension`.
std::string ExtensionFor(images::Format format, const std::string& extension) {
    // An extension that already names the format is kept, in any case (".JPEG" stays); any other,
    // such as ".webp", becomes ".jpg" or ".png".
    if (format == images::Format::Png) return EqualsNoCase(extension, ".png") ? extension : ".png";
    for (std::string_view jpeg : {".jpg", ".jpeg", ".jpe"})
        if (EqualsNoCase(extension, jpeg)) return extension;
    return ".jpg";
}

} // namespace

ImageKind SniffImage(std::string_view b) {
    auto starts = [&b](std::string_view magic) { return b.starts_with(magic); };
    using namespace std::string_view_literals;
    if (starts("\xFF\xD8\xFF"sv)) return ImageKind::Jpeg;
    if (starts("\x89PNG\r\n\x1A\n"sv)) return ImageKind::Png;
    if (starts("GIF87a"sv) || starts("GIF89a"sv)) return ImageKind::Gif;
    if (starts("BM"sv)) return ImageKind::Bmp;
    // The size check comes first because substr(8, 4) throws when the data is shorter than 8
    // bytes.
    if (b.size() >= 12 && starts("RIFF"sv) && b.substr(8, 4) == "WEBP"sv) return ImageKind::WebP;
    // TIFF in both byte orders, classic ('*') and BigTIFF ('+').
    if (starts("II*\0"sv) || starts("MM\0*"sv) || starts("II+\0"sv) || starts("MM\0+"sv)) return ImageKind::Tiff;
    if (const ImageKind iso = IsoImageKind(b); iso != ImageKind::Other) return iso;
    if (IsSvg(b)) return ImageKind::Svg;
    return ImageKind::Other;
}

FittedImage FitImageForPsp(const std::string& stem, const std::string& extension, const images::Limits& limits,
                           const images::KeepGoing& keepGoing) {
    const std::string file = stem + extension;
    // Starts as "unchanged": the old extension and no replaced file.
    FittedImage result{extension, {}, {}, false};
    images::Outcome outcome;
    {
        const std::optional<std::string> bytes = files::ReadAll(file);
        if (!bytes) return result;
        const ImageKind kind = SniffImage(*bytes);
        // GIF (animations too) and BMP the PSP shows as they are.
        if (kind == ImageKind::Other || kind == ImageKind::Gif || kind == ImageKind::Bmp) return result;
        outcome = images::Reencode(*bytes, kPspScreenWidth, KeptFormat(kind), limits, keepGoing);
    }
    result.refusal = std::move(outcome.refusal);
    result.stopped = outcome.stopped;
    // Without a picture the refusal or stop is reported and the file stays as it came.
    if (!outcome.picture) return result;
    const images::Picture& picture = *outcome.picture;

    const std::string newExtension = ExtensionFor(picture.format, extension);
    const std::string target = stem + newExtension;
    files::AtomicFileWriter out;
    // Not flushed one by one, as the downloads: the capture flushes a page's
    // files together.
    if (out.Open(target) && out.Write(picture.bytes) && out.Commit(/*flushToDisk=*/false)) {
        result.extension = newExtension;
        // A file kept under the same name is overwritten by the commit, so only a renamed picture
        // reports the old file.
        if (newExtension != extension) result.replaced = file;
        return result;
    }
    // The fault is read before Abort.
    const files::WriteFault fault = out.Fault();
    out.Abort();
    if (files::IsMediumFault(fault)) throw platform::MediumError(fault, "Cannot write file \"" + target + "\"");
    // This name could not be written: the download stays as it was.
    return result;
}

} // namespace torvane::capture
