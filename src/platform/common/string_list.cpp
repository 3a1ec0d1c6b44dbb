// The load and save rules every text file of the tool follows.
#include "platform/string_list.h"
#include "platform/error.h"
#include "platform/files.h"

namespace torvane::platform {

// Every line, the last included, ends in CR LF; the first pass sizes the text so it is reserved
// only once.
std::string StringList::Text() const
{
    std::string text;
    std::size_t size = 0;
    for (const std::string& line : lines_) {
        size += line.size() + 2;
    }
    text.reserve(size);
    for (const std::string& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// Splits at CR LF, a lone CR or a lone LF, each break counting once, and a final break adds no
// empty line: "a\r\n" gives one line, "a\n\nb" gives "a", "" and "b". With stopAtZero, everything
// from the first zero byte on is dropped.
void StringList::SetText(std::string_view text, bool stopAtZero)
{
    lines_.clear();
    if (const std::size_t zero = stopAtZero ? text.find('\0') : std::string_view::npos;
        zero != std::string_view::npos) {
        text = text.substr(0, zero);
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        lines_.emplace_back(text.substr(start, end - start));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
            ++end;
        }
        start = end + 1;
    }
}

void StringList::LoadFromFile(const std::string& path)
{
    const std::optional<std::string> bytes = files::ReadAll(path);
    if (!bytes) {
        throw Error("Cannot open file \"" + path + "\"");
    }
    SetText(*bytes);
}

void StringList::SaveToFile(const std::string& path) const
{
    files::WriteFault fault = files::WriteFault::None;
    // The file is replaced whole by ReplaceAtomically; a medium fault it reports becomes a
    // MediumError, any other failure a plain Error.
    if (!files::ReplaceAtomically(path, Text(), &fault)) {
        const std::string message = "Cannot create file \"" + path + "\"";
        if (files::IsMediumFault(fault)) {
            throw MediumError(fault, message);
        }
        throw Error(message);
    }
}

} // namespace torvane::platform
