// A sync run of 10,000 shortcuts in 100 folders, against the plain file work
// underneath it: reading every shortcut file and writing as many page bytes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_util.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "sync/favorites_reader.h"
#include "sync/sync_run.h"

using namespace torvane;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode; a file that fails to open yields an empty string rather
// than an error.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates any earlier contents; the temporary stream is flushed and closed at the end of the
// statement.
void Spill(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

int main() {
    bench::TempFolder tmp;
    const fs::path root = tmp.path();
    const fs::path stick = bench::StickOnE(root);

    // 100 folders of 100 .url files make the 10,000 shortcuts, each with its own address built
    // from the folder and site numbers.
    const fs::path favorites = platform::files::NativePath(sync::GetFavoritesPath());
    fs::create_directories(favorites);
    for (int f = 0; f < 100; ++f) {
        const fs::path folder = favorites / ("Folder " + std::to_string(f));
        fs::create_directories(folder);
        for (int s = 0; s < 100; ++s)
            Spill(folder / ("Site " + std::to_string(s) + ".url"),
                  "[InternetShortcut]\r\nURL=http://www.example.org/" + std::to_string(f) + "/" +
                      std::to_string(s) + ".html\r\nIconIndex=0\r\n");
    }
    fs::create_directories(root / "work");
    fs::current_path(root / "work");

    auto owned = bench::Window("E:\\");
    auto& window = *owned;
    // Five runs over the same folders; the median is kept.
    const double run = bench::Median(5, [&] { sync::SyncBookMarks(window); });

    std::uintmax_t pageBytes = 0;
    for (const auto& e : fs::directory_iterator(stick / "www")) pageBytes += e.file_size();
    const double floor = bench::Median(5, [&] {
        std::size_t n = 0;
        for (const auto& folder : fs::directory_iterator(favorites))
            for (const auto& file : fs::directory_iterator(folder)) n += Slurp(file.path()).size();
        Spill(root / "floor.bin", std::string(pageBytes, 'x'));
        // Gives the read total an observable use, and flags the case where no shortcut was found.
        if (n == 0) std::puts("no shortcuts read");
    });

    std::printf("10,000 shortcuts in 100 folders, %ju page bytes written\n", pageBytes);
    bench::Report("SyncBookMarks", run, "read shortcuts + write pages", floor, "run under 1 s");
    // A fixed one-second verdict, separate from the ratio to the floor.
    std::printf("sync run: %.3f s (%s)\n", run, run < 1.0 ? "under one second" : "OVER one second");
    return 0;
}
