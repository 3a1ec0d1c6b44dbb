// Images for the PSP through a whole capture: pictures made at test time by
// libvips in every format a site serves, fetched from a real server, and
// what lands in www afterwards: format, width, name, and the page's reference.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_loop.h"
#include "capture/psp_images.h"
#include "platform/headless/scripted_ui.h"
#include "platform/headless/scripted_window.h"
#include "platform/images.h"
#include "support/temp_drives.h"
#include "support/test_server.h"

namespace torvane::capture {
namespace {

using test::TempDrives;

// The pictures are made before the capture's first conversion starts libvips.
const bool vipsStarted = vips_init("capture_tests") == 0;

struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// The image a vips operation put in `out` (read after the call).
Image Check(int status, VipsImage*& out) {
    if (!vipsStarted || status != 0 || out == nullptr) throw std::runtime_error(vips_error_buffer());
    return Image(std::exchange(out, nullptr));
}

// A picture of `width` x `height` in grey-blue stripes; with `alpha` an alpha
// band that makes the left half transparent.
Image Picture(int width, int height, bool alpha = false, int pages = 1) {
    VipsImage* out = nullptr;
    Image xyz = Check(vips_xyz(&out, width, height * pages, nullptr), out);
    // Stripes, so that the encoders have something to encode.
    Image x = Check(vips_extract_band(xyz.get(), &out, 0, nullptr), out);
    Image stripes = Check(vips_remainder_const1(x.get(), &out, 32.0, nullptr), out);
    Image grey = Check(vips_linear1(stripes.get(), &out, 4.0, 60.0, "uchar", TRUE, nullptr), out);
    Image blue = Check(vips_bandjoin_const1(grey.get(), &out, 90.0, nullptr), out);
    Image rgb = Check(vips_bandjoin_const1(blue.get(), &out, 200.0, nullptr), out);
    if (alpha) {
        Image left = Check(vips_more_const1(x.get(), &out, width / 2.0, nullptr), out);  // 255 on the right
        Image a = Check(vips_cast_uchar(left.get(), &out, nullptr), out);
        rgb = Check(vips_bandjoin2(rgb.get(), a.get(), &out, nullptr), out);
    }
    Image image = Check(vips_copy(rgb.get(), &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), out);
    if (pages > 1) vips_image_set_int(image.get(), "page-height", height);
    return image;
}

std::string Encode(const Image& image, const char* suffix) {
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_image_write_to_buffer(image.get(), suffix, &buffer, &length, nullptr) != 0)
        throw std::runtime_error(vips_error_buffer());
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

// Width and height of an encoded picture.
std::pair<int, int> SizeOf(const std::string& bytes) {
    Image image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
    if (!image) {
        vips_error_clear();
        return {0, 0};
    }
    return {image->Xsize, image->Ysize};
}

const char* const kHalfTransparentSvg =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"480\">"
    "<rect x=\"480\" width=\"480\" height=\"480\" fill=\"#3060c0\"/></svg>\n";
const char* const kOpaqueSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
    "<rect width=\"100\" height=\"100\" fill=\"white\"/><circle cx=\"50\" cy=\"50\" r=\"40\" fill=\"red\"/></svg>";

class PspImages : public ::testing::TestWithParam<int> {
protected:
    PspImages() : ui_scope(ui) {
        www = drives.AddDrive('E') + "/www";
        TempDrives::MakeDir(www);
        site = drives.Root() + "/site";
        TempDrives::MakeDir(site);
        window.drive = "E:\\";
    }

    TempDrives drives;
    std::string www, site;
    platform::headless::ScriptedUi ui;
    platform::headless::ScopedUi ui_scope;
    platform::headless::ScriptedWindow window;
};

TEST_P(PspImages, EachImageEndsAsThePspShowsItAndThePageNamesIt) {
    if (!platform::images::Available()) GTEST_SKIP() << "this build converts no images";
    const std::string largeJpeg = Encode(Picture(2000, 1000), ".jpg");
    const std::string opaquePng = Encode(Picture(300, 150), ".png");
    struct Case {
        const char* what;
        std::string served;  // the file's name on the server
        std::string bytes;
        std::string stored;  // its local name afterwards
        ImageKind kind;      // what the stored file is
        int width, height;   // 0: the bytes as served
    };
    const std::vector<Case> cases = {
        {"WebP", "a.webp", Encode(Picture(800, 600), ".webp"), "DL0_0.jpg", ImageKind::Jpeg, 480, 360},
        {"AVIF", "b.avif", Encode(Picture(640, 480), ".avif"), "DL0_1.jpg", ImageKind::Jpeg, 480, 360},
        {"large JPEG", "c.jpg", largeJpeg, "DL0_2.jpg", ImageKind::Jpeg, 480, 240},
        {"transparent PNG", "d.png", Encode(Picture(1000, 500, true), ".png"), "DL0_3.png", ImageKind::Png, 480, 240},
        {"animated GIF", "e.gif", Encode(Picture(600, 100, false, 3), ".gif"), "DL0_4.gif", ImageKind::Gif, 0, 0},
        {"SVG with transparent parts", "f.svg", kHalfTransparentSvg, "DL0_5.png", ImageKind::Png, 480, 240},
        {"corrupt PNG", "g.png", "\x89PNG\r\n\x1A\n" + std::string(200, 'x'), "DL0_6.png", ImageKind::Png, 0, 0},
        {"TIFF, narrow", "h.tif", Encode(Picture(300, 200), ".tif"), "DL0_7.jpg", ImageKind::Jpeg, 300, 200},
        {"WebP named .jpg", "i.jpg", Encode(Picture(200, 100), ".webp"), "DL0_8.jpg", ImageKind::Jpeg, 200, 100},
        {"opaque PNG, narrow", "j.png", opaquePng, "DL0_9.png", ImageKind::Png, 0, 0},
        {"not an image", "k.webp", "<html>moved</html>", "DL0_10.webp", ImageKind::Other, 0, 0},
        {"opaque SVG", "l.svg", kOpaqueSvg, "DL0_11.jpg", ImageKind::Jpeg, 100, 100},
        {"JPEG cut short", "m.jpg", largeJpeg.substr(0, largeJpeg.size() / 2), "DL0_12.jpg", ImageKind::Jpeg, 0, 0},
        {"HEIF", "n.heic", Encode(Picture(1200, 600), ".heic"), "DL0_13.jpg", ImageKind::Jpeg, 480, 240},
        {"transparent WebP", "o.webp", Encode(Picture(500, 100, true), ".webp"), "DL0_14.png", ImageKind::Png, 480, 96},
    };
    std::string page = "<html><body>\n";
    std::string expected = "<html><body>\r\n";
    for (const Case& c : cases) {
        TempDrives::WriteFile(site + "/" + c.served, c.bytes);
        page += "<img src=\"" + c.served + "\">\n";
        expected += "<img src=\"" + c.stored + "\" >\r\n";
    }
    TempDrives::WriteFile(site + "/p.html", page + "</body></html>\n");
    expected += "</body></html>\r\n";

    test::TestServer server(site);
    platform::StringList names, urls, pageText, related;
    names.Add("p");
    urls.Add(server.Url("/p.html"));
    CaptureOptions options;
    options.pspImages = true;
    options.parallel = GetParam();
    CapturePspSyncPages(window, names, urls, pageText, related, options);

    // The page names every file by the name it has now, and nothing else is
    // there: no old names, no temporary files.
    EXPECT_EQ(TempDrives::ReadFile(www + "/DL0.html"), expected);
    std::map<std::string, std::string> files = TempDrives::ReadFolder(www);
    EXPECT_EQ(files.size(), cases.size() + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(files.count(c.stored)) << c.stored;
        const std::string& got = files[c.stored];
        EXPECT_EQ(SniffImage(got), c.kind);
        if (c.width == 0) {
            EXPECT_EQ(got, c.bytes);
        } else {
            EXPECT_EQ(SizeOf(got), std::make_pair(c.width, c.height));
        }
    }
    // The log names the addresses as ever.
    EXPECT_EQ(std::count(window.log.begin(), window.log.end(), server.Url("/a.webp")), 1);
}

INSTANTIATE_TEST_SUITE_P(OneAtATimeAndFourAtOnce, PspImages, ::testing::Values(1, 4));

// Without the switch nothing is converted or renamed.
TEST(PspImagesOff, FilesStayAsDownloaded) {
    platform::headless::ScriptedUi ui;
    platform::headless::ScopedUi scope(ui);
    TempDrives drives;
    const std::string www = drives.AddDrive('E') + "/www";
    TempDrives::MakeDir(www);
    const std::string site = drives.Root() + "/site";
    const std::string webp = Encode(Picture(800, 600), ".webp");
    TempDrives::WriteFile(site + "/a.webp", webp);
    TempDrives::WriteFile(site + "/p.html", "<img src=\"a.webp\">\n");
    test::TestServer server(site);
    platform::headless::ScriptedWindow window;
    window.drive = "E:\\";
    platform::StringList names, urls, pageText, related;
    names.Add("p");
    urls.Add(server.Url("/p.html"));
    CapturePspSyncPages(window, names, urls, pageText, related);
    EXPECT_EQ(TempDrives::ReadFile(www + "/DL0_0.webp"), webp);
    EXPECT_EQ(TempDrives::ReadFile(www + "/DL0.html"), "<img src=\"DL0_0.webp\" >\r\n");
}

} // namespace
} // namespace torvane::capture
