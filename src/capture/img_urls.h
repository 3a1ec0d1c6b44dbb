#pragma once
// References of a captured page: collected as absolute addresses and
// rewritten to the local names the capture stores them under.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/string_list.h"

namespace torvane::capture {

using platform::StringList;

inline constexpr int kMaxRelatedFiles = 150;

// The text after the last "/" up to its first "?"; "" without "/" or when the
// address ends with "/".
std::string UrlToFileName(const std::string& url);
// The address up to and including its third "/" (counting from the second
// character), or its last "/" when there are fewer.
std::string URL2BaseURL(const std::string& url);
// Makes `ref` absolute against `base` the way a browser does.
void Rel2AbsURL(std::string& ref, const std::string& base);
// An address as a browser reads it before sending it (a shortcut's target):
// outer blanks dropped, inner ones escaped, "\" as "/" in http addresses,
// dot segments removed. "http://h/a page.html" goes out as a%20page.html.
std::string BrowserUrl(const std::string& url);
// The extension used in local names: from the last "." of the file name
// (UrlToFileName), up to a "#", sanitised; "" when there is none, when a "\"
// or ":" follows the dot, or when it is unusable.
std::string UrlExtension(const std::string& url);

// Character references of an attribute value decoded as a browser decodes them.
std::string DecodeReferences(std::string_view raw);

// The addresses of one page's references, read as the scan reads them:
// references decoded, blanks dropped or escaped, made absolute against the
// page's address as a browser does.
class PageAddresses {
public:
    explicit PageAddresses(const std::string& pageUrl);
    // The absolute address that the attribute value `raw` names, or "" when
    // it names no file on a server (empty, data:, javascript:, mailto: ...).
    std::string Resolve(std::string_view raw) const;
    // The same for a value whose references are already decoded (CSS).
    std::string ResolveDecoded(std::string_view value) const;
    const std::string& Base() const { return base_; }

private:
    std::string base_;  // the page's address as a browser reads it
};

// Rewrites every src= reference of the page to "DL<j>_<n><ext>", collects the
// absolute addresses into `urls` (at most 150), empties Flash references and
// the ones past the cap. `pump` runs once per reference; `stop` ends the scan.
void GetImgURLs(StringList& page, StringList& urls, int j, const std::string& pageUrl, bool& stop,
                const std::function<void()>& pump = {});

// Where a local name stands in a rewritten page.
struct NamePlace {
    std::uint64_t offset = 0;
    std::size_t length = 0;
};

// GetImgURLs for a page as downloaded, without holding it twice: the
// rewritten page goes to `write` in pieces, byte for byte what the page list
// would be saved as after GetImgURLs (every line ended by CR LF). `names`,
// when given, receives where the local name of each collected reference
// stands in those bytes (entry n for number n). False when `write` refused.
bool RewritePage(std::string_view bytes, StringList& urls, int j, const std::string& pageUrl, bool& stop,
                 const std::function<void()>& pump, const std::function<bool(std::string_view)>& write,
                 std::vector<NamePlace>* names = nullptr);

} // namespace torvane::capture
