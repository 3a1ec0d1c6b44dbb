// What a downloaded file is, told from its bytes alone; and what is left
// alone whatever the build can convert.
#include "capture/psp_images.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_drives.h"

namespace torvane::capture {
namespace {

using namespace std::string_literals;
using test::TempDrives;

TEST(SniffImage, TellsTheFormatFromTheBytes) {
    struct Case {
        std::string bytes;
        ImageKind kind;
    };
    const Case cases[] = {
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, ImageKind::Jpeg},
        {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, ImageKind::Png},
        {"GIF89a\x01\0\x01\0"s, ImageKind::Gif},
        {"GIF87a"s, ImageKind::Gif},
        {"BM\x3A\0\0\0"s, ImageKind::Bmp},
        {"RIFF\x24\0\0\0WEBPVP8 "s, ImageKind::WebP},
        {"RIFF\x24\0\0\0WAVEfmt "s, ImageKind::Other},
        {"\0\0\0\x1C" "ftypavif\0\0\0\0avifmif1"s, ImageKind::Avif},
        {"\0\0\0\x1C" "ftypheic\0\0\0\0mif1heic"s, ImageKind::Heif},
        // A still image in a general HEIF box, AVIF among its brands.
        {"\0\0\0\x18" "ftypmif1\0\0\0\0avif"s, ImageKind::Avif},
        {"\0\0\0\x18" "ftypisom\0\0\0\0mp41"s, ImageKind::Other},  // a video
        {"II*\0\x08\0\0\0"s, ImageKind::Tiff},
        {"MM\0*\0\0\0\x08"s, ImageKind::Tiff},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", ImageKind::Svg},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- drawn by hand -->\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
         "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<svg width=\"10\" height=\"10\"></svg>",
         ImageKind::Svg},
        {"<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\"/>", ImageKind::Svg},
        // As drawing programs save them: entities in an internal subset,
        // whose texts and comments may hold '>' and ']'.
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
         "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n"
         "\t<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n\t<!ENTITY gt_text \"a > b ] c\">\n"
         "\t<!-- the > and ] of a comment -->\n]>\n<svg xmlns=\"&ns_svg;\" width=\"10\" height=\"10\"/>",
         ImageKind::Svg},
        {"<!DOCTYPE html [<!ENTITY x \"y\">]><html><svg/></html>", ImageKind::Other},
        {"<!DOCTYPE svg [<!ENTITY x \"never closed>]><svg/>", ImageKind::Other},
        // Pages that hold a drawing are pages.
        {"<?xml version=\"1.0\"?><html><body><svg></svg></body></html>", ImageKind::Other},
        {"<!DOCTYPE html><html><svg></svg></html>", ImageKind::Other},
        {"<svgx/>", ImageKind::Other},
        {"<?xml never closed", ImageKind::Other},
        {"", ImageKind::Other},
        {"\xFF\xD8", ImageKind::Other},
        {"hello", ImageKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(SniffImage(c.bytes), c.kind);
    }
}

// Files that are no image the PSP cannot show stay exactly as downloaded,
// under their names, whatever their names say.
TEST(FitImageForPsp, LeavesAloneWhatNeedsNothing) {
    TempDrives drives;
    const std::string www = drives.AddDrive('E') + "/www";
    struct Case {
        std::string extension;
        std::string bytes;
    };
    const Case cases[] = {
        {".webp", "<html>not a picture</html>"},
        {".gif", "GIF89a\x01\0\x01\0\x80\0\0"s},
        {".bmp", "BM\x3A\0\0\0"s},
        {"", "plain text"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        const std::string name = "DL0_" + std::to_string(n++);
        TempDrives::WriteFile(www + "/" + name + c.extension, c.bytes);
        EXPECT_EQ(FitImageForPsp("E:\\www\\" + name, c.extension).extension, c.extension);
        EXPECT_EQ(TempDrives::ReadFile(www + "/" + name + c.extension), c.bytes);
    }
    EXPECT_EQ(TempDrives::ReadFolder(www).size(), std::size(cases));
}

} // namespace
} // namespace torvane::capture
