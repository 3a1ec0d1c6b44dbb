// A capture of 20 pages with 150 references each from a loopback server that
// adds 20 ms to every request, against wget -p -k -E fetching the same pages
// from the same server in the same run: one file at a time as designed, and
// with 8 related files at once (PARALLEL_DOWNLOADS=8).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_util.h"
#include "capture/capture_loop.h"
#include "platform/drives.h"
#include "platform/string_list.h"

using namespace torvane;
namespace fs = std::filesystem;

namespace {

constexpr int kPages = 20;
constexpr int kRefs = 150;
constexpr int kParallel = 8;

void MakeSite(const fs::path& site, const std::string& gif) {
    fs::create_directories(site / "img");
    for (int p = 0; p < kPages; ++p) {
        std::string page = "<html><head><title>page " + std::to_string(p) + "</title></head><body>\n";
        for (int r = 0; r < kRefs; ++r) {
            const std::string name = "p" + std::to_string(p) + "_" + std::to_string(r) + ".gif";
            page += "<p>picture " + std::to_string(r) + " <img src=\"img/" + name + "\"></p>\n";
            std::ofstream(site / "img" / name, std::ios::binary) << gif;
        }
        std::ofstream(site / ("page" + std::to_string(p) + ".html"), std::ios::binary) << page << "</body></html>\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    // The latency per request can be given, to look at the overhead alone (0).
    const int latencyMs = argc > 1 ? std::atoi(argv[1]) : 20;
    bench::TempFolder tmp;
    const fs::path root = tmp.path();
    std::ifstream icon(std::string(TORVANE_RESOURCES) + "/icons/txt.gif", std::ios::binary);
    const std::string gif((std::istreambuf_iterator<char>(icon)), {});
    MakeSite(root / "site", gif);

    bench::SampleServer server(std::string(TORVANE_PROGRAMS) + "/torvane-sample-server", (root / "site").string(), latencyMs);
    if (server.Port() == 0) {
        std::puts("capture bench: the sample server did not start");
        return 1;
    }
    const std::string base = server.Url("/");

    platform::StringList names, urls, pageText, related;
    for (int p = 0; p < kPages; ++p) {
        names.Add("page " + std::to_string(p));
        urls.Add(base + "page" + std::to_string(p) + ".html");
    }

    platform::drives::InitAt((root / "prefix").string());
    platform::drives::Assign('E', (root / "stick").string());
    auto owned = bench::Window("E:\\");
    auto& window = *owned;
    // Each capture starts from an empty www folder; the number of files it
    // stored tells that both stored everything.
    std::size_t files = 0;
    auto capture = [&](int parallel) {
        fs::remove_all(root / "stick" / "www");
        fs::create_directories(root / "stick" / "www");
        capture::CaptureOptions options;
        options.parallel = parallel;
        const double seconds =
            bench::Seconds([&] { capture::CapturePspSyncPages(window, names, urls, pageText, related, options); });
        std::size_t stored = 0;
        for (const auto& e : fs::directory_iterator(root / "stick" / "www")) stored += e.is_regular_file();
        if (files != 0 && stored != files) std::printf("capture bench: %zu files against %zu\n", stored, files);
        files = stored;
        return seconds;
    };
    const double ours = capture(1);
    const double parallel = capture(kParallel);

    std::string wget = "cd '" + (root / "wget").string() + "' 2>/dev/null || mkdir -p '" + (root / "wget").string() +
                       "'; cd '" + (root / "wget").string() + "' && wget -q -p -k -E";
    for (int p = 0; p < kPages; ++p) wget += " " + urls[static_cast<std::size_t>(p)];
    const double theirs = bench::Seconds([&] { (void)std::system(wget.c_str()); });

    std::printf("%d pages x %d references, %d ms per request, %zu files stored\n", kPages, kRefs, latencyMs, files);
    bench::Report("CapturePspSyncPages", ours, "wget -p -k -E", theirs, "<= 1x");
    bench::Report("CapturePspSyncPages, 8 at once", parallel, "wget -p -k -E", theirs, "<= 0.2x");
    return 0;
}
