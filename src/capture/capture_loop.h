#pragma once
#include <cstddef>
#include <string>
#include <vector>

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
    bool reader = false;     // a reader page beside each page (MakeReaderPages)
    // The head of the tool's pages as the page writer writes it, for the
    // reader pages.
    std::vector<std::string> pageHead;
    platform::images::Limits imageLimits;  // what one conversion may take
    // The HTTP proxy every download goes through; an empty host: none.
    std::string proxyHost;
    int proxyPort = 0;
};

// False in a build without the HTML parser: it makes no reader pages.
bool ReaderPagesAvailable();

// The file of part `part` (from 1) of page j's reader page: "DL<j>r.html",
// then "DL<j>r2.html" and on; no name of the capture's related files
// ("DL<j>_<n>...") is one of them in any letter case.
std::string ReaderPageName(std::size_t j, std::size_t part = 1);

// Downloads each PSP_SYNC page as DL<j>.html, rewrites its references and
// downloads the referenced files as DL<j>_<n><ext>, logging each phase.
void CapturePspSyncPages(platform::MainWindow& form, const platform::StringList& names,
                         const platform::StringList& urls, platform::StringList& pageText,
                         platform::StringList& relatedUrls, const CaptureOptions& options = {});

} // namespace torvane::capture
