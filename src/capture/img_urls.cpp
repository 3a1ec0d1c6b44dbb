#include "capture/img_urls.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "html/ascii.h"
#include "platform/charsets.h"

namespace torvane::capture {

namespace {

constexpr std::string_view kOpening = "src=\"";
constexpr std::string_view kClosing = "\" ";
constexpr std::size_t kMaxExtensionChars = 8;

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
using html::ascii::Lower;
using html::ascii::EqualsNoCase;

// ---- Addresses (RFC 3986) ----

struct UrlParts {
    std::string_view scheme, authority, path, query, fragment;
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

// The generic split of RFC 3986, Appendix B.
UrlParts Split(std::string_view s) {
    UrlParts p;
    std::size_t i = 0;
    if (!s.empty() && IsAlpha(s[0])) {
        std::size_t k = 1;
        while (k < s.size() && (IsAlpha(s[k]) || IsDigit(s[k]) || s[k] == '+' || s[k] == '-' || s[k] == '.')) ++k;
        if (k < s.size() && s[k] == ':') {
            p.scheme = s.substr(0, k);
            p.hasScheme = true;
            i = k + 1;
        }
    }
    if (s.substr(i, 2) == "//") {
        std::size_t end = s.find_first_of("/?#", i + 2);
        if (end == std::string_view::npos) end = s.size();
        p.authority = s.substr(i + 2, end - i - 2);
        p.hasAuthority = true;
        i = end;
    }
    std::size_t end = s.find_first_of("?#", i);
    if (end == std::string_view::npos) end = s.size();
    p.path = s.substr(i, end - i);
    i = end;
    if (i < s.size() && s[i] == '?') {
        end = s.find('#', i + 1);
        if (end == std::string_view::npos) end = s.size();
        p.query = s.substr(i + 1, end - i - 1);
        p.hasQuery = true;
        i = end;
    }
    if (i < s.size() && s[i] == '#') {
        p.fragment = s.substr(i + 1);
        p.hasFragment = true;
    }
    return p;
}

// RFC 3986, 5.2.4: "." and ".." segments, appended to `out`.
void RemoveDotSegments(std::string_view in, std::string& out) {
    const std::size_t base = out.size();
    auto dropLastSegment = [&] {
        std::size_t slash = out.rfind('/');
        out.resize(slash == std::string::npos || slash < base ? base : slash);
    };
    std::size_t i = 0;
    while (i < in.size()) {
        std::string_view r = in.substr(i);
        if (r.starts_with("../")) {
            i += 3;
        } else if (r.starts_with("./")) {
            i += 2;
        } else if (r.starts_with("/./")) {
            i += 2;
        } else if (r == "/.") {
            out += '/';
            break;
        } else if (r.starts_with("/../") || r == "/..") {
            dropLastSegment();
            if (r == "/..") {
                out += '/';
                break;
            }
            i += 3;
        } else if (r == "." || r == "..") {
            break;
        } else {
            std::size_t next = in.find('/', i + 1);
            if (next == std::string_view::npos) next = in.size();
            out.append(in.substr(i, next - i));
            i = next;
        }
    }
}

bool IsUrlSpace(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// As a browser's address parser: leading and trailing control characters and
// spaces are dropped, and so is every TAB and line end inside; other spaces
// and control characters are sent percent-encoded.
void CleanUrlText(std::string_view in, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t b = 0, e = in.size();
    while (b < e && IsUrlSpace(in[b])) ++b;
    while (e > b && IsUrlSpace(in[e - 1])) --e;
    out.clear();
    for (std::size_t k = b; k < e; ++k) {
        char c = in[k];
        if (c == '\t' || c == '\n' || c == '\r') continue;
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
}

// ---- Where browsers differ from RFC 3986 ----
//
// For http and https pages browsers follow the URL Standard (WHATWG). Its
// results differ from RFC 3986 for the "special" schemes in a few places that
// real pages rely on; those are turned into the RFC 3986 form the resolution
// takes, and every other result stays the RFC 3986 one.

// Schemes whose addresses always have a host and where "\" counts as "/".
// (file: is special too, but no reference that names one is fetched.)
bool IsSpecialScheme(std::string_view scheme) {
    for (std::string_view s : {"http", "https", "ftp", "ws", "wss"})
        if (EqualsNoCase(scheme, s)) return true;
    return false;
}

// Working space kept by the caller, so that a scan does not allocate.
struct Scratch {
    std::string ref, merged, dots;
};

std::string_view SkipSlashes(std::string_view s) {
    std::size_t k = 0;
    while (k < s.size() && s[k] == '/') ++k;
    return s.substr(k);
}

// The reference as the URL Standard reads it, in RFC 3986 form: a backslash
// before the query is a slash; the base's own scheme without "//" is dropped
// ("http:x.gif" is relative to an http page); another special scheme names a
// host with or without slashes ("https:x" is https://x); and any number of
// slashes may stand before a host. `special` tells whether the result is an
// address of a special scheme.
std::string_view ToRfcForm(std::string_view ref, const UrlParts& b, std::string& buf, bool& special) {
    const UrlParts r = Split(ref);
    special = r.hasScheme ? IsSpecialScheme(r.scheme) : (b.hasScheme && IsSpecialScheme(b.scheme));
    if (!special) return ref;

    buf.assign(ref);
    const std::size_t end = std::min(buf.find_first_of("?#"), buf.size());
    std::replace(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(end), '\\', '/');

    const std::size_t schemeEnd = r.hasScheme ? r.scheme.size() + 1 : 0;
    const std::string_view rest = std::string_view(buf).substr(schemeEnd);
    const bool sameScheme = r.hasScheme && b.hasScheme && EqualsNoCase(r.scheme, b.scheme);
    if (r.hasScheme && !sameScheme) {
        const std::string_view host = SkipSlashes(rest);
        // No host at all is no address; the text then stays as it is.
        if (host.empty() || host.front() == '?' || host.front() == '#') return buf;
        std::string out(buf.substr(0, schemeEnd));
        out += "//";
        out.append(host);
        buf = std::move(out);
        return buf;
    }
    if (rest.starts_with("//")) {
        const std::string_view host = SkipSlashes(rest);
        if (host.size() + 2 == rest.size()) return buf;
        // Keeps the scheme as written: "HTTP://Other/" stays "HTTP://Other/".
        buf = buf.substr(0, schemeEnd) + "//" + std::string(host);
        return buf;
    }
    // The page's own scheme alone, or no scheme: relative to the page.
    return std::string_view(buf).substr(schemeEnd);
}

// Dot segments may be percent-encoded ("%2e", ".%2E", "%2e%2e"...).
std::string_view DecodeDotSegments(std::string_view path, std::string& buf) {
    auto isDot = [](std::string_view seg) { return seg == "." || EqualsNoCase(seg, "%2e"); };
    bool any = false;
    for (std::size_t k = 0; k + 2 < path.size() && !any; ++k)
        any = path[k] == '%' && path[k + 1] == '2' && Lower(path[k + 2]) == 'e';
    if (!any) return path;
    buf.clear();
    std::size_t i = 0;
    for (;;) {
        const std::size_t slash = path.find('/', i);
        const std::string_view seg = path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
        bool twoDots = false;
        for (std::size_t cut = 1; cut < seg.size() && !twoDots; ++cut)
            twoDots = isDot(seg.substr(0, cut)) && isDot(seg.substr(cut));
        if (isDot(seg)) {
            buf += '.';
        } else if (twoDots) {
            buf += "..";
        } else {
            buf.append(seg);
        }
        if (slash == std::string_view::npos) break;
        buf += '/';
        i = slash + 1;
    }
    return buf;
}

void RemoveDots(std::string_view path, bool special, std::string& out, std::string& buf) {
    RemoveDotSegments(special ? DecodeDotSegments(path, buf) : path, out);
}

// RFC 3986, 5.2.2 and 5.3, with the URL Standard's readings above: `ref`
// (already cleaned) against `base`.
void Resolve(std::string_view ref, const UrlParts& b, std::string& out, Scratch& scratch) {
    out.clear();
    if (ref.empty()) return;  // an empty value names no file: a browser fetches nothing for it
    bool special = false;
    ref = ToRfcForm(ref, b, scratch.ref, special);
    std::string& merged = scratch.merged;
    UrlParts r = Split(ref);
    const UrlParts* authority = &r;
    std::string_view query = r.query;
    bool hasQuery = r.hasQuery;
    std::string_view scheme = r.hasScheme ? r.scheme : b.scheme;
    bool hasScheme = r.hasScheme || b.hasScheme;
    if (!r.hasScheme && !r.hasAuthority) authority = &b;

    if (hasScheme) {
        out.append(scheme);
        out += ':';
    }
    if (authority->hasAuthority) {
        out += "//";
        out.append(authority->authority);
    }
    if (r.hasScheme || r.hasAuthority || r.path.starts_with("/")) {
        RemoveDots(r.path, special, out, scratch.dots);
    } else if (r.path.empty()) {
        // The page's own path, in the form a browser would have made of it.
        RemoveDots(b.path, special, out, scratch.dots);
        if (!hasQuery) {
            query = b.query;
            hasQuery = b.hasQuery;
        }
    } else {
        // Merge (5.2.3): the base's folder, then the reference.
        merged.clear();
        if (b.hasAuthority && b.path.empty()) {
            merged = "/";
        } else {
            std::size_t slash = b.path.rfind('/');
            if (slash != std::string_view::npos) merged.assign(b.path.substr(0, slash + 1));
        }
        merged.append(r.path);
        RemoveDots(merged, special, out, scratch.dots);
    }
    if (hasQuery) {
        out += '?';
        out.append(query);
    }
    if (r.hasFragment) {
        out += '#';
        out.append(r.fragment);
    }
}

// A value that names a file on a server: no scheme, or one of these. Others
// (data:, javascript:, about:, mailto: ...) are not downloads.
bool NamesServerFile(std::string_view value) {
    UrlParts p = Split(value);
    if (!p.hasScheme) return true;
    return EqualsNoCase(p.scheme, "http") || EqualsNoCase(p.scheme, "https") || EqualsNoCase(p.scheme, "ftp");
}

// ---- Character references ----

// Decodes the reference at in[at] ('&'); returns the bytes used, 0 when it is
// not one (the '&' then stands for itself).
std::size_t DecodeOne(std::string_view in, std::size_t at, std::string& out) {
    std::string_view r = in.substr(at + 1);
    if (r.starts_with("#")) {
        bool hex = r.size() > 1 && (r[1] == 'x' || r[1] == 'X');
        std::size_t k = hex ? 2 : 1;
        unsigned long cp = 0;
        std::size_t digits = 0;
        for (; k < r.size(); ++k, ++digits) {
            char c = r[k];
            unsigned d;
            if (IsDigit(c)) d = static_cast<unsigned>(c - '0');
            else if (hex && Lower(c) >= 'a' && Lower(c) <= 'f') d = static_cast<unsigned>(Lower(c) - 'a' + 10);
            else break;
            cp = cp * (hex ? 16 : 10) + d;
            if (cp > 0x10FFFF) cp = 0x110000;  // stays out of range, no overflow
        }
        if (digits == 0) return 0;
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        platform::AppendUtf8(out, static_cast<char32_t>(cp));
        if (k < r.size() && r[k] == ';') ++k;
        return 1 + k;
    }
    // The names an address can need; HTML also knows the upper-case forms.
    static constexpr struct {
        std::string_view name;
        char byte;
    } kNamed[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''},
                  {"AMP;", '&'}, {"LT;", '<'}, {"GT;", '>'}, {"QUOT;", '"'}};
    for (const auto& e : kNamed) {
        if (r.starts_with(e.name)) {
            out += e.byte;
            return 1 + e.name.size();
        }
    }
    return 0;
}

void DecodeCharRefs(std::string_view in, std::string& out) {
    out.clear();
    std::size_t from = 0;
    for (;;) {
        std::size_t amp = in.find('&', from);
        if (amp == std::string_view::npos) break;
        out.append(in.substr(from, amp - from));
        std::size_t used = DecodeOne(in, amp, out);
        if (used == 0) {
            out += '&';
            used = 1;
        }
        from = amp + used;
    }
    out.append(in.substr(from));
}

// ---- The scan ----

// The next "src=" (any case, nothing between the four bytes) starting at or
// after `from` and before `limit`.
std::size_t FindSrc(std::string_view t, std::size_t from, std::size_t limit) {
    std::size_t end = std::min(t.size(), limit + 3);
    std::size_t e = from + 3;
    while (e < end) {
        const void* hit = std::memchr(t.data() + e, '=', end - e);
        if (hit == nullptr) break;
        e = static_cast<std::size_t>(static_cast<const char*>(hit) - t.data());
        // b | 0x20 folds exactly the two letter cases and nothing else onto these.
        if ((t[e - 3] | 0x20) == 's' && (t[e - 2] | 0x20) == 'r' && (t[e - 1] | 0x20) == 'c') return e - 3;
        ++e;
    }
    return std::string_view::npos;
}

bool EndsUnquoted(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '>'; }

// The file name of an address: the text after its last "/" up to the first
// "?" of that text; "" without "/" or when the address ends with one.
std::string_view FileNameOf(std::string_view url) {
    std::size_t slash = url.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == url.size()) return {};
    std::string_view name = url.substr(slash + 1);
    return name.substr(0, name.find('?'));
}

// The extension of an address as it stands: its file name from the last "."
// on; "" without a "." or when a "\" or ":" follows it.
std::string_view RawExtension(std::string_view url) {
    std::string_view name = FileNameOf(url);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string_view ext = name.substr(dot);
    if (ext.find_first_of("\\:") != std::string_view::npos) return {};
    return ext;
}

// Told from the extension as it stands ("e.swf;jsessionid=1" is Flash too),
// before the clean-up that makes the stored name.
bool IsFlash(std::string_view ext) {
    return ext.size() >= 4 && Lower(ext[1]) == 's' && Lower(ext[2]) == 'w' && Lower(ext[3]) == 'f';
}

// Entries at CR LF, CR or LF; unlike a loaded file, a zero byte is kept.
void SetLines(StringList& list, std::string_view text) {
    list.Clear();
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>((lf ? lf : end) - p)));
        const char* brk = cr ? cr : lf;
        if (brk == nullptr) {
            list.Add(std::string(p, end));
            break;
        }
        list.Add(std::string(p, brk));
        p = brk + 1;
        if (*brk == '\r' && p < end && *p == '\n') ++p;
    }
}

} // namespace

std::string UrlToFileName(const std::string& url) { return std::string(FileNameOf(url)); }

std::string URL2BaseURL(const std::string& url) {
    if (url.find('/') == std::string::npos) return "";
    int slashes = 0;
    std::size_t last = std::string::npos;
    for (std::size_t i = 1; i < url.size(); ++i) {
        if (url[i] != '/') continue;
        last = i;
        if (++slashes == 3) break;
    }
    // An address whose only "/" is its first character: that "/" is its base.
    if (last == std::string::npos) return "/";
    return url.substr(0, last + 1);
}

namespace {

// A base is read as a browser reads any address ("\" as "/", dot segments
// gone, slashes before the host passed over) before anything is resolved
// against it; otherwise a result would change when resolved again.
void ReadBase(const std::string& base, std::string& parsed, Scratch& scratch) {
    std::string cleaned;
    CleanUrlText(base, cleaned);
    Resolve(cleaned, Split(""), parsed, scratch);
    // An http, https or ftp address without a host is no address at all (a
    // browser refuses it): nothing resolves against it.
    const UrlParts p = Split(parsed);
    if (IsSpecialScheme(p.scheme)) {
        std::string_view host = p.authority.substr(p.authority.rfind('@') + 1);
        if (host.empty() || host[0] != '[') host = host.substr(0, host.find(':'));
        if (host.empty()) parsed.clear();
    }
}

} // namespace

void Rel2AbsURL(std::string& ref, const std::string& base) {
    std::string cleaned, parsedBase, out;
    Scratch scratch;
    CleanUrlText(ref, cleaned);
    ReadBase(base, parsedBase, scratch);
    Resolve(cleaned, Split(parsedBase), out, scratch);
    ref = std::move(out);
}

std::string DecodeReferences(std::string_view raw) {
    std::string out;
    DecodeCharRefs(raw, out);
    return out;
}

PageAddresses::PageAddresses(const std::string& pageUrl) {
    Scratch scratch;
    ReadBase(pageUrl, base_, scratch);
}

std::string PageAddresses::Resolve(std::string_view raw) const {
    std::string decoded;
    DecodeCharRefs(raw, decoded);
    return ResolveDecoded(decoded);
}

std::string PageAddresses::ResolveDecoded(std::string_view value) const {
    std::string cleaned, out;
    CleanUrlText(value, cleaned);
    if (cleaned.empty() || !NamesServerFile(cleaned)) return {};
    Scratch scratch;
    capture::Resolve(cleaned, Split(base_), out, scratch);
    return out;
}

std::string BrowserUrl(const std::string& url) {
    std::string address = url;
    Rel2AbsURL(address, "");
    return address;
}

std::string UrlExtension(const std::string& url) {
    // A fragment names no part of the file: "a.gif#top" is stored as ".gif",
    // which is also the name the rewritten page asks for.
    std::string_view ext = RawExtension(url);
    ext = ext.substr(0, ext.find('#'));
    // Only names every file system (and the PSP) takes; anything else gets none.
    if (ext.size() < 2 || ext.size() > kMaxExtensionChars + 1) return "";
    for (char c : ext.substr(1))
        if (!(IsAlpha(c) || IsDigit(c) || c == '_' || c == '-')) return "";
    return std::string(ext);
}

namespace {

// Where the scan puts the rewritten page.
class PageOut {
public:
    virtual ~PageOut() = default;
    virtual void Append(std::string_view bytes) = 0;
    // The local name of a collected reference starts or ends here.
    virtual void NameStarts() {}
    virtual void NameEnds() {}
};

class StringOut final : public PageOut {
public:
    explicit StringOut(std::string& text) : text_(text) {}
    void Append(std::string_view bytes) override { text_.append(bytes); }

private:
    std::string& text_;
};

// The page as the page list saves it: each line ended by CR LF, whatever
// ended it before (CR LF, CR or LF), a last line without one given one.
// Written in large pieces; where each local name stands is noted.
class SavedPageOut final : public PageOut {
public:
    SavedPageOut(const std::function<bool(std::string_view)>& write, std::vector<NamePlace>* names)
        : write_(write), names_(names) {}

    void Append(std::string_view bytes) override {
        std::size_t i = 0;
        while (i < bytes.size()) {
            if (afterCr_) {
                afterCr_ = false;
                if (bytes[i] == '\n') {
                    ++i;
                    continue;
                }
            }
            std::size_t k = bytes.find_first_of("\r\n", i);
            if (k == std::string_view::npos) k = bytes.size();
            if (k > i) {
                Put(bytes.substr(i, k - i));
                atLineStart_ = false;
            }
            if (k < bytes.size()) {
                Put("\r\n");
                atLineStart_ = true;
                afterCr_ = bytes[k] == '\r';
                ++k;
            }
            i = k;
        }
    }
    void NameStarts() override {
        if (names_ != nullptr) names_->push_back({Written(), 0});
    }
    void NameEnds() override {
        if (names_ != nullptr) names_->back().length = static_cast<std::size_t>(Written() - names_->back().offset);
    }

    // The end of the page; false when a write failed.
    bool Finish() {
        if (!atLineStart_) Put("\r\n");
        Flush();
        return ok_;
    }

private:
    static constexpr std::size_t kBuffer = std::size_t{1} << 16;

    std::uint64_t Written() const { return written_ + buffer_.size(); }
    void Put(std::string_view bytes) {
        if (buffer_.size() + bytes.size() < kBuffer) {
            buffer_.append(bytes);
            return;
        }
        // A long stretch goes out as it is, not through the buffer.
        Flush();
        Send(bytes);
    }
    void Flush() {
        Send(buffer_);
        buffer_.clear();
    }
    void Send(std::string_view bytes) {
        if (bytes.empty()) return;
        if (ok_) ok_ = write_(bytes);
        written_ += bytes.size();
    }

    const std::function<bool(std::string_view)>& write_;
    std::vector<NamePlace>* names_;
    std::string buffer_;
    std::uint64_t written_ = 0;
    bool afterCr_ = false;
    bool atLineStart_ = true;
    bool ok_ = true;
};

void Scan(std::string_view t, StringList& urls, int j, const std::string& pageUrl, bool& stop,
          const std::function<void()>& pump, PageOut& out) {
    urls.Clear();
    std::string decoded, value, absolute;
    Scratch scratch;
    std::string baseText;
    ReadBase(pageUrl, baseText, scratch);
    const UrlParts base = Split(baseText);
    const std::string prefix = "DL" + std::to_string(j) + "_";

    int n = 0;

    // Stop is tested after every position; only the pump can set it while the
    // scan runs, so a stop set beforehand lets the first position through.
    const std::size_t limit = stop ? 1 : t.size();
    std::size_t pos = 0;  // t[0, pos) is done
    while (pos < t.size()) {
        std::size_t i = FindSrc(t, pos, limit);
        if (i == std::string_view::npos) break;
        out.Append(t.substr(pos, i - pos));
        pos = i;
        if (pump) pump();

        // The value: quoted (" or ') up to its closing quote, which the
        // closing replaces; unquoted up to white space or ">", where a space
        // is replaced by the closing and anything else stays in the page.
        std::size_t start = i + 4, end, next, keep;
        if (start < t.size() && (t[start] == '"' || t[start] == '\'')) {
            std::size_t close = t.find(t[start], start + 1);
            if (close == std::string_view::npos) {
                // The value would run to the end of the page: no tag can
                // follow, so nothing is a reference; the text stays as it is.
                break;
            }
            ++start;
            end = close;
            next = keep = close + 1;
        } else {
            end = start;
            while (end < t.size() && !EndsUnquoted(t[end])) ++end;
            keep = end;
            next = (end < t.size() && t[end] == ' ') ? end + 1 : end;
        }

        DecodeCharRefs(t.substr(start, end - start), decoded);
        CleanUrlText(decoded, value);
        if (!NamesServerFile(value)) {
            out.Append(t.substr(i, keep - i));
            pos = keep;
        } else if (n >= kMaxRelatedFiles) {
            out.Append(kOpening);
            out.Append(kClosing);
            pos = next;
        } else {
            Resolve(value, base, absolute, scratch);
            out.Append(kOpening);
            if (!IsFlash(RawExtension(absolute))) {
                out.NameStarts();
                out.Append(prefix);
                out.Append(std::to_string(n));
                out.Append(UrlExtension(absolute));
                out.NameEnds();
                urls.Add(absolute);
                ++n;
            }
            out.Append(kClosing);
            pos = next;
        }
        if (stop) break;
    }
    out.Append(t.substr(pos));
}

} // namespace

void GetImgURLs(StringList& page, StringList& urls, int j, const std::string& pageUrl, bool& stop,
                const std::function<void()>& pump) {
    std::string out;
    {
        const std::string text = page.Text();
        out.reserve(text.size() + text.size() / 8 + 64);
        StringOut to(out);
        Scan(text, urls, j, pageUrl, stop, pump, to);
    }
    SetLines(page, out);
}

bool RewritePage(std::string_view bytes, StringList& urls, int j, const std::string& pageUrl, bool& stop,
                 const std::function<void()>& pump, const std::function<bool(std::string_view)>& write,
                 std::vector<NamePlace>* names) {
    if (names != nullptr) names->clear();
    SavedPageOut out(write, names);
    Scan(bytes, urls, j, pageUrl, stop, pump, out);
    return out.Finish();
}

} // namespace torvane::capture
