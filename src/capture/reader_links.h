#pragma once
// The reader page's addresses as the capture sees them: links made absolute
// against the page's address, pictures chosen as for the PSP pages and
// numbered among the page's related files.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "capture/img_urls.h"
#include "reader/reader_page.h"

namespace torvane::capture {

class CaptureLinks : public reader::PageLinks {
public:
    // `number` gives the number of a picture's absolute address among the
    // page's related files (nothing when every number is taken), `localName`
    // the name that number is stored under.
    CaptureLinks(const std::string& pageUrl, std::function<std::optional<std::size_t>(const std::string&)> number,
                 std::function<std::string(std::size_t)> localName);

    void Base(std::string_view href) override;
    std::string Link(std::string_view href) override;
    std::optional<Picture> Image(const html::Element& img) override;

private:
    PageAddresses addresses_;
    std::function<std::optional<std::size_t>(const std::string&)> number_;
    std::function<std::string(std::size_t)> localName_;
};

} // namespace torvane::capture
