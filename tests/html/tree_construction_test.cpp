// The tree builder against html5lib's tree-construction tests, and the
// source ranges our page rewriting relies on.
#include "html/tree_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace torvane::html {
namespace {

namespace fs = std::filesystem;

struct Case {
    std::string id;  // file:index
    std::string data;
    std::string fragment;  // the context, "" for a document
    bool scriptOn = false;
    std::string document;
};

std::vector<Case> ReadDat(const fs::path& path) {
    // Binary mode keeps every byte as it is in the file, carriage returns included.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::vector<Case> cases;
    bool firstLine = true;
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Splits on '\n'. The `<=` keeps an empty last line after a final newline.
    while (at <= text.size()) {
        const std::size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    Case* c = nullptr;
    std::string* into = nullptr;
    const auto finish = [&]() {
        if (c == nullptr) return;
        // The document ends before the blank line that parts tests.
        while (!c->document.empty() && c->document.back() == '\n') c->document.pop_back();
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Only these exact names count as headers, so a data line that happens to start with '#'
        // stays content.
        const bool header = !line.empty() && line[0] == '#' &&
                            (line == "#data" || line == "#errors" || line == "#new-errors" || line == "#document" ||
                             line == "#document-fragment" || line == "#script-off" || line == "#script-on");
        // "#data" opens a new case only before the first case or while a #document section is
        // being read. Anywhere else it falls to the next branch, which stops collecting.
        if (header && line == "#data" && (c == nullptr || into == &c->document)) {
            finish();
            cases.push_back({});
            c = &cases.back();
            // The id is the file name and the case's zero-based index, such as "tests1.dat:3". The
            // known-failures file is keyed by these ids.
            c->id = path.filename().string() + ":" + std::to_string(cases.size() - 1);
            into = &c->data;
            firstLine = true;
            continue;
        }
        // Any other header switches section. #errors, #new-errors and #script-off set no target,
        // so their lines are skipped.
        if (header && c != nullptr) {
            into = nullptr;
            firstLine = true;
            if (line == "#document") into = &c->document;
            if (line == "#script-on") c->scriptOn = true;
            if (line == "#document-fragment") into = &c->fragment;
            continue;
        }
        if (into == nullptr) continue;
        // Data and fragment lines are joined with '\n' between them and none at the end. Document
        // lines each end in '\n', and finish trims the trailing ones.
        if (into == &c->data || into == &c->fragment) {
            if (!firstLine) *into += '\n';
            firstLine = false;
            *into += line;
        } else {
            *into += line;
            *into += '\n';
        }
    }
    finish();
    return cases;
}

// A namespaced attribute is written as "prefix name", with a space, the form the expected trees
// use.
std::string AttributeName(const AttributeView& a) {
    return a.prefix.empty() ? std::string(a.name) : std::string(a.prefix) + " " + std::string(a.name);
}

// html5lib's serialization: "| " and two spaces a level.
std::string Serialize(const Tree& tree) {
    std::string out;
    struct Item {
        NodeId node;
        int depth;
    };
    std::vector<Item> todo;
    // Children are pushed in reverse so that the first child is popped first. This walks the tree
    // depth-first in document order with no recursion.
    const auto pushChildren = [&](NodeId parent, int depth) {
        std::vector<NodeId> kids;
        for (NodeId k = tree.FirstChild(parent); k != kNoNode; k = tree.NextSibling(k)) kids.push_back(k);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) todo.push_back({*it, depth});
    };
    pushChildren(tree.Root(), 0);
    const auto line = [&](int depth, const std::string& s) {
        out += "| ";
        // Each level adds two spaces after the "| ".
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        out += s;
        out += '\n';
    };
    while (!todo.empty()) {
        const Item it = todo.back();
        todo.pop_back();
        const NodeId n = it.node;
        switch (tree.Kind(n)) {
        case NodeKind::Doctype: {
            const DoctypeView d = tree.Doctype(n);
            std::string s = "<!DOCTYPE " + std::string(d.name);
            // Both ids are printed whenever either one is present; an absent one shows as empty
            // quotes.
            if (d.hasPublicId || d.hasSystemId)
                s += " \"" + std::string(d.publicId) + "\" \"" + std::string(d.systemId) + "\"";
            line(it.depth, s + ">");
            break;
        }
        case NodeKind::Text: line(it.depth, "\"" + std::string(tree.Text(n)) + "\""); break;
        case NodeKind::Comment: line(it.depth, "<!-- " + std::string(tree.Text(n)) + " -->"); break;
        // A template's content appears as a "content" line, with its children one level deeper.
        case NodeKind::Fragment: line(it.depth, "content"); pushChildren(n, it.depth + 1); break;
        case NodeKind::Element: {
            std::string prefix = tree.Ns(n) == Namespace::Svg ? "svg " : tree.Ns(n) == Namespace::MathMl ? "math " : "";
            line(it.depth, "<" + prefix + std::string(tree.Name(n)) + ">");
            std::vector<std::pair<std::string, std::string>> attrs;
            for (std::size_t i = 0; i < tree.AttributeCount(n); ++i) {
                const AttributeView a = tree.Attribute(n, i);
                // Dropped attributes, such as a later duplicate, are left out of the
                // serialization.
                if (!a.dropped) attrs.emplace_back(AttributeName(a), std::string(a.value));
            }
            // Sorting gives attributes a fixed order by name, independent of source order.
            std::sort(attrs.begin(), attrs.end());
            for (const auto& [name, value] : attrs) line(it.depth + 1, name + "=\"" + value + "\"");
            const NodeId content = tree.TemplateContent(n);
            pushChildren(n, it.depth + 1);
            // The content is pushed after the element's children, so it is popped first and
            // printed before them.
            if (content != kNoNode) todo.push_back({content, it.depth + 1});
            break;
        }
        case NodeKind::Document: break;
        }
    }
    // Drops the final newline, to match the document that ReadDat trimmed.
    if (!out.empty()) out.pop_back();
    return out;
}

// A context such as "svg path" is split at the space. A prefix other than "svg" is taken as
// MathML, and a context with no space is an HTML element.
std::unique_ptr<Tree> ParseCase(const Case& c) {
    if (c.fragment.empty()) return ParseDocument(c.data);
    const std::size_t space = c.fragment.find(' ');
    if (space == std::string::npos) return ParseFragment(c.data, c.fragment, Namespace::Html);
    const std::string ns = c.fragment.substr(0, space);
    return ParseFragment(c.data, c.fragment.substr(space + 1), ns == "svg" ? Namespace::Svg : Namespace::MathMl);
}

// Reads lines of the form "id reason" from a file next to this source; blank lines and '#' lines
// are skipped. Without the file the map is empty, so every failure counts as unexpected.
std::map<std::string, std::string> KnownFailures() {
    std::map<std::string, std::string> known;
    std::ifstream in(fs::path(__FILE__).parent_path() / "tree_construction_known_failures.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t space = line.find(' ');
        known[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return known;
}

TEST(TreeConstruction, Html5libTests) {
    const fs::path dir = fs::path(TORVANE_HTML5LIB_TESTS) / "tree-construction";
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".dat") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    const auto known = KnownFailures();
    const bool verbose = std::getenv("TORVANE_TREE_VERBOSE") != nullptr;
    std::size_t run = 0, passed = 0;
    std::vector<std::string> unexpected, nowPassing;
    for (const fs::path& file : files) {
        std::size_t fileRun = 0, filePassed = 0;
        for (const Case& c : ReadDat(file)) {
            // Script-on cases are neither run nor counted.
            if (c.scriptOn) continue;
            ++fileRun;
            const std::string got = Serialize(*ParseCase(c));
            const bool ok = got == c.document;
            filePassed += ok ? 1 : 0;
            const bool listed = known.count(c.id) != 0;
            if (!ok && !listed) unexpected.push_back(c.id);
            // A listed case that now passes is only reported below; it does not fail the test.
            if (ok && listed) nowPassing.push_back(c.id);
            if (!ok && verbose)
                std::cout << "== " << c.id << "\n" << c.data << "\n-- context: " << c.fragment << "\n-- expected\n"
                          << c.document << "\n-- got\n" << got << "\n";
        }
        std::cout << file.filename().string() << ": " << filePassed << "/" << fileRun << "\n";
        run += fileRun;
        passed += filePassed;
    }
    std::cout << "tree construction: " << passed << "/" << run << " ("
              << (run == 0 ? 0.0 : 100.0 * static_cast<double>(passed) / static_cast<double>(run)) << "%)\n";
    for (const std::string& id : nowPassing) std::cout << "note: listed as failing but passes now: " << id << "\n";
    // The test fails only when a case fails that the known-failures file does not list.
    EXPECT_TRUE(unexpected.empty()) << [&] {
        std::string s = "failing, not in tree_construction_known_failures.txt:";
        for (const std::string& id : unexpected) s += " " + id;
        return s;
    }();
}

// The nth element of that name (or text node, for "#text") in document order.
NodeId Find(const Tree& tree, std::string_view name, int nth = 0) {
    std::vector<NodeId> todo{tree.Root()};
    while (!todo.empty()) {
        const NodeId n = todo.back();
        todo.pop_back();
        const bool match = name == "#text" ? tree.Kind(n) == NodeKind::Text : tree.Name(n) == name;
        // Counts nth down at each match. With nth 1, the first match only lowers it to 0, and the
        // second match is returned.
        if (match && nth-- == 0) return n;
        std::vector<NodeId> kids;
        for (NodeId k = tree.FirstChild(n); k != kNoNode; k = tree.NextSibling(k)) kids.push_back(k);
        todo.insert(todo.end(), kids.rbegin(), kids.rend());
    }
    return kNoNode;
}

// An empty range gives "", which is how a made-up element's missing tag shows up in the cases.
std::string_view Slice(std::string_view source, Range r) { return source.substr(r.begin, r.end - r.begin); }

struct TagCase {
    const char* source;
    const char* element;
    int nth;
    const char* startTag;  // "" where the parser made the element up
    const char* endTag;
    bool clone;
};

// Elements the parser implies, such as html, body and tbody, have empty start and end ranges. An
// li closed by the next li has no end tag. "</br>" makes a br element whose start tag is that
// "</br>".
TEST(TreeConstruction, ElementRanges) {
    const TagCase cases[] = {
        {"<p id=a>x</p>", "p", 0, "<p id=a>", "</p>", false},
        {"<div><P>x</P ></div>", "p", 0, "<P>", "</P >", false},
        {"x", "html", 0, "", "", false},
        {"x", "body", 0, "", "", false},
        {"<table><tr><td>x</table>", "tbody", 0, "", "", false},
        {"<table><tr><td>x</table>", "table", 0, "<table>", "</table>", false},
        {"<ul><li>a<li>b</ul>", "li", 0, "<li>", "", false},
        {"<b><i></b>x", "i", 1, "", "", true},        // reopened to hold "x"
        // The adoption agency's clone inside <p>, which the </b> closes.
        {"<b>1<p>2</b>3</p>", "b", 1, "", "</b>", true},
        {"<b>1<p>2</b>3</p>", "b", 0, "<b>", "", false},
        {"<b>1<p>2</b>3</p>", "p", 0, "<p>", "</p>", false},
        {"<p>a</br>b", "br", 0, "</br>", "", false},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string source = c.source;
        const auto tree = ParseDocument(source);
        const NodeId n = Find(*tree, c.element, c.nth);
        ASSERT_NE(n, kNoNode);
        EXPECT_EQ(Slice(source, tree->StartTag(n)), c.startTag);
        EXPECT_EQ(Slice(source, tree->EndTag(n)), c.endTag);
        EXPECT_EQ(tree->IsClone(n), c.clone);
    }
}

TEST(TreeConstruction, AttributeRanges) {
    const std::string source = "<body class=a><p title='t' title=u>x<body id=b class=c>";
    const auto tree = ParseDocument(source);
    const NodeId p = Find(*tree, "p");
    ASSERT_EQ(tree->AttributeCount(p), 2u);
    // The second "title" stays in the list, marked dropped, with its own range.
    const AttributeView title = tree->Attribute(p, 0), duplicate = tree->Attribute(p, 1);
    EXPECT_EQ(Slice(source, title.nameRange), "title");
    EXPECT_EQ(Slice(source, title.valueRange), "t");
    EXPECT_EQ(Slice(source, title.whole), "title='t'");
    EXPECT_FALSE(title.dropped);
    EXPECT_TRUE(duplicate.dropped);
    EXPECT_EQ(Slice(source, duplicate.whole), "title=u");

    // The stray <body>: its new attribute joins the body, the one the body
    // had stays the first's, and both keep their ranges in the stray tag.
    const NodeId body = Find(*tree, "body");
    // The stray <body> tag's whole range is recorded against the body element.
    const std::vector<Range> extra = tree->ExtraTagRanges(body);
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(Slice(source, extra[0]), "<body id=b class=c>");
    std::string_view value;
    ASSERT_TRUE(tree->FindAttribute(body, "id", value));
    EXPECT_EQ(value, "b");
    ASSERT_TRUE(tree->FindAttribute(body, "class", value));
    EXPECT_EQ(value, "a");
    std::vector<std::string> merged;
    for (std::size_t i = 0; i < tree->AttributeCount(body); ++i) {
        const AttributeView a = tree->Attribute(body, i);
        if (a.merged) merged.push_back(std::string(Slice(source, a.whole)) + (a.dropped ? " dropped" : ""));
    }
    EXPECT_EQ(merged, (std::vector<std::string>{"id=b", "class=c dropped"}));
}

struct TextCase {
    const char* source;
    int nth;
    const char* text;
    bool view;
    const char* range;  // the source the text node covers
};

TEST(TreeConstruction, TextRanges) {
    const TextCase cases[] = {
        {"<p>abc</p>", 0, "abc", true, "abc"},
        {"<p>a&amp;b</p>", 0, "a&b", false, "a&amp;b"},
        {"<p>a<!--c-->b</p>", 0, "a", true, "a"},
        {"<p>a<x></x>b</p>", 1, "b", true, "b"},
        // Runs parted by a tag the parser drops merge into one copy.
        {"<p>a</td>b</p>", 0, "ab", false, "a</td>b"},
        // Foster parented out of the table, before it.
        {"<table>x<tr><td>y</td></tr></table>", 0, "x", true, "x"},
        {"<table>x<tr><td>y</td></tr></table>", 1, "y", true, "y"},
        {"<pre>\nz</pre>", 0, "z", true, "z"},
    };
    // The text is a copy rather than a view wherever entities were decoded or separate runs were
    // merged. The range still covers all the source those runs came from.
    for (const TextCase& c : cases) {
        std::string source = c.source;
        for (std::size_t at; (at = source.find("\\n")) != std::string::npos;) source.replace(at, 2, "\n");
        SCOPED_TRACE(source);
        const auto tree = ParseDocument(source);
        const NodeId n = Find(*tree, "#text", c.nth);
        ASSERT_NE(n, kNoNode);
        EXPECT_EQ(tree->Text(n), c.text);
        EXPECT_EQ(tree->TextIsView(n), c.view);
        EXPECT_EQ(Slice(source, tree->SourceRange(n)), c.range);
    }
}

// Every <html> and <body> start tag that made no element, whether merged
// into the page's own or ignored; not the page's own, nor one that made an
// element in SVG.
TEST(TreeConstruction, StrayHtmlAndBodyTags) {
    const std::string source =
        "<html><body>x<body a=1><template><body b=2><html c=3></template><svg><html></svg><html d=4>";
    const auto tree = ParseDocument(source);
    std::vector<std::string_view> stray;
    for (const Range& r : tree->StrayHtmlAndBodyTags()) stray.push_back(Slice(source, r));
    EXPECT_EQ(stray, (std::vector<std::string_view>{"<body a=1>", "<body b=2>", "<html c=3>", "<html d=4>"}));
}

// Past its budget the tree is given up: nothing comes of the parse.
TEST(TreeConstruction, BudgetEndsTheParse) {
    std::string source;
    // Each repeat is 19 bytes, so the source is 380,000 bytes. A 64 KiB budget (64 << 10) cannot
    // hold it, while 64 MiB (64 << 20) can.
    for (int i = 0; i < 20000; ++i) source += "<p class=c>text</p>";
    EXPECT_EQ(ParseDocument(source, std::size_t{64} << 10), nullptr);
    const auto tree = ParseDocument(source, std::size_t{64} << 20);
    ASSERT_NE(tree, nullptr);
    EXPECT_LE(tree->MemoryUsed(), std::size_t{64} << 20);
    // The 20,000 p elements and 20,000 text nodes alone make 40,000, and html, head, body and the
    // document add to that.
    EXPECT_GT(tree->NodeCount(), 40000u);
}

TEST(TreeConstruction, DeepNestingParsesWithoutRecursion) {
    std::string source;
    // 100,000 unclosed div and span pairs nest 200,000 levels deep. The parse gets through them
    // without running out of stack.
    for (int i = 0; i < 100000; ++i) source += "<div><span>";
    const auto tree = ParseDocument(source);
    EXPECT_EQ(tree->NodeCount(), 200000u + 4u);  // the divs and spans, html, head, body, the document
}

} // namespace
} // namespace torvane::html
