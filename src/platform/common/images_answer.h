#pragma once
// The converter program's answer, the same on every system (see the
// converters' own comments for its form).
#include <cstdint>
#include <string>

#include "platform/images.h"

namespace torvane::platform::images {

// The converter's exit status when it ran out of memory.
inline constexpr int kConverterOutOfMemory = 3;
// More than any answer to a 64 MiB image can be; a converter that sends more
// is broken.
inline constexpr std::size_t kMaxAnswer = std::size_t{96} << 20;

// The outcome of a converter that ended normally with `out` on its output.
Outcome ParseAnswer(const std::string& out);

// "1 GiB", "512 MiB": a memory ceiling as the log line names it.
std::string Amount(std::uint64_t bytes);

} // namespace torvane::platform::images
