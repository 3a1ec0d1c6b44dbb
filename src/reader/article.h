#pragma once
// Finding the article of a page: the page read into a tree of its own, each
// block scored by its text, punctuation, links and names, the best block
// taken with the siblings that belong to it, boilerplate taken out of it; a
// page that is no article gives its main list of links instead.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html/document.h"

namespace torvane::reader {

struct Node {
    html::Element element;   // elements only
    std::string_view text;   // texts only: decoded, in the document
    std::string tag;         // "" for a text
    int parent = -1;
    int first = -1;          // first child
    int next = -1;           // next sibling
    int weight = 0;          // what the class and id say: -25 to +25, more for the article's own markup
    bool excluded = false;   // never shown: scripts, hidden, controls, navigation
    bool unlikely = false;   // boilerplate by its names or role; left out unless nothing else is found
    bool landmark = false;   // the page's frame: header, footer, aside, navigation by its role
    bool boilerplate = false;  // share bars, advertising, newsletters: taken out of any article
    bool IsText() const { return tag.empty(); }
};

// The facts of the page for the reader page's head.
struct PageFacts {
    std::string title;
    std::string byline;
    std::string date;
    std::string baseHref;  // a <base href>, as written
};

// The page read: its text as UTF-8, parsed, and its nodes in document order
// (a child always after its parent).
struct Page {
    std::string utf8;
    std::unique_ptr<html::Document> doc;
    std::vector<Node> nodes;
    int body = -1;
    PageFacts facts;
};

// The page `bytes` read in its own character set; nothing when the parser
// would need more than its memory budget.
std::unique_ptr<Page> ReadPage(std::string_view bytes);

struct Article {
    std::vector<int> roots;     // the nodes shown, in document order
    std::vector<bool> removed;  // per node: taken out of what the roots hold
    bool index = false;         // no article: the page's main list of links
    int top = -1;               // the best block
};

Article FindArticle(const Page& page);

// The text of a node as it reads (blanks collapsed), without removed nodes.
std::string TextOf(const Page& page, int node, const std::vector<bool>* removed = nullptr);

} // namespace torvane::reader
