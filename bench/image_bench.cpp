// Images for the PSP against pictures made to hurt a decoder: the capture of
// a page that holds them, with images converted, in a fresh process (its peak
// resident size as wait4 reports it, the converters it started included, and
// its wall time), against the same capture with images left as they come.
// The bombs: a drawing whose filter never ends, a drawing embedding a
// 30000 x 30000 PNG, a TIFF of 256 bands; beside them a progressive JPEG of
// 8000 x 8000 that converts within the ceilings.
#include <vips/vips.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "capture/capture_loop.h"
#include "platform/files.h"
#include "platform/string_list.h"

using namespace torvane;
namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Saved(VipsImage* image, const char* suffix, bool progressive = false) {
    void* buffer = nullptr;
    std::size_t length = 0;
    const int status = progressive ? vips_jpegsave_buffer(image, &buffer, &length, "interlace", TRUE, nullptr)
                                   : vips_image_write_to_buffer(image, suffix, &buffer, &length, "compression",
                                                                VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, nullptr);
    g_object_unref(image);
    if (status != 0) return {};
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

std::string Base64(const std::string& bytes) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(encoded);
    g_free(encoded);
    return out;
}

// A PNG of 30000 x 30000 as a server could send it: its header, then 1.2 MB
// of data that a decoder would inflate into the whole picture.
std::string HugePng() {
    std::string png = "\x89PNG\r\n\x1A\n";
    png += std::string("\0\0\0\x0DIHDR", 8);
    for (unsigned v : {30000u, 30000u})
        for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<char>((v >> shift) & 0xFF));
    png += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    return png + std::string(1200000, '\0');
}

int Capture(const std::string& root, const std::string& url, bool convert) {
    bench::StickOnE(root);
    auto window = bench::Window("E:\\");
    platform::StringList names, urls, pageText, related;
    names.Add("bombs");
    urls.Add(url);
    capture::CaptureOptions options;
    options.pspImages = convert;
    capture::CapturePspSyncPages(*window, names, urls, pageText, related, options);
    if (convert)
        for (const std::string& line : window->log)
            if (line.find("not converted") != std::string::npos) std::printf("    %s\n", line.c_str());
    return platform::files::FileExists("E:\\www\\DL0.html") ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--capture") return Capture(argv[2], argv[3], argv[4][0] == '1');
    if (vips_init(argv[0]) != 0) return 1;

    bench::TempFolder tmp;
    const fs::path root = tmp.path();
    const fs::path site = root / "site";
    fs::create_directories(site);
    VipsImage* out = nullptr;
    Write(site / "turbulence.svg",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"480\"><filter id=\"f\">"
          "<feTurbulence baseFrequency=\"0.05\" numOctaves=\"1000000000\"/></filter>"
          "<rect width=\"480\" height=\"480\" filter=\"url(#f)\"/></svg>");
    Write(site / "embedded.svg",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"400\"><image width=\"400\" "
          "height=\"400\" href=\"data:image/png;base64," +
              Base64(HugePng()) + "\"/></svg>");
    vips_black(&out, 1300, 1300, "bands", 256, nullptr);
    Write(site / "bands.tif", Saved(out, ".tif"));
    vips_black(&out, 8000, 8000, "bands", 3, nullptr);
    Write(site / "large.jpg", Saved(out, ".jpg", /*progressive=*/true));
    Write(site / "p.html", "<img src=\"turbulence.svg\"><img src=\"embedded.svg\"><img src=\"bands.tif\">"
                           "<img src=\"large.jpg\">\n");

    bench::SampleServer server(std::string(TORVANE_PROGRAMS) + "/torvane-sample-server", site.string(), 0);
    if (server.Port() == 0) {
        std::puts("image bench: the sample server did not start");
        return 1;
    }
    const std::string url = server.Url("/p.html");
    std::puts("converted (the converter's log lines):");
    std::fflush(stdout);
    const bench::RunFigures converted = bench::RunSelf({"--capture", root.string(), url, "1"});
    fs::remove_all(root / "stick");
    const bench::RunFigures plain = bench::RunSelf({"--capture", root.string(), url, "0"});
    if (converted.peakBytes < 0 || plain.peakBytes < 0) {
        std::puts("image bench: a measured run failed");
        return 1;
    }
    const double mb = 1024.0 * 1024.0;
    std::printf("%-44s %9.1f MB %7.1f s   images left as they come %7.1f MB %5.1f s   ratio %5.2f   (target: "
                "under 1536 MB, within the 20 s processor ceiling)\n",
                "capture of the bombs, peak and time", static_cast<double>(converted.peakBytes) / mb,
                converted.seconds, static_cast<double>(plain.peakBytes) / mb, plain.seconds,
                static_cast<double>(converted.peakBytes) / static_cast<double>(plain.peakBytes));
    return 0;
}
