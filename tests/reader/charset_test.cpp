// The character set a page is read in, as a browser finds it.
#include "reader/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace torvane::reader {
namespace {

// The what text names the case and, kept to its letters and digits, the generated test as well.
struct CharsetCase {
    const char* what;
    std::string bytes;
    std::string charset;
};

class PageCharsets : public ::testing::TestWithParam<CharsetCase> {};

// The expected names are all lower case, whatever case the page declares.
TEST_P(PageCharsets, AsABrowserFindsIt) { EXPECT_EQ(PageCharset(GetParam().bytes), GetParam().charset); }

// As these cases expect, a byte order mark beats any declaration. A known charset in a meta tag or
// an XML declaration comes next, but not one inside a comment. A UTF-16 declaration in single-byte
// text reads as UTF-8. With no usable declaration the set is guessed from the bytes.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageCharsets,
    ::testing::Values(
        CharsetCase{"a byte order mark wins", "\xEF\xBB\xBF<meta charset=\"shift_jis\">", "utf-8"},
        CharsetCase{"meta charset", "<html><head><meta charset=\"Shift_JIS\">", "shift_jis"},
        CharsetCase{"http-equiv", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=EUC-JP\">", "euc-jp"},
        CharsetCase{"unquoted", "<meta charset=windows-1252>\xE9", "windows-1252"},
        CharsetCase{"an XML declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><html>", "iso-8859-1"},
        CharsetCase{"a commented meta is not read", "<!-- <meta charset=\"euc-jp\"> --><p>caf\xC3\xA9</p>", "utf-8"},
        CharsetCase{"UTF-16 declared in ASCII reads as UTF-8", "<meta charset=\"utf-16\">", "utf-8"},
        CharsetCase{"an unknown set falls to the bytes", "<meta charset=\"x-unknown\">\x82\xa0\x82\xa2", "shift_jis"},
        CharsetCase{"UTF-8 bytes", "<p>caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC</p>", "utf-8"},
        CharsetCase{"Shift_JIS bytes", "<p>\x93\xfa\x96\x7b\x8c\xea</p>", "shift_jis"},
        CharsetCase{"EUC-JP bytes", "<p>\xC6\xFC\xCB\xDC\xB8\xEC</p>", "euc-jp"},
        CharsetCase{"other bytes", "<p>caf\xE9 cr\xE8me \x80 5</p>", "windows-1252"}),
    [](const auto& param) {
        // Test names may hold only letters, digits and underscores, so every other character of
        // the description is dropped.
        std::string name;
        for (char c : std::string(param.param.what))
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        return name;
    });

// The page is converted to UTF-8 but its declaration text is left as written. The mark is removed,
// and a lone byte 0xE9 with no declaration becomes the two bytes C3 A9.
TEST(PageAsUtf8, ReadsThePageInItsSetAndDropsTheMark) {
    EXPECT_EQ(PageAsUtf8("<meta charset=\"Shift_JIS\"><p>\x93\xfa\x96\x7b</p>"),
              "<meta charset=\"Shift_JIS\"><p>\xE6\x97\xA5\xE6\x9C\xAC</p>");
    EXPECT_EQ(PageAsUtf8("\xEF\xBB\xBF<p>x</p>"), "<p>x</p>");
    EXPECT_EQ(PageAsUtf8("<p>caf\xE9</p>"), "<p>caf\xC3\xA9</p>");
}

} // namespace
} // namespace torvane::reader
