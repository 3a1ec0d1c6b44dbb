// Reader pages: how well they find the article, and what they cost.
//  1. The evaluation set (tests/fixtures/reader/*: a page, its address and
//     the text of its article): the visible text of each reader page scored
//     against the article's text with the word-shingle F1 of article-
//     extraction benchmarks (4-word shingles, counted with repeats; Han and
//     kana one token per character).
//  2. The reader page of a 2 MB page against parsing that page alone.
//  3. A capture of the evaluation pages from a loopback server with READER
//     against the same capture without it.
// -v prints each reader page's text, -d the words it has beyond the article
// and the article's words it lacks, -q stops after the evaluation set.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "capture/capture_loop.h"
#include "capture/reader_links.h"
#include "html/document.h"
#include "platform/string_list.h"
#include "reader/charset.h"
#include "reader/reader_page.h"
#include "sync/page_writer.h"

using namespace torvane;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A code point that the benchmarks' \w takes: letters and digits of any
// script; punctuation, symbols and blanks split words.
bool IsWordChar(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (c <= 0xBF || c == 0xD7 || c == 0xF7) return false;
    if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, arrows, symbols
    if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
    if (c == 0x30FB) return false;                 // katakana middle dot
    if (c >= 0xFE30 && c <= 0xFE4F) return false;
    if (c >= 0xFF00 && c <= 0xFF0F) return false;  // fullwidth punctuation
    if (c >= 0xFF1A && c <= 0xFF20) return false;
    if (c >= 0xFF3B && c <= 0xFF40) return false;
    if (c >= 0xFF5B && c <= 0xFF65) return false;
    return true;
}

// Scripts written without blanks between words (Han, kana): each character
// is a token of its own, as the benchmarks that score such pages by
// characters do. Taken as runs of \w+, a Japanese sentence would be one
// "word" between two commas, and a page would weigh as a handful of them.
bool IsCjk(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) ||    // hiragana, katakana
           (c >= 0x31F0 && c <= 0x31FF) ||    // katakana extensions
           (c >= 0x3400 && c <= 0x4DBF) ||    // Han extension A
           (c >= 0x4E00 && c <= 0x9FFF) ||    // Han
           (c >= 0xF900 && c <= 0xFAFF) ||    // Han compatibility
           (c >= 0xFF66 && c <= 0xFF9F) ||    // halfwidth katakana
           (c >= 0x20000 && c <= 0x3FFFF);    // Han extensions B on
}

std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < n && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
        if (IsCjk(cp)) {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
            out.push_back(text.substr(i, n));
        } else if (IsWordChar(cp)) {
            for (std::size_t k = 0; k < n && i + k < text.size(); ++k) {
                char b = text[i + k];
                word += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : b;
            }
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            word.clear();
        }
        i += n;
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

std::map<std::string, int> Shingles(const std::string& text) {
    const std::vector<std::string> t = Tokens(text);
    std::map<std::string, int> out;
    constexpr std::size_t kN = 4;
    if (t.size() < kN) {
        std::string all;
        for (const auto& w : t) all += w + " ";
        if (!all.empty()) ++out[all];
        return out;
    }
    for (std::size_t i = 0; i + kN <= t.size(); ++i) {
        std::string s;
        for (std::size_t k = 0; k < kN; ++k) s += t[i + k] + " ";
        ++out[s];
    }
    return out;
}

struct Score {
    double precision = 0, recall = 0, f1 = 0;
};

Score Compare(const std::string& expected, const std::string& got) {
    const auto a = Shingles(expected);
    const auto b = Shingles(got);
    long tp = 0, inA = 0, inB = 0;
    for (const auto& [s, n] : a) {
        inA += n;
        if (const auto it = b.find(s); it != b.end()) tp += std::min(n, it->second);
    }
    for (const auto& [s, n] : b) inB += n;
    Score r;
    r.precision = inB ? static_cast<double>(tp) / static_cast<double>(inB) : 0;
    r.recall = inA ? static_cast<double>(tp) / static_cast<double>(inA) : 0;
    r.f1 = r.precision + r.recall > 0 ? 2 * r.precision * r.recall / (r.precision + r.recall) : 0;
    return r;
}

// The runs of words of `got` that lie in no shingle shared with `want`
// (shingles matched in order, each as often as `want` has it): where a
// reader page loses precision, or, the other way round, recall.
std::string Unmatched(const std::string& want, const std::string& got) {
    constexpr std::size_t kN = 4;
    std::map<std::string, int> left = Shingles(want);
    const std::vector<std::string> t = Tokens(got);
    std::vector<bool> matched(t.size(), t.size() < kN);
    for (std::size_t i = 0; i + kN <= t.size(); ++i) {
        std::string sh;
        for (std::size_t k = 0; k < kN; ++k) sh += t[i + k] + " ";
        if (const auto it = left.find(sh); it != left.end() && it->second > 0) {
            --it->second;
            for (std::size_t k = 0; k < kN; ++k) matched[i + k] = true;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (matched[i]) continue;
        out += (i > 0 && !matched[i - 1]) ? " " : "\n    ";
        out += t[i];
    }
    return out;
}

// What a browser shows of a page: the text of its body, without scripts.
std::string VisibleText(const std::string& bytes) {
    const auto doc = html::Document::Parse(bytes, std::size_t{256} << 20);
    if (!doc) return {};
    std::string out;
    int hidden = 0;
    html::Document::NodeVisitor v;
    v.enter = [&](const html::Element& e) {
        if (e.Is("head") || e.Is("script") || e.Is("style") || e.Is("title")) ++hidden;
        if (e.Is("img")) out += " " + std::string(e.DecodedAttr("alt").value_or("")) + " ";
        if (e.Is("br") || e.Is("p") || e.Is("div") || e.Is("li") || e.Is("tr") || e.Is("td") || e.Is("h1") ||
            e.Is("h2") || e.Is("h3"))
            out += "\n";
        return html::Visit::Children;
    };
    v.leave = [&](const html::Element& e) {
        if (e.Is("head") || e.Is("script") || e.Is("style") || e.Is("title")) --hidden;
    };
    v.text = [&](std::string_view t) {
        if (hidden == 0) out += t;
    };
    doc->WalkNodes(v);
    return out;
}

// Pictures numbered in order of their first appearance, as a page's files.
struct Numbering {
    std::vector<std::string> urls;
    std::optional<std::size_t> Number(const std::string& url) {
        for (std::size_t n = 0; n < urls.size(); ++n)
            if (urls[n] == url) return n;
        if (urls.size() >= 150) return std::nullopt;
        urls.push_back(url);
        return urls.size() - 1;
    }
};

std::vector<reader::ReaderPart> Reader(const std::string& bytes, const std::string& url) {
    Numbering numbering;
    capture::CaptureLinks links(
        url, [&](const std::string& u) { return numbering.Number(u); },
        [](std::size_t n) { return "DL0_" + std::to_string(n) + ".jpg"; });
    reader::ReaderLayout layout;
    layout.head = sync::PageHead();
    layout.fullPage = "DL0.html";
    layout.stem = "DL0r";
    return reader::MakeReaderPages(bytes, links, layout);
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// A long article among navigation and boxes, about `size` bytes.
std::string BigPage(const std::string& fixture, std::size_t size) {
    std::string page = fixture.substr(0, fixture.find("</p>") + 4);
    const std::string rest = fixture.substr(page.size());
    std::string paragraphs;
    std::size_t at = 0;
    while ((at = fixture.find("<p>", at)) != std::string::npos) {
        const std::size_t end = fixture.find("</p>", at);
        if (end == std::string::npos) break;
        paragraphs += fixture.substr(at, end + 4 - at) + "\n";
        at = end;
    }
    int k = 0;
    while (page.size() + rest.size() < size) {
        page += "<h2>Part " + std::to_string(++k) + "</h2>\n" + paragraphs;
        page += "<div class=\"inline-ad\"><span>Advertisement</span></div>\n";
    }
    return page + rest;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path fixtures = fs::path(TORVANE_FIXTURES) / "reader";
    bool verbose = false, differences = false, quick = false;
    int latency = 20;  // ms per request of the capture, as capture_bench
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "-v") verbose = true;
        else if (std::string(argv[i]) == "-d") differences = true;
        else if (std::string(argv[i]) == "-q") quick = true;
        else if (std::isdigit(static_cast<unsigned char>(argv[i][0]))) latency = std::atoi(argv[i]);
    }
    // One page's reader page, to look at: --show FILE [ADDRESS].
    if (argc > 2 && std::string(argv[1]) == "--show") {
        for (const auto& part : Reader(ReadFile(argv[2]), argc > 3 ? argv[3] : "http://town.example/news/story.html"))
            std::printf("== %s\n%s", part.name.c_str(), part.bytes.c_str());
        return 0;
    }

    // 1. The evaluation set.
    std::vector<fs::path> cases;
    for (const auto& e : fs::directory_iterator(fixtures))
        if (fs::exists(e.path() / "expected.txt")) cases.push_back(e.path());
    std::sort(cases.begin(), cases.end());
    double sumF1 = 0, sumP = 0, sumR = 0, sumBelow = 0;
    std::printf("%-18s %9s %9s %9s %12s\n", "page", "precision", "recall", "F1", "F1 below head");
    for (const fs::path& c : cases) {
        const std::string page = ReadFile(c / "page.html");
        const std::string url = Trimmed(ReadFile(c / "url.txt"));
        const std::string expected = ReadFile(c / "expected.txt");
        // The whole page, and what follows the tool's head and the link to
        // the full page (the title, the byline and the article).
        std::string visible, below;
        for (const auto& part : Reader(page, url)) {
            const std::string text = VisibleText(part.bytes);
            visible += text + "\n";
            const std::size_t head = text.find("FULL PAGE");
            below += (head == std::string::npos ? text : text.substr(head + 9)) + "\n";
        }
        const Score s = Compare(expected, visible);
        const Score b = Compare(expected, below);
        sumF1 += s.f1, sumP += s.precision, sumR += s.recall, sumBelow += b.f1;
        std::printf("%-18s %9.3f %9.3f %9.3f %12.3f\n", c.filename().c_str(), s.precision, s.recall, s.f1, b.f1);
        if (verbose) std::printf("----\n%s\n----\n", visible.c_str());
        if (differences)
            std::printf("  extra:%s\n  missing:%s\n", Unmatched(expected, visible).c_str(),
                        Unmatched(visible, expected).c_str());
    }
    const double n = static_cast<double>(cases.size());
    std::printf("%-18s %9.3f %9.3f %9.3f %12.3f   (goal: F1 >= 0.96)\n", "mean", sumP / n, sumR / n, sumF1 / n,
                sumBelow / n);
    if (quick) return 0;

    // 2. A 2 MB page: the reader page against parsing alone.
    const std::string big = BigPage(ReadFile(fixtures / "news-sidebar" / "page.html"), std::size_t{2} << 20);
    std::size_t parts = 0;
    const double parse = bench::Median(5, [&] {
        const std::string utf8 = reader::PageAsUtf8(big);
        (void)html::Document::Parse(utf8, std::size_t{256} << 20);
    });
    const double make = bench::Median(5, [&] { parts = Reader(big, "http://news.example/story").size(); });
    std::printf("a page of %.1f MB gives %zu parts\n", static_cast<double>(big.size()) / (1 << 20), parts);
    bench::Report("reader page of a 2 MB page", make, "parsing it alone", parse, "<= 2x");

    // 3. The capture of the evaluation pages, with and without reader pages.
    bench::TempFolder tmp;
    const fs::path root = tmp.path();
    const fs::path site = root / "site";
    fs::create_directories(site);
    platform::StringList names, urls, pageText, related;
    bench::SampleServer server(std::string(TORVANE_PROGRAMS) + "/torvane-sample-server", site.string(), latency);
    if (server.Port() == 0) {
        std::puts("reader bench: the sample server did not start");
        return 1;
    }
    for (int round = 0; round < 4; ++round)
        for (const fs::path& c : cases) {
            const std::string name = c.filename().string() + std::to_string(round) + ".html";
            fs::copy_file(c / "page.html", site / name, fs::copy_options::overwrite_existing);
            names.Add(name);
            urls.Add(server.Url("/" + name));
        }
    bench::StickOnE(root);
    auto window = bench::Window("E:\\");
    auto capture = [&](bool withReader) {
        return bench::Median(3, [&] {
            fs::remove_all(root / "stick" / "www");
            fs::create_directories(root / "stick" / "www");
            capture::CaptureOptions options;
            options.reader = withReader;
            options.pageHead = sync::PageHead();
            capture::CapturePspSyncPages(*window, names, urls, pageText, related, options);
        });
    };
    const double without = capture(false);
    const double with = capture(true);
    std::printf("%zu pages from 127.0.0.1, %d ms per request\n", names.Count(), latency);
    bench::Report("capture with READER", with, "the same without it", without, "<= 1.2x");
    return 0;
}
