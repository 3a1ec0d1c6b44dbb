#pragma once
// HTML's tree construction (the HTML Standard's insertion modes, over our
// tokenizer) to a Tree that keeps every node's source range.
//
//   auto tree = ParseDocument(page);            // page must outlive tree
//   for (NodeId n = tree->FirstChild(tree->Root()); n != kNoNode; n = tree->NextSibling(n)) ...
//
// The scripting flag is off: <noscript> holds markup. Parse errors are not
// reported. No recursion: any depth of nesting parses in bounded stack.
#include <cstddef>
#include <memory>
#include <string_view>

#include "html/tree.h"

namespace torvane::html {

// Nothing when the tree would take more than `budget` bytes (0: no limit).
std::unique_ptr<Tree> ParseDocument(std::string_view bytes, std::size_t budget = 0);

// The HTML fragment parsing algorithm, as for innerHTML on an element named
// `contextTag` (lower case) in `contextNs`: the tree's Root() is a Fragment
// whose children are the parsed nodes.
std::unique_ptr<Tree> ParseFragment(std::string_view bytes, std::string_view contextTag,
                                    Namespace contextNs = Namespace::Html);

} // namespace torvane::html
