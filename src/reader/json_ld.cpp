/*
 * Parses a JSON-LD text into a small tree of Values, then takes the headline, author and
 * publication date from the first article-like object in that tree. Parser reads the text once,
 * moving a single cursor forward. It keeps strings, objects and arrays, and turns numbers, true,
 * false and null into an Other value with no content. Find then searches the tree depth first,
 * using an explicit stack. It prefers an object whose type is not page-like over an earlier
 * page-like one, and it uses Names to join the authors. ReadJsonLd runs the parse and then the
 * search; when parsing fails, every fact stays empty.
 */
#include "reader/json_ld.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/charsets.h"

namespace torvane::reader {

namespace {

// Structured data nests a few levels; deeper is not data worth reading.
constexpr int kMaxDepth = 48;

// An Object keeps its keys and items as parallel vectors, so the value of keys[k] is items[k].
// Duplicate keys are both kept.
struct Value {
    enum class Type { Null, String, Object, Array, Other } type = Type::Null;
    std::string text;                                   // String
    std::vector<std::string> keys;  // Object: its keys, and its values in `items`
    std::vector<Value> items;       // Array, or the values of an Object

    // Linear search that returns the first key that matches. Arrays and strings have no keys, so
    // for them this always returns nullptr.
    const Value* Get(std::string_view key) const {
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (keys[k] == key) return &items[k];
        return nullptr;
    }
};

// Recursive descent over the view, with i_ as the cursor. Parse does not require the text to end
// after the value, so anything after the first complete value is not read.
class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}
    bool Parse(Value& out) { return ParseValue(out, 0); }

private:
    void Blank() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    // Reads exactly four hex digits into v, high digit first, so "00e9" gives 0xE9. It fails when
    // fewer than four bytes remain or when a byte is not hex.
    bool Hex4(std::uint32_t& v) {
        if (i_ + 4 > s_.size()) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }
    // Expects i_ on the opening quote and appends the decoded content to out. It returns true
    // after the closing quote, and false when the string is unterminated or an escape is
    // malformed.
    bool String(std::string& out) {
        ++i_;  // the opening quote
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last byte leaves the string unterminated.
            if (i_ >= s_.size()) return false;
            const char e = s_[i_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': case 'f': out += ' '; break;
            case 'u': {
                std::uint32_t v = 0;
                if (!Hex4(v)) return false;
                if (v >= 0xD800 && v <= 0xDBFF && i_ + 6 <= s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
                    i_ += 2;
                    std::uint32_t low = 0;
                    if (!Hex4(low)) return false;
                    // If the second escape is not a low surrogate, both escapes are consumed and
                    // U+FFFD is written instead.
                    v = (low >= 0xDC00 && low <= 0xDFFF) ? 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00) : 0xFFFD;
                } else if (v >= 0xD800 && v <= 0xDFFF) {
                    v = 0xFFFD;
                }
                platform::AppendUtf8(out, v);
                break;
            }
            // Any other escaped byte, such as a quote, backslash or slash, is kept as it is.
            default: out += e;
            }
        }
        return false;
    }
    bool ParseValue(Value& out, int depth) {
        // Nesting deeper than kMaxDepth fails the whole parse, not only the deep branch.
        if (depth > kMaxDepth) return false;
        Blank();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '"') {
            out.type = Value::Type::String;
            return String(out.text);
        }
        if (c == '{') {
            out.type = Value::Type::Object;
            ++i_;
            Blank();
            if (i_ < s_.size() && s_[i_] == '}') {
                ++i_;
                return true;
            }
            for (;;) {
                Blank();
                // Keys must be strings. This check also rejects a trailing comma such as {"a":1,}.
                if (i_ >= s_.size() || s_[i_] != '"') return false;
                std::string key;
                if (!String(key)) return false;
                Blank();
                if (i_ >= s_.size() || s_[i_] != ':') return false;
                ++i_;
                Value v;
                if (!ParseValue(v, depth + 1)) return false;
                out.keys.push_back(std::move(key));
                out.items.push_back(std::move(v));
                Blank();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == '}') {
                    ++i_;
                    return true;
                }
                return false;
            }
        }
        if (c == '[') {
            out.type = Value::Type::Array;
            ++i_;
            Blank();
            if (i_ < s_.size() && s_[i_] == ']') {
                ++i_;
                return true;
            }
            for (;;) {
                Value v;
                if (!ParseValue(v, depth + 1)) return false;
                out.items.push_back(std::move(v));
                Blank();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == ']') {
                    ++i_;
                    return true;
                }
                return false;
            }
        }
        // A number, true, false or null.
        const std::size_t begin = i_;
        // A scalar token runs until a delimiter or a blank, and its bytes are not checked. So
        // "nul" or "12abc" also read as Other, and only an empty token, as in "[,1]", fails.
        while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']' && s_[i_] != ' ' &&
               s_[i_] != '\n' && s_[i_] != '\r' && s_[i_] != '\t')
            ++i_;
        out.type = Value::Type::Other;
        return i_ > begin;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// @type may be a single string or a list. Any name containing "Article", such as NewsArticle,
// matches, while the other names must match exactly.
bool IsArticleType(const Value* type) {
    if (type == nullptr) return false;
    auto one = [](const std::string& t) {
        return t.find("Article") != std::string::npos || t == "BlogPosting" || t == "Report" ||
               t == "LiveBlogPosting" || t == "SocialMediaPosting" || t == "WebPage" || t == "Posting";
    };
    if (type->type == Value::Type::String) return one(type->text);
    for (const Value& v : type->items)
        if (v.type == Value::Type::String && one(v.text)) return true;
    return false;
}

// A string is taken as it is, and an object gives its "name" string. For a list, the names of its
// elements are joined with ", " and empty ones are skipped, so ["A", {"name":"B"}] gives "A, B".
std::string Names(const Value* v) {
    if (v == nullptr) return {};
    if (v->type == Value::Type::String) return v->text;
    if (v->type == Value::Type::Object) {
        const Value* name = v->Get("name");
        return name != nullptr && name->type == Value::Type::String ? name->text : std::string();
    }
    std::string out;
    for (const Value& item : v->items) {
        const std::string n = Names(&item);
        if (n.empty()) continue;
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// Depth-first, without recursion: the first article-like object. A WebPage
// counts only when nothing better is there.
void Find(const Value& root, ArticleFacts& facts) {
    // best can be replaced at most once: a page-like candidate gives way to the first non-page one
    // that follows it, never the other way round.
    const Value* best = nullptr;
    bool bestIsPage = true;
    // Children are pushed in reverse so that they are popped in document order.
    std::vector<const Value*> stack{&root};
    while (!stack.empty()) {
        const Value* v = stack.back();
        stack.pop_back();
        if (v->type == Value::Type::Object) {
            const Value* type = v->Get("@type");
            const Value* headline = v->Get("headline");
            if (IsArticleType(type) || (headline != nullptr && headline->type == Value::Type::String)) {
                // The candidate is page-like only when @type is a single string that does not
                // contain "Article" and is not BlogPosting, for example WebPage or Report. A
                // headline object with no @type, or with an array of types, counts as non-page.
                const bool page = type != nullptr && type->type == Value::Type::String &&
                                  type->text.find("Article") == std::string::npos && type->text != "BlogPosting";
                if (best == nullptr || (bestIsPage && !page)) {
                    best = v;
                    bestIsPage = page;
                }
            }
            // An Object's items are its values, so nested objects and arrays are searched as well.
            for (auto it = v->items.rbegin(); it != v->items.rend(); ++it) stack.push_back(&*it);
        } else if (v->type == Value::Type::Array) {
            for (auto it = v->items.rbegin(); it != v->items.rend(); ++it) stack.push_back(&*it);
        }
    }
    if (best == nullptr) return;
    // A headline string wins. A page-like object's name is not taken as the headline.
    if (const Value* h = best->Get("headline"); h != nullptr && h->type == Value::Type::String) facts.headline = h->text;
    else if (const Value* n = best->Get("name"); n != nullptr && n->type == Value::Type::String && !bestIsPage)
        facts.headline = n->text;
    // Names of a missing author returns an empty string.
    facts.author = Names(best->Get("author"));
    if (const Value* d = best->Get("datePublished"); d != nullptr && d->type == Value::Type::String)
        facts.datePublished = d->text;
}

} // namespace

ArticleFacts ReadJsonLd(std::string_view json) {
    ArticleFacts facts;
    Value root;
    // When parsing fails, Find is not run, so every field stays default-empty.
    if (Parser(json).Parse(root)) Find(root, facts);
    return facts;
}

} // namespace torvane::reader
