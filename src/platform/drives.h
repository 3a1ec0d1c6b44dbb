#pragma once
// The drive map: which folder of this machine each drive letter stands for.
// On Linux it lives in a prefix folder ("TORVANE_PREFIX", else
// $XDG_DATA_HOME/torvane, else ~/.local/share/torvane) as links
// dosdevices/<letter>: -> folder, the way Wine keeps it.
#include <string>

namespace torvane::platform::drives {

// Opens the prefix (creating it on first use): drive_c with
// "Documents and Settings/<user>/Favorites", the link c:, and the next free
// letters from D on for removable FAT/exFAT volumes mounted under /media,
// /run/media or /mnt that have none yet.
void Init();
// As Init, with an explicit prefix folder; used by tests and the demo.
void InitAt(const std::string& prefixFolder);
// The prefix folder; on Windows with the system's drives (Init), the user's
// settings folder %APPDATA%\Torvane, made when missing.
std::string PrefixFolder();

// Maps a letter to a folder by a link in the prefix (kept for later runs).
bool Assign(char letter, const std::string& nativeFolder);
// Maps a letter to a folder for this process only, taking the first letter
// from D on that is free; returns it, or 0 when none is free.
char AssignForThisRun(const std::string& nativeFolder);
// The folder a letter stands for ("" when none).
std::string RootFolder(char letter);

} // namespace torvane::platform::drives
