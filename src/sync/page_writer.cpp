#include "sync/page_writer.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_loop.h"
#include "platform/code_page.h"
#include "settings/settings_store.h"
#include "settings/site_addresses.h"
#include "sync/favorites_reader.h"

namespace torvane::sync {

namespace site = settings::site;

namespace {

std::string ShopLine(const char* address, const char* label) {
    return std::string("<a href=\"") + address + "\">" + platform::SystemText(label) + "</a><img src=\"" +
           site::kTrackingImage +
           "\" width=\"1\" height=\"1\" border=\"0\" alt=\"\" style=\"border:none "
           "!important; margin:0px !important;\" />";
}

} // namespace

std::string FileNamePart(const std::string& path) {
    // "/" too: a file dialog on Linux gives a path of this machine.
    const std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

namespace {

// Text as it stands in a page, between tags or in a quoted attribute: "&",
// "<", ">" and '"' as character references, every other byte as it is.
// (None of these bytes can be the second byte of a double-byte character,
// so the text is taken byte by byte.)
std::string HtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A file beside the page as the page's address for it, ready for a quoted
// attribute. Only the bytes that would change what a relative address means
// are percent-escaped: "#" (a fragment), "?" (a query), "%" (an escape), ":"
// (a scheme), control bytes (dropped or cut by browsers) and a blank at
// either end (trimmed); then as HtmlText. Blanks inside and multi-byte
// characters stay as they are, so every other name is linked as before.
std::string LocalAddress(std::string_view fileName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string address;
    address.reserve(fileName.size());
    for (std::size_t i = 0; i < fileName.size(); ++i) {
        const auto c = static_cast<unsigned char>(fileName[i]);
        const bool atEdge = i == 0 || i + 1 == fileName.size();
        if (c == '#' || c == '?' || c == '%' || c == ':' || c < 0x20 || c == 0x7F || (c == ' ' && atEdge)) {
            address += '%';
            address += kHex[c >> 4];
            address += kHex[c & 0xF];
        } else {
            address += static_cast<char>(c);
        }
    }
    return HtmlText(address);
}

std::string ColourText(std::uint32_t colour) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(colour));
    return buf;
}

void AddHead(StringList& page) {
    for (const std::string& line : PageHead()) page.Add(line);
}

constexpr std::string_view kBodyEnd = "</BODY></HTML>";

// A page name as the stick's FAT compares it: ASCII letters in one case,
// double-byte characters (whose second byte may look like a letter) as they
// are.
std::string FoldedName(std::string_view name) {
    std::string folded(name);
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const auto c = static_cast<unsigned char>(folded[i]);
        if (platform::IsLeadByte(c)) {
            ++i;
        } else if (c >= 'A' && c <= 'Z') {
            folded[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

bool AllDigits(std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; }

// "DL" + digits + ".html", in any case: the names of the captured pages; with
// `readerPages` also "DL" + digits + "r" + digits or none + ".html", the
// names of their reader pages (capture::ReaderPageName).
bool IsCapturedPageName(std::string_view folded, bool readerPages) {
    if (!folded.starts_with("dl") || !folded.ends_with(".html") || folded.size() < 8) return false;
    const std::string_view stem = folded.substr(2, folded.size() - 7);
    const std::size_t r = stem.find('r');
    if (r == std::string_view::npos) return AllDigits(stem);
    return readerPages && r > 0 && AllDigits(stem.substr(0, r)) && AllDigits(stem.substr(r + 1));
}

} // namespace

std::vector<std::string> PageHead() {
    std::vector<std::string> head;
    head.push_back("<HTML><HEAD><TITLE>Torvane</TITLE></HEAD><BODY>");
    head.push_back("<BODY BACKGROUND=\"" + LocalAddress(FileNamePart(settings::GetBgImagePath())) + "\">");
    head.push_back("<BODY BGCOLOR=\"#" + ColourText(settings::GetBgColor()) + "\">");
    for (const auto& shop : site::kShopLinks) {
        head.push_back(ShopLine(shop.address, shop.label));
        head.push_back("|");
    }
    head.push_back(std::string("<a href=\"") + site::kInfoPage + "\">INFO</a>");
    head.push_back("<BR><HR>");
    return head;
}

std::vector<std::string> FolderPageNames(const StringList& folders, bool readerPages) {
    std::vector<std::string> pages(folders.Count());
    std::set<std::string> taken{FoldedName("sync.html")};
    bool pspSync = false;
    for (const std::string& folder : folders.Lines()) pspSync = pspSync || folder == "PSP_SYNC";
    if (pspSync) taken.insert(FoldedName("PSP_SYNC.html"));
    auto free = [&taken, readerPages](const std::string& page) {
        const std::string folded = FoldedName(page);
        return !IsCapturedPageName(folded, readerPages) && taken.insert(folded).second;
    };

    // Every folder that can keep its own name keeps it, in list order; the
    // others then get a number.
    std::vector<std::size_t> renamed;
    for (std::size_t i = 0; i < folders.Count(); ++i) {
        const std::string& folder = folders[i];
        if (folder == "." || folder == ".." || folder.empty()) continue;
        if (folder == "PSP_SYNC") {
            pages[i] = "PSP_SYNC.html";
        } else if (free(folder + ".html")) {
            pages[i] = folder + ".html";
        } else {
            renamed.push_back(i);
        }
    }
    for (std::size_t i : renamed) {
        for (int k = 2; pages[i].empty(); ++k) {
            const std::string page = folders[i] + "_" + std::to_string(k) + ".html";
            if (free(page)) pages[i] = page;
        }
    }
    return pages;
}

void WriteLinkPage(const MainWindow& form, const std::string& pageName, StringList& names,
                   StringList& urls, const StringList& folders, bool readerPages) {
    StringList page;
    AddHead(page);
    page.Add("<img src=\"./mstick.gif\" ALT=\"=>\" /><A HREF=\"PSP_SYNC.html\">PSP_SYNC</A><BR>");
    // Positions 0 and 1 are the search's "." and ".."; PSP_SYNC has its own
    // line above (the comparison is exact: "psp_sync" is an ordinary folder).
    const std::vector<std::string> pages = FolderPageNames(folders, readerPages);
    for (std::size_t i = 2; i < folders.Count(); ++i) {
        const std::string& folder = folders[i];
        if (folder == "PSP_SYNC" || pages[i].empty()) continue;
        page.Add("<img src=\"./folder.gif\" ALT=\"=>\" /><A HREF=\"" + LocalAddress(pages[i]) + "\">" +
                 HtmlText(folder) + "</A><BR>");
    }
    if (!names.IsEmptyPlaceholder()) {
        for (std::size_t i = 0; i < names.Count(); ++i) {
            // The lists are filled together; a missing URL reads as a failed one.
            const std::string url = i < urls.Count() ? urls[i] : std::string("fail");
            page.Add("<img src=\"./txt.gif\" ALT=\"=>\" /><A HREF=\"" + HtmlText(url) + "\">" +
                     HtmlText(names[i]) + "</A><BR>");
        }
    }
    page.Add(std::string(kBodyEnd));
    page.SaveToFile(GetPspWwwPath(form) + "\\" + pageName);
    names.Clear();
    urls.Clear();
}

void WritePspSyncPage(const MainWindow& form, const std::string& pageName,
                      const StringList& names, const StringList& /*urls*/, bool readerPages) {
    StringList page;
    AddHead(page);
    // Entry j links the copy the capture stores as DL<j>.html, whether or not
    // its download succeeds later.
    if (!names.IsEmptyPlaceholder()) {
        for (std::size_t j = 0; j < names.Count(); ++j) {
            const std::string line = "<img src=\"./txt.gif\" ALT=\"=>\" /><A HREF=\"file://ms0:/www/DL" +
                                     std::to_string(j) + ".html\">" + HtmlText(names[j]) + "</A>";
            if (readerPages)
                page.Add(line + " <A HREF=\"file://ms0:/www/" + capture::ReaderPageName(j) + "\">[READER]</A><BR>");
            else
                page.Add(line + "<BR>");
        }
    }
    page.Add(std::string(kBodyEnd));
    page.SaveToFile(GetPspWwwPath(form) + "\\" + pageName);
}

} // namespace torvane::sync
