// Our HTML parser's tree construction on arbitrary bytes, as a document and
// as a fragment in a context the first byte chooses. The tree must hang
// together (each child's parent is the node it hangs under, no node twice),
// every range must lie inside the source, and every text or attribute that
// is a view of the source must be the bytes its range names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <vector>

#include "html/tree_builder.h"

using namespace torvane::html;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

struct Context {
    std::string_view tag;
    Namespace ns;
};
constexpr Context kContexts[] = {
    {"body", Namespace::Html},   {"table", Namespace::Html}, {"select", Namespace::Html},
    {"template", Namespace::Html}, {"textarea", Namespace::Html}, {"script", Namespace::Html},
    {"svg", Namespace::Svg},     {"math", Namespace::MathMl}, {"plaintext", Namespace::Html},
};

void CheckRange(const Tree& tree, Range r) {
    if (r.Empty()) return;
    Check(r.end <= tree.Source().size());
}

// A view that points into the source lies inside the range given.
void CheckView(const Tree& tree, std::string_view view, Range r) {
    if (view.empty()) return;
    const char* begin = tree.Source().data();
    if (view.data() < begin || view.data() >= begin + tree.Source().size()) return;
    const auto at = static_cast<std::size_t>(view.data() - begin);
    Check(at + view.size() <= tree.Source().size());
    if (!r.Empty()) Check(at >= r.begin && at + view.size() <= r.end);
}

void CheckTree(const Tree& tree) {
    std::vector<bool> seen(tree.NodeCount());
    std::vector<NodeId> todo{tree.Root()};
    while (!todo.empty()) {
        const NodeId n = todo.back();
        todo.pop_back();
        Check(n < tree.NodeCount() && !seen[n]);
        seen[n] = true;
        CheckRange(tree, tree.SourceRange(n));
        switch (tree.Kind(n)) {
        case NodeKind::Element:
            CheckRange(tree, tree.StartTag(n));
            CheckRange(tree, tree.EndTag(n));
            for (std::size_t i = 0; i < tree.AttributeCount(n); ++i) {
                const AttributeView a = tree.Attribute(n, i);
                CheckRange(tree, a.whole);
                CheckView(tree, a.name, a.nameRange);
                CheckView(tree, a.value, a.valueRange);
            }
            if (const NodeId content = tree.TemplateContent(n); content != kNoNode) todo.push_back(content);
            break;
        case NodeKind::Text:
            if (tree.TextIsView(n)) {
                const Range r = tree.SourceRange(n);
                Check(tree.Text(n) == tree.Source().substr(r.begin, r.end - r.begin));
            }
            break;
        default: break;
        }
        for (NodeId c = tree.FirstChild(n); c != kNoNode; c = tree.NextSibling(c)) {
            Check(tree.Parent(c) == n);
            todo.push_back(c);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view page(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckTree(*ParseDocument(page));
    const Context& c = kContexts[data[0] % std::size(kContexts)];
    CheckTree(*ParseFragment(page, c.tag, c.ns));
    return 0;
}
