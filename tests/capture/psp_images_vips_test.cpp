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
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_loop.h"
#include "capture/psp_images.h"
#include "html/document.h"
#include "platform/headless/scripted_window.h"
#include "platform/images.h"
#include "support/capture_stick.h"
#include "support/temp_drives.h"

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
// As a drawing program saves it: a doctype whose entities name the
// namespaces.
const char* const kSvgWithEntities =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n"
    "\t<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n\t<!ENTITY ns_xlink \"http://www.w3.org/1999/xlink\">\n]>\n"
    "<svg xmlns=\"&ns_svg;\" xmlns:xlink=\"&ns_xlink;\" width=\"600\" height=\"300\">"
    "<rect width=\"600\" height=\"300\" fill=\"#c03060\"/></svg>\n";

std::string Base64(const std::string& bytes) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(encoded);
    g_free(encoded);
    return out;
}

// A drawing of 400 x 200 that shows `href` as a picture over all of it.
std::string SvgShowing(const std::string& href, const std::string& doctype = "") {
    return "<?xml version=\"1.0\"?>\n" + doctype +
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"400\" height=\"200\"><rect width=\"400\" height=\"200\" fill=\"white\"/>"
           "<image width=\"400\" height=\"200\" xlink:href=\"" +
           href + "\"/></svg>\n";
}

// A drawing whose filter takes for ever to render.
const char* const kEndlessSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"480\"><filter id=\"f\">"
    "<feTurbulence baseFrequency=\"0.05\" numOctaves=\"1000000000\"/></filter>"
    "<rect width=\"480\" height=\"480\" filter=\"url(#f)\"/></svg>";

const char* const kXpm =
    "/* XPM */\nstatic char *x[] = {\n\"2 2 1 1\",\n\"a c #ff0000\",\n\"aa\",\n\"aa\"};\n";

const char* const kOpaqueSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
    "<rect width=\"100\" height=\"100\" fill=\"white\"/><circle cx=\"50\" cy=\"50\" r=\"40\" fill=\"red\"/></svg>";

class PspImages : public ::testing::TestWithParam<int>, protected test::CaptureStick {};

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
        {"SVG with a doctype of entities", "p.svg", kSvgWithEntities, "DL0_15.jpg", ImageKind::Jpeg, 480, 240},
        {"SVG embedding a PNG", "q.svg", SvgShowing("data:image/png;base64," + Base64(opaquePng)), "DL0_16.jpg",
         ImageKind::Jpeg, 400, 200},
        {"SVG embedding a GIF", "r.svg",
         SvgShowing("data:image/gif;base64," + Base64(Encode(Picture(40, 20), ".gif"))), "DL0_17.jpg",
         ImageKind::Jpeg, 400, 200},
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

    Page(server->Url("/p.html"));
    CaptureOptions options;
    options.pspImages = true;
    options.parallel = GetParam();
    Capture(options);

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
    EXPECT_EQ(std::count(window.log.begin(), window.log.end(), server->Url("/a.webp")), 1);
}

INSTANTIATE_TEST_SUITE_P(OneAtATimeAndFourAtOnce, PspImages, ::testing::Values(1, 4));

// A PNG that announces `width` x `height` pixels (its data does not matter:
// what it announces decides).
std::string PngAnnouncing(std::uint32_t width, std::uint32_t height) {
    std::string png = "\x89PNG\r\n\x1A\n";
    png += std::string("\0\0\0\x0DIHDR", 8);
    for (std::uint32_t v : {width, height})
        for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<char>((v >> shift) & 0xFF));
    png += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    return png + std::string(1000, '\0');
}

// Files made to take a decoder's time or memory, or to reach decoders that
// were never meant for bytes from a server: each stays exactly as it came,
// the capture logs why, and the next file is converted as ever.
TEST(PspImageBombs, StayAsTheyCameWithOneLogLineEach) {
    if (!platform::images::Available()) GTEST_SKIP() << "this build converts no images";
    test::CaptureStick stick;
    const std::string& www = stick.www;
    const std::string& site = stick.site;

    VipsImage* out = nullptr;
    Image bands = Check(vips_black(&out, 1300, 1300, "bands", 256, nullptr), out);
    void* buffer = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(vips_tiffsave_buffer(bands.get(), &buffer, &length, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE,
                                   nullptr),
              0);
    const std::string tiff(static_cast<const char*>(buffer), length);
    g_free(buffer);
    Image large = Check(vips_black(&out, 8000, 8000, "bands", 3, nullptr), out);
    ASSERT_EQ(vips_jpegsave_buffer(large.get(), &buffer, &length, "interlace", TRUE, nullptr), 0);
    const std::string progressive(static_cast<const char*>(buffer), length);
    g_free(buffer);

    struct Case {
        const char* what;
        std::string name;  // on the server
        std::string bytes;
        std::string why;   // in the log line
    };
    const std::vector<Case> cases = {
        {"endless filter", "a.svg", kEndlessSvg, "s of processor time"},
        {"drawing embedding a 30000 x 30000 PNG", "b.svg",
         SvgShowing("data:image/png;base64," + Base64(PngAnnouncing(30000, 30000))),
         "more pixel data than is safe to decode"},
        {"TIFF of 256 bands", "c.tif", tiff, "pixels of 256 bands at 8 bits are more than is safe to decode"},
        {"drawing embedding an XPM", "d.svg", SvgShowing("data:image/x-xpixmap;base64," + Base64(kXpm)),
         "a picture of the type \"image/x-xpixmap\""},
        {"drawing embedding an XPM without a type", "e.svg", SvgShowing("data:;base64," + Base64(kXpm)),
         "a picture of the type \"\""},
        {"drawing embedding an XPM called PNG", "f.svg", SvgShowing("data:image/png;base64," + Base64(kXpm)),
         "a picture that is not JPEG, PNG or GIF"},
        {"drawing naming a file through an entity", "g.svg",
         SvgShowing("&pic;", "<!DOCTYPE svg [<!ENTITY pic SYSTEM \"file:///etc/hostname\">]>\n"),
         "an external entity"},
        {"drawing spelling data: with a character reference", "h.svg",
         SvgShowing("&#100;ata:image/x-xpixmap;base64," + Base64(kXpm)), "through a reference"},
        {"progressive JPEG over the memory ceiling", "i.jpg", progressive, "MiB of memory"},
    };
    std::string page;
    for (const Case& c : cases) {
        TempDrives::WriteFile(site + "/" + c.name, c.bytes);
        page += "<img src=\"" + c.name + "\">\n";
    }
    TempDrives::WriteFile(site + "/ok.webp", Encode(Picture(100, 50), ".webp"));
    TempDrives::WriteFile(site + "/p.html", page + "<img src=\"ok.webp\">\n");

    stick.Page(stick.server->Url("/p.html"));
    CaptureOptions options;
    options.pspImages = true;
    // Small ceilings, so that the test is quick; the figures are the caller's.
    options.imageLimits.cpuSeconds = 2;
    options.imageLimits.memoryBytes = std::uint64_t{320} << 20;
    stick.Capture(options);

    for (std::size_t n = 0; n != cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.what);
        const std::string local = "DL0_" + std::to_string(n) + c.name.substr(c.name.rfind('.'));
        EXPECT_EQ(TempDrives::ReadFile(www + "/" + local), c.bytes);
        const auto line = std::find_if(stick.window.log.begin(), stick.window.log.end(), [&](const std::string& l) {
            return l.starts_with(local + " not converted: ");
        });
        ASSERT_NE(line, stick.window.log.end());
        EXPECT_NE(line->find(c.why), std::string::npos) << *line;
    }
    EXPECT_EQ(SniffImage(TempDrives::ReadFile(www + "/DL0_" + std::to_string(cases.size()) + ".jpg")),
              ImageKind::Jpeg);
}

// The stop button ends a conversion under way at once, and the page names
// exactly the files there are: the converted ones by their new names, the
// others as they came.
class PspImageStop : public ::testing::TestWithParam<int> {};

TEST_P(PspImageStop, EndsTheConversionAndThePageAgreesWithTheFiles) {
    if (!platform::images::Available()) GTEST_SKIP() << "this build converts no images";
    test::CaptureStick stick;
    const std::string& www = stick.www;
    const std::string& site = stick.site;
    const std::string slow = kEndlessSvg;
    TempDrives::WriteFile(site + "/a.webp", Encode(Picture(100, 50), ".webp"));
    TempDrives::WriteFile(site + "/b.svg", slow);
    TempDrives::WriteFile(site + "/c.svg", slow);
    TempDrives::WriteFile(site + "/p.html", "<img src=\"a.webp\"><img src=\"b.svg\"><img src=\"c.svg\">\n");
    platform::headless::ScriptedWindow& window = stick.window;
    // The person clicks stop while a drawing is being converted: once the
    // first picture is converted and the second is there, or a while after
    // the last download. With four at once the conversions start in the
    // order the downloads end, so the two drawings may hold the converters
    // before the picture has its turn.
    int roundsAfter = 0;
    bool clicked = false;
    window.onPump = [&](int) {
        namespace fs = std::filesystem;
        if (clicked || !fs::exists(www + "/DL0_1.svg")) return;
        if (fs::exists(www + "/DL0_0.jpg") || (fs::exists(www + "/DL0_2.svg") && ++roundsAfter == 50)) {
            clicked = true;
            window.ButtonStopClick();
        }
    };
    stick.Page(stick.server->Url("/p.html"));
    CaptureOptions options;
    options.pspImages = true;
    options.parallel = GetParam();
    stick.Capture(options);

    EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "break!!!!!!!!!!!!"), 1);
    std::map<std::string, std::string> files = TempDrives::ReadFolder(www);
    const std::string first = files.count("DL0_0.jpg") ? "DL0_0.jpg" : "DL0_0.webp";
    EXPECT_EQ(files.at("DL0.html"), "<img src=\"" + first + "\" ><img src=\"DL0_1.svg\" ><img src=\"DL0_2.svg\" >\r\n");
    // Nothing but the page and what it names: no old names, no temporary files.
    const std::set<std::string> named{"DL0.html", first, "DL0_1.svg", "DL0_2.svg"};
    for (const auto& [name, bytes] : files) EXPECT_TRUE(named.count(name)) << name;
    EXPECT_EQ(files["DL0_1.svg"], slow);
    if (GetParam() == 1) {
        EXPECT_EQ(first, "DL0_0.jpg");  // converted before the drawings
    }
    for (const std::string& line : window.log) EXPECT_EQ(line.find("not converted"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(OneAtATimeAndFourAtOnce, PspImageStop, ::testing::Values(1, 4));

// With pages for the PSP too, a picture that a stylesheet names is renamed in
// the stylesheet, and a page's picture in the page.
TEST(PspImagesWithPspPages, ConvertedPicturesAreRenamedWhereverNamed) {
    if (!platform::images::Available() || !html::Available()) GTEST_SKIP() << "this build converts no images";
    test::CaptureStick stick;
    const std::string& www = stick.www;
    const std::string& site = stick.site;
    TempDrives::WriteFile(site + "/a.webp", Encode(Picture(100, 50), ".webp"));
    TempDrives::WriteFile(site + "/b.webp", Encode(Picture(100, 50), ".webp"));
    TempDrives::WriteFile(site + "/s.css", "body { background: url(b.webp) }\n");
    TempDrives::WriteFile(site + "/p.html", "<link rel=stylesheet href=s.css><img data-src=\"a.webp\">\n");
    stick.Page(stick.server->Url("/p.html"));
    CaptureOptions options;
    options.pspImages = true;
    options.pspPages = true;
    stick.Capture(options);
    const auto files = TempDrives::ReadFolder(www);
    EXPECT_EQ(files.at("DL0.html"), "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                                    "<link rel=stylesheet href=\"DL0_1.css\"><img src=\"DL0_0.jpg\">\n");
    EXPECT_EQ(files.at("DL0_1.css"), "body { background: url(DL0_2.jpg) }\n");
    EXPECT_EQ(SniffImage(files.at("DL0_2.jpg")), ImageKind::Jpeg);
    EXPECT_EQ(files.size(), 4u);
}

// Without the switch nothing is converted or renamed.
TEST(PspImagesOff, FilesStayAsDownloaded) {
    test::CaptureStick stick;
    const std::string& www = stick.www;
    const std::string& site = stick.site;
    const std::string webp = Encode(Picture(800, 600), ".webp");
    TempDrives::WriteFile(site + "/a.webp", webp);
    TempDrives::WriteFile(site + "/p.html", "<img src=\"a.webp\">\n");
    stick.Page(stick.server->Url("/p.html"));
    stick.Capture();
    EXPECT_EQ(TempDrives::ReadFile(www + "/DL0_0.webp"), webp);
    EXPECT_EQ(TempDrives::ReadFile(www + "/DL0.html"), "<img src=\"DL0_0.webp\" >\r\n");
}

} // namespace
} // namespace torvane::capture
