/*
 * Builds a throwaway tree for tests: a fresh temporary root, a drive-map prefix made under it in
 * the constructor, per-letter drive folders mapped on request, and a work folder that can become
 * the current directory. The static helpers write, read, list and change permissions of native
 * paths, and they throw when setup fails. The destructor first restores any saved current
 * directory. It then gives write permission back throughout the root and removes it, ignoring
 * errors.
 */
#include "support/temp_drives.h"

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/system.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#endif

namespace fs = std::filesystem;

namespace torvane::test {
namespace {

#ifdef _WIN32
// Drive C: is the test's own prefix, so the folder must be on another drive:
// under Wine the host's temporary folder through Z: (cmake/wine-run).
std::string MakeTempFolder()
{
    // When TORVANE_TEST_TEMP is set and not empty, it replaces the system temporary folder as the
    // parent.
    const char* base = std::getenv("TORVANE_TEST_TEMP");
    const std::string parent = base && *base ? base : fs::temp_directory_path().string();
    // The counter is shared by every call in the process and joined with the process id, so names
    // differ between calls and between concurrent test processes. Up to 100 names are tried before
    // giving up.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string folder = parent + "\\torvane-test-" + std::to_string(_getpid()) + "-" +
                                   std::to_string(counter++);
        std::error_code ec;
        if (fs::create_directory(folder, ec)) {
            return folder;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + parent);
}
#else
std::string MakeTempFolder()
{
    // mkdtemp fills in the trailing XXXXXX in place and creates the folder itself, failing rather
    // than reusing an existing name.
    std::string pattern = (fs::temp_directory_path() / "torvane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    return pattern;
}
#endif

} // namespace

TempDrives::TempDrives() : root_(MakeTempFolder())
{
    platform::drives::InitAt(Prefix());
}

TempDrives::~TempDrives()
{
    // This is restored first because the work folder removed below may be the current directory.
    if (!savedCwd_.empty()) {
        platform::files::SetCurrentDirectory(savedCwd_);
    }
    // Give write permission back so that removal works for any user.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // Symlinks are skipped so that permissions are never changed on a link's target.
        if (!it->is_symlink()) {
            fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(root_, ec);
}

std::string TempDrives::Favorites() const
{
    return DriveC() + "/Documents and Settings/" + platform::system::LoggedOnUserName() +
           "/Favorites";
}

std::string TempDrives::AddDrive(char letter)
{
    // The folder name uses the lower-case letter, so AddDrive('E') and AddDrive('e') both give
    // drive_e.
    const std::string folder =
        root_ + "/drive_" + static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    MakeDir(folder);
    if (!platform::drives::Assign(letter, folder)) {
        throw std::runtime_error(std::string("cannot map drive ") + letter);
    }
    return folder;
}

std::string TempDrives::Work() const
{
    const std::string folder = root_ + "/work";
    MakeDir(folder);
    return folder;
}

void TempDrives::EnterWorkFolder()
{
    const std::string folder = Work();
    // Only the first call saves the directory, so after repeated calls the destructor still
    // returns to the one from before the first.
    if (savedCwd_.empty()) {
        savedCwd_ = platform::files::CurrentDirectory();
    }
    if (!platform::files::SetCurrentDirectory(folder)) {
        throw std::runtime_error("cannot enter " + folder);
    }
}

void TempDrives::WriteFile(const std::string& nativePath, std::string_view bytes)
{
    const fs::path path(nativePath);
    if (path.has_parent_path()) {
        MakeDir(path.parent_path().string());
    }
    // Opened by its name as bytes: on Windows in the ANSI code page, as the
    // tool's own files are.
    std::ofstream out(nativePath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // flush returns the stream, so this check catches a failed open as well as a failed write.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + nativePath);
    }
}

std::string TempDrives::ReadFile(const std::string& nativePath)
{
    std::ifstream in(nativePath, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + nativePath);
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::map<std::string, std::string> TempDrives::ReadFolder(const std::string& nativePath)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(nativePath)) {
        if (e.is_regular_file()) {
            files[e.path().filename().string()] = ReadFile(e.path().string());
        }
    }
    return files;
}

bool TempDrives::Exists(const std::string& nativePath)
{
    std::error_code ec;
    // symlink_status makes a dangling link count as existing. On an error the status is not known,
    // so exists gives false.
    return fs::exists(fs::symlink_status(nativePath, ec));
}

void TempDrives::MakeDir(const std::string& nativePath)
{
    std::error_code ec;
    // create_directories reports no error when the folder already exists, so MakeDir can be called
    // again on the same path.
    fs::create_directories(nativePath, ec);
    if (ec) {
        throw std::runtime_error("cannot make folder " + nativePath);
    }
}

void TempDrives::MakeReadOnly(const std::string& nativePath)
{
    std::error_code ec;
    fs::permissions(nativePath,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
    if (ec) {
        throw std::runtime_error("cannot make read-only " + nativePath);
    }
}

} // namespace torvane::test
