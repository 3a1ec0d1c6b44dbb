/*
 * Sets up the capture tests' fixture and drives it. The constructor makes drive E with a www
 * folder and a site folder served by TestServer, then points the window at E:\. Page appends to
 * names and urls in step. Capture hands both lists and the window to capture::CapturePspSyncPages,
 * and the remaining methods inspect www and the window log afterwards.
 */
#include "support/capture_stick.h"

#include <algorithm>
#include <filesystem>

namespace torvane::test {

CaptureStick::CaptureStick() {
    www = drives.AddDrive('E') + "/www";
    TempDrives::MakeDir(www);
    site = drives.Root() + "/site";
    TempDrives::MakeDir(site);
    server = std::make_unique<TestServer>(site);
    window.drive = "E:\\";
}

void CaptureStick::Serve(const std::string& path, const std::string& body) const {
    TempDrives::WriteFile(site + "/" + path, body);
}

void CaptureStick::Page(const std::string& url) {
    // The count is taken before adding, so the first page is "page 0".
    names.Add("page " + std::to_string(names.Count()));
    urls.Add(url);
}

void CaptureStick::Capture(const capture::CaptureOptions& options) {
    capture::CapturePspSyncPages(window, names, urls, pageText, related, options);
}

capture::CaptureOptions CaptureStick::Parallel(int n) {
    capture::CaptureOptions options;
    options.parallel = n;
    return options;
}

bool CaptureStick::Has(const std::string& name) const { return TempDrives::Exists(Www(name)); }

std::set<std::string> CaptureStick::WwwFiles() const {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(www)) found.insert(e.path().filename().string());
    return found;
}

void CaptureStick::ClearWww() const {
    for (const auto& e : std::filesystem::directory_iterator(www)) std::filesystem::remove_all(e.path());
}

std::ptrdiff_t CaptureStick::Count(const std::string& line) const {
    return std::count(window.log.begin(), window.log.end(), line);
}

} // namespace torvane::test
