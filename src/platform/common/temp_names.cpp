/*
 * Builds and parses the names of temporary files beside a target: TemporaryName("data.ini", 42, 7)
 * gives ".data.ini.tmp42_7", the stem being at most kMaxStem bytes of the target's name.
 * ParseTemporaryName takes only names of exactly that pattern, and its stem is a view into the
 * name passed in, valid only while that string lives.
 */
#include "platform/common/temp_names.h"

#include <limits>

namespace torvane::platform::files::detail {

namespace {

constexpr std::size_t kMaxStem = 180;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// How many digits `s` starts with.
std::size_t Digits(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && IsDigit(s[n])) ++n;
    return n;
}

} // namespace

std::string_view TemporaryStem(std::string_view targetName) { return targetName.substr(0, kMaxStem); }

std::string TemporaryName(std::string_view targetName, unsigned long process, unsigned long counter) {
    std::string name = ".";
    name.append(TemporaryStem(targetName));
    name += ".tmp" + std::to_string(process) + "_" + std::to_string(counter);
    return name;
}

std::optional<TemporaryNameParts> ParseTemporaryName(std::string_view name) {
    // "." + stem + ".tmp" + digits + "_" + digits: what follows ".tmp" holds
    // no dot, so it is the last ".tmp" of the name.
    if (name.empty() || name.front() != '.') return std::nullopt;
    const std::size_t at = name.rfind(".tmp");
    // at - 1 is the stem's length, so at < 2 refuses an empty stem, and a stem longer than
    // TemporaryStem ever makes is refused too.
    if (at == std::string_view::npos || at < 2 || at - 1 > kMaxStem) return std::nullopt;
    const std::string_view rest = name.substr(at + 4);
    const std::size_t process = Digits(rest);
    if (process == 0 || process >= rest.size() || rest[process] != '_') return std::nullopt;
    const std::string_view counter = rest.substr(process + 1);
    if (counter.empty() || Digits(counter) != counter.size()) return std::nullopt;

    TemporaryNameParts parts;
    parts.stem = name.substr(1, at - 1);
    for (char c : rest.substr(0, process)) {
        const auto digit = static_cast<unsigned long>(c - '0');
        // Only the process digits are converted, the counter's merely checked; a process number
        // that overflows leaves process at 0 rather than failing the parse.
        if (parts.process > (std::numeric_limits<unsigned long>::max() - digit) / 10) {
            parts.process = 0;  // no process has such a number
            break;
        }
        parts.process = parts.process * 10 + digit;
    }
    return parts;
}

} // namespace torvane::platform::files::detail
