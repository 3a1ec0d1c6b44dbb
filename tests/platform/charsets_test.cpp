// Texts in the character sets of web pages turned into UTF-8.
#include "platform/charsets.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

namespace torvane::platform {
namespace {

// utf8 is nullopt where ToUtf8 is expected to refuse the label.
struct ToUtf8Case {
    const char* label;
    std::string bytes;
    std::optional<std::string> utf8;
};

class Charsets : public ::testing::TestWithParam<ToUtf8Case> {};

TEST_P(Charsets, ReadAsBrowsersReadThem) {
    EXPECT_EQ(ToUtf8(GetParam().bytes, GetParam().label), GetParam().utf8) << GetParam().label;
}

// Labels such as " Shift_JIS " and "UTF-8" show that surrounding spaces and letter case in a label
// do not matter.
INSTANTIATE_TEST_SUITE_P(
    Labels, Charsets,
    ::testing::Values(
        ToUtf8Case{"utf-8", "caf\xC3\xA9", "caf\xC3\xA9"},
        ToUtf8Case{"UTF-8", "a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},  // what is not UTF-8 becomes U+FFFD
        ToUtf8Case{" Shift_JIS ", "\x93\xfa\x96\x7b", "\xE6\x97\xA5\xE6\x9C\xAC"},
        ToUtf8Case{"shift_jis", "\x87\x40", "\xE2\x91\xA0"},  // read as code page 932, as browsers do
        ToUtf8Case{"euc-jp", "\xC6\xFC\xCB\xDC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        ToUtf8Case{"iso-8859-1", "\x80 caf\xE9", "\xE2\x82\xAC caf\xC3\xA9"},  // read as windows-1252
        ToUtf8Case{"windows-1251", "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
        ToUtf8Case{"utf-16le", std::string("h\0i\0", 4), "hi"},
        ToUtf8Case{"utf-16be", std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},
        ToUtf8Case{"x-no-such-set", "abc", std::nullopt}),
    [](const auto& param) {
        // gtest accepts only letters, digits and underscores in parameter names, so other
        // characters are dropped and the index is appended. " Shift_JIS " becomes "ShiftJIS_2",
        // and "utf-8" and "UTF-8" stay distinct as "utf8_0" and "UTF8_1".
        std::string name;
        for (char c : std::string(param.param.label))
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        return name + "_" + std::to_string(param.index);
    });

TEST(Charsets, ABrokenSequenceBecomesOneReplacementAndReadingGoesOn) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows' code page tables choose their own replacement";
#endif
    // The first 0x93, followed by a space, makes no pair: it becomes one U+FFFD, the space is
    // kept, and the later 0x93 0xFA pair still decodes.
    EXPECT_EQ(ToUtf8("a\x93 b\x93\xfa", "shift_jis"), "a\xEF\xBF\xBD b\xE6\x97\xA5");
}

// What decides that an undeclared page is UTF-8, and what writes characters.
TEST(Utf8, WellFormedOnlyAsTheStandardHasIt) {
    const struct {
        const char* what;
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"empty", "", true},
        {"ASCII", "plain", true},
        {"two, three and four bytes", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", true},
        {"cut short", "caf\xC3", false},
        {"overlong", "\xC0\xAF", false},
        {"overlong in three", "\xE0\x80\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"windows-1252", "caf\xE9 au lait", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsUtf8(c.bytes), c.utf8) << c.what;

    std::string out;
    // A surrogate, 0xD800, and a value past U+10FFFF, 0x110000, are each written as U+FFFD: the
    // two EF BF BD at the end of the expected bytes.
    for (char32_t c : {U'a', U'\u00E9', U'\u65E5', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}})
        AppendUtf8(out, c);
    EXPECT_EQ(out, "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
} // namespace torvane::platform
