// Peak memory of capturing one 50 MB page with 150 images, against the
// page's size. Each measurement runs in a fresh process (this program again),
// whose peak resident size the kernel reports when it ends. For scale, the
// same run measures a process that only starts, and one that rewrites the page
// through the page list as a list-based capture would (text, lines and
// rewritten copy side by side).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_util.h"
#include "capture/capture_loop.h"
#include "capture/img_urls.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/string_list.h"

using namespace torvane;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPageBytes = 50u * 1024 * 1024;
constexpr int kImages = 150;

// Lines of text with an image every so often, written in small pieces so
// that this process stays small too.
std::size_t MakeSite(const fs::path& site) {
    fs::create_directories(site / "img");
    std::ofstream page(site / "big.html", std::ios::binary);
    const std::string line = "<p>The quick brown fox jumps over the lazy dog, again and again and again.</p>\n";
    const std::size_t lines = kPageBytes / line.size();
    const std::size_t every = lines / kImages;
    std::size_t size = 0;
    page << "<html><body>\n";
    for (std::size_t k = 0; k < lines; ++k) {
        if (k % every == 0 && k / every < static_cast<std::size_t>(kImages)) {
            const std::string img = "<img src=\"img/i" + std::to_string(k / every) + ".gif\">\n";
            page << img;
            size += img.size();
        }
        page << line;
        size += line.size();
    }
    page << "</body></html>\n";
    for (int i = 0; i < kImages; ++i) std::ofstream(site / "img" / ("i" + std::to_string(i) + ".gif")) << "GIF89a";
    return size + 29;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The peak resident size of this program run with `args`, in bytes.
long PeakOf(const std::vector<std::string>& args) { return bench::RunSelf(args).peakBytes; }

// In the measured process: a capture of the page into E:\www.
int Capture(const std::string& root, const std::string& url, bool pspPages) {
    platform::drives::InitAt(root + "/prefix");
    platform::drives::Assign('E', root + "/stick");
    auto window = bench::Window("E:\\");
    platform::StringList names, urls, pageText, related;
    names.Add("big");
    urls.Add(url);
    capture::CaptureOptions options;
    options.pspPages = pspPages;
    capture::CapturePspSyncPages(*window, names, urls, pageText, related, options);
    return platform::files::FileExists("E:\\www\\DL0_149.gif") ? 0 : 1;
}

// In the measured process: the page rewritten through the page list.
int ListRewrite(const std::string& root, const std::string& url) {
    platform::drives::InitAt(root + "/prefix");
    platform::drives::Assign('E', root + "/stick");
    const auto bytes = platform::files::ReadAll("E:\\www\\DL0.orig");
    if (!bytes) return 1;
    platform::StringList page, related;
    page.SetText(*bytes, /*stopAtZero=*/false);
    bool stop = false;
    capture::GetImgURLs(page, related, 0, url, stop);
    page.SaveToFile("E:\\www\\DL0.list.html");
    return related.Count() == kImages ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--idle") return 0;
    if (argc == 4 && std::string(argv[1]) == "--capture") return Capture(argv[2], argv[3], false);
    if (argc == 4 && std::string(argv[1]) == "--capture-psp") return Capture(argv[2], argv[3], true);
    if (argc == 4 && std::string(argv[1]) == "--list") return ListRewrite(argv[2], argv[3]);

    bench::TempFolder tmp;
    const fs::path root = tmp.path();
    const std::size_t pageSize = MakeSite(root / "site");
    fs::create_directories(root / "stick" / "www");

    bench::SampleServer server(std::string(TORVANE_PROGRAMS) + "/torvane-sample-server", (root / "site").string(), 0);
    if (server.Port() == 0) {
        std::puts("memory bench: the sample server did not start");
        return 1;
    }
    const std::string url = server.Url("/big.html");

    const long idle = PeakOf({"--idle"});
    const long capture = PeakOf({"--capture", root.string(), url});
    const long pspCapture = PeakOf({"--capture-psp", root.string(), url});
    // Whether the parser took the page, or it was too large for the parser's
    // budget and the scan took it.
    const bool parsed = ReadFile(root / "stick" / "www" / "DL0.html").substr(0, 300).find("http-equiv") != std::string::npos;
    fs::copy_file(root / "site" / "big.html", root / "stick" / "www" / "DL0.orig");
    const long list = PeakOf({"--list", root.string(), url});
    const bool same = ReadFile(root / "stick" / "www" / "DL0.html") == ReadFile(root / "stick" / "www" / "DL0.list.html");

    if (capture < 0 || list < 0) {
        std::puts("memory bench: a measured run failed");
        return 1;
    }

    const double mb = 1024.0 * 1024.0;
    const auto page = static_cast<double>(pageSize);
    const auto ours = static_cast<double>(capture);
    const auto listed = static_cast<double>(list);
    std::printf("page of %.1f MB with %d images; the saved page is the list-based one byte for byte: %s\n", page / mb,
                kImages, same ? "yes" : "NO");
    std::printf("%-44s %9.1f MB   page size %9.1f MB   ratio %6.2f   (target: <= 2x)\n", "CapturePspSyncPages peak",
                ours / mb, page / mb, ours / page);
    std::printf("%-44s %9.1f MB   page size %9.1f MB   ratio %6.2f   (target: <= 6x)\n",
                "the same with PSP_PAGES, peak", static_cast<double>(pspCapture) / mb, page / mb,
                static_cast<double>(pspCapture) / page);
    std::printf("  (with PSP_PAGES the page was %s)\n",
                parsed ? "parsed and rewritten for the PSP" : "beyond the parser's memory budget and taken by the scan");
    std::printf("%-44s %9.1f MB   page size %9.1f MB   ratio %6.2f\n", "rewrite through the page list, peak",
                listed / mb, page / mb, listed / page);
    std::printf("%-44s %9.1f MB\n", "a process that only starts, peak", static_cast<double>(idle) / mb);
    return 0;
}
