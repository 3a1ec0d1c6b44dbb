// Pages for the PSP from arbitrary bytes: the rewrite ends, every local name
// it writes names a collected file (and stands where it says), the text a
// reader sees is the same before and after (scripts, styles and frames, whose
// text is no reading matter, aside), and nothing in it runs.
#include <gumbo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "capture/psp_pages.h"

using torvane::capture::NameAt;
using torvane::capture::PspRewrite;
using torvane::capture::RelatedFiles;
using torvane::capture::RewritePspPage;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The pages checked are parsed by gumbo itself, apart from the code under
// test; its blocks are kept here and all freed at the end, since gumbo's own
// clean-up leaks a few bytes on some broken doctypes.
class Parsed {
public:
    explicit Parsed(std::string_view page) {
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = [](void* self, std::size_t size) {
            void* p = std::malloc(size);
            static_cast<Parsed*>(self)->blocks_.insert(p);
            return p;
        };
        options.deallocator = [](void* self, void* p) {
            if (static_cast<Parsed*>(self)->blocks_.erase(p) > 0) std::free(p);
        };
        options.userdata = this;
        output_ = gumbo_parse_with_options(&options, page.data(), page.size());
    }
    ~Parsed() {
        for (void* p : blocks_) std::free(p);
    }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    const GumboNode* Root() const { return output_->root; }

private:
    std::unordered_set<void*> blocks_;
    GumboOutput* output_ = nullptr;
};

// The text of the page as a reader sees it, white space aside.
std::string VisibleText(std::string_view page) {
    const Parsed parsed(page);
    std::string text;
    std::vector<const GumboNode*> stack{parsed.Root()};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA) {
            for (const char* c = node->v.text.text; *c; ++c)
                if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r' && *c != '\f') text.push_back(*c);
            continue;
        }
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        const GumboTag tag = node->v.element.tag;
        if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_IFRAME || tag == GUMBO_TAG_NOEMBED ||
            tag == GUMBO_TAG_NOFRAMES || tag == GUMBO_TAG_TEMPLATE || tag == GUMBO_TAG_TITLE)
            continue;
        const GumboVector& children = node->v.element.children;
        for (unsigned k = children.length; k-- > 0;) stack.push_back(static_cast<const GumboNode*>(children.data[k]));
    }
    return text;
}

// Nothing in the page runs: no script element, no handler attribute.
bool RunsNothing(std::string_view page) {
    const Parsed parsed(page);
    bool quiet = true;
    std::vector<const GumboNode*> stack{parsed.Root()};
    while (!stack.empty() && quiet) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        if (node->v.element.tag == GUMBO_TAG_SCRIPT) quiet = false;
        const GumboVector& attributes = node->v.element.attributes;
        for (unsigned k = 0; k < attributes.length; ++k) {
            const char* name = static_cast<const GumboAttribute*>(attributes.data[k])->name;
            if ((name[0] == 'o' || name[0] == 'O') && (name[1] == 'n' || name[1] == 'N') && name[2] != '\0')
                quiet = false;
        }
        const GumboVector& children = node->v.element.children;
        for (unsigned k = 0; k < children.length; ++k) stack.push_back(static_cast<const GumboNode*>(children.data[k]));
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
