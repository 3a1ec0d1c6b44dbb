// The scan and rewrite of a 5 MB page with many references, against one plain
// read pass over the same bytes (a byte-by-byte FNV-1a checksum); and the same
// page parsed and rewritten for the PSP (PSP_PAGES); and the page parsed
// alone by our HTML parser and, where the system has it, by gumbo.
#include <cstdint>
#include <cstdio>
#include <string>

#ifdef TORVANE_HAVE_GUMBO
#include <gumbo.h>
#endif

#include "bench_util.h"
#include "capture/img_urls.h"
#include "capture/psp_pages.h"
#include "html/document.h"
#include "html/tree_builder.h"
#include "platform/string_list.h"

using namespace torvane;

namespace {

std::string MakePage(std::size_t size) {
    std::string page = "<html><head><title>bench</title></head><body>\r\n";
    for (int i = 0; page.size() < size; ++i) {
        page += "<p>Some text of the page, line " + std::to_string(i) +
                ", with a picture: <img src=\"img/pic" + std::to_string(i) +
                ".gif\" alt=\"pic\"> and a <a href=\"page" + std::to_string(i) +
                ".html\">link</a>.</p>\r\n";
    }
    return page + "</body></html>\r\n";
}

std::uint32_t Fnv1a(const std::string& bytes) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
    return h;
}

} // namespace

int main() {
    const std::string page = MakePage(5 * 1024 * 1024);
    platform::StringList source;
    source.SetText(page);

    volatile std::uint32_t sink = 0;
    const double read = bench::Median(15, [&] { sink = sink + Fnv1a(page); });

    std::size_t refs = 0;
    const double scan = bench::Median(15, [&] {
        platform::StringList text = source;
        platform::StringList urls;
        bool stop = false;
        capture::GetImgURLs(text, urls, 0, "http://host/dir/page.html", stop);
        refs = urls.Count();
    });

    std::printf("page %zu bytes, %zu lines, %zu references collected\n", page.size(), source.Count(), refs);
    bench::Report("GetImgURLs on a 5 MB page", scan, "one read pass", read, "<= 3x");
    // Our own parser, built and freed, and the document over it; beside gumbo where the system has it.
    const double ours = bench::Median(5, [&] { html::ParseDocument(page); });
    bench::Report("parse alone (our HTML parser, tree built and freed)", ours, "one read pass", read, "<= 10x");
    const double document = bench::Median(5, [&] { html::Document::Parse(page, std::size_t{1} << 30); });
    bench::Report("html::Document::Parse", document, "one read pass", read, "<= 10x");
#ifdef TORVANE_HAVE_GUMBO
    const double gumbo = bench::Median(5, [&] {
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    });
    bench::Report("parse alone (gumbo, tree built and freed)", gumbo, "one read pass", read, "");
    bench::Report("our HTML parser", ours, "gumbo", gumbo, "<= 0.2x");
#else
    std::printf("gumbo: not in this build, no comparison\n");
#endif
    std::size_t written = 0;
    const double psp = bench::Median(5, [&] {
        capture::RelatedFiles files(0);
        std::vector<capture::NameAt> names;
        written = 0;
        capture::RewritePspPage(page, "http://host/dir/page.html", files, names, [&](std::string_view piece) {
            written += piece.size();
            return true;
        });
    });
    std::printf("page for the PSP: %zu bytes written\n", written);
    bench::Report("RewritePspPage (parse, rewrite) on it", psp, "one read pass", read, "<= 10x");
    return 0;
}
