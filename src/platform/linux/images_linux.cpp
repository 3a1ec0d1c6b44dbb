// The image conversion lives in a module (torvane-images.so, libvips) loaded
// at its first use.
#include <dlfcn.h>

#include "platform/images.h"
#include "platform/linux/modules_internal.h"

namespace torvane::platform::images {

namespace {

using ReencodeFn = bool (*)(std::string_view, int, int, Picture*);

ReencodeFn Module() {
    static const ReencodeFn fn = [] {
        void* module = linux_modules::Load("torvane-images.so", TORVANE_IMAGES_BUILT);
        return module ? reinterpret_cast<ReencodeFn>(dlsym(module, "torvane_images_reencode")) : nullptr;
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
