#pragma once
#include "platform/main_window.h"
#include "platform/string_list.h"

namespace torvane::capture {

// Downloads each PSP_SYNC page as DL<j>.html, rewrites its references and
// downloads the referenced files as DL<j>_<n><ext>, logging each phase.
void CapturePspSyncPages(platform::MainWindow& form, const platform::StringList& names,
                         const platform::StringList& urls, platform::StringList& pageText,
                         platform::StringList& relatedUrls);

} // namespace torvane::capture
