// The reader page of arbitrary page bytes: every page gives a well-formed
// page of bounded size. Checked: at most maxParts parts, each within the
// part limit (with room for its last tags), starting with its head line and
// ending with the end of the body; every line ending in CR LF; valid UTF-8;
// the tags it writes balanced; each picture's place holding its local name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/img_urls.h"
#include "capture/reader_links.h"
#include "platform/charsets.h"
#include "reader/reader_page.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}


// The tags the reader writes in upper case open and close in order; the
// head's own lines (lower case) and void tags are not counted.
void CheckBalanced(std::string_view page) {
    static constexpr std::string_view kPaired[] = {"P", "H1", "H2", "H3", "H4", "H5", "H6", "UL", "OL", "LI",
                                                   "DL", "DT", "DD", "BLOCKQUOTE", "PRE", "TABLE", "TR", "TD",
                                                   "TH", "CAPTION", "A", "B", "I", "U", "S", "SUB", "SUP",
                                                   "SMALL", "TT"};
    std::vector<std::string_view> open;
    const std::size_t body = page.find("FULL PAGE</A><BR>");
    Check(body != std::string_view::npos);
    for (std::size_t i = page.find('<', body + 17); i != std::string_view::npos; i = page.find('<', i + 1)) {
        const bool closing = i + 1 < page.size() && page[i + 1] == '/';
        std::size_t k = i + (closing ? 2 : 1);
        const std::size_t start = k;
        while (k < page.size() && page[k] >= 'A' && page[k] <= 'Z') ++k;
        while (k < page.size() && page[k] >= '1' && page[k] <= '6') ++k;
        const std::string_view name = page.substr(start, k - start);
        bool paired = false;
        for (std::string_view p : kPaired) paired = paired || p == name;
        if (!paired) continue;
        if (closing) {
            Check(!open.empty() && open.back() == name);
            open.pop_back();
        } else {
            open.push_back(name);
        }
    }
    Check(open.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pictures;
    torvane::capture::CaptureLinks links(
        "http://fuzz.example/dir/page.html",
        [&](const std::string& url) -> std::optional<std::size_t> {
            for (std::size_t n = 0; n < pictures.size(); ++n)
                if (pictures[n] == url) return n;
            if (pictures.size() >= 150) return std::nullopt;
            pictures.push_back(url);
            return pictures.size() - 1;
        },
        [&](std::size_t n) { return "DL0_" + std::to_string(n) + torvane::capture::UrlExtension(pictures[n]); });
    torvane::reader::ReaderLayout layout;
    layout.head = {"<HTML><HEAD><TITLE>Torvane</TITLE></HEAD><BODY>", "<BODY BGCOLOR=\"#EEEEEE\">", "<BR><HR>"};
    layout.fullPage = "DL0.html";
    layout.stem = "DL0r";
    layout.partLimit = 6000;  // small parts, so that short inputs split too
    layout.maxParts = 5;
    const auto parts = torvane::reader::MakeReaderPages(bytes, links, layout);
    Check(!parts.empty() && parts.size() <= layout.maxParts);
    for (const auto& part : parts) {
        const std::string& b = part.bytes;
        Check(b.size() <= layout.partLimit + 2048);
        Check(b.starts_with("<HTML><HEAD><META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"));
        Check(b.ends_with("</BODY></HTML>\r\n"));
        Check(torvane::platform::IsUtf8(b));
        for (std::size_t i = 0; i < b.size(); ++i)
            if (b[i] == '\n') Check(i > 0 && b[i - 1] == '\r');
        CheckBalanced(b);
        for (const auto& p : part.pictures) {
            Check(p.n < pictures.size() && p.offset + p.length <= b.size());
            Check(b.substr(p.offset, p.length) ==
                  "DL0_" + std::to_string(p.n) + torvane::capture::UrlExtension(pictures[p.n]));
        }
    }
    return 0;
}
