#pragma once
// The in-memory ini file: the whole file is read when the object is made,
// reads and writes work on the copy, UpdateFile() writes it all back.
//
// Reading: lines split at CR LF, CR or LF (a zero byte ends the text), trimmed
// of blanks and control characters; empty lines and ";" lines are comments;
// "[name]" opens a section; "key=value" lines give keys (first "=" splits,
// both sides trimmed); lines before the first section are ignored. Section
// and key names match without regard to letter case; where one occurs more
// than once the last occurrence is the one read and replaced.
//
// Writing: every section in first-seen order as "[name]", its lines (keys as
// key=value), one empty line; CR LF everywhere; comments and lines before the
// first section are dropped; the file is replaced atomically.
#include <cstdint>
#include <string>
#include <vector>

namespace torvane::platform {

class MemIniFile {
public:
    // Reads `path` (a Windows-style path; relative names resolve against the
    // current directory). A missing file gives an empty store; a file that
    // exists but cannot be read raises Error.
    explicit MemIniFile(std::string path);

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    std::int32_t ReadInteger(const std::string& section, const std::string& key,
                             std::int32_t def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    // The section names in first-seen order, each once.
    std::vector<std::string> ReadSections() const;

    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

    // Rewrites the whole file atomically; raises Error when it cannot.
    void UpdateFile() const;

    // The bytes UpdateFile() would write.
    std::string Serialize() const;

    const std::string& FileName() const { return path_; }

private:
    struct Line {
        std::string text;  // the line as it is written back (trimmed)
        std::string key;   // key name when this is a key line
        std::string value;
        bool isKey = false;
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
    };

    void Parse(const std::string& bytes);
    const Section* FindSection(const std::string& name) const;
    Section& SectionForWrite(const std::string& name);
    static const Line* FindKey(const Section& s, const std::string& key);

    std::string path_;
    std::vector<Section> sections_;
};

// Integer conversion of the store: decimal, "0x"/"0X" as the first two
// characters (text longer than two characters) or "$" hexadecimal, leading
// blanks and a sign allowed before a decimal or "$" number; anything
// else (empty, stray character, trailing blank, out of 32-bit range) fails.
bool ParseIniInteger(const std::string& text, std::int32_t& out);

} // namespace torvane::platform
