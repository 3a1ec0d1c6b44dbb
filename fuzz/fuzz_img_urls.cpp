// GetImgURLs and the address routines on arbitrary pages, and RewritePage,
// which must write what the page list holds after GetImgURLs.
// Input: one byte for the page number j, one byte for the reference at which
// the stop button is clicked (0: never), the page address up to the first
// line end, then the page text (zero bytes included).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "capture/img_urls.h"

using torvane::capture::GetImgURLs;
using torvane::capture::kMaxRelatedFiles;
using torvane::capture::NamePlace;
using torvane::capture::RewritePage;
using torvane::capture::Rel2AbsURL;
using torvane::capture::StringList;
using torvane::capture::URL2BaseURL;
using torvane::capture::UrlExtension;
using torvane::capture::UrlToFileName;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Lines as a loaded file gives them, but with zero bytes kept.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '\r' && text[k] != '\n') continue;
        lines.emplace_back(text.substr(start, k - start));
        if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
        start = k + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

bool HasSrc(std::string_view text) {
    for (std::size_t i = 0; i + 3 < text.size(); ++i)
        if ((text[i] | 0x20) == 's' && (text[i + 1] | 0x20) == 'r' && (text[i + 2] | 0x20) == 'c' && text[i + 3] == '=')
            return true;
    return false;
}

bool GoodExtension(const std::string& ext) {
    if (ext.empty()) return true;
    if (ext[0] != '.' || ext.size() < 2 || ext.size() > 9) return false;
    for (std::size_t i = 1; i < ext.size(); ++i) {
        char c = ext[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int j = data[0];
    const int stopAt = data[1];
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    std::size_t eol = rest.find('\n');
    std::string pageUrl(rest.substr(0, eol));
    std::string_view text = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);

    (void)UrlToFileName(pageUrl);
    (void)URL2BaseURL(pageUrl);
    Check(GoodExtension(UrlExtension(pageUrl)));

    StringList page, urls;
    const std::vector<std::string> lines = SplitLines(text);
    for (const auto& l : lines) page.Add(l);
    bool stop = false;
    int pumps = 0;
    GetImgURLs(page, urls, j, pageUrl, stop, [&] {
        if (++pumps == stopAt) stop = true;
    });

    Check(urls.Count() <= static_cast<std::size_t>(kMaxRelatedFiles));
    Check(stopAt == 0 || pumps <= stopAt);
    Check(stop == (stopAt != 0 && pumps == stopAt));
    // Without a reference the page comes back line for line.
    if (!HasSrc(text)) Check(page.Lines() == lines);

    // The page as downloaded, rewritten straight to a file: the same bytes,
    // the same addresses, and each local name where it was noted.
    StringList streamedUrls;
    std::string written;
    std::vector<NamePlace> names;
    stop = false;
    pumps = 0;
    Check(RewritePage(
        text, streamedUrls, j, pageUrl, stop,
        [&] {
            if (++pumps == stopAt) stop = true;
        },
        [&](std::string_view piece) {
            written.append(piece);
            return true;
        },
        &names));
    Check(written == page.Text());
    Check(streamedUrls.Lines() == urls.Lines());
    Check(names.size() == urls.Count());
    for (std::size_t n = 0; n < names.size(); ++n)
        Check(written.compare(static_cast<std::size_t>(names[n].offset), names[n].length,
                              "DL" + std::to_string(j) + "_" + std::to_string(n) + UrlExtension(urls[n])) == 0);
    for (const auto& url : urls.Lines()) {
        Check(GoodExtension(UrlExtension(url)));
        // A resolved http address is already in its final form.
        if (url.rfind("http://", 0) == 0) {
            std::string again = url;
            Rel2AbsURL(again, pageUrl);
            Check(again == url);
        }
    }
    return 0;
}
