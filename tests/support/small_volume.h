#pragma once
// A small file system mounted on a folder for one test (tmpfs of a given
// size), to meet a stick that fills up or turns read-only for real. Mounting
// takes root; where the machine does not allow it, Mounted() is false and
// WhyNot() says why, so that the test can skip.
//
//   SmallVolume volume(drives.AddDrive('E'), 200 * 1024);
//   if (!volume.Mounted()) GTEST_SKIP() << volume.WhyNot();
//   ...
//   volume.MakeReadOnly();      // no file may be open for writing
//
// The volume is unmounted (and what it held is gone) when the object goes.
#include <cstddef>
#include <string>

namespace torvane::test {

class SmallVolume {
public:
    SmallVolume(std::string folder, std::size_t bytes);
    ~SmallVolume();
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& WhyNot() const { return whyNot_; }
    // Mounts it again read-only; false when the system refuses.
    bool MakeReadOnly();

private:
    std::string folder_;
    std::string options_;
    bool mounted_ = false;
    std::string whyNot_;
};

// A file-size limit for this process and the programs it starts, for the
// length of a scope: a write past `bytes` fails (EFBIG) as on a full stick.
// It holds for root too, which permission bits do not.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::size_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long savedLimit_ = 0;
    void (*savedHandler_)(int) = nullptr;
};

} // namespace torvane::test
