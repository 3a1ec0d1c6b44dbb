// Streamed writes that replace a file only once they are complete: a
// download that fails half-way, or a stick pulled out, leaves the old file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/linux/folder_names_internal.h"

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

std::string_view NameOf(const std::string& native) {
    auto slash = native.rfind('/');
    return slash == std::string::npos ? std::string_view(native) : std::string_view(native).substr(slash + 1);
}

// Removes our temporary file, keeping the folder's known names current.
void RemoveTemp(const std::string& temp) {
    detail::FolderChange change(FolderOf(temp));
    ::unlink(temp.c_str());
    change.Done("", NameOf(temp));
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
        detail::FolderChange change(FolderOf(target_));
        // 0666 less the umask: the file ends up as any other file the user makes.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        change.Done(fd >= 0 ? NameOf(temp) : std::string_view(), "");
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

bool AtomicFileWriter::Commit(bool flushToDisk) {
    if (handle_ < 0) return false;
    int fd = static_cast<int>(handle_);
    bool ok = !failed_ && (!flushToDisk || ::fsync(fd) == 0);
    ok = (::close(fd) == 0) && ok;
    handle_ = -1;
    struct stat st {};
    if (ok && ::stat(target_.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) ok = false;
    if (ok) {
        detail::FolderChange change(FolderOf(target_));
        ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
        change.Done(ok ? NameOf(target_) : std::string_view(), ok ? NameOf(temp_) : std::string_view());
    }
    if (!ok) {
        RemoveTemp(temp_);
    } else if (flushToDisk) {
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
    RemoveTemp(temp_);
    handle_ = -1;
    temp_.clear();
    target_.clear();
}

bool FlushToDisk(const std::string& path) {
    const std::string native = NativePath(path);
    if (native.empty()) return false;
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // One flush of the whole file system: far cheaper than one per file on a
    // USB stick.
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace torvane::platform::files
