#pragma once
#include <string>

#include "platform/images.h"
#include "platform/main_window.h"
#include "platform/string_list.h"

namespace torvane::capture {

// The switches beyond the original capture; the defaults keep it as it was.
struct CaptureOptions {
    bool https = false;      // https pages and files, certificates verified
    bool pspImages = false;  // related images made fit for the PSP (FitImageForPsp)
    int parallel = 1;        // related files of a page under way at once
    bool pspPages = false;   // each page parsed and rewritten for the PSP (RewritePspPage)
    platform::images::Limits imageLimits;  // what one conversion may take
    // The HTTP proxy every download goes through; an empty host: none.
    std::string proxyHost;
    int proxyPort = 0;
};

// Downloads each PSP_SYNC page as DL<j>.html, rewrites its references and
// downloads the referenced files as DL<j>_<n><ext>, logging each phase.
void CapturePspSyncPages(platform::MainWindow& form, const platform::StringList& names,
                         const platform::StringList& urls, platform::StringList& pageText,
                         platform::StringList& relatedUrls, const CaptureOptions& options = {});

} // namespace torvane::capture
