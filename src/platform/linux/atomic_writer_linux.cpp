// Streamed writes that replace a file only once they are complete: a
// download that fails half-way, or a stick pulled out, leaves the old file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/files.h"

namespace torvane::platform::files {

namespace {

std::string FolderOf(const std::string& native) {
    auto slash = native.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return native.substr(0, slash);
}

// A name nobody else uses in that folder: ours, our process, a counter.
std::string TempNameFor(const std::string& native, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    return native + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(attempt);
}

bool WriteFully(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

} // namespace

bool AtomicFileWriter::Open(const std::string& path) {
    Abort();
    failed_ = false;
    target_ = NativePath(path);
    if (target_.empty() || target_.back() == '/') return false;
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        std::string temp = TempNameFor(target_, attempt);
        // 0666 less the umask: the file ends up as any other file the user makes.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            handle_ = fd;
            temp_ = std::move(temp);
            return true;
        }
        if (errno != EEXIST) break;
    }
    target_.clear();
    return false;
}

bool AtomicFileWriter::Write(std::string_view bytes) {
    if (handle_ < 0 || failed_) return false;
    if (!WriteFully(static_cast<int>(handle_), bytes.data(), bytes.size())) failed_ = true;
    return !failed_;
}

bool AtomicFileWriter::Commit() {
    if (handle_ < 0) return false;
    int fd = static_cast<int>(handle_);
    bool ok = !failed_ && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    handle_ = -1;
    struct stat st {};
    if (ok && ::stat(target_.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) ok = false;
    if (ok) ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok) {
        ::unlink(temp_.c_str());
    } else {
        // Make the rename itself survive a power cut; a folder that cannot be
        // synced still holds the new file.
        int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    temp_.clear();
    target_.clear();
    return ok;
}

void AtomicFileWriter::Abort() {
    if (handle_ < 0) return;
    ::close(static_cast<int>(handle_));
    ::unlink(temp_.c_str());
    handle_ = -1;
    temp_.clear();
    target_.clear();
}

} // namespace torvane::platform::files
