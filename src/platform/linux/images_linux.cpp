// The image conversion lives in a module (torvane-images.so, libvips) loaded
// at its first use: beside the program, in ../lib/torvane for an installed
// tree, or where the build put it.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/images.h"

namespace torvane::platform::images {

namespace {

using ReencodeFn = bool (*)(std::string_view, int, int, Picture*);

ReencodeFn Module() {
    static const ReencodeFn fn = []() -> ReencodeFn {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec).parent_path();
        for (const fs::path& candidate : {exe / "torvane-images.so", exe / ".." / "lib" / "torvane" / "torvane-images.so",
                                          fs::path(TORVANE_IMAGES_BUILT)}) {
            if (!fs::exists(candidate, ec)) continue;
            // Local: the image libraries stay out of the program's own symbol search.
            void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                std::fprintf(stderr, "torvane: %s\n", dlerror());
                continue;
            }
            if (auto found = reinterpret_cast<ReencodeFn>(dlsym(handle, "torvane_images_reencode"))) return found;
        }
        return nullptr;
    }();
    return fn;
}

} // namespace

bool Available() { return Module() != nullptr; }

std::optional<Picture> Reencode(std::string_view bytes, int maxWidth, std::optional<Format> sameFormat) {
    const ReencodeFn fn = Module();
    Picture picture;
    if (!fn || !fn(bytes, maxWidth, sameFormat ? static_cast<int>(*sameFormat) : -1, &picture)) return std::nullopt;
    return picture;
}

} // namespace torvane::platform::images
