// The scan and rewrite of a 5 MB page with many references, against one plain
// read pass over the same bytes (a byte-by-byte FNV-1a checksum); and the same
// page parsed and rewritten for the PSP (PSP_PAGES); and the page parsed
// alone by our HTML parser and by gumbo.
#include <cstdint>
#include <cstdio>
#include <string>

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
    // Our own parser, built and freed, beside the one the document uses today.
    const double ours = bench::Median(5, [&] { html::ParseDocument(page); });
    bench::Report("parse alone (our HTML parser, tree built and freed)", ours, "one read pass", read, "<= 10x");
    if (html::Available()) {
        const double parse = bench::Median(5, [&] { html::Document::Parse(page, std::size_t{1} << 30); });
        bench::Report("parse alone (gumbo, behind the document)", parse, "one read pass", read, "");
        bench::Report("our HTML parser", ours, "gumbo", parse, "<= 0.2x");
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
    }
    return 0;
}
