// torvane-images: converts one image for the program that starts it, which
// bounds its memory, processor time and wall time and kills it when the
// person stops the run. Not for a person to run.
//
//   torvane-images MAX_WIDTH SAME_FORMAT     (SAME_FORMAT: -1, or a Format)
//
// Reads the image on standard input and answers on standard output with one
// line and, for a picture, its bytes:
//   "P <format> <width> <height>\n" <bytes>   converted
//   "R <why>\n"                               refused as unsafe to decode
//   "N\n"                                     nothing to do, or not decodable
// Exit status 3 means it ran out of memory.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "platform/common/images_answer.h"
#include "platform/linux/images_module/images_vips.h"

namespace {

constexpr int kOutOfMemory = torvane::platform::images::kConverterOutOfMemory;
// Nothing the program hands over is larger than its download ceiling.
constexpr std::size_t kMaxInput = std::size_t{64} << 20;

[[noreturn]] void OutOfMemory() {
    static const char text[] = "torvane-images: out of memory\n";
    [[maybe_unused]] const ssize_t n = write(2, text, sizeof text - 1);
    _exit(kOutOfMemory);
}

// gdk-pixbuf, under the SVG loader, reaches every picture loader it knows for
// a picture a drawing embeds. It is given a list of loaders that holds only
// GIF's (PNG and JPEG are built into it), so no other loader can be reached
// whatever the drawing names. The list is a memory file: nothing is written.
void OnlyPictureLoadersWanted() {
    std::ifstream in(TORVANE_PIXBUF_CACHE);
    std::stringstream all;
    all << in.rdbuf();
    std::string kept, block, line;
    auto flush = [&] {
        if (block.find("libpixbufloader-gif.so") != std::string::npos) kept += block + "\n";
        block.clear();
    };
    while (std::getline(all, line)) {
        if (line.empty()) flush();
        else if (line[0] != '#') block += line + "\n";
    }
    flush();
    const int fd = memfd_create("loaders.cache", 0);
    if (fd < 0 || write(fd, kept.data(), kept.size()) != static_cast<ssize_t>(kept.size())) {
        // Without a list of our own, the SVG loader would use the system's.
        std::fputs("torvane-images: no private loader list\n", stderr);
        std::exit(1);
    }
    setenv("GDK_PIXBUF_MODULE_FILE", ("/proc/self/fd/" + std::to_string(fd)).c_str(), 1);
}

bool WriteAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("torvane-images: started by torvane to convert one image; not for running by hand\n", stderr);
        return 2;
    }
    std::set_new_handler(OutOfMemory);
    g_log_set_handler(
        "GLib", static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
            if (message && std::strstr(message, "failed to allocate")) OutOfMemory();
        },
        nullptr);
    OnlyPictureLoadersWanted();
    // From here on nothing writes a file (the loader list above is the
    // last); an attempt fails rather than ends the conversion.
    const rlimit noFiles{0, 0};
    setrlimit(RLIMIT_FSIZE, &noFiles);
    signal(SIGXFSZ, SIG_IGN);

    const int maxWidth = std::atoi(argv[1]);
    const int same = std::atoi(argv[2]);
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = read(0, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > kMaxInput) return 1;
    }

    using torvane::platform::images::Format;
    std::string refusal;
    const auto picture = torvane::platform::images::ReencodeWithVips(
        bytes, maxWidth, same < 0 ? std::nullopt : std::optional<Format>(static_cast<Format>(same)), &refusal);
    if (!picture && torvane::platform::images::RanOutOfMemory()) OutOfMemory();
    if (picture) {
        return WriteAll("P " + std::to_string(static_cast<int>(picture->format)) + " " +
                        std::to_string(picture->width) + " " + std::to_string(picture->height) + "\n") &&
                       WriteAll(picture->bytes)
                   ? 0
                   : 1;
    }
    if (!refusal.empty()) return WriteAll("R " + refusal + "\n") ? 0 : 1;
    return WriteAll("N\n") ? 0 : 1;
}
