#pragma once
// Files with Windows-style paths ("E:\www\sync.html", ".\folder.gif",
// "TORVANE.ini"). Drive letters are mapped by the drive map (drives.h); names
// match without regard to letter case; a relative path resolves against the
// current directory. A path whose drive is not mapped names nothing: every
// operation on it fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::platform::files {

// The Windows attribute word.
inline constexpr std::uint32_t faReadOnly = 0x01;
inline constexpr std::uint32_t faHidden = 0x02;
inline constexpr std::uint32_t faSysFile = 0x04;
inline constexpr std::uint32_t faVolumeID = 0x08;
inline constexpr std::uint32_t faDirectory = 0x10;
inline constexpr std::uint32_t faArchive = 0x20;
inline constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFFu;

struct SearchRec {
    std::string Name;
    std::uint32_t Attr = 0;
    std::uint64_t Size = 0;
};

// A folder search, as FindFirst/FindNext: `mask` is a folder path, "\", and a
// wildcard pattern ("*", "*.url", "*.*": Windows rules, "*.*" matches every
// name). Normal files are always returned; hidden, system and directory
// entries only when their bit is in `include`; volume labels never. A folder
// that is not a drive root yields "." and ".." first; then the entries in
// case-insensitive name order. Attributes on Linux: a folder is faDirectory
// alone (plus faHidden for a dot-name), a dot-file is faHidden, a file without
// write permission is faReadOnly, any other file faArchive.
std::vector<SearchRec> Find(const std::string& mask, std::uint32_t include);
// The order of Find's entries after "." and "..": true when a folder search
// returns `a` before `b`.
bool SearchOrderLess(std::string_view a, std::string_view b);

// kInvalidAttributes when nothing is there.
std::uint32_t Attributes(const std::string& path);
bool DirectoryExists(const std::string& path);
bool FileExists(const std::string& path);

// One level only: the parent must exist. False when it cannot be made or
// something already stands there.
bool MakeDirectory(const std::string& path);
// Removes a file (never a folder). A read-only file is not removed.
bool Remove(const std::string& path);
// CopyFileA: with failIfExists an existing target makes it fail; otherwise the
// target is replaced (atomically). A read-only target is not replaced.
bool Copy(const std::string& from, const std::string& to, bool failIfExists);

// Why a write failed: because of the file and where it goes, or because of
// the medium, on which no further write will succeed either.
enum class WriteFault {
    None,
    Refused,       // this file cannot be written there (no such folder, a folder
                   // or a read-only file in the way, a name the system refuses)
    MediumFull,    // no room left on the medium, or the file too large for it
    MediumFailed,  // the medium takes no writes: read-only, failing or gone
};
inline bool IsMediumFault(WriteFault fault)
{
    return fault == WriteFault::MediumFull || fault == WriteFault::MediumFailed;
}

// The whole file as bytes; nullopt when it cannot be opened for reading.
std::optional<std::string> ReadAll(const std::string& path);
// Whether an existing file could be opened for writing right now (nothing is
// changed).
bool CanOpenForWriting(const std::string& path);
// Writes `bytes` to a temporary file in the same folder, flushes it and renames
// it over `path`: readers see the old file or the new one, never a mix. False
// (and `path` untouched) on any failure, whose kind goes to `fault` when given.
bool ReplaceAtomically(const std::string& path, std::string_view bytes, WriteFault* fault = nullptr);

// Writes a file in pieces without exposing a half-written one: the bytes go
// to a temporary file in the same folder, which Commit flushes and renames
// over `path`. Until then (and after Abort or a failure) `path` keeps its old
// content or stays absent, and the temporary file is removed. A read-only
// target is not replaced.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter() { Abort(); }
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file; false when its folder cannot take it.
    bool Open(const std::string& path);
    // False once any write has failed (the writer then stays failed).
    bool Write(std::string_view bytes);
    // Closes and renames into place, after forcing the data to the medium
    // unless `flushToDisk` is false (the caller then flushes a whole batch at
    // once with FlushToDisk); false (and the temporary file gone) on any
    // failure.
    bool Commit(bool flushToDisk = true);
    // Drops the temporary file; harmless when nothing is open.
    void Abort();
    // Why Open, Write or Commit failed (the first failure); None while all
    // went well.
    WriteFault Fault() const { return fault_; }

private:
    std::intptr_t handle_ = -1;  // the backend's file handle
    bool failed_ = false;
    WriteFault fault_ = WriteFault::None;
    std::string target_;  // native paths
    std::string temp_;
};

// Removes the temporary files that the writers above left in `folder` after a
// kill, a crash or a pulled stick: only names of their own pattern, and only
// when no running writer holds them. (A write also removes the leftovers of
// its own target.) The number removed.
int RemoveLeftoverTemporaryFiles(const std::string& folder);

// Forces everything written so far to the medium that holds `path` (a file or
// a folder); false when it cannot, with the kind in `fault` when given.
bool FlushToDisk(const std::string& path, WriteFault* fault = nullptr);

// Where the path lands on this machine ("" when its drive is not mapped).
std::string NativePath(const std::string& path);

// Whether `path` (a drive path such as "E:\www") is there and, with every link,
// junction or mounted folder on its way followed, lands inside its drive's
// root folder and on the same volume. A link to another folder of the stick
// passes; one that leads off the stick does not, so that nothing outside is
// deleted or written through it. False when nothing is there or the path
// names no drive.
bool StaysOnDrive(const std::string& path);

// The process's current directory, as a native path; set returns false when
// the folder cannot be entered.
std::string CurrentDirectory();
bool SetCurrentDirectory(const std::string& nativePath);

} // namespace torvane::platform::files
