#pragma once
// The static pages in the PSP's www folder.
#include <string>
#include <vector>

#include "platform/main_window.h"
#include "platform/string_list.h"

namespace torvane::sync {

using platform::MainWindow;
using platform::StringList;

// The text after the last "\", "/" or ":" of a path (all of it without
// any): the name under which the background image is copied and named.
std::string FileNamePart(const std::string& path);

// The page file of each entry of a folder list ("" for ".", ".." and the
// empty name; "PSP_SYNC.html" for PSP_SYNC): the folder's name + ".html",
// unless that name, in any letter case, is already another folder's page, the
// top page, the PSP_SYNC page or a captured page, or with `readerPages` a
// reader page (the stick's FAT ignores case). Such a folder's page is its
// name + "_" + k + ".html", with the smallest k from 2 that is free.
std::vector<std::string> FolderPageNames(const StringList& folders, bool readerPages = false);

// Lines 1 to 17 of every page: title, background, shop links, INFO, rule;
// the background as the settings say at this moment.
std::vector<std::string> PageHead();

// A link page: head, the PSP_SYNC line, folder lines (folders from position
// 2, "PSP_SYNC" left out, each linking its FolderPageNames page), shortcut
// lines. Clears `names` and `urls`.
void WriteLinkPage(const MainWindow& form, const std::string& pageName, StringList& names,
                   StringList& urls, const StringList& folders, bool readerPages = false);
// The PSP_SYNC page: head and one line per shortcut linking DL<j>.html, and
// with `readerPages` its reader page too. The lists are kept for the capture.
void WritePspSyncPage(const MainWindow& form, const std::string& pageName,
                      const StringList& names, const StringList& urls, bool readerPages = false);

} // namespace torvane::sync
