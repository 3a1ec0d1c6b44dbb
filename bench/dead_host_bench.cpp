// A page of 150 pictures on a host that never takes a connection (a loopback
// port whose queue is full): the capture waits once for the host, then gives
// it up for the run. Baseline, measured in the same run: a page with one such
// picture, times 150 (what every reference cost while each was tried again).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_util.h"
#include "capture/capture_loop.h"
#include "platform/string_list.h"
#include "support/dead_port.h"

using namespace torvane;
namespace fs = std::filesystem;

namespace {

constexpr int kRefs = 150;
constexpr int kParallel = 8;

void WritePage(const fs::path& file, const std::string& host, int refs) {
    std::ofstream page(file, std::ios::binary);
    page << "<html><body>\n";
    for (int r = 0; r < refs; ++r) page << "<img src=\"" << host << "/p" << r << ".gif\">\n";
    page << "</body></html>\n";
}

} // namespace

int main() {
    bench::TempFolder tmp;
    const fs::path root = tmp.path();
    test::DeadPort silent(test::DeadPort::Kind::Silent);
    const std::string host = silent.Url("");
    fs::create_directories(root / "site");
    WritePage(root / "site" / "one.html", host, 1);
    WritePage(root / "site" / "many.html", host, kRefs);

    bench::SampleServer server(std::string(TORVANE_PROGRAMS) + "/torvane-sample-server", (root / "site").string(), 0);
    if (server.Port() == 0) {
        std::puts("dead host bench: the sample server did not start");
        return 1;
    }
    bench::StickOnE(root);
    auto window = bench::Window("E:\\");
    auto capture = [&](const std::string& page, int parallel) {
        platform::StringList names, urls, pageText, related;
        names.Add("page");
        urls.Add(server.Url("/" + page));
        capture::CaptureOptions options;
        options.parallel = parallel;
        return bench::Seconds([&] { capture::CapturePspSyncPages(*window, names, urls, pageText, related, options); });
    };
    const double one = capture("one.html", 1);
    const double many = capture("many.html", 1);
    const double manyParallel = capture("many.html", kParallel);

    std::printf("a page of %d pictures on a host that never takes a connection (%.2f s for one picture)\n", kRefs, one);
    bench::Report("150 pictures, one at a time", many, "one picture x 150", one * kRefs, "about 1/150");
    bench::Report("150 pictures, 8 at once", manyParallel, "one picture x 150 / 8", one * kRefs / kParallel,
                  "about 8/150");
    std::printf("%.0f times faster one at a time, %.0f times faster 8 at once\n", one * kRefs / many,
                one * kRefs / kParallel / manyParallel);
    return 0;
}
