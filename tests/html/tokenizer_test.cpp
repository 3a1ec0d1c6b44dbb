// The tokenizer against html5lib's tokenizer tests, and the source ranges
// our page rewriting relies on.
#include "html/tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace torvane::html {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The tests' names of the states a test may start in.
const std::map<std::string, Tokenizer::State> kInitialStates = {
    {"Data state", Tokenizer::State::Data},
    {"PLAINTEXT state", Tokenizer::State::Plaintext},
    {"RCDATA state", Tokenizer::State::Rcdata},
    {"RAWTEXT state", Tokenizer::State::Rawtext},
    {"Script data state", Tokenizer::State::ScriptData},
    {"CDATA section state", Tokenizer::State::CdataSection},
};

// Encodes one code point as UTF-8 in one to four bytes, chosen by its range. For U+00E9, c >> 6 is
// 3, giving 0xC3, and c & 0x3F is 0x29, giving 0xA9. U+20AC gives 0xE2 0x82 0xAC.
void AppendUtf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Unescape produces at most 0x10FFFF here, from a surrogate pair, so c >> 18 is at most 4
        // and the lead byte stays within 0xF0 to 0xF4.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads the hex digits starting at `at`, four at most. std::stoul stops at the first character
// that is not a hex digit, and throws when there is none.
unsigned Hex4(const std::string& s, std::size_t at) {
    return static_cast<unsigned>(std::stoul(s.substr(at, 4), nullptr, 16));
}

// The "\uHHHH" of doubleEscaped tests as UTF-8; nothing for a lone surrogate,
// which UTF-8 cannot carry.
std::optional<std::string> Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 2, "\\u") != 0 || i + 6 > s.size()) {
            out += s[i];
            continue;
        }
        unsigned c = Hex4(s, i + 2);
        // This leaves i on the last hex digit, so the loop's ++i steps past the escape.
        i += 5;
        // A high surrogate followed directly by another escape may be the first half of a pair.
        // When the second value is not a low surrogate, c stays a lone surrogate and is rejected
        // below.
        if (c >= 0xD800 && c <= 0xDBFF && s.compare(i + 1, 2, "\\u") == 0) {
            const unsigned low = Hex4(s, i + 3);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Joins the pair into one code point. D83D followed by DE00 gives 0x10000 + (0x3D
                // << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                // Skips the second six-character escape as well.
                i += 6;
            }
        }
        // A lone low surrogate, or a high one with no partner, ends the whole string with nothing.
        if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
        AppendUtf8(out, c);
    }
    return out;
}

// Every string inside `j` unescaped; false when one holds a lone surrogate.
bool UnescapeAll(json& j) {
    if (j.is_string()) {
        auto s = Unescape(j.get<std::string>());
        if (!s) return false;
        j = *s;
        return true;
    }
    // Keys are unescaped too. The object is rebuilt because a json object's keys cannot be renamed
    // in place.
    if (j.is_object()) {
        json out = json::object();
        for (auto& [k, v] : j.items()) {
            auto key = Unescape(k);
            if (!key || !UnescapeAll(v)) return false;
            out[*key] = v;
        }
        j = out;
        return true;
    }
    // Arrays are changed in place. Numbers, booleans and null pass through as they are.
    if (j.is_array())
        for (json& v : j)
            if (!UnescapeAll(v)) return false;
    return true;
}

// A DOCTYPE field the token lacks becomes JSON null, which is how the expected output marks a
// missing name or id.
json Nullable(bool has, std::string_view s) { return has ? json(std::string(s)) : json(nullptr); }

// The tokens of `input` as the tests write them: text merged, duplicate
// attributes left out.
json Tokenize(const std::string& input, Tokenizer::State state, const json& lastStartTag) {
    Tokenizer tokenizer(input);
    // The state has to be set before the first Next, because it is where tokenizing starts.
    tokenizer.SetState(state);
    // The test's lastStartTag is passed on only when it is a string. RunFile passes a null json
    // when the test has none.
    if (lastStartTag.is_string()) tokenizer.SetLastStartTag(lastStartTag.get<std::string>());
    json out = json::array();
    Token t;
    while (tokenizer.Next(t)) {
        switch (t.kind) {
        case Token::Kind::Character:
            // Adjacent Character tokens are joined into one entry, because the expected output
            // holds one string per run of text.
            if (!out.empty() && out.back()[0] == "Character")
                out.back()[1] = out.back()[1].get<std::string>() + std::string(t.text);
            else
                out.push_back({"Character", std::string(t.text)});
            break;
        case Token::Kind::StartTag: {
            json attrs = json::object();
            for (const auto& a : t.attributes)
                if (!a.duplicate) attrs[std::string(a.name)] = std::string(a.value);
            json tag = {"StartTag", std::string(t.name), attrs};
            // The self-closing flag is added as a fourth element only when it is set, so an
            // ordinary start tag stays three elements long.
            if (t.selfClosing) tag.push_back(true);
            out.push_back(tag);
            break;
        }
        case Token::Kind::EndTag:
            out.push_back({"EndTag", std::string(t.name)});
            break;
        case Token::Kind::Comment:
            out.push_back({"Comment", std::string(t.text)});
            break;
        case Token::Kind::Doctype:
            out.push_back({"DOCTYPE", Nullable(t.hasName, t.name), Nullable(t.hasPublicId, t.publicId),
                           Nullable(t.hasSystemId, t.systemId), !t.forceQuirks});
            break;
        }
    }
    return out;
}

struct FileResult {
    int passed = 0;
    int failed = 0;
    // Counts doubleEscaped tests whose input or output holds a lone surrogate.
    int skipped = 0;  // lone surrogates
};

FileResult RunFile(const fs::path& file) {
    FileResult r;
    std::ifstream in(file);
    const json doc = json::parse(in);
    // A file without a "tests" key counts nothing. The test's report then notes that the file was
    // not tokenizer output.
    if (!doc.contains("tests")) return r;
    for (const json& test : doc["tests"]) {
        // These are copies, so unescaping them leaves doc as it is.
        json input = test["input"];
        json expected = test["output"];
        // Both input and expected output are decoded before the run. If either one fails, the test
        // is skipped, so it counts once whatever its number of initial states.
        if (test.value("doubleEscaped", false) && (!UnescapeAll(input) || !UnescapeAll(expected))) {
            ++r.skipped;
            continue;
        }
        // With no initialStates listed, the test runs only from the Data state.
        const json states = test.value("initialStates", json::array({"Data state"}));
        for (const json& state : states) {
            // Each initial state is a separate run counted on its own. An unknown state name makes
            // .at() throw.
            const json got = Tokenize(input.get<std::string>(), kInitialStates.at(state.get<std::string>()),
                                      test.value("lastStartTag", json()));
            if (got == expected) {
                ++r.passed;
                continue;
            }
            ++r.failed;
            // ADD_FAILURE does not stop the run, so the rest of the file's cases still run and are
            // counted.
            ADD_FAILURE() << file.filename().string() << ": " << test["description"].get<std::string>() << " ("
                          << state.get<std::string>() << ")\n  input:    " << input.dump() << "\n  expected: "
                          << expected.dump() << "\n  got:      " << got.dump();
        }
    }
    return r;
}

TEST(Html5libTokenizer, PassesEveryRunnableCase) {
    const fs::path dir = fs::path(TORVANE_HTML5LIB_TESTS) / "tokenizer";
    ASSERT_TRUE(fs::is_directory(dir)) << "html5lib-tests not found at " << dir
                                       << ": clone https://github.com/html5lib/html5lib-tests beside the project";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".test") files.push_back(e.path());
    // directory_iterator gives no set order, so sorting keeps the per-file report stable.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        const FileResult r = RunFile(file);
        std::cout << file.filename().string() << ": " << r.passed << " passed, " << r.failed << " failed";
        if (r.skipped) std::cout << ", " << r.skipped << " not run (a lone surrogate, which UTF-8 input cannot hold)";
        // All-zero counts mean there was no "tests" key or the list was empty.
        if (r.passed + r.failed + r.skipped == 0) std::cout << " (not tokenizer output: XML infoset coercion)";
        std::cout << "\n";
    }
}

// ---- Source ranges

// A token as one line: kind, byte range, strings, and whether each string is
// a view into the source ("=") or a decoded copy ("~").
std::string Describe(const Token& t, std::string_view src) {
    const auto str = [&](std::string_view s) {
        // A string is a view when its bytes lie inside src. An empty string is taken as a view,
        // since it has no bytes to place.
        const bool view = s.empty() || (s.data() >= src.data() && s.data() + s.size() <= src.data() + src.size());
        return (view ? "=" : "~") + json(std::string(s)).dump();
    };
    // The ranges are half-open byte offsets. "0-28" covers bytes 0 to 27.
    const auto range = [](Range r) { return std::to_string(r.begin) + "-" + std::to_string(r.end); };
    std::string out;
    switch (t.kind) {
    // Text, comment and DOCTYPE tokens describe one string and return early. Tags fall through to
    // add their name and attributes.
    case Token::Kind::Character: return "text " + range(t.source) + " " + str(t.text);
    case Token::Kind::Comment: return "comment " + range(t.source) + " " + str(t.text);
    case Token::Kind::Doctype: return "doctype " + range(t.source) + " " + str(t.name);
    case Token::Kind::EndTag: out = "end "; break;
    case Token::Kind::StartTag: out = "start "; break;
    }
    out += range(t.source) + " " + str(t.name);
    for (const auto& a : t.attributes) {
        // Each attribute shows its name and range, then its value and range when it has one, then
        // the whole attribute's range. In `<p class="a"`, the name is 3-8, the value 10-11 (inside
        // the quotes) and the whole 3-12, taking in the closing quote.
        out += " [" + str(a.name) + " " + range(a.nameRange);
        if (a.hasValue) out += " " + str(a.value) + " " + range(a.valueRange);
        out += " " + range(a.whole) + (a.duplicate ? " dup]" : "]");
    }
    return out;
}

struct RangeCase {
    std::string input;
    std::vector<std::string> tokens;
};

// Lowercased tag names, decoded entities, normalised newlines and replaced invalid bytes come out
// as copies ("~"). "</>" yields no token, so text resumes at byte 4. An unfinished "<b" at the end
// yields nothing.
const RangeCase kRangeCases[] = {
    {R"(<p class="a" id=b CLASS='c'>Hi</p>)",
     {R"(start 0-28 ="p" [="class" 3-8 ="a" 10-11 3-12] [="id" 13-15 ="b" 16-17 13-17] [~"class" 18-23 ="c" 25-26 18-27 dup])",
      R"(text 28-30 ="Hi")", R"(end 30-34 ="p")"}},
    {"<input disabled value = \"x\" / >",
     {R"(start 0-31 ="input" [="disabled" 7-15 7-15] [="value" 16-21 ="x" 25-26 16-27])"}},
    {"<a b=>", {R"(start 0-6 ="a" [="b" 3-4 ="" 5-5 3-5])"}},
    {"<DIV Title=T>", {R"(start 0-13 ~"div" [~"title" 5-10 ="T" 11-12 5-12])"}},
    {"a &amp; b<br>", {R"(text 0-9 ~"a & b")", R"(start 9-13 ="br")"}},
    {R"(<a href="?x=1&amp;y=2&copy=3">)", {R"(start 0-30 ="a" [="href" 3-7 ~"?x=1&y=2&copy=3" 9-28 3-29])"}},
    {"<a title=\"&notin;&not\">", {R"(start 0-23 ="a" [="title" 3-8 ~"∉¬" 10-21 3-22])"}},
    {"one\r\ntwo\rthree", {R"(text 0-14 ~"one\ntwo\nthree")"}},
    {"caf\xC3\xA9 \xE2\x82\xAC<b>", {R"(text 0-9 ="café €")", R"(start 9-12 ="b")"}},
    {"a\xFF" "b\xE2\x82" "c\xF0\x9F\x98", {R"(text 0-9 ~"a�b�c�")"}},
    {"<!DOCTYPE html><!-- c -->x", {R"(doctype 0-15 ="html")", R"(comment 15-25 =" c ")", R"(text 25-26 ="x")"}},
    {"<!-- a -- b --!>", {R"(comment 0-16 =" a -- b ")"}},
    {"a</>b<?pi>c", {R"(text 0-1 ="a")", R"(text 4-5 ="b")", R"(comment 5-10 ="?pi")", R"(text 10-11 ="c")"}},
    {"x<b", {R"(text 0-1 ="x")"}},
    {"1 < 2 &lt 3", {R"(text 0-11 ~"1 < 2 < 3")"}},
};

TEST(TokenizerRanges, TokensKnowTheirBytes) {
    for (const RangeCase& c : kRangeCases) {
        Tokenizer tokenizer(c.input);
        std::vector<std::string> got;
        Token t;
        while (tokenizer.Next(t)) got.push_back(Describe(t, c.input));
        // The whole token list is compared, so an extra or missing token fails the case as well.
        EXPECT_EQ(got, c.tokens) << "input: " << c.input;
    }
}

// The tree builder switches the state after a start tag: the end tag must be
// the one that switched it, the text up to it one run of the source.
TEST(TokenizerRanges, RawTextRunsUpToItsEndTag) {
    const std::string src = "<title>a</b>&amp;</title >";
    Tokenizer tokenizer(src);
    Token t;
    std::vector<std::string> got;
    while (tokenizer.Next(t)) {
        got.push_back(Describe(t, src));
        // Switching to RAWTEXT right after the start tag, as the tree builder does, keeps "</b>"
        // and "&amp;" as undecoded text in one view. Only "</title >" ends the run, and its range
        // takes in the space.
        if (t.kind == Token::Kind::StartTag) tokenizer.SetState(Tokenizer::State::Rawtext);
    }
    EXPECT_EQ(got, (std::vector<std::string>{R"(start 0-7 ="title")", R"(text 7-17 ="a</b>&amp;")",
                                             R"(end 17-26 ="title")"}));
}

TEST(TokenizerRanges, CdataSectionIsARunOfItsOwnWhereAllowed) {
    const std::string src = "a<![CDATA[x<y]]>b";
    Tokenizer tokenizer(src);
    // CDATA is recognised only once it is allowed. The run's range 1-16 covers the markers, while
    // its text is only the view "x<y".
    tokenizer.SetAllowCdata(true);
    Token t;
    std::vector<std::string> got;
    while (tokenizer.Next(t)) got.push_back(Describe(t, src));
    EXPECT_EQ(got, (std::vector<std::string>{R"(text 0-1 ="a")", R"(text 1-16 ="x<y")", R"(text 16-17 ="b")"}));
}

} // namespace
} // namespace torvane::html
