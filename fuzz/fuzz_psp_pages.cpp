// Pages for the PSP from arbitrary bytes: the rewrite ends, every local name
// it writes names a collected file (and stands where it says), the text a
// reader sees is the same before and after (scripts, styles and frames, whose
// text is no reading matter, aside), and nothing in it runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "capture/psp_pages.h"
#include "html/tree_builder.h"

using torvane::capture::NameAt;
using torvane::capture::PspRewrite;
using torvane::capture::RelatedFiles;
using torvane::capture::RewritePspPage;
using namespace torvane::html;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// A node's children, a template's being its contents.
std::vector<NodeId> ChildrenOf(const Tree& tree, NodeId n) {
    NodeId parent = n;
    if (tree.Kind(n) == NodeKind::Element && tree.Is(n, TagId::template_) && tree.TemplateContent(n) != kNoNode)
        parent = tree.TemplateContent(n);
    std::vector<NodeId> out;
    for (NodeId c = tree.FirstChild(parent); c != kNoNode; c = tree.NextSibling(c)) out.push_back(c);
    return out;
}

// The text of the page as a reader sees it, white space aside.
std::string VisibleText(std::string_view page) {
    const auto tree = ParseDocument(page);
    std::string text;
    std::vector<NodeId> stack{tree->Root()};
    while (!stack.empty()) {
        const NodeId node = stack.back();
        stack.pop_back();
        const NodeKind kind = tree->Kind(node);
        if (kind == NodeKind::Text) {
            for (const char c : tree->Text(node))
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') text.push_back(c);
            continue;
        }
        if (kind != NodeKind::Element && kind != NodeKind::Document) continue;
        // By name in any namespace, as the rewrite takes them: a <style> inside
        // <math> is rewritten as a style sheet too.
        if (kind == NodeKind::Element) {
            const std::string_view name = tree->Name(node);
            if (name == "script" || name == "style" || name == "iframe" || name == "noembed" || name == "noframes" ||
                name == "template" || name == "title")
                continue;
        }
        const std::vector<NodeId> children = ChildrenOf(*tree, node);
        for (std::size_t k = children.size(); k-- > 0;) stack.push_back(children[k]);
    }
    return text;
}

// Nothing in the page runs: no script element, no handler attribute.
bool RunsNothing(std::string_view page) {
    const auto tree = ParseDocument(page);
    bool quiet = true;
    std::vector<NodeId> stack{tree->Root()};
    while (!stack.empty() && quiet) {
        const NodeId node = stack.back();
        stack.pop_back();
        const NodeKind kind = tree->Kind(node);
        if (kind != NodeKind::Element && kind != NodeKind::Document) continue;
        if (kind == NodeKind::Element) {
            if (tree->Name(node) == "script") quiet = false;
            for (std::size_t k = 0; k < tree->AttributeCount(node); ++k) {
                const AttributeView a = tree->Attribute(node, k);
                if (a.dropped || a.name.size() < 3) continue;
                if ((a.name[0] == 'o' || a.name[0] == 'O') && (a.name[1] == 'n' || a.name[1] == 'N')) quiet = false;
            }
        }
        for (const NodeId child : ChildrenOf(*tree, node)) stack.push_back(child);
    }
    return quiet;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    std::string written;
    RelatedFiles files(0);
    std::vector<NameAt> names;
    const PspRewrite result = RewritePspPage(page, "http://host/dir/page.html", files, names, [&](std::string_view p) {
        written.append(p);
        return true;
    });
    Check(result != PspRewrite::WriteFailed);
    if (result == PspRewrite::NotParsed) return 0;

    for (const NameAt& n : names) {
        Check(n.n < files.Files().size());
        Check(n.offset + n.length <= written.size());
        Check(written.substr(n.offset, n.length) == files.LocalName(n.n));
    }
    // Every local name in the page is one of the collected files.
    for (std::size_t at = written.find("\"DL0_"); at != std::string::npos; at = written.find("\"DL0_", at + 1)) {
        std::size_t n = 0, k = at + 5;
        bool digits = false;
        while (k < written.size() && written[k] >= '0' && written[k] <= '9' && n < 1000) {
            n = n * 10 + static_cast<std::size_t>(written[k++] - '0');
            digits = true;
        }
        // The page's own text may say "DL0_ anything; only our names are checked.
        bool ours = false;
        for (const NameAt& p : names) ours = ours || p.offset == at + 1;
        if (ours) Check(digits && n < files.Files().size());
    }
    Check(VisibleText(page) == VisibleText(written));
    Check(RunsNothing(written));
    return 0;
}
