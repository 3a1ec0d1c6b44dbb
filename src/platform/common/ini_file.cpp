#include "platform/ini_file.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/string_list.h"

namespace torvane::platform {

namespace {

// Blanks and control characters. Both are below every Shift-JIS trail byte
// (0x40 and up), so trimming never cuts a double-byte character in half.
bool IsTrimmed(unsigned char c) { return c <= 0x20 || c == 0x7F; }

std::string_view Trim(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && IsTrimmed(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && IsTrimmed(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Names are ASCII in every file the tool writes; bytes of other scripts
// (UTF-8 continuation bytes, Shift-JIS lead bytes) are compared as they are.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

// A key or value that held a line break or a zero byte would come back as
// several lines (or end the file early) on the next read; keep it on its line.
std::string OneLine(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool ParseIniInteger(const std::string& text, std::int32_t& out) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool negative = false;
    bool hex = false;
    if (n > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // "0x" only as the first two characters: "-0x1" or " 0x1" is a
        // decimal number that does not convert.
        hex = true;
        i = 2;
    } else {
        while (i < n && text[i] == ' ') ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        if (i < n && text[i] == '$') {
            hex = true;
            ++i;
        }
    }
    if (i >= n) return false;  // no digits at all

    if (hex) {
        // Up to 32 bits; the bit pattern is the value, so 0x80000000 and up
        // read as negative numbers.
        std::uint32_t v = 0;
        for (; i < n; ++i) {
            int d = HexDigit(text[i]);
            if (d < 0) return false;
            if (v > 0x0FFFFFFFu) return false;
            v = (v << 4) | static_cast<std::uint32_t>(d);
        }
        if (negative) v = 0u - v;
        out = static_cast<std::int32_t>(v);
        return true;
    }

    // Decimal: the magnitude may reach 2^31 only for a negative number.
    const std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    std::uint32_t v = 0;
    for (; i < n; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        auto d = static_cast<std::uint32_t>(c - '0');
        if (v > (limit - d) / 10) return false;
        v = v * 10 + d;
    }
    if (negative) v = 0u - v;
    out = static_cast<std::int32_t>(v);
    return true;
}

MemIniFile::MemIniFile(std::string path) : path_(std::move(path)) {
    std::optional<std::string> bytes = files::ReadAll(path_);
    if (!bytes) {
        if (files::Attributes(path_) == files::kInvalidAttributes) return;  // no file yet
        throw Error("Cannot open file " + path_);
    }
    Parse(*bytes);
}

void MemIniFile::Parse(const std::string& bytes) {
    // Split as every text file of the tool is: CR LF, CR or LF; a zero byte ends it.
    StringList lines;
    lines.SetText(bytes);
    Section* current = nullptr;
    for (const std::string& raw : lines.Lines()) {
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections_.push_back(Section{std::string(Trim(line.substr(1, line.size() - 2))), {}});
            current = &sections_.back();
            continue;
        }
        if (!current) continue;
        Line l;
        if (std::size_t eq = line.find('='); eq != std::string_view::npos) {
            l.isKey = true;
            l.key = std::string(Trim(line.substr(0, eq)));
            l.value = std::string(Trim(line.substr(eq + 1)));
            l.text = l.key + "=" + l.value;
        } else {
            l.text = std::string(line);
        }
        current->lines.push_back(std::move(l));
    }
}

const MemIniFile::Section* MemIniFile::FindSection(const std::string& name) const {
    for (auto it = sections_.rbegin(); it != sections_.rend(); ++it) {
        if (SameName(it->name, name)) return &*it;
    }
    return nullptr;
}

MemIniFile::Section& MemIniFile::SectionForWrite(const std::string& name) {
    if (const Section* s = FindSection(name)) return const_cast<Section&>(*s);
    sections_.push_back(Section{OneLine(name), {}});
    return sections_.back();
}

const MemIniFile::Line* MemIniFile::FindKey(const Section& s, const std::string& key) {
    for (auto it = s.lines.rbegin(); it != s.lines.rend(); ++it) {
        if (it->isKey && SameName(it->key, key)) return &*it;
    }
    return nullptr;
}

std::string MemIniFile::ReadString(const std::string& section, const std::string& key,
                                   const std::string& def) const {
    const Section* s = FindSection(section);
    if (!s) return def;
    const Line* l = FindKey(*s, key);
    return l ? l->value : def;
}

std::int32_t MemIniFile::ReadInteger(const std::string& section, const std::string& key,
                                     std::int32_t def) const {
    const Section* s = FindSection(section);
    if (!s) return def;
    const Line* l = FindKey(*s, key);
    if (!l) return def;
    std::int32_t v = 0;
    return ParseIniInteger(l->value, v) ? v : def;
}

bool MemIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<std::string> MemIniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const Section& s : sections_) {
        bool seen = false;
        for (const std::string& n : names) seen = seen || SameName(n, s.name);
        if (!seen) names.push_back(s.name);
    }
    return names;
}

void MemIniFile::WriteString(const std::string& section, const std::string& key,
                             const std::string& value) {
    Section& s = SectionForWrite(section);
    Line l;
    l.isKey = true;
    l.key = OneLine(key);
    l.value = OneLine(value);
    l.text = l.key + "=" + l.value;
    if (const Line* existing = FindKey(s, key)) {
        const_cast<Line&>(*existing) = std::move(l);
    } else {
        s.lines.push_back(std::move(l));
    }
}

void MemIniFile::WriteInteger(const std::string& section, const std::string& key,
                              std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void MemIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

std::string MemIniFile::Serialize() const {
    std::string out;
    for (const Section& s : sections_) {
        out += '[';
        out += s.name;
        out += "]\r\n";
        for (const Line& l : s.lines) {
            out += l.text;
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

void MemIniFile::UpdateFile() const {
    if (!files::ReplaceAtomically(path_, Serialize())) {
        throw Error("Cannot create file " + path_);
    }
}

} // namespace torvane::platform
