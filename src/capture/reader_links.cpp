/*
 * Makes a reader page's addresses absolute against the page's address, which Base can replace.
 * Pictures are chosen by PictureOf, and tracking addresses are dropped. The rest are numbered and
 * named through the `number` and `localName` functions the caller passes.
 */
#include "capture/reader_links.h"

#include <utility>

#include "capture/psp_pages.h"

namespace torvane::capture {

CaptureLinks::CaptureLinks(const std::string& pageUrl,
                           std::function<std::optional<std::size_t>(const std::string&)> number,
                           std::function<std::string(std::size_t)> localName)
    : addresses_(pageUrl), number_(std::move(number)), localName_(std::move(localName)) {}

void CaptureLinks::Base(std::string_view href) {
    const std::string base = addresses_.ResolveDecoded(href);
    // A base that does not resolve keeps the earlier address. Link and Image resolve against
    // whatever base is current, so Base must run before them.
    if (!base.empty()) addresses_ = PageAddresses(base);
}

std::string CaptureLinks::Link(std::string_view href) {
    // Leading white space is skipped, so " #top" counts as a place in the page. An empty or
    // all-blank href also gives "".
    std::size_t k = 0;
    while (k < href.size() && (href[k] == ' ' || href[k] == '\t' || href[k] == '\n' || href[k] == '\r')) ++k;
    // A place in the page itself leads nowhere once the page is cut down.
    if (k == href.size() || href[k] == '#') return {};
    return addresses_.ResolveDecoded(href);
}

std::optional<reader::PageLinks::Picture> CaptureLinks::Image(const html::Element& img) {
    const std::string chosen = PictureOf(img);
    if (chosen.empty()) return std::nullopt;
    const std::string url = addresses_.ResolveDecoded(chosen);
    if (url.empty() || IsTrackingAddress(url)) return std::nullopt;
    // When every number is taken, the picture is dropped.
    const std::optional<std::size_t> n = number_(url);
    if (!n) return std::nullopt;
    return Picture{*n, localName_(*n)};
}

} // namespace torvane::capture
