#pragma once
// Internal to the platform layer: the rules of a folder search (files::Find)
// that every backend shares, so that all of them list the same entries in the
// same order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace torvane::platform::files::detail {

// "E:\www\*.html" -> folder "E:\www\", pattern "*.html"; "E:*" -> "E:", "*";
// a bare pattern searches the current directory (".").
struct MaskParts {
    std::string folder;
    std::string pattern;
};
MaskParts SplitMask(const std::string& mask);

// Windows wildcard rules: "*" any run, "?" one character, letter case
// ignored; a pattern ending in ".*" also matches the name without an
// extension (so "*.*" matches every name), one ending in "." only names
// without one.
bool MatchesMask(std::string_view name, std::string_view pattern);

// Whether an entry with attributes `attr` is returned by a search asking for
// `include`: hidden, system and directory entries only when asked for, volume
// labels never.
bool Wanted(std::uint32_t attr, std::uint32_t include);

// Puts the entries (without "." and "..") into search order and, for a
// folder that is not a drive root, "." and ".." before them.
void FinishSearch(std::vector<SearchRec>& entries, bool isRoot, std::string_view pattern,
                  std::uint32_t include);

} // namespace torvane::platform::files::detail
