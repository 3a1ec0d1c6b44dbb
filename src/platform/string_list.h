#pragma once
// An ordered list of byte strings, with the load and save rules every text
// file of the tool follows: load splits at CR LF, CR or LF and stops at a zero
// byte; save writes every entry followed by CR LF and replaces the file.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::platform {

class StringList {
public:
    void Add(std::string line) { lines_.push_back(std::move(line)); }
    void Clear() { lines_.clear(); }
    std::size_t Count() const { return lines_.size(); }
    const std::string& operator[](std::size_t i) const { return lines_.at(i); }
    void Set(std::size_t i, std::string line) { lines_.at(i) = std::move(line); }
    const std::vector<std::string>& Lines() const { return lines_; }

    // Every entry followed by CR LF.
    std::string Text() const;
    // Replaces the entries by the lines of `text` (split at CR LF, CR or LF;
    // a zero byte ends the text unless `stopAtZero` is false; a last line
    // without a line end still counts).
    void SetText(std::string_view text, bool stopAtZero = true);

    // Raises Error when the file cannot be opened.
    void LoadFromFile(const std::string& path);
    // Replaces the file atomically; raises Error when it cannot be written
    // (MediumError when the medium is full, read-only, failing or gone).
    void SaveToFile(const std::string& path) const;

    // True for the "nothing found" placeholder: exactly one entry, and the
    // whole text is two characters long (the entry is empty).
    bool IsEmptyPlaceholder() const { return lines_.size() == 1 && lines_[0].empty(); }

private:
    std::vector<std::string> lines_;
};

} // namespace torvane::platform
