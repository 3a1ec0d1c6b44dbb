#pragma once
// Internal to the platform layer: the names of the temporary files the file
// writers make beside their targets (".<name>.tmp<process id>_<counter>"),
// shared by every backend so that each knows its own leftovers.
#include <optional>
#include <string>
#include <string_view>

namespace torvane::platform::files::detail {

// The part of a target's name that its temporary files carry, so that their
// names stay within every file system's limit.
std::string_view TemporaryStem(std::string_view targetName);
// ".<stem>.tmp<process>_<counter>" for the target named `targetName`.
std::string TemporaryName(std::string_view targetName, unsigned long process, unsigned long counter);

struct TemporaryNameParts {
    std::string_view stem;
    unsigned long process = 0;  // 0 when the number does not fit
};
// The parts of a name of that pattern; nullopt for any other name.
std::optional<TemporaryNameParts> ParseTemporaryName(std::string_view name);

} // namespace torvane::platform::files::detail
