#pragma once
// Where the Favorites and the PSP's www folder are, and what the Favorites
// hold, one level deep.
#include <string>

#include "platform/main_window.h"
#include "platform/string_list.h"

namespace torvane::sync {

using platform::MainWindow;
using platform::StringList;

// "<system drive>\Documents and Settings\<user>\Favorites", no trailing "\",
// unless another folder was chosen with UseFavoritesFolder.
std::string GetFavoritesPath();
// Reads the Favorites from a folder of this machine instead (the command
// line's --favorites): its parent gets a drive letter for this run. False when
// no letter is free or the folder has no parent.
bool UseFavoritesFolder(const std::string& nativeFolder);
// The chosen drive's letter and colon + "\www" (kept with the window, since
// the capture needs it too).
using platform::GetPspWwwPath;

// First entry whatever its kind ("" when the search finds nothing), then the
// plain sub-folders (attribute exactly 0x10).
void ListFolders(const std::string& mask, StringList& list);
// First entry whatever its kind ("" when the search finds nothing), then every
// entry whose attribute is not exactly 0x10.
void ListShortcuts(const std::string& mask, StringList& list);
// Clears both lists and fills them with the shortcuts (*.url) of `folder`:
// the name without its last four characters, the URL of [InternetShortcut]
// ("fail" when missing). No shortcuts: names = one empty entry, urls empty.
void ReadShortcuts(const std::string& folder, StringList& names, StringList& urls);

} // namespace torvane::sync
