/*
 * Mounts a tmpfs of a given size on a folder and can mount it again read-only. Separately, it caps
 * the size of files this process writes, through RLIMIT_FSIZE. Each class undoes its change in its
 * destructor.
 */
#include "support/small_volume.h"

#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace torvane::test {

SmallVolume::SmallVolume(std::string folder, std::size_t bytes)
    : folder_(std::move(folder)), options_("size=" + std::to_string(bytes) + ",mode=0755") {
    // The size option in options_ is passed again on the read-only remount in MakeReadOnly, along
    // with MS_NOSUID and MS_NODEV, so the volume keeps its settings.
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options_.c_str()) == 0) {
        mounted_ = true;
    } else {
        whyNot_ = std::string("this machine does not let the test mount a file system: ") + std::strerror(errno);
    }
}

SmallVolume::~SmallVolume() {
    // MNT_DETACH unmounts lazily, so the destructor still succeeds while a file on the volume is
    // open.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallVolume::MakeReadOnly() {
    return mounted_ &&
           ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   options_.c_str()) == 0;
}

FileSizeLimit::FileSizeLimit(std::size_t bytes) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("no file-size limit to read");
    savedLimit_ = limit.rlim_cur;
    // Ignored, the signal lets the write fail instead of ending the process;
    // started programs inherit both.
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes; the hard limit read above stays as it was. The destructor puts
    // back the saved soft value.
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot limit file sizes");
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(savedLimit_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedHandler_);
}

} // namespace torvane::test
