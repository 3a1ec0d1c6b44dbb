#include "platform/linux/modules_internal.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace torvane::platform::linux_modules {

void* Load(const char* file, const char* built) {
    static std::mutex lock;
    static std::map<std::string, void*> loaded;
    const std::lock_guard<std::mutex> hold(lock);
    if (auto it = loaded.find(file); it != loaded.end()) return it->second;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec).parent_path();
    void* handle = nullptr;
    for (const fs::path& candidate : {exe / file, exe / ".." / TORVANE_MODULE_DIR / file, fs::path(built)}) {
        if (!fs::exists(candidate, ec)) continue;
        handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) break;
        std::fprintf(stderr, "torvane: %s\n", dlerror());
    }
    loaded[file] = handle;
    return handle;
}

} // namespace torvane::platform::linux_modules
