// What the capture tests start from: a stick in drive E: with an empty
// www, a site folder served on 127.0.0.1, and the window the capture
// reports to. The shortcuts of PSP_SYNC are added with Page.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>

#include "capture/capture_loop.h"
#include "platform/headless/scripted_ui.h"
#include "platform/headless/scripted_window.h"
#include "platform/string_list.h"
#include "support/temp_drives.h"
#include "support/test_server.h"

namespace torvane::test {

class CaptureStick {
public:
    CaptureStick();

    // A file of the site, served from now on.
    void Serve(const std::string& path, const std::string& body) const;
    // One more shortcut, named "page <n>".
    void Page(const std::string& url);
    void Capture(const capture::CaptureOptions& options = {});
    static capture::CaptureOptions Parallel(int n);

    std::string Www(const std::string& name) const { return www + "/" + name; }
    bool Has(const std::string& name) const;
    // Every entry of www, hidden ones included.
    std::set<std::string> WwwFiles() const;
    void ClearWww() const;
    // How many times the log holds `line`.
    std::ptrdiff_t Count(const std::string& line) const;

    TempDrives drives;
    std::string www, site;
    platform::headless::ScriptedUi ui;
    platform::headless::ScopedUi ui_scope{ui};
    std::unique_ptr<TestServer> server;
    platform::headless::ScriptedWindow window;
    platform::StringList names, urls, pageText, related;
};

} // namespace torvane::test
