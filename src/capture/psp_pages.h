#pragma once
// Pages made fit for the PSP's browser, which runs no modern script, takes
// neither srcset nor <picture>, and has little memory: each page is parsed as
// a browser parses it and only attributes of its elements are rewritten (text,
// comments and everything else stay byte for byte). Lazy pictures get their
// real address, the picture nearest 480 pixels wide is chosen, scripts,
// handlers, tracking pixels and frames of other sites go, and stylesheets are
// captured with the pictures they name.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/img_urls.h"
#include "html/document.h"

namespace torvane::capture {

enum class RelatedKind { Picture, Stylesheet, Frame };

// One file a page refers to, stored as "DL<j>_<n>" + extension.
struct RelatedFile {
    std::string url;
    std::string extension;
    RelatedKind kind = RelatedKind::Picture;
};

// Where the local name of related file n stands in a written file.
struct NameAt {
    std::size_t n = 0;
    std::uint64_t offset = 0;
    std::size_t length = 0;
};

// The numbers of one page's related files, shared by the page and its
// stylesheets: an address named twice keeps its number, and there are at
// most kMaxRelatedFiles.
class RelatedFiles {
public:
    explicit RelatedFiles(int j) : prefix_("DL" + std::to_string(j) + "_") {}
    // The number of `url` as a file of `kind`, given when new; nothing when
    // every number is taken.
    std::optional<std::size_t> Number(const std::string& url, RelatedKind kind);
    std::string LocalName(std::size_t n) const { return prefix_ + std::to_string(n) + files_[n].extension; }
    const std::vector<RelatedFile>& Files() const { return files_; }

private:
    std::string prefix_;
    std::vector<RelatedFile> files_;
    std::map<std::string, std::size_t> numbers_;
};

// The page `bytes`, downloaded from `pageUrl`, rewritten for the PSP and
// given to `write` in pieces; its related files are numbered in `files`:
// pictures first in page order, then stylesheets, then pictures that the
// page's own style rules name, then frames of the same site. `names`
// receives where each local name stands in the written bytes. A frame's
// own page is rewritten with `frames` false: the frames it holds keep their
// absolute address, so that frames nest one level on the stick.
enum class PspRewrite { Written, NotParsed, WriteFailed };
PspRewrite RewritePspPage(std::string_view bytes, const std::string& pageUrl, RelatedFiles& files,
                          std::vector<NameAt>& names, const std::function<bool(std::string_view)>& write,
                          bool frames = true);

// A downloaded stylesheet (from `url`) with its pictures, and with `imports`
// its imported stylesheets, numbered in `files` and named by their local
// names; fonts are not fetched. Given to `write` in pieces; false when
// `write` refused.
bool RewriteStylesheet(std::string_view css, const std::string& url, bool imports, RelatedFiles& files,
                       std::vector<NameAt>& names, const std::function<bool(std::string_view)>& write);

// The candidate of a srcset value nearest 480 pixels wide: the narrowest at
// least 480 wide, else the widest (widths from "w", or "x" times
// `widthAttribute` when that is known; else the density nearest 1x). The
// address as written, "" when there is none.
std::string ChooseFromSrcset(std::string_view srcset, int widthAttribute = 0);

// The picture an <img> shows when the page is made fit for the PSP: a lazy
// picture's real address, the candidate nearest 480 pixels wide, else its
// src; as written, references decoded; "" when it holds only a placeholder.
std::string PictureOf(const html::Element& img);

// A known address of a counter or beacon.
bool IsTrackingAddress(const std::string& url);

} // namespace torvane::capture
