/*
 * Finds and loads optional shared modules and helper programs by probing a fixed list of places.
 * Candidates builds that list from the running program's folder; Load tries each existing
 * candidate with dlopen and caches the outcome per file name under a mutex, while FindHelper
 * returns the first regular file. No program start waits on them.
 */
#include "platform/linux/modules_internal.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace torvane::platform::linux_modules {

namespace {

namespace fs = std::filesystem;

// Where `file` may be, in the order it is looked for.
std::vector<fs::path> Candidates(const char* file, const char* folder, const char* built) {
    std::error_code ec;
    // When /proc/self/exe cannot be read, exe is empty and the first two candidates become
    // relative to the current directory.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec).parent_path();
    return {exe / file, exe / ".." / folder / file, fs::path(built)};
}

} // namespace

void* Load(const char* file, const char* built) {
    static std::mutex lock;
    static std::map<std::string, void*> loaded;
    const std::lock_guard<std::mutex> hold(lock);
    if (auto it = loaded.find(file); it != loaded.end()) return it->second;
    std::error_code ec;
    void* handle = nullptr;
    for (const fs::path& candidate : Candidates(file, TORVANE_MODULE_DIR, built)) {
        if (!fs::exists(candidate, ec)) continue;
        // RTLD_NOW resolves every symbol here, so a module with missing symbols fails at load
        // rather than at a later call.
        handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) break;
        std::fprintf(stderr, "torvane: %s\n", dlerror());
    }
    // A null handle is cached too: a module that failed is not retried, and its reasons are
    // printed only once.
    loaded[file] = handle;
    return handle;
}

std::string FindHelper(const char* file, const char* built) {
    std::error_code ec;
    for (const fs::path& candidate : Candidates(file, TORVANE_HELPER_DIR, built))
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    return {};
}

} // namespace torvane::platform::linux_modules
