#pragma once
#include <string>

namespace torvane::settings {

// Hands `path` to the system shell to open (program, document or address),
// with the same text as its parameters; returns at once. A refusal shows
// "プロセス作成失敗" and returns when the box is closed.
void RunExternalProgram(const std::string& path);

// True for the NT family of Windows (and for every system that is not 9x).
bool GetOsFamily();

} // namespace torvane::settings
