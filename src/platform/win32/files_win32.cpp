// Files through the Windows ANSI API. Paths are the system's own; a letter of
// the process's drive map (drives_win32.cpp) stands for its folder. Names
// match without regard to case because the system's do.
#include "platform/files.h"
#include "platform/common/file_search.h"
#include "platform/common/temp_names.h"
#include "platform/common/text_rules.h"
#include "platform/win32/drive_map_internal.h"

#include <windows.h>
// files::SetCurrentDirectory is ours, not the system's macro.
#undef SetCurrentDirectory

#include <atomic>
#include <mutex>
#include <set>

namespace torvane::platform::files {
namespace {

// A path as the system call takes it, plus whether it names a drive root; callers check isRoot to
// refuse making, removing, copying onto or writing the root itself.
struct Resolved {
    std::string native;
    bool isRoot = false;  // a drive root
};

// The system path of `path`; nullopt when it names nothing (a letter that is
// no drive of a private map).
std::optional<Resolved> Resolve(std::string_view path)
{
    // An empty path names nothing, so every public function below fails on it.
    if (path.empty()) {
        return std::nullopt;
    }
    // Only "X:" paths go through the drive map; relative, UNC and "\name" paths reach the system
    // unchanged and are never roots.
    if (path.size() < 2 || path[1] != ':' || !text::IsAsciiLetter(path[0])) {
        return Resolved{std::string(path), false};  // relative, UNC or "\name"
    }
    std::string_view rest = path.substr(2);
    // A root is the letter with nothing or only separators after it: "E:", "E:\" and "E:\/" all
    // count.
    const bool root = rest.find_first_not_of("\\/") == std::string_view::npos;
    // A mapped letter: leading separators of the rest are dropped and the rest is joined to the
    // folder with one backslash. Example: E mapped to "D:\data", "E:\\a\b" becomes "D:\data\a\b",
    // and "E:" alone becomes "D:\data".
    if (const std::optional<std::string> folder = drives::detail::MappedFolder(path[0])) {
        while (!rest.empty() && text::IsPathSeparator(rest.front())) {
            rest.remove_prefix(1);
        }
        std::string native = *folder;
        // A folder of just "X:" gets a backslash even with nothing after it, so it names that
        // drive's root and not a path relative to the drive.
        if (!rest.empty() || native.size() == 2) {
            if (native.empty() || !text::IsPathSeparator(native.back())) {
                native += '\\';
            }
            native += rest;
        }
        return Resolved{native, root};
    }
    // In a private map an unmapped letter's root names nothing, while a full path below it passes
    // through as a system path: "Q:\" gives nullopt, "Q:\tmp\x" stays as it is.
    if (root && drives::detail::PrivateMap()) {
        return std::nullopt;
    }
    return Resolved{std::string(path), root};
}

// Everything before the last separator. Without one, "E:name" gives "E:" and "name" gives ".";
// "\name" gives an empty string, so a temporary made beside it lands in the same root.
std::string ParentOf(const std::string& native)
{
    const std::size_t cut = native.find_last_of("\\/");
    if (cut == std::string::npos) {
        return native.size() >= 2 && native[1] == ':' ? native.substr(0, 2) : ".";
    }
    return native.substr(0, cut);
}

// Everything after the last separator or drive colon: "E:a.txt" and "E:\x\a.txt" both give
// "a.txt".
std::string BaseOf(const std::string& native)
{
    const std::size_t cut = native.find_last_of("\\/:");
    return cut == std::string::npos ? native : native.substr(cut + 1);
}

DWORD AttributesOfNative(const std::string& native)
{
    return GetFileAttributesA(native.c_str());
}

bool IsDirectoryAttr(DWORD attr)
{
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFileAttr(DWORD attr)
{
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// May the file at `native` be replaced? Nothing there is fine too.
bool ReplaceableTarget(const std::string& native)
{
    // A missing target is replaceable only when the file itself is missing; a missing folder
    // (ERROR_PATH_NOT_FOUND) or refused access gives false. A folder or a read-only file is never
    // replaceable.
    const DWORD attr = AttributesOfNative(native);
    if (attr == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND;
    }
    return (attr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// Owns one system handle, move-only; INVALID_HANDLE_VALUE means empty. Close on an empty handle
// returns true, so closing twice is harmless and only a real CloseHandle failure reports false.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(other.Release()) {}
    ~Handle() { Close(); }
    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE Release()
    {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    bool Close()
    {
        HANDLE h = Release();
        return h == INVALID_HANDLE_VALUE || CloseHandle(h) != 0;
    }

private:
    HANDLE h_;
};

// Why a write failed, from the system's error: the medium (full, gone,
// write-protected, failing) or this one file.
WriteFault FaultOf(DWORD error)
{
    // Errors not listed, such as access denied or a sharing violation, are blamed on this one file
    // (Refused), not on the medium.
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
        return WriteFault::MediumFull;
    case ERROR_WRITE_PROTECT:
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_GEN_FAILURE:
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_DEVICE_REMOVED:
    case ERROR_INVALID_DRIVE:
        return WriteFault::MediumFailed;
    default:
        return WriteFault::Refused;
    }
}

void Tell(WriteFault* fault, WriteFault what)
{
    // Keeps the first fault of a write; later failures, such as a delete after a failed write,
    // never overwrite it.
    if (fault != nullptr && *fault == WriteFault::None) {
        *fault = what;
    }
}

void TellLast(WriteFault* fault)
{
    Tell(fault, FaultOf(GetLastError()));
}

// Writes in chunks of at most 1 MiB so each size fits a DWORD, looping over partial writes; zero
// bytes written counts as failure to avoid an endless loop. Example: 3,000,000 bytes go as
// 1,048,576, 1,048,576 and 902,848.
bool WriteAllHandle(HANDLE h, std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

// Files renamed into place without their own flush, for FlushToDisk.
struct Unflushed {
    // Holds targets committed with flush=false; FlushToDisk drains the set.
    std::mutex mutex;
    std::set<std::string> paths;
};

Unflushed& PendingFlush()
{
    static Unflushed pending;
    return pending;
}

// The temporary files this process is writing (until renamed or removed),
// which the removal of leftovers spares.
struct Writing {
    // Full temporary paths from CreateBeside until FinishBeside, WriteBeside, Copy or Abort
    // forgets them.
    std::mutex mutex;
    std::set<std::string> temps;
};

Writing& InProgress()
{
    static Writing writing;
    return writing;
}

void Forget(const std::string& temp)
{
    Writing& writing = InProgress();
    const std::lock_guard lock(writing.mutex);
    writing.temps.erase(temp);
}

// Removes the temporary files of the common pattern in `folder` (only those
// of targets with `stem`, unless it is empty) that no writer holds: another
// process's writer has its file open without sharing, so the system refuses
// to remove it.
int RemoveLeftovers(const std::string& folder, std::string_view stem)
{
    // Names are collected first and deleted after FindClose. The search lists only names starting
    // with a dot; ParseTemporaryName decides which are temporaries.
    std::vector<std::string> names;
    WIN32_FIND_DATAA data{};
    HANDLE search = FindFirstFileA((folder + "\\.*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    do {
        const std::optional<detail::TemporaryNameParts> parts = detail::ParseTemporaryName(data.cFileName);
        if (parts && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && (stem.empty() || parts->stem == stem)) {
            names.emplace_back(data.cFileName);
        }
    } while (FindNextFileA(search, &data));
    FindClose(search);
    int removed = 0;
    for (const std::string& name : names) {
        const std::string temp = folder + "\\" + name;
        {
            // The lock is taken per name, so a writer starting meanwhile is not blocked for the
            // whole sweep.
            Writing& writing = InProgress();
            const std::lock_guard lock(writing.mutex);
            if (writing.temps.count(temp) != 0) {
                continue;
            }
        }
        // Deleting fails on a temporary another process still holds open without sharing, which
        // spares it; only actual deletions are counted.
        removed += DeleteFileA(temp.c_str()) ? 1 : 0;
    }
    return removed;
}

// A temporary file beside `target`, named by the common pattern, after the
// leftovers of earlier writes of the same target are gone.
Handle CreateBeside(const std::string& target, std::string& temp, WriteFault* fault = nullptr)
{
    // One counter for the whole process; fetch_add gives concurrent writers distinct numbers, and
    // the process id in the name keeps processes apart.
    static std::atomic<unsigned> counter{0};
    const std::string folder = ParentOf(target);
    const std::string name = BaseOf(target);
    RemoveLeftovers(folder, detail::TemporaryStem(name));
    // CREATE_NEW fails on an existing name, so up to 100 numbers are tried; any error other than
    // "exists" stops at once with its fault recorded.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder + "\\" + detail::TemporaryName(name, GetCurrentProcessId(), counter.fetch_add(1));
        // Share mode 0: no other process may open or delete the file while it is written, which is
        // what RemoveLeftovers relies on.
        Handle h(CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
        if (h.Valid()) {
            Writing& writing = InProgress();
            const std::lock_guard lock(writing.mutex);
            // Registered before returning, so a parallel RemoveLeftovers in this process spares
            // it.
            writing.temps.insert(temp);
            return h;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            TellLast(fault);
            break;
        }
    }
    // On failure the caller gets an empty temp name and an empty Handle.
    temp.clear();
    return Handle();
}

// Flushes the temporary file (unless `flush` is false), closes it and moves
// it into place. On any failure the temporary file is gone and `target` is as
// it was.
bool FinishBeside(Handle& h, const std::string& temp, const std::string& target, bool noReplace,
                  bool flush, WriteFault* fault = nullptr)
{
    // A failed flush is recorded but the handle is still closed; a close failure counts only when
    // nothing failed before, keeping the first cause.
    bool ok = !flush || FlushFileBuffers(h.Get()) != 0;
    if (!ok) {
        TellLast(fault);
    }
    if (!h.Close() && ok) {
        TellLast(fault);
        ok = false;
    }
    if (ok) {
        // With noReplace the rename fails if the target exists, so a file that appeared meanwhile
        // is never overwritten.
        const DWORD how = MOVEFILE_WRITE_THROUGH | (noReplace ? 0 : MOVEFILE_REPLACE_EXISTING);
        ok = MoveFileExA(temp.c_str(), target.c_str(), how) != 0;
        if (!ok) {
            TellLast(fault);
        }
    }
    // Forgotten before the delete on every path; on success the name no longer exists after the
    // rename.
    Forget(temp);
    if (!ok) {
        DeleteFileA(temp.c_str());
        return false;
    }
    // Only a target renamed without its own flush is queued for FlushToDisk.
    if (!flush) {
        Unflushed& pending = PendingFlush();
        const std::lock_guard lock(pending.mutex);
        pending.paths.insert(target);
    }
    return true;
}

// Fill gets the raw handle and returns false on failure; the handle is closed before DeleteFileA
// because the file was opened without delete sharing.
template <typename Fill>
bool WriteBeside(const std::string& target, bool noReplace, Fill fill, WriteFault* fault = nullptr)
{
    std::string temp;
    Handle h = CreateBeside(target, temp, fault);
    if (!h.Valid()) {
        return false;
    }
    if (!fill(h.Get())) {
        TellLast(fault);
        h.Close();
        DeleteFileA(temp.c_str());
        Forget(temp);
        return false;
    }
    return FinishBeside(h, temp, target, noReplace, /*flush=*/true, fault);
}

// Compares volume serial and file index, so the same file reached through another spelling or a
// link is found; access 0 opens it for its metadata only.
bool SameFile(HANDLE a, const std::string& other)
{
    Handle b(CreateFileA(other.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION x{};
    BY_HANDLE_FILE_INFORMATION y{};
    return b.Valid() && GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b.Get(), &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

} // namespace

std::vector<SearchRec> Find(const std::string& mask, std::uint32_t include)
{
    std::vector<SearchRec> result;
    const auto [folder, pattern] = detail::SplitMask(mask);
    // A mask without a name part finds nothing.
    if (pattern.empty()) {
        return result;
    }
    const std::optional<Resolved> where = Resolve(folder);
    if (!where) {
        return result;
    }
    std::string native = where->native;
    // No backslash after a separator or a bare drive colon, so "E:\" plus "*.txt" is "E:\*.txt".
    if (!native.empty() && !text::IsPathSeparator(native.back()) && native.back() != ':') {
        native += '\\';
    }
    WIN32_FIND_DATAA data{};
    HANDLE search = FindFirstFileA((native + pattern).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        return result;
    }
    do {
        const std::string name = data.cFileName;
        // The system also matches short (8.3) names: "*.url" would find
        // "a.urlx". Only the long name counts, as on every build.
        if (name == "." || name == ".." || !detail::MatchesMask(name, pattern)) {
            continue;
        }
        const std::uint32_t attr = data.dwFileAttributes;
        if (detail::Wanted(attr, include)) {
            // Folders report size 0; files combine the two 32-bit halves. Example: high 1, low 5
            // gives 4,294,967,301.
            const std::uint64_t size =
                (attr & faDirectory) ? 0 : (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            result.push_back({name, attr, size});
        }
    } while (FindNextFileA(search, &data));
    FindClose(search);
    // The system's order depends on the file system (NTFS sorts, FAT does
    // not); every build lists in the same order.
    detail::FinishSearch(result, where->isRoot, pattern, include);
    return result;
}

std::uint32_t Attributes(const std::string& path)
{
    // Unresolved paths give kInvalidAttributes; otherwise the system's attributes,
    // INVALID_FILE_ATTRIBUTES when it cannot read them.
    const std::optional<Resolved> where = Resolve(path);
    return where ? AttributesOfNative(where->native) : kInvalidAttributes;
}

bool DirectoryExists(const std::string& path)
{
    const std::optional<Resolved> where = Resolve(path);
    return where && IsDirectoryAttr(AttributesOfNative(where->native));
}

bool FileExists(const std::string& path)
{
    const std::optional<Resolved> where = Resolve(path);
    return where && IsFileAttr(AttributesOfNative(where->native));
}

bool MakeDirectory(const std::string& path)
{
    const std::optional<Resolved> where = Resolve(path);
    // Makes one level only and fails when the folder exists; a root is refused.
    return where && !where->isRoot && CreateDirectoryA(where->native.c_str(), nullptr) != 0;
}

bool Remove(const std::string& path)
{
    const std::optional<Resolved> where = Resolve(path);
    // Only files are removed; a folder, a root or a missing path gives false.
    if (!where || where->isRoot || !IsFileAttr(AttributesOfNative(where->native))) {
        return false;
    }
    // DeleteFileA leaves a read-only file alone, as the tool expects.
    return DeleteFileA(where->native.c_str()) != 0;
}

bool Copy(const std::string& from, const std::string& to, bool failIfExists)
{
    const std::optional<Resolved> source = Resolve(from);
    const std::optional<Resolved> target = Resolve(to);
    if (!source || !target || target->isRoot) {
        return false;
    }
    // The source is opened to prove it is readable and to compare its identity with an existing
    // target, then closed before copying.
    Handle in(CreateFileA(source->native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr));
    if (!in.Valid() || !IsFileAttr(AttributesOfNative(source->native))) {
        return false;
    }
    const DWORD existing = AttributesOfNative(target->native);
    if (existing != INVALID_FILE_ATTRIBUTES) {
        // Copying a file onto itself is refused, since replacing the target would destroy the
        // source.
        if (failIfExists || !ReplaceableTarget(target->native) || SameFile(in.Get(), target->native)) {
            return false;
        }
    }
    in.Close();
    // CopyFileA into a temporary file beside the target, then one rename: a
    // reader never sees half a copy.
    std::string temp;
    // CreateBeside only reserves a unique name; the handle is closed so CopyFileA, allowed to
    // overwrite, can fill it.
    Handle reserved = CreateBeside(target->native, temp);
    if (!reserved.Valid()) {
        return false;
    }
    reserved.Close();
    if (!CopyFileA(source->native.c_str(), temp.c_str(), FALSE)) {
        DeleteFileA(temp.c_str());
        Forget(temp);
        return false;
    }
    // A read-only source gives a read-only copy; the copy must stay writable
    // like any file the tool writes.
    const DWORD copied = AttributesOfNative(temp);
    if (copied != INVALID_FILE_ATTRIBUTES && (copied & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesA(temp.c_str(), copied & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    // Reopened only so FinishBeside can flush the copy before the rename; failIfExists becomes
    // noReplace.
    Handle out(CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!out.Valid()) {
        DeleteFileA(temp.c_str());
        Forget(temp);
        return false;
    }
    return FinishBeside(out, temp, target->native, failIfExists, /*flush=*/true);
}

std::optional<std::string> ReadAll(const std::string& path)
{
    const std::optional<Resolved> where = Resolve(path);
    if (!where || !IsFileAttr(AttributesOfNative(where->native))) {
        return std::nullopt;
    }
    // Sharing read, write and delete lets other writers keep working; a file growing meanwhile is
    // read to its end beyond the reserved size.
    Handle h(CreateFileA(where->native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.Valid()) {
        return std::nullopt;
    }
    std::string bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h.Get(), &size) && size.QuadPart > 0) {
        bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    }
    char buffer[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h.Get(), buffer, sizeof buffer, &got, nullptr)) {
            return std::nullopt;
        }
        // ReadFile reporting 0 bytes is the end; an empty file gives an empty string, not nullopt.
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer, got);
    }
}

bool CanOpenForWriting(const std::string& path)
{
    const std::optional<Resolved> where = Resolve(path);
    if (!where) {
        return false;
    }
    const DWORD attr = AttributesOfNative(where->native);
    // A read-only file is refused before any open; the trial handle is closed on return and
    // nothing is written.
    if (!IsFileAttr(attr) || (attr & FILE_ATTRIBUTE_READONLY) != 0) {
        return false;
    }
    Handle h(CreateFileA(where->native.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr));
    return h.Valid();
}

bool ReplaceAtomically(const std::string& path, std::string_view bytes, WriteFault* fault)
{
    if (fault != nullptr) {
        *fault = WriteFault::None;
    }
    const std::optional<Resolved> where = Resolve(path);
    // Refusals before any write are reported as Refused, the fault having been reset to None
    // first.
    if (!where || where->isRoot || !ReplaceableTarget(where->native)) {
        Tell(fault, WriteFault::Refused);
        return false;
    }
    return WriteBeside(
        where->native, false, [&](HANDLE h) { return WriteAllHandle(h, bytes); }, fault);
}

std::string NativePath(const std::string& path)
{
    const std::optional<Resolved> where = Resolve(path);
    if (!where) {
        return {};
    }
    char buffer[MAX_PATH * 4];
    // The buffer holds 1040 bytes; a longer full path falls back to the resolved path as it
    // stands.
    const DWORD n = GetFullPathNameA(where->native.c_str(), sizeof buffer, buffer, nullptr);
    return (n > 0 && n < sizeof buffer) ? std::string(buffer, n) : where->native;
}

namespace {

struct FinalPlace {
    std::string path;  // "\\?\E:\www": every link, junction and mounted folder followed
    DWORD volume = 0;
};

// Both paths must exist, because the handle is opened with OPEN_EXISTING.
std::optional<FinalPlace> FinalPlaceOf(const std::string& native)
{
    // No access but the attributes; a folder needs the backup flag to be opened.
    Handle h(CreateFileA(native.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info {};
    if (!h.Valid() || !GetFileInformationByHandle(h.Get(), &info)) {
        return std::nullopt;
    }
    FinalPlace place;
    place.volume = info.dwVolumeSerialNumber;
    place.path.resize(MAX_PATH);
    for (;;) {
        // The call returns the needed size with its terminator when the buffer is short, else the
        // length without it. Example: a 300-character path first returns 301, the buffer becomes
        // 302, and the retry returns 300.
        const DWORD n = GetFinalPathNameByHandleA(h.Get(), place.path.data(), static_cast<DWORD>(place.path.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            return std::nullopt;  // e.g. a volume without a drive letter
        }
        if (n < place.path.size()) {
            place.path.resize(n);
            return place;
        }
        place.path.resize(n + 1);
    }
}

} // namespace

// True when the path, after every link, junction and mounted folder, stays on the volume of its
// letter's root and inside that root's final path. Example: E mapped to D:\www and a junction
// under it pointing to C:\other gives \\?\C:\other, not inside \\?\D:\www, so false.
bool StaysOnDrive(const std::string& path)
{
    if (path.size() < 2 || path[1] != ':' || !text::IsAsciiLetter(path[0])) {
        return false;
    }
    const std::optional<Resolved> root = Resolve(path.substr(0, 2) + "\\");
    const std::optional<Resolved> where = Resolve(path);
    if (!root || !where) {
        return false;
    }
    const std::optional<FinalPlace> rootPlace = FinalPlaceOf(root->native);
    const std::optional<FinalPlace> place = FinalPlaceOf(where->native);
    return rootPlace && place && place->volume == rootPlace->volume &&
           text::IsInsideFolder(place->path, rootPlace->path, '\\');
}

std::string CurrentDirectory()
{
    std::string buffer(MAX_PATH, '\0');
    // Same growing loop: a short buffer gets the needed size with the terminator, then the retry
    // fits.
    for (;;) {
        const DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0) {
            return {};
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(n + 1);
    }
}

bool SetCurrentDirectory(const std::string& nativePath)
{
    return !nativePath.empty() && SetCurrentDirectoryA(nativePath.c_str()) != 0;
}

bool AtomicFileWriter::Open(const std::string& path)
{
    // Any write still open from an earlier Open is discarded first; the failed flag and fault
    // start fresh.
    Abort();
    failed_ = false;
    fault_ = WriteFault::None;
    const std::optional<Resolved> where = Resolve(path);
    if (!where || where->isRoot) {
        fault_ = WriteFault::Refused;
        return false;
    }
    target_ = where->native;
    Handle h = CreateBeside(target_, temp_, &fault_);
    if (!h.Valid()) {
        // Refused is recorded only when CreateBeside found no more specific fault.
        Tell(&fault_, WriteFault::Refused);
        target_.clear();
        return false;
    }
    // The writer keeps the raw handle as an integer, negative meaning none open; Release hands
    // ownership over so the local Handle does not close it.
    handle_ = reinterpret_cast<std::intptr_t>(h.Release());
    return true;
}

bool AtomicFileWriter::Write(std::string_view bytes)
{
    // Once a write failed, later writes are refused until the next Open, so a file with a gap is
    // never committed.
    if (handle_ < 0 || failed_) {
        return false;
    }
    failed_ = !WriteAllHandle(reinterpret_cast<HANDLE>(handle_), bytes);
    if (failed_) {
        TellLast(&fault_);
    }
    return !failed_;
}

bool AtomicFileWriter::Commit(bool flushToDisk)
{
    if (handle_ < 0) {
        return false;
    }
    // The Handle closes on every path below; handle_ is cleared first so a later Abort does
    // nothing.
    Handle h(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
    bool ok;
    // The target is checked again: it may have become read-only or a folder since Open.
    if (failed_ || !ReplaceableTarget(target_)) {
        Tell(&fault_, WriteFault::Refused);
        h.Close();
        DeleteFileA(temp_.c_str());
        Forget(temp_);
        ok = false;
    } else {
        ok = FinishBeside(h, temp_, target_, false, flushToDisk, &fault_);
    }
    temp_.clear();
    target_.clear();
    return ok;
}

void AtomicFileWriter::Abort()
{
    // Nothing open, nothing to discard.
    if (handle_ < 0) {
        return;
    }
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
    DeleteFileA(temp_.c_str());
    Forget(temp_);
    temp_.clear();
    target_.clear();
}

int RemoveLeftoverTemporaryFiles(const std::string& folder)
{
    const std::optional<Resolved> where = Resolve(folder);
    // An empty stem removes every temporary of the pattern in the folder that this process is not
    // writing.
    return where ? RemoveLeftovers(where->native, "") : 0;
}

bool FlushToDisk(const std::string& path, WriteFault* fault)
{
    if (fault != nullptr) {
        *fault = WriteFault::None;
    }
    // The path is only resolved and checked afterwards; every queued file of the process is
    // flushed, on whatever drive.
    const std::optional<Resolved> where = Resolve(path);
    if (!where) {
        Tell(fault, WriteFault::MediumFailed);
        return false;
    }
    // Flushing a whole volume needs administrator rights on Windows, so the
    // files renamed into place without a flush are flushed one by one.
    std::set<std::string> paths;
    {
        Unflushed& pending = PendingFlush();
        const std::lock_guard lock(pending.mutex);
        // Swapping takes the whole set, so targets renamed meanwhile wait for the next call;
        // failed files are not queued again.
        paths.swap(pending.paths);
    }
    bool ok = true;
    for (const std::string& file : paths) {
        Handle h(CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr));
        // A queued file deleted since then (ERROR_FILE_NOT_FOUND) is no failure; any other open
        // error is.
        if (h.Valid() ? !FlushFileBuffers(h.Get()) : GetLastError() != ERROR_FILE_NOT_FOUND) {
            TellLast(fault);
            ok = false;
        }
    }
    // The medium is still there.
    if (AttributesOfNative(where->native) == INVALID_FILE_ATTRIBUTES) {
        // When the path's attributes cannot be read afterwards, the medium is reported failed.
        Tell(fault, WriteFault::MediumFailed);
        ok = false;
    }
    return ok;
}

} // namespace torvane::platform::files
