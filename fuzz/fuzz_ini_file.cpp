// The ini reader on arbitrary bytes (settings files and Internet shortcuts
// come from anywhere): no crash, reads give something, and what a flush would
// write reads back to the same store.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/error.h"
#include "platform/ini_file.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A private folder for the input files, removed at exit.
std::string workFolder;

void RemoveWorkFolder() {
    for (const char* name : {"/fuzz.ini", "/again.ini"}) unlink((workFolder + name).c_str());
    rmdir(workFolder.c_str());
}

} // namespace

// The reader takes a file: work in a private folder of our own, in memory
// where the system has such a place.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    workFolder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    workFolder += "/torvane-fuzz-ini-XXXXXX";
    // Absolute paths into it, so relative corpus folders on the command line
    // keep their meaning.
    if (!mkdtemp(workFolder.data())) std::abort();
    std::atexit(RemoveWorkFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using torvane::platform::MemIniFile;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string first = workFolder + "/fuzz.ini";
    const std::string second = workFolder + "/again.ini";
    WriteFile(first, bytes);

    try {
        const MemIniFile ini(first);
        (void)ini.ReadString("GENERAL", "BG_IMAGE_PATH", "");
        (void)ini.ReadInteger("GENERAL", "BG_COLOR", 0xCCCCCC);
        (void)ini.ReadBool("GENERAL", "BG_IMAGE_ENABLE", false);
        (void)ini.ReadString("InternetShortcut", "URL", "fail");

        // Reading what a flush writes gives the same store again.
        const std::string once = ini.Serialize();
        WriteFile(second, once);
        const MemIniFile again(second);
        Check(again.Serialize() == once, "serialised store reads back the same");
    } catch (const torvane::platform::Error&) {
        // A file that cannot be read is an outcome, not a fault.
    }

    std::int32_t value = 0;
    if (torvane::platform::ParseIniInteger(bytes, value)) {
        std::int32_t back = 0;
        Check(torvane::platform::ParseIniInteger(std::to_string(value), back) && back == value,
              "a parsed integer written in decimal parses to itself");
    }
    return 0;
}
