#pragma once
// The static pages in the PSP's www folder.
#include <string>

#include "platform/main_window.h"
#include "platform/string_list.h"

namespace torvane::sync {

using platform::MainWindow;
using platform::StringList;

// The text after the last "\" or ":" of a path (all of it without either):
// the name under which the background image is copied and named.
std::string FileNamePart(const std::string& path);

// A link page: head, the PSP_SYNC line, folder lines (folders from position
// 2, "PSP_SYNC" left out), shortcut lines. Clears `names` and `urls`.
void WriteLinkPage(const MainWindow& form, const std::string& pageName, StringList& names,
                   StringList& urls, const StringList& folders);
// The PSP_SYNC page: head and one line per shortcut linking DL<j>.html. The
// lists are kept for the capture.
void WritePspSyncPage(const MainWindow& form, const std::string& pageName,
                      const StringList& names, const StringList& urls);

} // namespace torvane::sync
