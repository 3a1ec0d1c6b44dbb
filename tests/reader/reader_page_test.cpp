// Reader pages from small pages written for each rule: what is kept of the
// article, what goes, how the page is written and split, and that hostile
// pages end in a bounded page.
#include "reader/reader_page.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "capture/img_urls.h"
#include "capture/reader_links.h"
#include "support/paths.h"

namespace torvane::reader {
namespace {

constexpr const char* kPageUrl = "http://town.example/news/story.html";

std::string Fixture(const std::string& name) {
    std::ifstream in(test::FixturesDir() + "/reader-rules/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The reader page of `bytes` as the capture makes it: pictures numbered in
// the order they come, named as related files of page 0.
struct Made {
    std::vector<ReaderPart> parts;
    std::vector<std::string> pictures;  // absolute address of picture n
    std::string all;                    // every part, one after the other
};

Made Make(const std::string& bytes, ReaderLayout layout = {}) {
    Made made;
    capture::CaptureLinks links(
        kPageUrl,
        [&](const std::string& url) -> std::optional<std::size_t> {
            for (std::size_t n = 0; n < made.pictures.size(); ++n)
                if (made.pictures[n] == url) return n;
            made.pictures.push_back(url);
            return made.pictures.size() - 1;
        },
        [&](std::size_t n) { return "DL0_" + std::to_string(n) + capture::UrlExtension(made.pictures[n]); });
    if (layout.fullPage.empty()) layout.fullPage = "DL0.html";
    if (layout.stem.empty()) layout.stem = "DL0r";
    made.parts = MakeReaderPages(bytes, links, layout);
    for (const ReaderPart& p : made.parts) made.all += p.bytes;
    return made;
}

struct RuleCase {
    const char* fixture;
    std::vector<std::string> kept;
    std::vector<std::string> gone;
};

class ReaderRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ReaderRules, KeepsTheArticleAndDropsTheRest) {
    if (!Available()) GTEST_SKIP() << "no HTML parser in this build";
    const RuleCase& c = GetParam();
    const Made made = Make(Fixture(c.fixture));
    for (const std::string& s : c.kept) EXPECT_NE(made.all.find(s), std::string::npos) << "missing: " << s;
    for (const std::string& s : c.gone) EXPECT_EQ(made.all.find(s), std::string::npos) << "left in: " << s;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReaderRules,
    ::testing::Values(
        // Navigation, menus, sidebars and footers around the article.
        RuleCase{"nav-sidebar.html",
                 {"<P>The committee met on Monday", "<P>The final vote is expected"},
                 {"Sidebar words", "Footer words", ">Weather<", ">Sport<"}},
        // Share bars, advertising labels, newsletter boxes, "Related:" lines.
        RuleCase{"boilerplate-inside.html",
                 {"The committee met", "Members said the increase", "The final vote"},
                 {"Share on Facebook", "Advertisement", "Sign up to our newsletter", "Another story"}},
        // The page's own word for its article beats a longer box.
        RuleCase{"semantic.html", {"The committee met", "Members said"}, {"Box words"}},
        // Headline, author and date from the structured data, not repeated below.
        RuleCase{"metadata.html",
                 {"<TITLE>Budget agreed after long debate</TITLE>", "<H2>Budget agreed after long debate</H2>",
                  "<P><SMALL>Jo Bloggs \xC2\xB7 2024-02-03</SMALL></P>", "The final vote"},
                 {"By Jo Bloggs", "<H1>", "<H3>Budget agreed"}},
        // A <title> without the site's name.
        RuleCase{"title-only.html", {"<H2>Budget agreed after long debate</H2>"}, {"Town Gazette"}},
        // Blocks of one article parted by advertising are taken together.
        RuleCase{"split-siblings.html",
                 {"The committee met", "Members said", "The final vote"},
                 {"Advertisement", "A link elsewhere"}},
        // An <article> holding a teaser is not the article.
        RuleCase{"teaser.html",
                 {"The committee met", "Members said", "The final vote"},
                 {"Councillors agree the budget", "The mayor freezes fares"}},
        // Nothing but a block named like boilerplate: a broader try finds it.
        RuleCase{"only-comments.html", {"Only text on the page", "A second paragraph"}, {"No article was found"}},
        // No article: the page's main list of links.
        RuleCase{"index.html",
                 {"<A HREF=\"http://town.example/1\">Astronomers find water vapour",
                  "<A HREF=\"http://town.example/6\">A robot that learns"},
                 {"About this site"}},
        // Headings (a level below the headline), lists, quotes, code and tables
        // keep their form.
        RuleCase{"structure.html",
                 {"<H3>Where the money goes</H3>", "<UL><LI>Schools get the largest share",
                  "<BLOCKQUOTE><P>We have listened", "<PRE>total = schools + roads\r\n      + parks</PRE>",
                  "<TABLE BORDER=\"1\" CELLPADDING=\"2\" CELLSPACING=\"0\">", "<TH>Item</TH>", "<TD>40</TD>"},
                 {}},
        // Lazy pictures, the candidate nearest 480 px scaled to the screen,
        // captions; no tracking pixel; links absolute, script and in-page links
        // as their text.
        RuleCase{"pictures.html",
                 {"<IMG SRC=\"DL0_0.jpg\" ALT=\"A lazy picture\">", "The caption of the lazy picture.",
                  "<IMG SRC=\"DL0_1.jpg\" ALT=\"Chosen\" WIDTH=\"460\" HEIGHT=\"258\">",
                  "<A HREF=\"http://town.example/next.html\">a link on the site</A>", ", a script link, a place in"},
                 {"DL0_2", "javascript", "#notes"}},
        // The lead between the headline and a marked body: the standfirst and
        // the lead picture's caption, without its credit, the dates or the share bar.
        RuleCase{"lead.html",
                 {"Four routes will run every hour through the night", "Buses waiting at the station on Quay Street",
                  "<IMG SRC=\"DL0_0.jpg\"", "Night buses will run through the city centre"},
                 {"Tom Rees", "Published 09:14", "Updated 11:02", "Share on Facebook"}},
        // Captions stay, even one in a credit naming the author; credits and
        // slide numbers go.
        RuleCase{"captions.html",
                 {"The boatyard at the mouth of the creek", "A new crabber takes shape", "The yard at dusk",
                  "The yard employs five people"},
                 {"Photograph:", "1/3", "2 of 3", "<P>Anna Kowalczyk</P>"}},
        // Lines dating the page and bylines of their own go (the head gives
        // both); a sentence that begins like one, or holds a date, stays.
        RuleCase{"datelines.html",
                 {"<SMALL>Luca Ferri", "Tomatoes need warmth", "Updated figures from the growers",
                  "Harvest began on 20 July, three weeks"},
                 {"Words by", "Posted on", "Last updated"}},
        // The site asking to sign up or to support it; a paragraph about
        // another newsletter stays.
        RuleCase{"calls-to-action.html",
                 {"The operator's own newsletter", "Timetables for the four routes"},
                 {"Don't miss", "signing up", "paywall", "Support us", "Before you move on"}},
        // Boxes about the author inside the article's body.
        RuleCase{"author-box.html",
                 {"Every autumn the lane", "Leaves are rotted slowly", "I made two bins"},
                 {"fifteen years", "Sunday evenings", "ellen.jpg"}},
        // The article's own header, whatever its name: its picture stays, its
        // date line goes.
        RuleCase{"article-header.html",
                 {"<IMG SRC=\"DL0_0.jpg\" ALT=\"Two bins of leaves\"", "Every autumn the lane"},
                 {"19 November 2023", "The Clay Plot"}},
        // Lines pointing elsewhere however they begin ("Read more", a bracketed
        // 関連記事), and a count of comments on a line of its own.
        RuleCase{"link-lines.html",
                 {"Night buses will run", "Four routes will leave", "The routes will cost",
                  "with 38 comments from residents"},
                 {"Taxi fares", "\xE9\x81\x8B\xE8\xBB\xA2\xE6\x89\x8B", "Comments (38)"}},
        // Lists of nothing but short links go (related stories, topics); a
        // list of links with words of their own stays. Text for screen readers
        // only is not shown.
        RuleCase{"link-lists.html",
                 {"A fallen tree blocked the main road", "Roads across the north were closed",
                  "Police asked drivers", "what to keep at home", "who is responsible for clearing"},
                 {"Live: storm updates", "How are storms named", ">Storms<", "Image caption", "Image source"}},
        // Buttons and labels of a line of their own, headings like them too:
        // likes, comments, advertising in other languages.
        RuleCase{"short-lines.html",
                 {"Every autumn the lane", "Leaves are rotted slowly", "I made two bins"},
                 {"Publicit", "Loading", "Leave a comment", ">Like<", "Like this"}},
        // A page in Shift_JIS is read as such and written as UTF-8.
        RuleCase{"shift-jis.html",
                 {"charset=UTF-8", "<TITLE>\xE6\x97\xA5\xE6\x9C\xAC</TITLE>",
                  "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0"},
                 {"\x93\xfa"}}),
    [](const auto& param) {
        std::string name;
        for (char c : std::string(param.param.fixture))
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        return name.substr(0, name.size() - 4);  // without "html"
    });

TEST(ReaderPictures, TheChosenCandidateIsTheOneNumbered) {
    if (!Available()) GTEST_SKIP() << "no HTML parser in this build";
    const Made made = Make(Fixture("pictures.html"));
    ASSERT_EQ(made.pictures.size(), 2u);
    EXPECT_EQ(made.pictures[0], "http://town.example/img/river.jpg");
    EXPECT_EQ(made.pictures[1], "http://town.example/img/s-640.jpg");
    // Where each local name stands, for a rename after conversion.
    for (const ReaderPart& part : made.parts)
        for (const PicturePlace& p : part.pictures)
            EXPECT_EQ(part.bytes.substr(p.offset, p.length), "DL0_" + std::to_string(p.n) + ".jpg");
}

TEST(ReaderHead, ThePageWritersHeadFollowsAFirstLineOfItsOwn) {
    if (!Available()) GTEST_SKIP() << "no HTML parser in this build";
    ReaderLayout layout;
    layout.head = {"<HTML><HEAD><TITLE>Torvane</TITLE></HEAD><BODY>", "<BODY BACKGROUND=\"bg.jpg\">",
                   "<BODY BGCOLOR=\"#112233\">", "<BR><HR>"};
    const Made made = Make(Fixture("metadata.html"), layout);
    const Made code = Make(Fixture("structure.html"), layout);
    // Titles, names and ALT texts over several lines, and CR LF in code.
    const Made lines = Make(Fixture("line-ends.html"), layout);
    ASSERT_EQ(made.parts.size(), 1u);
    EXPECT_EQ(made.parts[0].name, "DL0r.html");
    EXPECT_TRUE(made.all.starts_with(
        "<HTML><HEAD><META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
        "<TITLE>Budget agreed after long debate</TITLE></HEAD><BODY>\r\n"
        "<BODY BACKGROUND=\"bg.jpg\">\r\n<BODY BGCOLOR=\"#112233\">\r\n<BR><HR>\r\n"
        "<img src=\"./txt.gif\" ALT=\"=>\" /><A HREF=\"DL0.html\">FULL PAGE</A><BR>\r\n"))
        << made.all.substr(0, 400);
    EXPECT_TRUE(made.all.ends_with("</BODY></HTML>\r\n"));
    EXPECT_NE(lines.all.find("ALT=\"The river at dawn from the bridge\""), std::string::npos) << lines.all;
    // Every line ends in CR LF, a line of code too.
    for (const std::string& page : {made.all, code.all, lines.all}) {
        for (std::size_t i = 0; i < page.size(); ++i) {
            if (page[i] == '\n') {
                ASSERT_TRUE(i > 0 && page[i - 1] == '\r') << "at " << i;
            }
        }
    }
}

TEST(ReaderHead, ALongHeadlineIsCutBetweenCharacters) {
    if (!Available()) GTEST_SKIP() << "no HTML parser in this build";
    std::string title;
    for (int i = 0; i < 300; ++i) title += "\xE6\x97\xA5";  // 900 bytes
    const Made made = Make("<html><head><title>" + title + "</title></head><body><p>Text.</p></body></html>");
    const std::size_t begin = made.all.find("<TITLE>") + 7;
    const std::string shown = made.all.substr(begin, made.all.find("</TITLE>") - begin);
    EXPECT_LE(shown.size(), 400u);
    EXPECT_EQ(shown.size() % 3, 0u);
    EXPECT_TRUE(title.starts_with(shown));
}

TEST(ReaderParts, ALongArticleIsSplitWithNextAndPreviousLinks) {
    if (!Available()) GTEST_SKIP() << "no HTML parser in this build";
    std::string page = "<html><body><div class=\"article-body\">";
    for (int i = 0; i < 3000; ++i)
        page += "<p>Paragraph " + std::to_string(i) + " of the long article, with enough words to count as text.</p>";
    page += "</div></body></html>";
    ReaderLayout layout;
    layout.partLimit = 20 * 1024;
    const Made made = Make(page, layout);
    ASSERT_GT(made.parts.size(), 3u);
    for (std::size_t k = 0; k < made.parts.size(); ++k) {
        const ReaderPart& part = made.parts[k];
        EXPECT_LE(part.bytes.size(), layout.partLimit) << part.name;
        EXPECT_EQ(part.name, k == 0 ? std::string("DL0r.html") : "DL0r" + std::to_string(k + 1) + ".html");
        EXPECT_NE(part.bytes.find("<A HREF=\"DL0.html\">FULL PAGE</A>"), std::string::npos);
        const bool hasNext = part.bytes.find("<A HREF=\"DL0r" + std::to_string(k + 2) + ".html\">next</A>") !=
                             std::string::npos;
        const std::string previous = k == 1 ? "DL0r.html" : "DL0r" + std::to_string(k) + ".html";
        const bool hasPrevious = part.bytes.find("<A HREF=\"" + previous + "\">previous</A>") != std::string::npos;
        EXPECT_EQ(hasNext, k + 1 < made.parts.size()) << part.name;
        EXPECT_EQ(hasPrevious, k > 0) << part.name;
    }
    // Every paragraph once, in order, none cut in two.
    std::size_t at = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::size_t found = made.all.find("<P>Paragraph " + std::to_string(i) + " of", at);
        ASSERT_NE(found, std::string::npos) << i;
        at = found;
    }
}

// Pages made to hurt: each gives a page of bounded size, soon.
struct HostileCase {
    const char* what;
    std::string (*page)();
    const char* shows;
};

std::string NoText() { return "<html><body><div><span></span><img src=\"\"></div></body></html>"; }
std::string ManyParagraphs() {
    std::string p = "<html><body>";
    for (int i = 0; i < 100000; ++i) p += "<p>Words, words, and words of paragraph " + std::to_string(i) + ".</p>";
    return p;
}
std::string DeepNesting() {
    std::string p = "<html><body>";
    for (int i = 0; i < 100000; ++i) p += "<div>";
    p += "<p>The text at the bottom of a very deep page, long enough to be read as a paragraph.</p>";
    return p;
}
std::string HugeText() { return "<html><body><p>" + std::string(50u << 20, 'a') + " end</p></body></html>"; }
std::string AllAlike() {
    std::string p = "<html><body>";
    for (int i = 0; i < 20000; ++i) p += "<div class=\"item\"><p>The same words in every block, again and again.</p></div>";
    return p;
}

class ReaderHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(ReaderHostile, EndsWithABoundedPage) {
    if (!Available()) GTEST_SKIP() << "no HTML parser in this build";
    const HostileCase& c = GetParam();
    const ReaderLayout layout;
    const Made made = Make(c.page(), layout);
    ASSERT_GE(made.parts.size(), 1u);
    EXPECT_LE(made.parts.size(), layout.maxParts);
    for (const ReaderPart& part : made.parts) {
        EXPECT_LE(part.bytes.size(), layout.partLimit + 1024) << part.name;
        EXPECT_TRUE(part.bytes.ends_with("</BODY></HTML>\r\n")) << part.name;
    }
    EXPECT_NE(made.all.find(c.shows), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Pages, ReaderHostile,
                         ::testing::Values(HostileCase{"no text", NoText, "No article was found on this page."},
                                           HostileCase{"100,000 paragraphs", ManyParagraphs, "paragraph 0."},
                                           HostileCase{"nested 100,000 deep", DeepNesting, "The text at the bottom"},
                                           HostileCase{"a 50 MB text", HugeText, "goes on in the"},
                                           HostileCase{"all alike", AllAlike, "The same words"}),
                         [](const auto& param) {
                             std::string name;
                             for (char c : std::string(param.param.what))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

} // namespace
} // namespace torvane::reader
