// Pages made fit for the PSP: each fixture under fixtures/psp_pages is
// rewritten and compared with its .psp.html; then the whole capture with
// PSP_PAGES against a real server.
#include "capture/psp_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "capture/capture_loop.h"
#include "html/document.h"
#include "support/paths.h"
#include "support/capture_stick.h"
#include "support/temp_drives.h"

namespace torvane::capture {
namespace {

using test::TempDrives;

struct Rewritten {
    PspRewrite result;
    std::string page;
    std::vector<std::string> urls;
    std::vector<NameAt> names;
};

Rewritten Rewrite(const std::string& bytes, const std::string& pageUrl) {
    Rewritten r;
    RelatedFiles files(0);
    r.result = RewritePspPage(bytes, pageUrl, files, r.names, [&](std::string_view piece) {
        r.page.append(piece);
        return true;
    });
    for (const RelatedFile& f : files.Files()) r.urls.push_back(f.url);
    return r;
}

std::string Fixture(const std::string& name) {
    return TempDrives::ReadFile(test::FixturesDir() + "/psp_pages/" + name);
}

TEST(PspPages, EachFixtureBecomesThePageThePspShows) {
    if (!html::Available()) GTEST_SKIP() << "this build has no HTML parser";
    const std::string site = "http://site.example/";
    struct Case {
        const char* fixture;
        std::vector<std::string> related;  // numbered in this order
    };
    const Case cases[] = {
        // data-src, data-lazy-src over a placeholder file, data-original,
        // data-srcset over an empty src, an address for any width, and a src
        // that is the 1x of its set.
        {"lazy", {"news/a.jpg", "news/b.jpg", "news/c.jpg", "news/d-600.jpg", "news/480/f.jpg", "news/e.jpg"}},
        // The narrowest at least 480 wide, else the widest; densities: the 1x
        // (or times the width attribute); <picture> without sources of types
        // the PSP cannot show or for screens wider than 480.
        {"srcset", {"news/w-480.jpg", "news/n-400.jpg", "news/x-1.jpg", "news/y-2.jpg", "news/p.jpg"}},
        // A lazy picture's <noscript> copy goes (also in another size); a
        // placeholder or a blurred miniature gives way to the picture its
        // <noscript> holds; a counter in a <noscript> goes, the picture
        // before it stays; other <noscript> content shows.
        {"noscript",
         {"photos/one.jpg", "photos/two.jpg", "photos/three.jpg", "photos/four-800.jpg", "photos/five.jpg"}},
        // Scripts, JSON, handlers, javascript: links, counters and other
        // sites' frames go; code samples and comments stay as written.
        {"scripts", {"same/frame.html"}},
        // Pictures first, then stylesheets (print ones go), then what the
        // page's style rules name; fonts and inline pictures stay.
        {"styles", {"img/paper.gif", "img/photo.jpg", "css/site.css", "css/extra.css", "img/hero.jpg", "img/card.png"}},
        // <base> decides and goes; an address named twice keeps its number;
        // the declared character set is kept as it is.
        {"base", {"http://cdn.example.org/assets/pic.gif", "http://cdn.example.org/assets/PIC.gif?x=1"}},
        // Addresses no rule takes become absolute, as the <base> goes and a
        // relative one would name a file the stick does not have; a refresh
        // would leave the page and goes.
        {"links", {"http://www.example.org/news/go.gif"}},
        // Backgrounds a loader sets from an attribute go into the style,
        // after what it says (a placeholder there gives way).
        {"backgrounds", {"photos/hero.jpg", "photos/band.jpg", "photos/t.jpg"}},
        // Loader plugins' own attribute names; a lazy picture kept hidden
        // until its script runs gives way to its <noscript> copy; a
        // <picture> of WebP alone still shows, one with a JPEG <img> shows that;
        // such a name beside a real src (a zoom picture) does not displace it.
        {"plugins",
         {"photos/cf.jpg", "photos/nitro.jpg", "photos/ez.jpg", "photos/slide.jpg", "photos/opt-480.jpg",
          "photos/only-480.webp", "photos/both.jpg", "photos/real.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const Rewritten r = Rewrite(Fixture(std::string(c.fixture) + ".html"), site + "news/story.html");
        ASSERT_EQ(r.result, PspRewrite::Written);
        EXPECT_EQ(r.page, Fixture(std::string(c.fixture) + ".psp.html"));
        std::vector<std::string> expected;
        for (const std::string& u : c.related) expected.push_back(u.starts_with("http") ? u : site + u);
        EXPECT_EQ(r.urls, expected);
        // Every place noted holds the local name of its number.
        for (const NameAt& n : r.names) {
            const std::string name = r.page.substr(static_cast<std::size_t>(n.offset), n.length);
            EXPECT_TRUE(name.starts_with("DL0_" + std::to_string(n.n) + ".")) << name;
        }
    }
}

// What is cut out leaves the text on either side as the reader saw it: a
// "<" or an unfinished reference before it must not join what follows, nor
// a broken tag's "=" attribute become the value of the one before.
TEST(PspPages, TextAroundRemovedMarkupIsReadAsBefore) {
    if (!html::Available()) GTEST_SKIP() << "this build has no HTML parser";
    const std::string head = "<html><head><meta charset=\"utf-8\"></head><body>";
    const std::string top = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                            "<meta charset=\"utf-8\"></head><body>";
    using namespace std::literals;
    const struct {
        std::string_view body;
        std::string_view expected;
    } cases[] = {
        {"a <<script>x</script>b", "a <<!---->b"},
        {"a <<meta http-equiv=\"refresh\" content=\"0\">Quoted.", "a <<!---->Quoted."},
        {"1 <<noscript>b</noscript>", "1 <<!---->b"},
        {"AT&amp<script></script>;", "AT&amp<!---->;"},
        {"x <script></script>y <b>z</b>", "x y <b>z</b>"},
        {"<img src=\"data:,\" both data-src=\"a.jpg\"=\"lazy>two", "<img src=\"DL0_0.jpg\" both>two"},
        {"<img data-src=\"a.jpg\"=\"lazy>two", "<img src=\"DL0_0.jpg\">two"},
        {"<a onclick=\"go()\"=\"x\"=y>three</a>", "<a>three</a>"},
        {"<b\" onclick=\"go()\"~x=\"y z>four\">five</b>", "<b\" ~x=\"y z>four\">five</b>"},
        // A parser that drops the NUL reads a handler.
        {"<b \0onclick=\"go()\">six</b>"sv, "<b>six</b>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Rewritten r = Rewrite(head + std::string(c.body) + "</body></html>", "http://site.example/page.html");
        ASSERT_EQ(r.result, PspRewrite::Written);
        EXPECT_EQ(r.page, top + std::string(c.expected) + "</body></html>");
    }
}

// A <body> or <html> tag the parser merges into the page's own (after text
// that implied a body, or a second page's) carries attributes that apply:
// its handlers go and its background is fetched like the page's own. The
// same bytes in a comment or a value are text.
TEST(PspPages, MergedBodyAndHtmlTagsAreThePages) {
    if (!html::Available()) GTEST_SKIP() << "this build has no HTML parser";
    const std::string meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
    const struct {
        std::string page, expected;
        std::vector<std::string> related;
    } cases[] = {
        {"<!DOCTYPE html>t\n<body onload=\"start()\" bgcolor=\"#fff\">x",
         "<!DOCTYPE html>" + meta + "t\n<body bgcolor=\"#fff\">x", {}},
        {"<html><body onload=\"a()\">x<html onclick=\"b()\"><body onload=\"b()\" background=\"bg.gif\">y</body></html>",
         "<html>" + meta + "<body>x<html><body background=\"DL0_0.gif\">y</body></html>", {"http://site.example/bg.gif"}},
        {"<html><body>x<!-- <body onload=\"c()\"> --><p title=\"<body onload=d()>\">y</p></body></html>",
         "<html>" + meta + "<body>x<!-- <body onload=\"c()\"> --><p title=\"<body onload=d()>\">y</p></body></html>", {}},
        // A <body> a browser ignores (inside a template) or merges (one that
        // ends an SVG) is handled as the page's own; a template's content
        // is walked as its children; an element the parser copies (a
        // formatting element opened again in the next paragraph) has no tag
        // of its own and is edited once, through the tag it copies.
        {"<html><body><template><body onload=\"e()\" background=\"t.gif\"></template>x</body></html>",
         "<html>" + meta + "<body><template><body background=\"DL0_0.gif\"></template>x</body></html>",
         {"http://site.example/t.gif"}},
        {"<html><body><svg><body onload=\"f()\"></svg>x</body></html>",
         "<html>" + meta + "<body><svg><body></svg>x</body></html>", {}},
        {"<html><body><template><img src=\"in.gif\" onerror=\"g()\"></template></body></html>",
         "<html>" + meta + "<body><template><img src=\"DL0_0.gif\"></template></body></html>",
         {"http://site.example/in.gif"}},
        {"<html><body><p><b onclick=\"h()\" title=\"t\">one<p>two</b></p></body></html>",
         "<html>" + meta + "<body><p><b title=\"t\">one<p>two</b></p></body></html>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const Rewritten r = Rewrite(c.page, "http://site.example/page.html");
        ASSERT_EQ(r.result, PspRewrite::Written);
        EXPECT_EQ(r.page, c.expected);
        EXPECT_EQ(r.urls, c.related);
    }
}

TEST(PspPages, ChoosesTheCandidateNearest480PixelsWide) {
    struct Case {
        const char* srcset;
        int width;
        const char* chosen;
    };
    const Case cases[] = {
        {"a.jpg 320w, b.jpg 480w, c.jpg 960w", 0, "b.jpg"},
        {"c.jpg 960w, a.jpg 320w, d.jpg 640w", 0, "d.jpg"},
        {"a.jpg 200w, b.jpg 300w", 0, "b.jpg"},
        {"a.jpg 1x, b.jpg 2x", 0, "a.jpg"},
        {"a.jpg 1x, b.jpg 2x", 300, "b.jpg"},
        {"a.jpg 2x, b.jpg 3x", 0, "a.jpg"},
        {"a.jpg", 0, "a.jpg"},
        {"https://x/a,b.jpg 500w, c.jpg 900w", 0, "https://x/a,b.jpg"},
        {"a.jpg 500w (junk, here), b.jpg 600w", 0, "b.jpg"},
        {"a.jpg 0w, b.jpg -5w, c.jpg 10.5x", 0, "c.jpg"},
        {" , ,, ", 0, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseFromSrcset(c.srcset, c.width), c.chosen) << c.srcset;
}

// Pages made to hurt a parser or a rewrite end with a bounded page.
TEST(PspPages, HostilePagesEndBounded) {
    if (!html::Available()) GTEST_SKIP() << "this build has no HTML parser";
    std::string deep;
    for (int k = 0; k < 100'000; ++k) deep += "<div>";
    deep += "<img src=a.jpg>";
    std::string candidates = "<img srcset=\"";
    for (int k = 0; k < 100'000; ++k) candidates += "c" + std::to_string(k) + ".jpg " + std::to_string(k + 1) + "w, ";
    candidates += "\">";
    const std::string hugeAttribute = "<img alt=\"" + std::string(50u << 20, 'x') + "\" src=\"b.jpg\">";
    const std::string brokenCss =
        "<style>@import url(\"never closed ; url( ( ) } @font-face { src: url(x.woff) /* </style><p>text";
    const std::string unclosed = "<img src=\"a.jpg\" data-src='b.jpg><script>alert(1)";
    struct Case {
        const char* what;
        const std::string& page;
    };
    const Case cases[] = {{"100,000 elements deep", deep},       {"100,000 candidates", candidates},
                          {"an attribute of 50 MB", hugeAttribute}, {"broken style rules", brokenCss},
                          {"a tag never closed", unclosed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rewritten r = Rewrite(c.page, "http://h/p.html");
        ASSERT_NE(r.result, PspRewrite::WriteFailed);
        EXPECT_LE(r.page.size(), c.page.size() + 200);
        EXPECT_LE(r.urls.size(), static_cast<std::size_t>(kMaxRelatedFiles));
    }
}

// The whole capture with PSP_PAGES against a real server: the page, its
// pictures, its stylesheets with their imports and pictures, every local name
// with its file, and the default capture left as it was.
TEST(PspPagesCapture, EveryLocalNameHasItsFile) {
    if (!html::Available()) GTEST_SKIP() << "this build has no HTML parser";
    test::CaptureStick stick;
    const std::string& www = stick.www;
    const std::string& site = stick.site;
    TempDrives::WriteFile(site + "/p.html",
                          "<html><head><link rel=stylesheet href=\"css/a.css\"><script src=\"app.js\"></script></head>"
                          "<body><img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" data-src=\"img/lazy.gif\">"
                          "<img srcset=\"img/s.gif 300w, img/m.gif 600w\"><p>Text</p></body></html>\n");
    TempDrives::WriteFile(site + "/css/a.css",
                          "@import \"b.css\";\nbody { background: url(../img/bg.gif) }\n"
                          "@font-face { src: url(f.woff2) }\n");
    TempDrives::WriteFile(site + "/css/b.css", "@import url(c.css);\n.x { background: url('/img/x.gif') }\n");
    TempDrives::WriteFile(site + "/css/c.css", ".never { }\n");
    for (const char* gif : {"lazy", "s", "m", "bg", "x"}) TempDrives::WriteFile(site + "/img/" + gif + ".gif", "GIF89a");
    TempDrives::WriteFile(site + "/app.js", "alert(1)");
    stick.Page(stick.server->Url("/p.html"));

    for (int parallel : {1, 4}) {
        SCOPED_TRACE(parallel);
        stick.ClearWww();
        stick.window.log.clear();
        CaptureOptions options = test::CaptureStick::Parallel(parallel);
        options.pspPages = true;
        stick.Capture(options);

        const std::map<std::string, std::string> files = TempDrives::ReadFolder(www);
        EXPECT_EQ(files.at("DL0.html"),
                  "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                  "<link rel=stylesheet href=\"DL0_2.css\"></head><body><img src=\"DL0_0.gif\">"
                  "<img src=\"DL0_1.gif\"><p>Text</p></body></html>\n");
        EXPECT_EQ(files.at("DL0_2.css"),
                  "@import \"DL0_4.css\";\nbody { background: url(DL0_3.gif) }\n@font-face { src: url(f.woff2) }\n");
        // One level of imports: the imported sheet's own import stays remote.
        EXPECT_EQ(files.at("DL0_4.css"), "@import url(c.css);\n.x { background: url('DL0_5.gif') }\n");
        EXPECT_EQ(files.size(), 7u);  // the page and six related files; no script
        // Every local name in every file has its file.
        const std::regex local("DL0_[0-9]+\\.[a-z]+");
        for (const auto& [name, bytes] : files)
            for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), local); it != std::sregex_iterator(); ++it)
                EXPECT_TRUE(files.count(it->str())) << it->str() << " named in " << name;
        // The log names each download as ever, in the order of the numbers.
        std::vector<std::string> logged;
        for (const std::string& line : stick.window.log)
            if (line.starts_with("http://")) logged.push_back(line.substr(line.find('/', 7)));
        EXPECT_EQ(logged, (std::vector<std::string>{"/img/lazy.gif", "/img/m.gif", "/css/a.css",
                                                    "/img/bg.gif", "/css/b.css", "/img/x.gif"}));
    }
}

// A frame of the site is a page of its own on the stick, made fit as the
// page is: no scripts, its pictures fetched, its addresses absolute, and its
// own frames left on the server.
TEST(PspPagesCapture, AFrameOfTheSiteIsMadeFitAsThePageIs) {
    if (!html::Available()) GTEST_SKIP() << "this build has no HTML parser";
    test::CaptureStick stick;
    const std::string& site = stick.site;
    TempDrives::WriteFile(site + "/p.html", "<html><body><p>Page</p><iframe src=\"frame.html\"></iframe></body></html>");
    TempDrives::WriteFile(site + "/frame.html",
                          "<html><body><script>track()</script><img src=\"data:,\" data-src=\"img/f.gif\">"
                          "<iframe src=\"inner.html\"></iframe><a href=\"more.html\">more</a></body></html>");
    TempDrives::WriteFile(site + "/img/f.gif", "GIF89a");
    stick.Page(stick.server->Url("/p.html"));
    CaptureOptions options = test::CaptureStick::Parallel(1);
    options.pspPages = true;
    stick.Capture(options);

    const std::map<std::string, std::string> files = TempDrives::ReadFolder(stick.www);
    const std::string meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
    EXPECT_EQ(files.at("DL0.html"), "<html>" + meta + "<body><p>Page</p><iframe src=\"DL0_0.html\"></iframe></body></html>");
    EXPECT_EQ(files.at("DL0_0.html"), "<html>" + meta + "<body><img src=\"DL0_1.gif\"><iframe src=\"" +
                                          stick.server->Url("/inner.html") + "\"></iframe><a href=\"" +
                                          stick.server->Url("/more.html") + "\">more</a></body></html>");
    EXPECT_EQ(files.at("DL0_1.gif"), "GIF89a");
}

} // namespace
} // namespace torvane::capture
