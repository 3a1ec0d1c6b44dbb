// Files with Windows-style paths on Linux. A path is turned into a native one
// component by component: the drive letter through the drive map, each name
// matched without regard to letter case (an exact match wins, else the first
// case-insensitive one in byte order, else the name as given so that new files
// can be made). Backslashes and slashes both separate; a path that begins with
// "/" is native already.
#include "platform/files.h"
#include "platform/common/file_search.h"
#include "platform/common/temp_names.h"
#include "platform/common/text_rules.h"
#include "platform/linux/folder_names_internal.h"
#include "platform/drives.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace torvane::platform::files {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    ~Fd() { Reset(); }
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Closes now and tells whether the close went well (NFS and FUSE may report
    // a failed write only here).
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || close(fd) == 0;
    }
    void Reset(int fd = -1)
    {
        Close();
        fd_ = fd;
    }

private:
    int fd_;
};

std::string JoinNative(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

bool IgnoresCase(const std::string& folder)
{
    constexpr long kMsdos = 0x4d44;
    constexpr long kExfat = 0x2011BAB0;
    constexpr long kNtfs = 0x5346544e;
    constexpr long kNtfs3 = 0x7366746e;
    struct statfs fs {};
    if (statfs(folder.c_str(), &fs) != 0) {
        return false;
    }
    const long type = static_cast<long>(fs.f_type);
    return type == kMsdos || type == kExfat || type == kNtfs || type == kNtfs3;
}

// The entry of `folder` that `name` stands for.
std::string MatchName(const std::string& folder, const std::string& name)
{
    struct stat st {};
    if (lstat(JoinNative(folder, name).c_str(), &st) == 0) {
        return name;
    }
    // On FAT, exFAT and NTFS (a PSP stick) the lookup above already ignored
    // case: nothing of that name is there, and the folder need not be read.
    if (IgnoresCase(folder)) {
        return name;
    }
    std::string found = detail::FindNoCase(folder, name);
    return found.empty() ? name : found;
}

struct Resolved {
    std::string native;
    std::string name;       // last component as found; "" for a root
    bool isRoot = false;    // a drive root, or "/"
};

std::vector<std::string> NativeComponents(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && text::IsPathSeparator(path[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < path.size() && !text::IsPathSeparator(path[i])) {
            ++i;
        }
        if (i > start) {
            parts.emplace_back(path.substr(start, i - start));
        }
    }
    return parts;
}

std::optional<Resolved> Resolve(std::string_view path)
{
    if (path.empty()) {
        return std::nullopt;
    }
    std::string root;
    std::vector<std::string> parts;
    std::size_t pos = 0;
    if (path.size() >= 2 && path[1] == ':' && text::IsAsciiLetter(path[0])) {
        root = drives::RootFolder(path[0]);
        if (root.empty()) {
            return std::nullopt;
        }
        pos = 2;
    } else if (path[0] == '/') {
        root = "/";
    } else if (path[0] == '\\') {
        // "\name" (root of the current drive) and "\\server\share" have no
        // meaning here.
        return std::nullopt;
    } else {
        const std::string cwd = CurrentDirectory();
        if (cwd.empty()) {
            return std::nullopt;
        }
        root = "/";
        parts = NativeComponents(cwd);
    }

    std::string current = root;
    for (const std::string& part : parts) {
        current = JoinNative(current, part);
    }
    for (std::string& component : NativeComponents(path.substr(pos))) {
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            // As on Windows, ".." at a drive root stays there.
            if (!parts.empty()) {
                parts.pop_back();
                current = root;
                for (const std::string& part : parts) {
                    current = JoinNative(current, part);
                }
            }
            continue;
        }
        std::string found = MatchName(current, component);
        current = JoinNative(current, found);
        parts.push_back(std::move(found));
    }
    Resolved resolved;
    resolved.native = current;
    resolved.isRoot = parts.empty();
    resolved.name = parts.empty() ? std::string() : parts.back();
    return resolved;
}

bool IsReadOnlyMode(mode_t mode)
{
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::uint32_t AttributesOf(const struct stat& st, std::string_view name)
{
    const bool dotName = !name.empty() && name.front() == '.' && name != "." && name != "..";
    if (S_ISDIR(st.st_mode)) {
        return faDirectory | (dotName ? faHidden : 0u);
    }
    if (!S_ISREG(st.st_mode)) {
        // Pipes, sockets and devices: nothing a Windows program expects to
        // open; kept out of ordinary searches like system files.
        return faSysFile | (dotName ? faHidden : 0u);
    }
    std::uint32_t attr = 0;
    if (dotName) {
        attr |= faHidden;
    }
    if (IsReadOnlyMode(st.st_mode)) {
        attr |= faReadOnly;
    }
    return attr == 0 ? faArchive : attr;
}

std::optional<struct stat> StatOf(const std::string& native)
{
    struct stat st {};
    if (stat(native.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st;
}

std::string ParentOf(const std::string& native)
{
    const std::size_t slash = native.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : native.substr(0, slash);
}

std::string BaseOf(const std::string& native)
{
    const std::size_t slash = native.rfind('/');
    return slash == std::string::npos ? native : native.substr(slash + 1);
}

// A link to a file is replaced through: the link stays, its target changes.
std::string FollowLink(const std::string& native)
{
    struct stat st {};
    if (lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(native.c_str(), nullptr)) {
            std::string target = real;
            free(real);
            return target;
        }
    }
    return native;
}

// May the file at `native` be replaced? Nothing there is fine too.
bool ReplaceableTarget(const std::string& native)
{
    struct stat st {};
    if (stat(native.c_str(), &st) != 0) {
        return errno == ENOENT;
    }
    return S_ISREG(st.st_mode) && !IsReadOnlyMode(st.st_mode);
}

bool WriteAllFd(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            // No progress and no error: a device that takes nothing more.
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool CopyFd(int from, int to)
{
    // In-kernel copy first (reflinks, server-side copy); plain reads and
    // writes where the file systems do not support it.
    bool fallback = false;
    for (;;) {
        const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied == 0) {
            return true;
        }
        if (copied < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                errno == EBADF) {
                fallback = true;
            }
            break;
        }
    }
    if (!fallback) {
        return false;
    }
    // Nothing was written yet when copy_file_range refuses on its first call.
    std::string buffer(1 << 16, '\0');
    for (;;) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (!WriteAllFd(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            return false;
        }
    }
}

void SyncFolder(const std::string& folder)
{
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) {
        fsync(dir.Get());
    }
}

// What a failed write's errno says about the medium.
WriteFault FaultOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return WriteFault::MediumFull;
    case EROFS:
    case EIO:
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    case ENOTCONN:
    case ESTALE:
        return WriteFault::MediumFailed;
    default:
        return WriteFault::Refused;
    }
}

void Tell(WriteFault* fault, WriteFault what)
{
    if (fault != nullptr && *fault == WriteFault::None) {
        *fault = what;
    }
}

// The temporary files this process is writing (native paths): never
// leftovers, whatever their age.
std::mutex g_heldMutex;
std::set<std::string> g_held;

void Hold(const std::string& temp, bool held)
{
    const std::lock_guard<std::mutex> lock(g_heldMutex);
    if (held) {
        g_held.insert(temp);
    } else {
        g_held.erase(temp);
    }
}

bool HeldHere(const std::string& temp)
{
    const std::lock_guard<std::mutex> lock(g_heldMutex);
    return g_held.count(temp) != 0;
}

// A temporary file of `process` that nobody will finish: this process does
// not hold it, or its process is gone. A number that belongs to a running
// process may still come from another machine that wrote the stick; a file of
// it untouched for an hour is left over too (no writer is idle that long).
bool LeftBehind(const std::string& temp, unsigned long process, const struct stat& st)
{
    constexpr time_t kIdleWriter = 60 * 60;
    if (process == static_cast<unsigned long>(getpid())) {
        return !HeldHere(temp);
    }
    if (process == 0 || process > static_cast<unsigned long>(std::numeric_limits<pid_t>::max()) ||
        (kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH)) {
        return true;
    }
    return time(nullptr) - st.st_mtime > kIdleWriter;
}

// Removes the writers' leftovers in `folder` (native) whose stem is `stem`,
// or of every stem when `stem` is empty.
int RemoveLeftovers(const std::string& folder, std::string_view stem)
{
    int removed = 0;
    for (const std::string& name : detail::TemporaryNamesIn(folder, stem)) {
        const std::string temp = JoinNative(folder, name);
        struct stat st {};
        if (lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            !LeftBehind(temp, detail::ParseTemporaryName(name)->process, st)) {
            continue;
        }
        detail::FolderChange change(folder);
        const bool gone = unlink(temp.c_str()) == 0;
        change.Done("", gone ? name : std::string());
        removed += gone ? 1 : 0;
    }
    return removed;
}

// A hidden temporary file beside `target`, its name within NAME_MAX whatever
// the target's length; invalid (and `temp` empty) when none can be made.
// Leftovers of earlier writes of the same target go first: they would stay
// for good otherwise, and on a full stick their room is needed.
Fd CreateBeside(const std::string& target, std::string& temp, WriteFault* fault)
{
    static std::atomic<unsigned long> counter{0};
    const std::string folder = ParentOf(target);
    const std::string name = BaseOf(target);
    RemoveLeftovers(folder, detail::TemporaryStem(name));
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = JoinNative(folder, detail::TemporaryName(name, static_cast<unsigned long>(getpid()),
                                                        counter.fetch_add(1)));
        Hold(temp, true);
        detail::FolderChange change(folder);
        Fd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        const int error = errno;
        change.Done(fd.Valid() ? BaseOf(temp) : std::string(), "");
        if (fd.Valid()) {
            return fd;
        }
        Hold(temp, false);
        if (error != EEXIST) {
            Tell(fault, FaultOf(error));
            break;
        }
    }
    Tell(fault, WriteFault::Refused);
    temp.clear();
    return Fd();
}

void RemoveBeside(const std::string& temp)
{
    detail::FolderChange change(ParentOf(temp));
    unlink(temp.c_str());
    change.Done("", BaseOf(temp));
    Hold(temp, false);
}

// Flushes the temporary file (unless `flush` is false), closes it and moves
// it into place. On any failure the temporary file is gone and `target` is
// as it was. `mode` < 0 leaves the permissions a new file gets.
bool FinishBeside(Fd& fd, const std::string& temp, const std::string& target, long mode,
                  bool noReplace, bool flush, WriteFault* fault)
{
    if (mode >= 0) {
        // Best effort: FAT volumes may refuse permission changes.
        fchmod(fd.Get(), static_cast<mode_t>(mode) & 07777);
    }
    bool ok = !flush || fsync(fd.Get()) == 0;
    if (!ok) {
        Tell(fault, FaultOf(errno));
    }
    if (!fd.Close()) {
        Tell(fault, FaultOf(errno));
        ok = false;
    }
    const std::string folder = ParentOf(target);
    if (ok) {
        detail::FolderChange change(folder);
        if (noReplace) {
            ok = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
            if (!ok && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                struct stat st {};
                ok = lstat(target.c_str(), &st) != 0 && rename(temp.c_str(), target.c_str()) == 0;
            }
        } else {
            ok = rename(temp.c_str(), target.c_str()) == 0;
        }
        if (!ok) {
            Tell(fault, FaultOf(errno));
        }
        change.Done(ok ? BaseOf(target) : std::string(), ok ? BaseOf(temp) : std::string());
        if (ok) {
            Hold(temp, false);
        }
    }
    if (!ok) {
        RemoveBeside(temp);
        return false;
    }
    if (flush) {
        SyncFolder(folder);
    }
    return true;
}

// Writes a temporary file beside `target` with `fill`, flushes it and moves
// it into place.
bool WriteBeside(const std::string& target, long mode, bool noReplace,
                 const std::function<bool(int)>& fill, WriteFault* fault = nullptr)
{
    std::string temp;
    Fd fd = CreateBeside(target, temp, fault);
    if (!fd.Valid()) {
        return false;
    }
    if (!fill(fd.Get())) {
        Tell(fault, FaultOf(errno));
        fd.Close();
        RemoveBeside(temp);
        return false;
    }
    return FinishBeside(fd, temp, target, mode, noReplace, /*flush=*/true, fault);
}

} // namespace

std::vector<SearchRec> Find(const std::string& mask, std::uint32_t include)
{
    std::vector<SearchRec> result;
    const auto [folder, pattern] = detail::SplitMask(mask);
    if (pattern.empty()) {
        return result;
    }
    const std::optional<Resolved> where = Resolve(folder);
    if (!where) {
        return result;
    }
    DirHandle dir(opendir(where->native.c_str()));
    if (!dir) {
        return result;
    }
    const int dirFd = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !detail::MatchesMask(name, pattern)) {
            continue;
        }
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, 0) != 0) {
            continue; // a dangling link: nothing there
        }
        const std::uint32_t attr = AttributesOf(st, name);
        if (detail::Wanted(attr, include)) {
            result.push_back({name, attr, S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0});
        }
    }
    detail::FinishSearch(result, where->isRoot, pattern, include);
    return result;
}

std::uint32_t Attributes(const std::string& path)
{
    const std::optional<Resolved> where = Resolve(path);
    if (!where) {
        return kInvalidAttributes;
    }
    const std::optional<struct stat> st = StatOf(where->native);
    return st ? AttributesOf(*st, where->name) : kInvalidAttributes;
}

bool DirectoryExists(const std::string& path)
{
    const std::optional<Resolved> where = Resolve(path);
    const std::optional<struct stat> st = where ? StatOf(where->native) : std::nullopt;
    return st && S_ISDIR(st->st_mode);
}

bool FileExists(const std::string& path)
{
    const std::optional<Resolved> where = Resolve(path);
    const std::optional<struct stat> st = where ? StatOf(where->native) : std::nullopt;
    return st && S_ISREG(st->st_mode);
}

bool MakeDirectory(const std::string& path)
{
    const std::optional<Resolved> where = Resolve(path);
    return where && !where->isRoot && mkdir(where->native.c_str(), 0777) == 0;
}

bool Remove(const std::string& path)
{
    const std::optional<Resolved> where = Resolve(path);
    if (!where || where->isRoot) {
        return false;
    }
    struct stat st {};
    if (lstat(where->native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    // As Windows: the read-only attribute protects a file from deletion.
    if (const std::optional<struct stat> target = StatOf(where->native);
        target && (S_ISDIR(target->st_mode) || IsReadOnlyMode(target->st_mode))) {
        return false;
    }
    return unlink(where->native.c_str()) == 0;
}

bool Copy(const std::string& from, const std::string& to, bool failIfExists)
{
    const std::optional<Resolved> source = Resolve(from);
    const std::optional<Resolved> target = Resolve(to);
    if (!source || !target || target->isRoot) {
        return false;
    }
    struct stat sourceStat {};
    Fd in(open(source->native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.Valid() || fstat(in.Get(), &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode)) {
        return false;
    }
    const std::string destination = FollowLink(target->native);
    struct stat existing {};
    const bool exists = stat(destination.c_str(), &existing) == 0;
    if (exists && (failIfExists || !ReplaceableTarget(destination))) {
        return false;
    }
    if (exists && existing.st_dev == sourceStat.st_dev && existing.st_ino == sourceStat.st_ino) {
        return false; // a file cannot be copied onto itself
    }
    return WriteBeside(destination, static_cast<long>(sourceStat.st_mode), failIfExists,
                       [&](int out) { return CopyFd(in.Get(), out); });
}

std::optional<std::string> ReadAll(const std::string& path)
{
    const std::optional<Resolved> where = Resolve(path);
    if (!where) {
        return std::nullopt;
    }
    Fd fd(open(where->native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.Valid() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd.Get(), buffer, sizeof buffer);
        if (got == 0) {
            return bytes;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

bool CanOpenForWriting(const std::string& path)
{
    const std::optional<Resolved> where = Resolve(path);
    if (!where) {
        return false;
    }
    const std::optional<struct stat> st = StatOf(where->native);
    if (!st || !S_ISREG(st->st_mode) || IsReadOnlyMode(st->st_mode)) {
        return false;
    }
    Fd fd(open(where->native.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    return fd.Valid();
}

bool ReplaceAtomically(const std::string& path, std::string_view bytes, WriteFault* fault)
{
    const std::optional<Resolved> where = Resolve(path);
    if (!where || where->isRoot) {
        Tell(fault, WriteFault::Refused);
        return false;
    }
    const std::string target = FollowLink(where->native);
    if (!ReplaceableTarget(target)) {
        Tell(fault, WriteFault::Refused);
        return false;
    }
    const std::optional<struct stat> existing = StatOf(target);
    const long mode = existing ? static_cast<long>(existing->st_mode) : -1L;
    return WriteBeside(target, mode, false, [&](int fd) { return WriteAllFd(fd, bytes); }, fault);
}

std::string NativePath(const std::string& path)
{
    const std::optional<Resolved> where = Resolve(path);
    return where ? where->native : std::string();
}

namespace {

// The path with every link followed, and the file system it is on.
std::optional<std::pair<std::string, dev_t>> RealPlace(const std::string& native)
{
    char* real = realpath(native.c_str(), nullptr);
    if (real == nullptr) {
        return std::nullopt;
    }
    std::string path = real;
    free(real);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return std::make_pair(std::move(path), st.st_dev);
}

} // namespace

bool StaysOnDrive(const std::string& path)
{
    if (path.size() < 2 || path[1] != ':' || !text::IsAsciiLetter(path[0])) {
        return false;
    }
    const std::string root = drives::RootFolder(path[0]);
    const std::optional<Resolved> where = Resolve(path);
    if (root.empty() || !where) {
        return false;
    }
    const auto rootPlace = RealPlace(root);
    const auto place = RealPlace(where->native);
    // The same file system too: a folder mounted inside the stick's folder is
    // not the stick.
    return rootPlace && place && place->second == rootPlace->second &&
           text::IsInsideFolder(place->first, rootPlace->first, '/');
}

std::string CurrentDirectory()
{
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool SetCurrentDirectory(const std::string& nativePath)
{
    return !nativePath.empty() && chdir(nativePath.c_str()) == 0;
}

bool AtomicFileWriter::Open(const std::string& path)
{
    Abort();
    failed_ = false;
    fault_ = WriteFault::None;
    const std::optional<Resolved> where = Resolve(path);
    if (!where || where->isRoot) {
        fault_ = WriteFault::Refused;
        return false;
    }
    target_ = FollowLink(where->native);
    Fd fd = CreateBeside(target_, temp_, &fault_);
    if (!fd.Valid()) {
        target_.clear();
        return false;
    }
    handle_ = fd.Release();
    return true;
}

bool AtomicFileWriter::Write(std::string_view bytes)
{
    if (handle_ < 0 || failed_) {
        return false;
    }
    failed_ = !WriteAllFd(static_cast<int>(handle_), bytes);
    if (failed_) {
        Tell(&fault_, FaultOf(errno));
    }
    return !failed_;
}

bool AtomicFileWriter::Commit(bool flushToDisk)
{
    if (handle_ < 0) {
        return false;
    }
    Fd fd(static_cast<int>(handle_));
    handle_ = -1;
    bool ok;
    if (failed_ || !ReplaceableTarget(target_)) {
        Tell(&fault_, WriteFault::Refused);
        fd.Close();
        RemoveBeside(temp_);
        ok = false;
    } else {
        ok = FinishBeside(fd, temp_, target_, -1, false, flushToDisk, &fault_);
    }
    temp_.clear();
    target_.clear();
    return ok;
}

void AtomicFileWriter::Abort()
{
    if (handle_ < 0) {
        return;
    }
    close(static_cast<int>(handle_));
    handle_ = -1;
    RemoveBeside(temp_);
    temp_.clear();
    target_.clear();
}

int RemoveLeftoverTemporaryFiles(const std::string& folder)
{
    const std::optional<Resolved> where = Resolve(folder);
    return where ? RemoveLeftovers(where->native, "") : 0;
}

bool FlushToDisk(const std::string& path, WriteFault* fault)
{
    const std::optional<Resolved> where = Resolve(path);
    if (!where) {
        Tell(fault, WriteFault::Refused);
        return false;
    }
    Fd fd(open(where->native.c_str(), O_RDONLY | O_CLOEXEC));
    // One flush of the whole file system: far cheaper than one per file on a
    // USB stick. It also reports a write-back that failed (a stick pulled
    // while its cache was still being written).
    if (!fd.Valid() || syncfs(fd.Get()) != 0) {
        Tell(fault, FaultOf(errno));
        return false;
    }
    return true;
}

} // namespace torvane::platform::files
