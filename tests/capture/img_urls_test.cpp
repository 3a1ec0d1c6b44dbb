/*
 * Tests the capture code that finds `src=` references in a downloaded page, rewrites each one to a
 * local file name of the form `DL<n>_<k><ext>`, and collects the resolved addresses to fetch. The
 * small helpers are table-driven: `UrlToFileName`, `URL2BaseURL`, `Rel2AbsURL` and `UrlExtension`,
 * with `Rel2AbsURL` checked against browser behaviour and RFC 3986. `GetImgURLs` works on a
 * `StringList` of page lines and calls a pump callback once per reference, which lets a test set
 * the shared stop flag partway through. `RewritePage` streams the same rewrite from raw bytes to a
 * writer callback, and the last test checks it byte for byte against `GetImgURLs` followed by
 * `Text()`.
 */
#include "capture/img_urls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::capture {
namespace {

using Lines = std::vector<std::string>;

const std::string kPage = "http://host/dir/page.html";

// One input and its expected result, shared by the helper tables that map one string to one
// string.
struct PairCase {
    std::string in;
    std::string out;
};

// The array size `N` is deduced from the caller's table, so each test passes a plain array.
// `Rel2AbsURL` rewrites its first argument in place, so each input is copied before the call, and
// the original input is streamed into the failure message.
template <std::size_t N>
void ExpectResolved(const PairCase (&cases)[N], const std::string& base) {
    for (const auto& c : cases) {
        std::string ref = c.in;
        Rel2AbsURL(ref, base);
        EXPECT_EQ(ref, c.out) << c.in;
    }
}

TEST(UrlToFileName, Table) {
    const PairCase cases[] = {
        {"http://host/a/b.gif?x=1", "b.gif"},
        {"http://host/a/", ""},
        {"b.gif", ""},
        {"", ""},
        {"http://host/a/b.gif", "b.gif"},
        {"http://host/b.gif?x?y", "b.gif"},
        {"http://host/a/b?c/d", "d"},  // the last "/" counts, even in the query
        {"http://host/?x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlToFileName(c.in), c.out) << c.in;
}

TEST(URL2BaseURL, Table) {
    const PairCase cases[] = {
        {"http://host/dir/page.html", "http://host/"},
        {"http://host", "http://"},
        {"http://host/", "http://host/"},
        {"no-slash", ""},
        {"", ""},
        {"a/b", "a/"},
        {"//x/y/z", "//x/y/"},
        {"/only", "/"},  // the only "/" is the first character
    };
    for (const auto& c : cases) EXPECT_EQ(URL2BaseURL(c.in), c.out) << c.in;
}

TEST(Rel2AbsURL, ResolvesAgainstThePageLikeABrowser) {
    const PairCase cases[] = {
        {"pic/a.gif", "http://host/dir/pic/a.gif"},
        {"./img/a.gif", "http://host/dir/img/a.gif"},
        {"../img/a.gif", "http://host/img/a.gif"},
        {"../../../x", "http://host/x"},
        {"/img/a.gif", "http://host/img/a.gif"},
        {"img/a.gif", "http://host/dir/img/a.gif"},
        {"//cdn/x.gif", "http://cdn/x.gif"},
        {"http://other/x.gif", "http://other/x.gif"},
        {"HTTP://Other/X.gif", "HTTP://Other/X.gif"},
        {"https://other/x.gif", "https://other/x.gif"},
        {"?q=1", "http://host/dir/page.html?q=1"},
        {"#top", "http://host/dir/page.html#top"},
        {"a/./b/../c.gif", "http://host/dir/a/c.gif"},
        {".", "http://host/dir/"},
        {"..", "http://host/"},
        // An empty value names no file: a browser fetches nothing for it.
        {"", ""},
        // What an address parser ignores: outer blanks, TABs and line ends.
        {"  pic/a.gif \r\n", "http://host/dir/pic/a.gif"},
        {"pic/\r\na.gif", "http://host/dir/pic/a.gif"},
        // Blanks inside go out as a browser sends them.
        {"my pic.gif?a b", "http://host/dir/my%20pic.gif?a%20b"},
        {"x\x01\x7f.gif", "http://host/dir/x%01%7F.gif"},
    };
    ExpectResolved(cases, kPage);
}

// The base has a path parameter and a query. The cases show dot segments collapsing only in the
// path: after `?` or `#`, `./` and `../` stay as written.
TEST(Rel2AbsURL, Rfc3986Examples) {
    const std::string base = "http://a/b/c/d;p?q";
    const PairCase cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        // The one example where browsers take the non-strict reading of
        // RFC 3986, 5.4.2: the same scheme as the base is dropped.
        {"http:g", "http://a/b/c/g"},
    };
    ExpectResolved(cases, base);
}

// Where the URL Standard, which browsers follow for http and https pages,
// differs from RFC 3986.
TEST(Rel2AbsURL, FollowsTheUrlStandardWhereItDiffers) {
    // A backslash turns into a slash only before the query or fragment; the `a.cgi?p=b\c#d\e` case
    // keeps both backslashes. A reference with the page's own scheme but no `//` is read as
    // relative to the page. `https:` and `ftp:` always take a host, while `mailto:` is left as
    // written. `%2e` counts as a dot only when it makes up the whole segment, which is why `a%2e`
    // survives.
    const PairCase cases[] = {
        // A backslash counts as a slash in everything before the query.
        {"img\\a.gif", "http://host/dir/img/a.gif"},
        {"..\\pics\\b.gif", "http://host/pics/b.gif"},
        {".\\x.gif", "http://host/dir/x.gif"},
        {"\\x.gif", "http://host/x.gif"},
        {"\\\\cdn\\x.gif", "http://cdn/x.gif"},
        {"/\\cdn/x.gif", "http://cdn/x.gif"},
        {"http:\\\\cdn\\x.gif", "http://cdn/x.gif"},
        {"a.cgi?p=b\\c#d\\e", "http://host/dir/a.cgi?p=b\\c#d\\e"},
        // The page's own scheme without "//" is relative to the page.
        {"http:x.gif", "http://host/dir/x.gif"},
        {"HTTP:x.gif", "http://host/dir/x.gif"},
        {"http:../x.gif", "http://host/x.gif"},
        {"http:/x.gif", "http://host/x.gif"},
        {"http:?q", "http://host/dir/page.html?q"},
        {"http:", "http://host/dir/page.html"},
        {"http:#top", "http://host/dir/page.html#top"},
        // Another special scheme always names a host, slashes or not.
        {"https:x.gif", "https://x.gif"},
        {"https:/other/x.gif", "https://other/x.gif"},
        {"ftp:other", "ftp://other"},
        // Extra slashes before a host are passed over.
        {"///cdn/x.gif", "http://cdn/x.gif"},
        {"http:///cdn/x.gif", "http://cdn/x.gif"},
        // Dot segments may be percent-encoded.
        {"a/%2e%2E/b.gif", "http://host/dir/b.gif"},
        {"%2e/x.gif", "http://host/dir/x.gif"},
        {".%2e/x.gif", "http://host/x.gif"},
        {"%2e./x.gif", "http://host/x.gif"},
        {"a/%2e%2e", "http://host/dir/"},
        {"a%2e/x.gif", "http://host/dir/a%2e/x.gif"},
        // Other schemes keep their text.
        {"mailto:a\\b", "mailto:a\\b"},
    };
    ExpectResolved(cases, kPage);
}

// Each row carries its own base. A base with a host but no path is read as if it ended in `/`. A
// base that is no usable address, such as `fail`, an empty string or an http base with no host,
// leaves the reference unchanged.
TEST(Rel2AbsURL, OddBases) {
    struct Case {
        std::string ref, base, out;
    } cases[] = {
        {"a.gif", "http://host", "http://host/a.gif"},
        {"a.gif", "fail", "a.gif"},
        {"a.gif", "", "a.gif"},
        {"/a.gif", "http://host/x?q#f", "http://host/a.gif"},
        {"?y", "http://a/b/./c/../d?q", "http://a/b/d?y"},
        {"x y.gif", "http://h/my dir/p.html", "http://h/my%20dir/x%20y.gif"},
        // A base is read as a browser reads it, so a result resolves to itself again.
        {"x.gif", "http://h/a\\b/c.html", "http://h/a/b/x.gif"},
        {"?q", "http://h\\x/y.html", "http://h/x/y.html?q"},
        {"#f", "http://h/%2e%2E/a\\..\\b.html", "http://h/b.html#f"},
        // An http base without a host is no address: nothing resolves against it.
        {"a.gif", "http://#host/a/b.html", "a.gif"},
        {"a.gif", "http:///./..//host/", "http://.//host/a.gif"},
    };
    for (const auto& c : cases) {
        std::string ref = c.ref;
        Rel2AbsURL(ref, c.base);
        EXPECT_EQ(ref, c.out) << c.ref << " on " << c.base;
    }
}

// The extension comes from the same name that `UrlToFileName` picks, and a fragment is cut too, so
// `a.gif#frag` still gives `.gif`. The accepted cases use only letters, digits, `-` and `_`, at
// most eight of them after the dot. A ninth character, an empty extension, or any `:`, `\`, `%`,
// blank, control or high byte gives an empty result. Only the last dot counts: `a.tar.gz` gives
// `.gz`.
TEST(UrlExtension, KeepsOnlyNamesEveryFileSystemTakes) {
    const PairCase cases[] = {
        {"http://host/img/a.gif?x=1", ".gif"},
        {"http://host/a/", ""},
        {"http://host/a", ""},
        {"b.gif", ""},
        {"", ""},
        {"http://host/a.tar.gz", ".gz"},
        {"http://host/a.JPEG", ".JPEG"},
        {"http://host/a.g-_1", ".g-_1"},
        {"http://host/a.12345678", ".12345678"},
        {"http://host/a.123456789", ""},  // too long
        {"http://host/a.", ""},
        {"http://host/dir.d/file", ""},
        {"http://host/a.gif#frag", ".gif"},
        // The name is the text after the last "/", wherever it stands, cut at
        // its first "?".
        {"http://host/a.gif#x/y.png", ".png"},
        {"http://host/a.cgi?u=/x/y.png", ".png"},
        {"http://h/img.php?f=/x/b.jpg", ".jpg"},
        {"http://h/img.php?f=/x/", ""},
        {"http://h/a.gif?f=b.png", ".gif"},
        {"http://host/a.g:if", ""},
        {"http://host/a.g\\..\\..\\x", ""},
        {"http://host/a.%2e%2fx", ""},
        {"http://host/a.gi f", ""},
        {"http://host/a.gif\x01", ""},
        {"http://host/a.\x82\xa0", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlExtension(c.in), c.out) << c.in;
}

// One scan case: a label for failure messages, the page lines given, the lines expected after
// rewriting, and the addresses expected in order.
struct ScanCase {
    std::string name;
    Lines in;
    Lines out;
    Lines urls;
};

// Document number 2 is passed, so every local name starts with `DL2_`. The list of addresses is
// seeded with an entry first; since no expected list contains it, each case also proves
// `GetImgURLs` empties the list before collecting. The pump is counted here but not checked, and
// nothing may set the stop flag.
void CheckScan(const ScanCase& c) {
    StringList page, urls;
    for (const auto& l : c.in) page.Add(l);
    urls.Add("left over from the last page");
    bool stop = false;
    int pumps = 0;
    GetImgURLs(page, urls, 2, kPage, stop, [&] { ++pumps; });
    EXPECT_EQ(page.Lines(), c.out) << c.name;
    EXPECT_EQ(urls.Lines(), c.urls) << c.name;
    EXPECT_FALSE(stop) << c.name;
}

// A rewritten value is always written double-quoted and followed by one blank, and the attribute
// is written back as lower-case `src` (`IMG SRC=` gives `IMG src=`). The number `k` counts
// collected references in page order. A Flash reference is emptied without using a number, so the
// later `a.gif` still gets `DL2_0`. The extension in the local name comes from the resolved
// address, so a refused extension leaves a bare `DL2_0`. A quoted value that spans lines is joined
// into one line, which is why three lines come back as two.
TEST(GetImgURLs, RewritesReferencesAndCollectsAddresses) {
    const ScanCase cases[] = {
        {"quoted, relative to the page's folder",
         {"<img src=\"pic/a.gif\">"},
         {"<img src=\"DL2_0.gif\" >"},
         {"http://host/dir/pic/a.gif"}},
        {"unquoted, upper case, value ends at a space",
         {"<IMG SRC=logo.png alt=x>"},
         {"<IMG src=\"DL2_0.png\" alt=x>"},
         {"http://host/dir/logo.png"}},
        {"unquoted value ends at the tag's end, which stays",
         {"<img src=a.gif><p>Hello world"},
         {"<img src=\"DL2_0.gif\" ><p>Hello world"},
         {"http://host/dir/a.gif"}},
        {"unquoted value ends at a TAB or a line end, which stays",
         {"<img src=a.gif\talt=x>", "<img src=b.gif"},
         {"<img src=\"DL2_0.gif\" \talt=x>", "<img src=\"DL2_1.gif\" "},
         {"http://host/dir/a.gif", "http://host/dir/b.gif"}},
        {"single quotes",
         {"<img src='a.gif' alt=\"it's\">"},
         {"<img src=\"DL2_0.gif\"  alt=\"it's\">"},
         {"http://host/dir/a.gif"}},
        {"a single quote inside double quotes",
         {"<img src=\"it's.gif\">"},
         {"<img src=\"DL2_0.gif\" >"},
         {"http://host/dir/it's.gif"}},
        {"Flash is emptied and takes no number",
         {"<embed src=\"movie.swf\"><embed src=\"MOVIE.SWFX\"><embed src=m.swf?x=1><img src=a.gif>"},
         {"<embed src=\"\" ><embed src=\"\" ><embed src=\"\" ><img src=\"DL2_0.gif\" >"},
         {"http://host/dir/a.gif"}},
        {"Flash is told from the extension as it stands, before any clean-up",
         {"<embed src=\"e.swf;jsessionid=1\"><embed src=\"f.sWf#x\"><embed src=\"g.swf%20\"><img src=\"h.swx\">"},
         {"<embed src=\"\" ><embed src=\"\" ><embed src=\"\" ><img src=\"DL2_0.swx\" >"},
         {"http://host/dir/h.swx"}},
        {"an empty value keeps its number and collects nothing to fetch",
         {"<img src=\"\">"},
         {"<img src=\"DL2_0\" >"},
         {""}},
        {"a blank after the equals sign makes the value empty",
         {"<img src= \"a.gif\">"},
         {"<img src=\"DL2_0\" \"a.gif\">"},
         {""}},
        {"a blank before the equals sign is no reference",
         {"<img src = \"a.gif\">"},
         {"<img src = \"a.gif\">"},
         {}},
        {"xsrc= and data-src= count, what stands before them stays",
         {"<img xsrc=\"a.gif\" data-src='b.png'>"},
         {"<img xsrc=\"DL2_0.gif\"  data-src=\"DL2_1.png\" >"},
         {"http://host/dir/a.gif", "http://host/dir/b.png"}},
        {"<rc= is no reference",
         {"<rc=\"a.gif\">"},
         {"<rc=\"a.gif\">"},
         {}},
        {"addresses resolve as a browser resolves them",
         {"<img src=\"../up.gif\"><img src=\"/root.gif\"><img src=\"//cdn/x.gif\">",
          "<img src=\"HTTP://Other/X.GIF\"><img src=\"https://secure/s.gif\">"},
         {"<img src=\"DL2_0.gif\" ><img src=\"DL2_1.gif\" ><img src=\"DL2_2.gif\" >",
          "<img src=\"DL2_3.GIF\" ><img src=\"DL2_4.gif\" >"},
         {"http://host/up.gif", "http://host/root.gif", "http://cdn/x.gif", "HTTP://Other/X.GIF",
          "https://secure/s.gif"}},
        {"character references are decoded first",
         {"<img src=\"i.cgi?a=1&amp;b=2&#38;c=3&#x26;d=4&AMP;e&bogus;\">"},
         {"<img src=\"DL2_0.cgi\" >"},
         {"http://host/dir/i.cgi?a=1&b=2&c=3&d=4&e&bogus;"}},
        {"schemes that name no file on a server stay as they are",
         {"<img src=\"data:image/gif;base64,R0lGOD\"><script src=javascript:void(0)></script>",
          "<iframe src='about:blank'><a src=mailto:me@x><img src=JavaScript&#58;x><img src=\"a.gif\">"},
         {"<img src=\"data:image/gif;base64,R0lGOD\"><script src=javascript:void(0)></script>",
          "<iframe src='about:blank'><a src=mailto:me@x><img src=JavaScript&#58;x><img src=\"DL2_0.gif\" >"},
         {"http://host/dir/a.gif"}},
        {"pages written on Windows use backslashes",
         {"<img src=\"img\\a.gif\"><img src=..\\pics\\b.gif><img src=\"http:c.gif\">"},
         {"<img src=\"DL2_0.gif\" ><img src=\"DL2_1.gif\" ><img src=\"DL2_2.gif\" >"},
         {"http://host/dir/img/a.gif", "http://host/pics/b.gif", "http://host/dir/c.gif"}},
        {"a quoted value may run over lines; its line ends are no part of the address",
         {"<img src=\"pic/", "a.gif\">", "next"},
         {"<img src=\"DL2_0.gif\" >", "next"},
         {"http://host/dir/pic/a.gif"}},
        {"blanks around a quoted value are no part of the address",
         {"<img src=\" a.gif \">"},
         {"<img src=\"DL2_0.gif\" >"},
         {"http://host/dir/a.gif"}},
        {"a quote that never closes: the rest of the page stays as it is",
         {"<img src=\"b.gif\"> <img src='c.gif>", "<img src=d.gif>"},
         {"<img src=\"DL2_0.gif\" > <img src='c.gif>", "<img src=d.gif>"},
         {"http://host/dir/b.gif"}},
        {"extensions a file system would refuse are dropped",
         {"<img src=\"x.g%3Aif\"><img src=\"y.verylongext\"><img src=\"z.gif#a/b.png\">"},
         {"<img src=\"DL2_0\" ><img src=\"DL2_1\" ><img src=\"DL2_2.png\" >"},
         {"http://host/dir/x.g%3Aif", "http://host/dir/y.verylongext", "http://host/dir/z.gif#a/b.png"}},
        {"src= at the very end of the text",
         {"tail src="},
         {"tail src=\"DL2_0\" "},
         {""}},
        {"no reference: the lines come back as they were",
         {"<p>a</p>", "", "<p>b</p>"},
         {"<p>a</p>", "", "<p>b</p>"},
         {}},
        {"an empty page", {}, {}, {}},
    };
    for (const auto& c : cases) CheckScan(c);
}

// The `s` suffix keeps the embedded zero bytes inside the strings. The zero bytes must neither end
// a line nor stop the scan.
TEST(GetImgURLs, ZeroBytesAreOrdinaryBytes) {
    using namespace std::string_literals;
    CheckScan({"zero bytes",
         {"a\0<img src=\"x.gif\">\0b"s, "\0"s},
         {"a\0<img src=\"DL2_0.gif\" >\0b"s, "\0"s},
         {"http://host/dir/x.gif"}});
}

// 160 image references plus one `data:` reference give 161 references in all. The first 150 are
// numbered and collected; the 151st to 160th are rewritten to an empty value and collected
// nowhere. The `data:` value is left untouched, yet the pump still runs once for every reference,
// 161 times.
TEST(GetImgURLs, CollectsAtMost150AndEmptiesTheRest) {
    StringList page, urls;
    for (int k = 0; k < 160; ++k) page.Add("<img src=\"i" + std::to_string(k) + ".gif\">");
    page.Add("<img src=\"data:,still-here\">");
    bool stop = false;
    int pumps = 0;
    GetImgURLs(page, urls, 7, kPage, stop, [&] { ++pumps; });
    ASSERT_EQ(urls.Count(), 150u);
    EXPECT_EQ(urls[0], "http://host/dir/i0.gif");
    EXPECT_EQ(urls[149], "http://host/dir/i149.gif");
    ASSERT_EQ(page.Count(), 161u);
    EXPECT_EQ(page[0], "<img src=\"DL7_0.gif\" >");
    EXPECT_EQ(page[149], "<img src=\"DL7_149.gif\" >");
    EXPECT_EQ(page[150], "<img src=\"\" >");
    EXPECT_EQ(page[159], "<img src=\"\" >");
    EXPECT_EQ(page[160], "<img src=\"data:,still-here\">");
    EXPECT_EQ(pumps, 161);
}

TEST(GetImgURLs, StopEndsTheScanAndKeepsTheRestOfThePage) {
    const Lines in = {"<img src=a.gif>", "<img src=b.gif>", "<img src=c.gif>", "<img src=d.gif>"};
    for (int k = 1; k <= 4; ++k) {
        StringList page, urls;
        for (const auto& l : in) page.Add(l);
        bool stop = false;
        int pumps = 0;
        GetImgURLs(page, urls, 0, kPage, stop, [&] {
            if (++pumps == k) stop = true;
        });
        EXPECT_EQ(pumps, k);
        ASSERT_EQ(urls.Count(), static_cast<std::size_t>(k));
        ASSERT_EQ(page.Count(), in.size());
        for (int line = 0; line < 4; ++line) {
            // Lines before the stop carry their local name; the rest match the input exactly.
            std::string expected = line < k ? "<img src=\"DL0_" + std::to_string(line) + ".gif\" >" : in[line];
            EXPECT_EQ(page[line], expected) << "stop at " << k;
        }
    }
}

// With the stop flag already set, only a reference that stands at the very start of the text is
// rewritten and collected. A reference later in the page, even on its first line, is left alone.
// The pump argument is omitted here, so the call must work without one.
TEST(GetImgURLs, StopSetBeforehandLetsOnlyTheFirstPositionThrough) {
    struct Case {
        Lines in, out;
        std::size_t urls;
    } cases[] = {
        {{"<img src=a.gif>", "<img src=b.gif>"}, {"<img src=a.gif>", "<img src=b.gif>"}, 0},
        {{"src=a.gif x", "<img src=b.gif>"}, {"src=\"DL0_0.gif\" x", "<img src=b.gif>"}, 1},
    };
    for (const auto& c : cases) {
        StringList page, urls;
        for (const auto& l : c.in) page.Add(l);
        bool stop = true;
        GetImgURLs(page, urls, 0, kPage, stop);
        EXPECT_EQ(page.Lines(), c.out);
        EXPECT_EQ(urls.Count(), c.urls);
    }
}

// 700 lines of 1000 characters stand before the only reference, so no size limit may end the scan
// early.
TEST(GetImgURLs, LongPagesAreScannedWhole) {
    StringList page, urls;
    const std::string filler(1000, 'x');
    for (int k = 0; k < 700; ++k) page.Add(filler);
    page.Add("<img src=\"last.gif\">");
    bool stop = false;
    GetImgURLs(page, urls, 1, kPage, stop);
    ASSERT_EQ(page.Count(), 701u);
    EXPECT_EQ(page[699], filler);
    EXPECT_EQ(page[700], "<img src=\"DL1_0.gif\" >");
    EXPECT_EQ(urls.Lines(), Lines{"http://host/dir/last.gif"});
}

// The page as downloaded, rewritten straight to its file: byte for byte what
// the page list gives after GetImgURLs, whatever ends its lines, with or
// without a stop, across the writer's pieces; and the noted places of the
// local names hold those names.
TEST(RewritePage, WritesWhatThePageListWouldSave) {
    using namespace std::string_literals;
    // The filler is long enough that the writer receives a single line in more than one piece.
    const std::string big(70000, 'y');  // longer than one written piece
    struct Case {
        const char* what;
        std::string bytes;
        // -1 means the stop flag is already set before the call, matching the case in
        // `StopSetBeforehandLetsOnlyTheFirstPositionThrough`.
        int stopAt;  // stop at this reference (from 1); 0: no stop
    };
    const Case cases[] = {
        {"LF", "<p>\n<img src=\"a.gif\">\n<img src=b.png alt=x>\n", 0},
        {"CR LF, no line end at the end", "<p>\r\n<img src=\"a.gif\">\r\nlast", 0},
        {"lone CR, and CR before a reference", "a\rsrc=\"x.gif\"\r\rb\n\r\n", 0},
        {"line ends inside a quoted value", "<img src=\"a\r\nb.gif\">\n<img src=\"c\rd.gif\">", 0},
        {"unquoted values ended by line ends", "<img src=a.gif\r\n<img src=b.gif\n<img src=c.gif\r", 0},
        {"zero bytes and no references", "a\0b\r\n\0\n"s, 0},
        {"a quote never closed", "<img src=\"a.gif\">\n<img src=\"b.gif\n", 0},
        {"Flash, data: and the 151st", [] {
             // 152 numbered image references follow the Flash and `data:` ones, more than the 150
             // that can be collected.
             std::string t = "<embed src=m.swf> <img src=\"data:,x\">\n";
             for (int k = 0; k < 152; ++k) t += "<img src=i" + std::to_string(k) + ".gif>";
             return t;
         }(), 0},
        {"a long line", "<img src=a.gif>" + big + "<img src=b.gif>\r\n" + big, 0},
        {"many lines", [] {
             std::string t;
             // `k % 200` repeats each of 200 addresses fifteen times over 3000 lines, so both
             // paths must agree on repeated addresses as well.
             for (int k = 0; k < 3000; ++k) t += "<img src=\"i" + std::to_string(k % 200) + ".gif\">\r\n";
             return t;
         }(), 0},
        {"stopped at the second reference", "<img src=a.gif>\n<img src=b.gif>\r<img src=c.gif>\n", 2},
        {"stopped beforehand", "src=a.gif x\n<img src=b.gif>\n", -1},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StringList page, urls;
        // `SetText` splits the raw bytes into lines the way a saved page is read; `stopAtZero`
        // false keeps the bytes after a zero byte.
        page.SetText(c.bytes, /*stopAtZero=*/false);
        bool stop = c.stopAt < 0;
        int pumps = 0;
        auto pump = [&] {
            if (++pumps == c.stopAt) stop = true;
        };
        // The line-based rewrite is the reference result that the streamed run below must
        // reproduce.
        GetImgURLs(page, urls, 2, kPage, stop, pump);

        StringList streamedUrls;
        std::string written;
        std::vector<NamePlace> names;
        int pieces = 0;
        // The stop flag and pump count are reset, so the streamed run sees the stop at the same
        // reference as the run on the list.
        stop = c.stopAt < 0;
        pumps = 0;
        // `RewritePage` reads the raw bytes, hands the output to the writer callback piece by
        // piece, and records where each local name was written. It returns true here because every
        // piece is accepted.
        ASSERT_TRUE(RewritePage(
            c.bytes, streamedUrls, 2, kPage, stop, pump,
            [&](std::string_view piece) {
                written.append(piece);
                ++pieces;
                return true;
            },
            &names));
        // Line ends in the input (LF, CR LF or a lone CR) must come out exactly as `Text()`
        // rebuilds them from the list.
        EXPECT_EQ(written, page.Text());
        EXPECT_EQ(streamedUrls.Lines(), urls.Lines());
        // Flash and capped references get no entry, so the n-th noted place lines up with the n-th
        // collected address.
        ASSERT_EQ(names.size(), urls.Count());
        for (std::size_t n = 0; n < names.size(); ++n) {
            const std::string name = "DL2_" + std::to_string(n) + UrlExtension(urls[n]);
            EXPECT_EQ(written.substr(static_cast<std::size_t>(names[n].offset), names[n].length), name);
        }
        // Output larger than 200000 bytes must reach the writer in more than two pieces.
        if (written.size() > 200000) {
            EXPECT_GT(pieces, 2);
        }
    }
    // A refusing writer is told.
    StringList urls;
    bool stop = false;
    // With no pump and a writer that refuses its first piece, `RewritePage` must report failure by
    // returning false.
    EXPECT_FALSE(RewritePage("<p>\n", urls, 0, kPage, stop, {}, [](std::string_view) { return false; }));
}

} // namespace
} // namespace torvane::capture
