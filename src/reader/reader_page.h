#pragma once
// The reader page of a captured page: the article alone, in a small HTML 4
// page in UTF-8 made for the PSP's 480-pixel screen and its browser's
// memory, split into parts when it is long.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html/document.h"

namespace torvane::reader {

// False in a build without the HTML parser: there are no reader pages.
bool Available();

// What the page's addresses are on the stick: the capture resolves links and
// gives pictures the local names of its related files.
class PageLinks {
public:
    virtual ~PageLinks() = default;
    // The page names another base for its addresses (<base href>, decoded).
    virtual void Base(std::string_view href) = 0;
    // The absolute address a link's href (decoded) names; "" for none worth
    // linking (a script, a mail address, a place in the page).
    virtual std::string Link(std::string_view href) = 0;
    // The picture an <img> shows as a related file of the page: its number
    // and local name; nothing when it shows none worth a file (a placeholder,
    // a tracking pixel) or every number is taken.
    struct Picture {
        std::size_t n = 0;
        std::string name;
    };
    virtual std::optional<Picture> Image(const html::Element& img) = 0;
};

struct ReaderLayout {
    // The tool's page head as the page writer writes it (the system code
    // page); its first line gives way to the reader's own, which declares
    // UTF-8 and names the article.
    std::vector<std::string> head;
    std::string fullPage;  // the file name of the full page, linked at the top
    std::string stem;      // the first part is stem + ".html", part k >= 2 stem + k + ".html"
    std::size_t partLimit = 100 * 1024;  // bytes of one part, about
    std::size_t maxParts = 20;           // longer articles end with a pointer to the full page
};

// Where the local name of related file n stands in a part's bytes.
struct PicturePlace {
    std::size_t n = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
};

struct ReaderPart {
    std::string name;
    std::string bytes;
    std::vector<PicturePlace> pictures;
};

// The reader page of the page `bytes`, in parts of at most about
// layout.partLimit bytes each; every line ends in CR LF.
std::vector<ReaderPart> MakeReaderPages(std::string_view bytes, PageLinks& links, const ReaderLayout& layout);

} // namespace torvane::reader
