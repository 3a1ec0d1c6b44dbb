/*
 * Turns a converter's output into an Outcome, and names memory ceilings for the log. ParseAnswer
 * reads only the first line: "R " carries a refusal, and "P " carries format, width and height,
 * with the picture's bytes being everything after that line's break; a first line of any other
 * form gives an Outcome with neither set.
 */
#include "platform/common/images_answer.h"

#include <cstdio>
#include <utility>

namespace torvane::platform::images {

Outcome ParseAnswer(const std::string& out) {
    Outcome outcome;
    const std::size_t eol = out.find('\n');
    if (eol == std::string::npos) {
        outcome.refusal = "the converter gave no answer";
        return outcome;
    }
    const std::string line = out.substr(0, eol);
    if (line.starts_with("R ")) {
        outcome.refusal = line.substr(2);
    } else if (line.starts_with("P ")) {
        int format = 0, width = 0, height = 0;
        if (std::sscanf(line.c_str(), "P %d %d %d", &format, &width, &height) != 3 || (format != 0 && format != 1)) {
            outcome.refusal = "the converter gave no answer";
            return outcome;
        }
        Picture picture;
        picture.format = static_cast<Format>(format);
        picture.width = width;
        picture.height = height;
        picture.bytes = out.substr(eol + 1);
        outcome.picture = std::move(picture);
    }
    return outcome;
}

std::string Amount(std::uint64_t bytes) {
    // Whole gibibytes print as GiB, so 1 << 30 gives "1 GiB"; anything else is cut down to whole
    // MiB, so 1.5 GiB gives "1536 MiB". Zero gives "0 GiB".
    if (bytes % (std::uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    return std::to_string(bytes >> 20) + " MiB";
}

} // namespace torvane::platform::images
