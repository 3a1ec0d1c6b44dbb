// The tokenizer: one function per state of the HTML Standard, each reading
// the character at the current position and deciding whether to consume it
// ("reconsume" is simply not moving). Text, attribute values and comments are
// read in runs with a byte table, and kept as slices of the source until
// something decodes differently from its bytes.
#include "html/tokenizer.h"

#include <array>
#include <cstring>
#include <string>
#include <unordered_set>

#include "html/entities.h"

namespace torvane::html {

namespace {

using namespace std::string_view_literals;
using State = Tokenizer::State;
using Kind = Token::Kind;

// One past U+10FFFF, so it can never equal a decoded character. Peek returns it with length 0, so
// Skip on it does not move, and a state can still call EmitEof after peeking it.
constexpr char32_t kEof = 0x110000;  // past every code point
// Stands in for NUL where a state replaces it, for invalid UTF-8, and for numeric references to 0,
// to surrogates or to values above U+10FFFF.
constexpr char32_t kReplacement = 0xFFFD;

// What numeric references to 0x80-0x9F stand for: the windows-1252 characters
// pages meant by them (0 where the code point stays as it is).
constexpr char32_t kC1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The bytes a state must look at one by one; the others it passes over in a
// run. CR (to become LF) and the bytes of non-ASCII characters (to be checked
// as UTF-8) are always among them.
using Stops = std::array<bool, 256>;

// Scan's fast path passes only over bytes that are not stops. Without CR and the non-ASCII bytes
// among the stops, a run could copy a CR or an invalid sequence straight into a slice of the
// source.
constexpr Stops MakeStops(std::string_view bytes) {
    Stops s{};
    for (char c : bytes) s[static_cast<unsigned char>(c)] = true;
    s['\r'] = true;
    for (std::size_t b = 0x80; b < 0x100; ++b) s[b] = true;
    return s;
}

constexpr Stops kDataStops = MakeStops("<&"sv);  // NUL stays NUL in data
// The sv suffix keeps the embedded NUL in the view. Built from a plain literal, the view would end
// at the NUL and NUL would not be a stop.
constexpr Stops kRcdataStops = MakeStops("<&\0"sv);
constexpr Stops kRawtextStops = MakeStops("<\0"sv);
constexpr Stops kPlaintextStops = MakeStops("\0"sv);
// The dash is a stop because the dash states must count dashes one at a time to find "-->".
constexpr Stops kEscapedStops = MakeStops("-<\0"sv);
constexpr Stops kDoubleQuotedStops = MakeStops("\"&\0"sv);
constexpr Stops kSingleQuotedStops = MakeStops("'&\0"sv);
// An unquoted value ends at white space or ">", and stops at "&" for references and at NUL for
// U+FFFD.
constexpr Stops kUnquotedStops = MakeStops("\t\n\f &>\0"sv);
// A comment stops at "<" to notice a nested "<!--", and at "-" because a dash may begin the "-->"
// that ends it.
constexpr Stops kCommentStops = MakeStops("<-\0"sv);
constexpr Stops kBogusCommentStops = MakeStops(">\0"sv);
// Only "]" can begin "]]>". NUL is not a stop here, so a CDATA section passes it through
// unchanged.
constexpr Stops kCdataStops = MakeStops("]"sv);
// Names stop at upper case letters too, which they take in lower case.
constexpr Stops kTagNameStops = MakeStops("\t\n\f />\0ABCDEFGHIJKLMNOPQRSTUVWXYZ"sv);
// The same stops as a tag name, plus "=", which ends an attribute name.
constexpr Stops kAttributeNameStops = MakeStops("\t\n\f />=\0ABCDEFGHIJKLMNOPQRSTUVWXYZ"sv);

// One character of the input: its code point (kEof past the end), how many
// bytes it takes, and whether those bytes are its UTF-8 as they stand (not
// for CR, CR LF, or invalid bytes).
struct Ch {
    char32_t c;
    std::uint32_t len;
    // When same is true, callers can extend a slice of the source instead of copying. When it is
    // false, the character is copied by code point: CR and CR LF become LF, and invalid bytes
    // become U+FFFD.
    bool same;
};

// The WHATWG UTF-8 decoder on the sequence at `i`: an invalid sequence is one
// U+FFFD for its longest valid start ("maximal subpart").
Ch DecodeUtf8(std::string_view s, std::size_t i) {
    // b is the lead byte. Only C2-DF, E0-EF and F0-F4 begin a valid sequence.
    const unsigned b = static_cast<unsigned char>(s[i]);
    unsigned need = 0;
    unsigned lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    // C0 and C1 are absent because they would only encode overlong forms of ASCII; they fall to
    // the invalid case below.
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        cp = b & 0x0F;
        // After E0, the second byte must be at least A0, which rules out overlong three-byte
        // forms.
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        cp = b & 0x07;
        // After F0, the second byte must be at least 90, which rules out overlong four-byte forms.
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
        // A continuation byte, C0, C1 or F5-FF becomes one U+FFFD that covers just that byte.
        return {kReplacement, 1, false};
    }
    for (std::uint32_t k = 1; k <= need; ++k) {
        // A truncated sequence covers the lead byte and the valid continuation bytes read so far.
        // For example, E2 82 at the end of the input gives U+FFFD with length 2.
        if (i + k >= s.size()) return {kReplacement, k, false};
        const unsigned c = static_cast<unsigned char>(s[i + k]);
        // A bad continuation byte is not consumed: the replacement covers only the bytes before
        // it. For example, E2 41 gives U+FFFD with length 1, and the 41 is read next as "A".
        if (c < lo || c > hi) return {kReplacement, k, false};
        // Only the first continuation byte has a narrowed range; each later one must be in 80-BF.
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, need + 1, true};
}

// Encodes c as UTF-8 in one to four bytes, chosen by its size. For example, U+00E9 becomes C3 A9:
// 0xC0|(0xE9>>6) and 0x80|(0xE9&0x3F).
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// CR is not listed because Peek has already turned every CR into LF.
constexpr bool IsSpace(char32_t c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
constexpr bool IsUpper(char32_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLower(char32_t c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAlpha(char32_t c) { return IsUpper(c) || IsLower(c); }
constexpr bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool IsAlnum(char32_t c) { return IsAlpha(c) || IsDigit(c); }
// Lowers ASCII letters only; every other code point is returned as it is.
constexpr char32_t ToLower(char32_t c) { return IsUpper(c) ? c + 0x20 : c; }

// Gives the value of a hex digit, or -1 for anything else. Callers reject values at or above their
// base, so decimal references refuse a-f.
constexpr int HexValue(char32_t c) {
    if (IsDigit(c)) return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Storage for decoded strings that never moves, so that views into it stay
// valid while the tokenizer lives.
class Arena {
public:
    // An empty string returns an empty view and uses no storage. A string that does not fit starts
    // a new block, and the rest of the old block is left unused. Blocks are never freed or moved
    // before the arena is destroyed, which keeps every view it handed out valid.
    std::string_view Store(std::string_view s) {
        if (s.empty()) return {};
        if (s.size() > left_) Grow(s.size());
        char* at = next_;
        std::memcpy(at, s.data(), s.size());
        next_ += s.size();
        left_ -= s.size();
        return {at, s.size()};
    }

private:
    static constexpr std::size_t kBlock = 16 * 1024;
    void Grow(std::size_t atLeast) {
        // A string bigger than a block gets a block of its own, exactly its size. For example, a
        // 20000-byte string gets a 20000-byte block.
        const std::size_t size = atLeast > kBlock ? atLeast : kBlock;
        blocks_.emplace_back(new char[size]);
        next_ = blocks_.back().get();
        left_ = size;
    }
    // Growing this vector moves only the pointers, not the characters they own, so views into
    // earlier blocks stay valid.
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

// A string being read: bytes [begin, end) of the source while it reads as
// them, a copy once it does not.
struct Text {
    // begin and end mean something only while copied is false. After Copy, buf holds the whole
    // string and later additions are appended to it.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool copied = false;
    std::string buf;
    bool Empty() const { return copied ? buf.empty() : begin == end; }
    void Clear() {
        begin = end = 0;
        copied = false;
        buf.clear();
    }
};

// Queue slots and cur are reused by swapping, and Next hands the caller's old token back into the
// queue. Every field must therefore be cleared here, so nothing from an earlier token leaks into
// the next one.
void ResetToken(Token& t, Kind kind) {
    t.kind = kind;
    t.source = {};
    t.text = {};
    t.name = {};
    t.attributes.clear();
    t.selfClosing = false;
    t.publicId = {};
    t.systemId = {};
    t.hasName = t.hasPublicId = t.hasSystemId = t.forceQuirks = false;
}

// Tags with more attributes than this find duplicates with a hash set.
constexpr std::size_t kLinearDuplicateScan = 32;

// Everything the states share.
struct Core {
    // Token views point either into this source or into arena. The source must outlive the
    // tokenizer and every token that is still in use.
    std::string_view src;
    std::size_t pos = 0;
    State state = State::Data;
    State returnState = State::Data;  // of a character reference
    // Set only through SetAllowCdata. While it is false, "<![CDATA[" starts a bogus comment
    // instead of a CDATA section.
    bool allowCdata = false;
    // Once this is set, Next stops running states and only drains what is still queued.
    bool eof = false;
    // Updated by each emitted start tag and by SetLastStartTag. AppropriateEndTag compares end tag
    // names in RCDATA, RAWTEXT and script data against it.
    std::string lastStartTag;
    bool hasLastStartTag = false;
    Arena arena;

    // Tokens ready to be given: at most a run of text and what ended it.
    std::array<Token, 3> queue;
    // A ring buffer. Next runs states only while it is empty, and a single step queues at most a
    // finished run plus one token (Queue), so two of the three slots are the most ever used.
    std::size_t head = 0, count = 0;

    // The run of text being read.
    Text run;
    // Opens when the first character of a run is emitted. runRange then spans every source byte
    // behind the run, references and CRs included, even where the text differs from those bytes.
    bool runOpen = false;
    Range runRange;

    Token cur;          // the tag, comment or DOCTYPE being read
    Text name;          // of the tag or DOCTYPE
    Text attrName, attrValue;
    Text data;          // of the comment
    Text publicId, systemId;
    // Used only for tags with more than kLinearDuplicateScan attributes; filled by SeenAttribute.
    std::unordered_set<std::string_view> attrNames;  // of a tag with many attributes

    std::size_t ltAt = 0;   // the "<" of the markup being read
    std::size_t refAt = 0;  // the "&" of the character reference being read
    // The value of the numeric reference being read. Number stops growing it once it passes
    // 0x10FFFF.
    std::uint32_t refCode = 0;
    std::string temp;       // the script double-escape buffer

    // Reading

    Ch Peek() const {
        // At the end, the length is 0 so Skip does nothing, and same is true so Take adds no
        // bytes.
        if (pos >= src.size()) return {kEof, 0, true};
        const unsigned char b = static_cast<unsigned char>(src[pos]);
        if (b >= 0x80) return DecodeUtf8(src, pos);
        if (b != '\r') return {b, 1, true};
        // A CR LF pair reads as one LF of length 2, and a lone CR as an LF of length 1. same is
        // false, so the text gets an LF rather than the source bytes.
        const bool crlf = pos + 1 < src.size() && src[pos + 1] == '\n';
        return {'\n', crlf ? 2u : 1u, false};
    }
    void Skip(Ch c) { pos += c.len; }
    // The end of the run from `i` that reads as its bytes and holds no stop.
    std::size_t Scan(std::size_t i, const Stops& stops) const {
        for (;;) {
            while (i < src.size() && !stops[static_cast<unsigned char>(src[i])]) ++i;
            if (i >= src.size() || static_cast<unsigned char>(src[i]) < 0x80) return i;
            const Ch c = DecodeUtf8(src, i);
            if (!c.same) return i;
            i += c.len;
        }
    }
    // substr is cut short at the end of the source, so a tail shorter than s never matches.
    bool LookingAt(std::string_view s) const { return src.substr(pos, s.size()) == s; }
    bool LookingAtNoCase(std::string_view s) const {
        // This guard comes before the loop reads pos+i. s must be lower case, since only the
        // source side is lowered.
        if (src.size() - pos < s.size()) return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (ToLower(static_cast<unsigned char>(src[pos + i])) != static_cast<unsigned char>(s[i])) return false;
        return true;
    }

    // Strings

    void Copy(Text& t) {
        // Switches the text to its buffer, which starts with the slice it covered so far.
        t.copied = true;
        t.buf.assign(src.substr(t.begin, t.end - t.begin));
    }
    // Stays a slice while each new piece starts where the last one ended. For example, [10,20)
    // then [20,25) becomes [10,25) with no copy. A gap, such as a decoded reference in between,
    // forces a copy.
    void AddSource(Text& t, std::size_t b, std::size_t e) {
        if (!t.copied) {
            // An empty text takes on the new range as it is, whatever bytes it covered before.
            if (t.begin == t.end) {
                t.begin = b;
                t.end = e;
                return;
            }
            if (b == t.end) {
                t.end = e;
                return;
            }
            Copy(t);
        }
        t.buf.append(src.data() + b, e - b);
    }
    // A decoded character may differ from its source bytes, so it always forces a copy.
    void AddCodePoint(Text& t, char32_t c) {
        if (!t.copied) Copy(t);
        AppendUtf8(t.buf, c);
    }
    // Adds the current character and consumes it.
    void Take(Text& t, Ch c) {
        if (c.same) AddSource(t, pos, pos + c.len);
        else AddCodePoint(t, c.c);
        Skip(c);
    }
    // Adds `as` instead of the character read, but skips all of that character's bytes.
    void TakeAs(Text& t, Ch c, char32_t as) {
        AddCodePoint(t, as);
        Skip(c);
    }
    // Adds the whole run of plain bytes up to the next stop in one step.
    void TakePlain(Text& t, const Stops& stops) {
        const std::size_t e = Scan(pos, stops);
        if (e != pos) AddSource(t, pos, e);
        pos = e;
    }
    std::string_view Current(const Text& t) const {
        return t.copied ? std::string_view(t.buf) : src.substr(t.begin, t.end - t.begin);
    }
    // A slice of the source is returned as it is. A buffer is copied into arena because buf is
    // cleared and reused for the next string.
    std::string_view Keep(const Text& t) { return t.copied ? arena.Store(t.buf) : Current(t); }

    // Text runs

    void RunCovers(std::size_t b, std::size_t e) {
        // The run's start is fixed by the first character. Each later character moves only the
        // end.
        if (!runOpen) {
            runOpen = true;
            runRange.begin = b;
        }
        runRange.end = e;
    }
    void EmitSource(std::size_t b, std::size_t e) {
        RunCovers(b, e);
        AddSource(run, b, e);
    }
    void EmitCodePoint(char32_t c, std::size_t b, std::size_t e) {
        RunCovers(b, e);
        AddCodePoint(run, c);
    }
    void EmitChar(Ch c) {
        if (c.same) EmitSource(pos, pos + c.len);
        else EmitCodePoint(c.c, pos, pos + c.len);
        Skip(c);
    }
    void EmitAs(Ch c, char32_t as) {
        EmitCodePoint(as, pos, pos + c.len);
        Skip(c);
    }
    // The text counterpart of TakePlain: a run of plain bytes goes out as one slice.
    void EmitPlain(const Stops& stops) {
        const std::size_t e = Scan(pos, stops);
        if (e != pos) EmitSource(pos, e);
        pos = e;
    }

    // Tokens

    Token& Push() {
        // Takes the slot after the last queued token, wrapping around. The caller must reset or
        // swap into it, since it may hold a token handed back by Next.
        Token& t = queue[(head + count) % queue.size()];
        ++count;
        return t;
    }
    void FinishRun() {
        // A run that covered bytes but produced no text is dropped. For example, "<![CDATA[]]>"
        // opens a run but yields no character token.
        if (runOpen && !run.Empty()) {
            Token& t = Push();
            ResetToken(t, Kind::Character);
            t.source = runRange;
            t.text = Keep(run);
        }
        run.Clear();
        runOpen = false;
    }
    void Queue() {
        // The token's source ends at pos, just past its ">". The pending text is finished first,
        // so it comes out before the token. The swap leaves the slot's old token in cur, and the
        // next Start call resets it.
        cur.source.end = pos;
        FinishRun();
        std::swap(Push(), cur);
    }
    void EmitEof() {
        // Flushes the pending text and then stops the machine. An unfinished tag or value in cur
        // is not queued.
        FinishRun();
        eof = true;
    }

    // Tags

    void StartTag(Kind kind) {
        // The token's source starts at the "<" that opened it, remembered in ltAt.
        ResetToken(cur, kind);
        cur.source.begin = ltAt;
        name.Clear();
    }
    // Upper case letters are lowered and NUL becomes U+FFFD. Any other character, including
    // non-ASCII, is added as it decodes.
    void TakeNameChar(Text& t, Ch c) {
        if (IsUpper(c.c)) TakeAs(t, c, ToLower(c.c));
        else if (c.c == 0) TakeAs(t, c, kReplacement);
        else Take(t, c);
    }
    void EmitTag() {
        // End tags do not change lastStartTag, so an unmatched end tag cannot become the one that
        // closes raw text.
        cur.name = Keep(name);
        if (cur.kind == Kind::StartTag) {
            lastStartTag.assign(cur.name);
            hasLastStartTag = true;
        }
        Queue();
    }
    // Compares the lowered name read so far. It is false before any start tag has been seen.
    bool AppropriateEndTag() const { return hasLastStartTag && Current(name) == lastStartTag; }
    Token::Attribute& Attr() { return cur.attributes.back(); }
    void StartAttribute() {
        // Every attribute is added, duplicates included; the duplicate flag marks the later ones.
        // The name and whole ranges start at the current character.
        Token::Attribute& a = cur.attributes.emplace_back();
        a.nameRange.begin = a.whole.begin = pos;
        attrName.Clear();
        attrValue.Clear();
    }
    void EndAttributeName() {
        Token::Attribute& a = Attr();
        a.name = Keep(attrName);
        a.nameRange.end = a.whole.end = pos;
        // An attribute without a value keeps an empty value range placed at the end of its name.
        a.valueRange = {pos, pos};
        a.duplicate = SeenAttribute(a.name);
    }
    bool SeenAttribute(std::string_view n) {
        // before is the number of earlier attributes. Up to 32 earlier ones are scanned in a line.
        // At 33 the set is rebuilt from all earlier names, and from then on each new name is
        // inserted. For example, the 34th attribute builds the set, and the 35th only inserts.
        const std::size_t before = cur.attributes.size() - 1;
        if (before <= kLinearDuplicateScan) {
            for (std::size_t i = 0; i < before; ++i)
                if (cur.attributes[i].name == n) return true;
            return false;
        }
        if (before == kLinearDuplicateScan + 1) {
            attrNames.clear();
            for (std::size_t i = 0; i < before; ++i) attrNames.insert(cur.attributes[i].name);
        }
        return !attrNames.insert(n).second;
    }
    void TakeEquals(Ch c) {
        Skip(c);
        Token::Attribute& a = Attr();
        // hasValue is set as soon as "=" is seen, so "a=" before ">" has a value, and it is empty.
        a.hasValue = true;
        a.whole.end = pos;
        a.valueRange = {pos, pos};
    }
    void StartValue() { Attr().valueRange.begin = pos; }
    // In quoted values this runs before the closing quote is skipped, so valueRange ends at the
    // quote.
    void EndValue() {
        Token::Attribute& a = Attr();
        a.value = Keep(attrValue);
        a.valueRange.end = a.whole.end = pos;
    }

    // Comments and DOCTYPEs

    void StartComment() {
        ResetToken(cur, Kind::Comment);
        cur.source.begin = ltAt;
        data.Clear();
    }
    void EmitComment() {
        // The comment's source covers "<!--" through "-->", while text holds only what lies
        // between them.
        cur.text = Keep(data);
        Queue();
    }
    void StartDoctype() {
        ResetToken(cur, Kind::Doctype);
        cur.source.begin = ltAt;
        name.Clear();
        publicId.Clear();
        systemId.Clear();
    }
    void EmitDoctype() {
        // Empty identifiers come out as empty views. hasPublicId and hasSystemId are set
        // separately when the opening quote is read, so "" still counts as present.
        cur.name = Keep(name);
        cur.publicId = Keep(publicId);
        cur.systemId = Keep(systemId);
        Queue();
    }
    void EmitQuirkyDoctype() {
        cur.forceQuirks = true;
        EmitDoctype();
    }

    // Character references

    void StartReference(Ch amp, State from) {
        // refAt marks the "&" so that a reference which resolves to nothing can be flushed from
        // there as source bytes.
        refAt = pos;
        Skip(amp);
        returnState = from;
        state = State::CharacterReference;
    }
    // Chooses where the reference's result goes: into the attribute value, or into the text run.
    bool InAttribute() const {
        return returnState == State::AttributeValueDoubleQuoted || returnState == State::AttributeValueSingleQuoted ||
               returnState == State::AttributeValueUnquoted;
    }
    // "Flush code points consumed as a character reference": bytes as they stand.
    void FlushSource(std::size_t b, std::size_t e) {
        if (InAttribute()) AddSource(attrValue, b, e);
        else EmitSource(b, e);
    }
    void FlushCodePoint(char32_t c) {
        if (InAttribute()) AddCodePoint(attrValue, c);
        else EmitCodePoint(c, refAt, pos);
    }
    // Does not move pos, so the next state reads the same character again.
    void Reconsume(State s) { state = s; }
};

// ---- The states -----------------------------------------------------------

using Step = void (*)(Core&);

// Passes over plain bytes first, then handles one stopping character. A NUL in data is emitted as
// NUL.
void Data(Core& m) {
    m.EmitPlain(kDataStops);
    const Ch c = m.Peek();
    if (c.c == '&') return m.StartReference(c, State::Data);
    if (c.c == '<') {
        m.ltAt = m.pos;
        m.Skip(c);
        m.state = State::TagOpen;
        return;
    }
    if (c.c == kEof) return m.EmitEof();
    m.EmitChar(c);
}

// RCDATA, RAWTEXT and script data: text up to "<", and "&" in RCDATA only;
// NUL becomes U+FFFD.
void TextState(Core& m, const Stops& stops, State lessThan, bool references) {
    m.EmitPlain(stops);
    const Ch c = m.Peek();
    // The return state is the current state, so the reference goes back to RCDATA.
    if (references && c.c == '&') return m.StartReference(c, m.state);
    if (c.c == '<') {
        m.ltAt = m.pos;
        m.Skip(c);
        m.state = lessThan;
        return;
    }
    if (c.c == 0) return m.EmitAs(c, kReplacement);
    if (c.c == kEof) return m.EmitEof();
    m.EmitChar(c);
}
void Rcdata(Core& m) { TextState(m, kRcdataStops, State::RcdataLessThanSign, true); }
void Rawtext(Core& m) { TextState(m, kRawtextStops, State::RawtextLessThanSign, false); }
void ScriptData(Core& m) { TextState(m, kRawtextStops, State::ScriptDataLessThanSign, false); }
void Plaintext(Core& m) {
    m.EmitPlain(kPlaintextStops);
    const Ch c = m.Peek();
    if (c.c == 0) return m.EmitAs(c, kReplacement);
    if (c.c == kEof) return m.EmitEof();
    m.EmitChar(c);
}

// The "<" has been skipped but not emitted. Only the branch that turns it into text adds it to the
// run.
void TagOpen(Core& m) {
    const Ch c = m.Peek();
    if (c.c == '!') {
        m.Skip(c);
        m.state = State::MarkupDeclarationOpen;
    } else if (c.c == '/') {
        m.Skip(c);
        m.state = State::EndTagOpen;
    } else if (IsAlpha(c.c)) {
        m.StartTag(Kind::StartTag);
        m.Reconsume(State::TagName);
    } else if (c.c == '?') {
        m.StartComment();
        m.Reconsume(State::BogusComment);
    } else {
        m.EmitSource(m.ltAt, m.pos);  // the "<" was text
        // The "<" is emitted before the end of input, so a trailing "<" still appears in the text.
        if (c.c == kEof) return m.EmitEof();
        m.Reconsume(State::Data);
    }
}

void EndTagOpen(Core& m) {
    const Ch c = m.Peek();
    if (IsAlpha(c.c)) {
        m.StartTag(Kind::EndTag);
        m.Reconsume(State::TagName);
    } else if (c.c == '>') {
        m.FinishRun();  // "</>" is dropped: the texts around it are runs of their own
        m.Skip(c);
        m.state = State::Data;
    } else if (c.c == kEof) {
        // "</" at the end of the input is text.
        m.EmitSource(m.ltAt, m.pos);
        m.EmitEof();
    } else {
        // "</" followed by a character other than a letter or ">" becomes a bogus comment. For
        // example, "</ x>" gives the comment " x".
        m.StartComment();
        m.Reconsume(State::BogusComment);
    }
}

void TagName(Core& m) {
    m.TakePlain(m.name, kTagNameStops);
    const Ch c = m.Peek();
    if (IsSpace(c.c)) {
        m.Skip(c);
        m.state = State::BeforeAttributeName;
    } else if (c.c == '/') {
        m.Skip(c);
        m.state = State::SelfClosingStartTag;
    } else if (c.c == '>') {
        m.Skip(c);
        m.EmitTag();
        m.state = State::Data;
    } else if (c.c == kEof) {
        // Input that ends inside a tag name drops the tag: cur is never queued.
        m.EmitEof();
    } else {
        // Upper case letters, NUL and non-ASCII characters come here one at a time.
        m.TakeNameChar(m.name, c);
    }
}

// "<" in RCDATA, RAWTEXT or script data: an end tag may follow.
void LessThanSign(Core& m, State text, State endTagOpen) {
    const Ch c = m.Peek();
    if (c.c == '/') {
        m.Skip(c);
        m.state = endTagOpen;
        return;
    }
    // The "<" becomes text, and the character is read again in the text state.
    m.EmitSource(m.ltAt, m.pos);
    m.Reconsume(text);
}
void EndTagOpenIn(Core& m, State text, State endTagName) {
    const Ch c = m.Peek();
    if (IsAlpha(c.c)) {
        m.StartTag(Kind::EndTag);
        m.Reconsume(endTagName);
        return;
    }
    // "</" followed by anything but a letter is text in these states. It never becomes a bogus
    // comment, as it does in data.
    m.EmitSource(m.ltAt, m.pos);  // "</"
    m.Reconsume(text);
}
// Only the end tag of the element that switched to `text` ends it; anything
// else is text, "</" and the letters read as they are in the source.
void EndTagNameIn(Core& m, State text) {
    const Ch c = m.Peek();
    // Letters build the lowered name, while the source bytes keep their case in case the tag turns
    // out to be text.
    if (IsAlpha(c.c)) return m.TakeNameChar(m.name, c);
    // The whole name must match. For example, in a title element "</titlex>" gives "titlex",
    // fails, and stays text.
    if (m.AppropriateEndTag()) {
        if (IsSpace(c.c)) {
            m.Skip(c);
            m.state = State::BeforeAttributeName;
            return;
        }
        if (c.c == '/') {
            m.Skip(c);
            m.state = State::SelfClosingStartTag;
            return;
        }
        if (c.c == '>') {
            m.Skip(c);
            m.EmitTag();
            m.state = State::Data;
            return;
        }
    }
    // The raw "</" and the letters go out as text, with their original case. The character that
    // stopped the name is then read in the text state.
    m.EmitSource(m.ltAt, m.pos);
    m.Reconsume(text);
}

void RcdataLessThanSign(Core& m) { LessThanSign(m, State::Rcdata, State::RcdataEndTagOpen); }
void RcdataEndTagOpen(Core& m) { EndTagOpenIn(m, State::Rcdata, State::RcdataEndTagName); }
void RcdataEndTagName(Core& m) { EndTagNameIn(m, State::Rcdata); }
void RawtextLessThanSign(Core& m) { LessThanSign(m, State::Rawtext, State::RawtextEndTagOpen); }
void RawtextEndTagOpen(Core& m) { EndTagOpenIn(m, State::Rawtext, State::RawtextEndTagName); }
void RawtextEndTagName(Core& m) { EndTagNameIn(m, State::Rawtext); }

void ScriptDataLessThanSign(Core& m) {
    const Ch c = m.Peek();
    if (c.c == '!') {
        m.Skip(c);
        // "<!" is text at once; only the dashes that follow can start an escape.
        m.EmitSource(m.ltAt, m.pos);  // "<!"
        m.state = State::ScriptDataEscapeStart;
        return;
    }
    LessThanSign(m, State::ScriptData, State::ScriptDataEndTagOpen);
}
void ScriptDataEndTagOpen(Core& m) { EndTagOpenIn(m, State::ScriptData, State::ScriptDataEndTagName); }
void ScriptDataEndTagName(Core& m) { EndTagNameIn(m, State::ScriptData); }

// "<!-" and "<!--" in script data.
void ScriptDataEscapeStart(Core& m, State next) {
    const Ch c = m.Peek();
    // Anything but a dash returns to script data unconsumed, so "<!x" stays plain text.
    if (c.c != '-') return m.Reconsume(State::ScriptData);
    m.EmitChar(c);
    m.state = next;
}
void ScriptDataEscapeStart(Core& m) { ScriptDataEscapeStart(m, State::ScriptDataEscapeStartDash); }
void ScriptDataEscapeStartDash(Core& m) { ScriptDataEscapeStart(m, State::ScriptDataEscapedDashDash); }

// Escaped script data ("<!--" seen) and its dash states: `dashes` in a row
// seen before the current character.
void Escaped(Core& m, int dashes) {
    // Only the no-dash state takes the fast path. After one or two dashes, each character must be
    // looked at alone so the count stays right.
    if (dashes == 0) m.EmitPlain(kEscapedStops);
    const Ch c = m.Peek();
    if (c.c == '-') {
        m.EmitChar(c);
        m.state = dashes == 0 ? State::ScriptDataEscapedDash : State::ScriptDataEscapedDashDash;
    } else if (c.c == '<') {
        // The "<" is held back with ltAt, and later states emit it as text or as part of an end
        // tag.
        m.ltAt = m.pos;
        m.Skip(c);
        m.state = State::ScriptDataEscapedLessThanSign;
    } else if (c.c == '>' && dashes == 2) {
        m.EmitChar(c);
        m.state = State::ScriptData;
    } else if (c.c == 0) {
        m.EmitAs(c, kReplacement);
        m.state = State::ScriptDataEscaped;
    } else if (c.c == kEof) {
        m.EmitEof();
    } else {
        m.EmitChar(c);
        m.state = State::ScriptDataEscaped;
    }
}
void ScriptDataEscaped(Core& m) { Escaped(m, 0); }
void ScriptDataEscapedDash(Core& m) { Escaped(m, 1); }
void ScriptDataEscapedDashDash(Core& m) { Escaped(m, 2); }

// A letter after "<" starts the double-escape check. "<" goes out now, and each letter is emitted
// as it is read while temp gathers its lowered form.
void ScriptDataEscapedLessThanSign(Core& m) {
    const Ch c = m.Peek();
    if (IsAlpha(c.c)) {
        m.temp.clear();
        m.EmitSource(m.ltAt, m.pos);
        return m.Reconsume(State::ScriptDataDoubleEscapeStart);
    }
    LessThanSign(m, State::ScriptDataEscaped, State::ScriptDataEscapedEndTagOpen);
}
void ScriptDataEscapedEndTagOpen(Core& m) {
    EndTagOpenIn(m, State::ScriptDataEscaped, State::ScriptDataEscapedEndTagName);
}
void ScriptDataEscapedEndTagName(Core& m) { EndTagNameIn(m, State::ScriptDataEscaped); }

// A "script" tag name switches between escaped and double-escaped script
// data; the letters are text either way.
void DoubleEscapeSwitch(Core& m, State ifScript, State otherwise) {
    const Ch c = m.Peek();
    if (IsSpace(c.c) || c.c == '/' || c.c == '>') {
        // For example, "<script>" inside escaped data switches to double-escaped. "<scripts "
        // leaves temp as "scripts" and no switch happens.
        m.state = m.temp == "script" ? ifScript : otherwise;
        return m.EmitChar(c);
    }
    // A non-letter before the name ends, such as a digit, is read again in `otherwise` without
    // being emitted here.
    if (!IsAlpha(c.c)) return m.Reconsume(otherwise);
    m.temp.push_back(static_cast<char>(ToLower(c.c)));
    m.EmitChar(c);
}
void ScriptDataDoubleEscapeStart(Core& m) {
    DoubleEscapeSwitch(m, State::ScriptDataDoubleEscaped, State::ScriptDataEscaped);
}
void ScriptDataDoubleEscapeEnd(Core& m) {
    DoubleEscapeSwitch(m, State::ScriptDataEscaped, State::ScriptDataDoubleEscaped);
}

void DoubleEscaped(Core& m, int dashes) {
    if (dashes == 0) m.EmitPlain(kEscapedStops);
    const Ch c = m.Peek();
    if (c.c == '-') {
        m.EmitChar(c);
        m.state = dashes == 0 ? State::ScriptDataDoubleEscapedDash : State::ScriptDataDoubleEscapedDashDash;
    } else if (c.c == '<') {
        // In double-escaped data no end tag can end the script, so "<" goes out as text at once.
        m.EmitChar(c);
        m.state = State::ScriptDataDoubleEscapedLessThanSign;
    } else if (c.c == '>' && dashes == 2) {
        m.EmitChar(c);
        m.state = State::ScriptData;
    } else if (c.c == 0) {
        m.EmitAs(c, kReplacement);
        m.state = State::ScriptDataDoubleEscaped;
    } else if (c.c == kEof) {
        m.EmitEof();
    } else {
        m.EmitChar(c);
        m.state = State::ScriptDataDoubleEscaped;
    }
}
void ScriptDataDoubleEscaped(Core& m) { DoubleEscaped(m, 0); }
void ScriptDataDoubleEscapedDash(Core& m) { DoubleEscaped(m, 1); }
void ScriptDataDoubleEscapedDashDash(Core& m) { DoubleEscaped(m, 2); }
void ScriptDataDoubleEscapedLessThanSign(Core& m) {
    const Ch c = m.Peek();
    // Only "</" can lead to "</script" and back to escaped data.
    if (c.c != '/') return m.Reconsume(State::ScriptDataDoubleEscaped);
    m.temp.clear();
    m.EmitChar(c);
    m.state = State::ScriptDataDoubleEscapeEnd;
}

// ---- Attributes

void BeforeAttributeName(Core& m) {
    const Ch c = m.Peek();
    if (IsSpace(c.c)) return m.Skip(c);
    // "/", ">" and the end of input are read again in AfterAttributeName, which handles them for
    // every attribute state.
    if (c.c == '/' || c.c == '>' || c.c == kEof) return m.Reconsume(State::AfterAttributeName);
    m.StartAttribute();
    if (c.c == '=') m.Take(m.attrName, c);  // a name that starts with "="
    m.state = State::AttributeName;
}

void AttributeName(Core& m) {
    m.TakePlain(m.attrName, kAttributeNameStops);
    const Ch c = m.Peek();
    // The name ends with the input too, and is recorded before the end-of-input handling runs.
    if (IsSpace(c.c) || c.c == '/' || c.c == '>' || c.c == kEof) {
        m.EndAttributeName();
        return m.Reconsume(State::AfterAttributeName);
    }
    if (c.c == '=') {
        m.EndAttributeName();
        m.TakeEquals(c);
        m.state = State::BeforeAttributeValue;
        return;
    }
    m.TakeNameChar(m.attrName, c);
}

// Runs after a name with no "=" yet. A new name here, as in "a b", starts another attribute that
// has no value.
void AfterAttributeName(Core& m) {
    const Ch c = m.Peek();
    if (IsSpace(c.c)) return m.Skip(c);
    if (c.c == '/') {
        m.Skip(c);
        m.state = State::SelfClosingStartTag;
    } else if (c.c == '=') {
        m.TakeEquals(c);
        m.state = State::BeforeAttributeValue;
    } else if (c.c == '>') {
        m.Skip(c);
        m.EmitTag();
        m.state = State::Data;
    } else if (c.c == kEof) {
        m.EmitEof();
    } else {
        m.StartAttribute();
        m.Reconsume(State::AttributeName);
    }
}

void BeforeAttributeValue(Core& m) {
    const Ch c = m.Peek();
    if (IsSpace(c.c)) return m.Skip(c);
    if (c.c == '"' || c.c == '\'') {
        m.Skip(c);
        // The value starts after the opening quote, so valueRange leaves the quotes out.
        m.StartValue();
        m.state = c.c == '"' ? State::AttributeValueDoubleQuoted : State::AttributeValueSingleQuoted;
    } else if (c.c == '>') {
        m.Skip(c);  // a missing value: the attribute is empty
        m.EmitTag();
        m.state = State::Data;
    } else {
        // The first character of an unquoted value is read again as part of the value.
        m.StartValue();
        m.Reconsume(State::AttributeValueUnquoted);
    }
}

// EndValue runs before the quote is skipped, so valueRange ends at the quote. whole.end is then
// moved past it.
void QuotedValue(Core& m, char32_t quote, const Stops& stops) {
    m.TakePlain(m.attrValue, stops);
    const Ch c = m.Peek();
    if (c.c == quote) {
        m.EndValue();
        m.Skip(c);
        m.Attr().whole.end = m.pos;
        m.state = State::AfterAttributeValueQuoted;
    } else if (c.c == '&') {
        // The current state is the quoted state, and the reference returns to it.
        m.StartReference(c, m.state);
    } else if (c.c == 0) {
        m.TakeAs(m.attrValue, c, kReplacement);
    } else if (c.c == kEof) {
        // Input that ends inside a value drops the whole tag.
        m.EmitEof();
    } else {
        m.Take(m.attrValue, c);
    }
}
void AttributeValueDoubleQuoted(Core& m) { QuotedValue(m, '"', kDoubleQuotedStops); }
void AttributeValueSingleQuoted(Core& m) { QuotedValue(m, '\'', kSingleQuotedStops); }

void AttributeValueUnquoted(Core& m) {
    m.TakePlain(m.attrValue, kUnquotedStops);
    const Ch c = m.Peek();
    if (IsSpace(c.c)) {
        m.EndValue();
        m.Skip(c);
        m.state = State::BeforeAttributeName;
    } else if (c.c == '&') {
        m.StartReference(c, State::AttributeValueUnquoted);
    } else if (c.c == '>') {
        m.EndValue();
        m.Skip(c);
        m.EmitTag();
        m.state = State::Data;
    } else if (c.c == 0) {
        m.TakeAs(m.attrValue, c, kReplacement);
    } else if (c.c == kEof) {
        m.EmitEof();
    } else {
        m.Take(m.attrValue, c);
    }
}

// A character straight after the quote, as in a="1"b, starts a new attribute without being
// consumed.
void AfterAttributeValueQuoted(Core& m) {
    const Ch c = m.Peek();
    if (IsSpace(c.c)) {
        m.Skip(c);
        m.state = State::BeforeAttributeName;
    } else if (c.c == '/') {
        m.Skip(c);
        m.state = State::SelfClosingStartTag;
    } else if (c.c == '>') {
        m.Skip(c);
        m.EmitTag();
        m.state = State::Data;
    } else if (c.c == kEof) {
        m.EmitEof();
    } else {
        m.Reconsume(State::BeforeAttributeName);
    }
}

void SelfClosingStartTag(Core& m) {
    const Ch c = m.Peek();
    if (c.c == '>') {
        m.Skip(c);
        m.cur.selfClosing = true;
        m.EmitTag();
        m.state = State::Data;
    } else if (c.c == kEof) {
        m.EmitEof();
    } else {
        // A "/" not followed by ">" is ignored. For example, "<a / b>" has just the attribute b.
        m.Reconsume(State::BeforeAttributeName);
    }
}

// ---- Comments

void BogusComment(Core& m) {
    // The data starts at whatever follows "<!", "</" or "<". A "?" that opened the comment is
    // reconsumed here, so "<?xml?>" gives the data "?xml?".
    m.TakePlain(m.data, kBogusCommentStops);
    const Ch c = m.Peek();
    if (c.c == '>') {
        m.Skip(c);
        m.EmitComment();
        m.state = State::Data;
    } else if (c.c == kEof) {
        m.EmitComment();
        m.EmitEof();
    } else if (c.c == 0) {
        m.TakeAs(m.data, c, kReplacement);
    } else {
        m.Take(m.data, c);
    }
}

void MarkupDeclarationOpen(Core& m) {
    if (m.LookingAt("--")) {
        m.pos += 2;
        m.StartComment();
        m.state = State::CommentStart;
    } else if (m.LookingAtNoCase("doctype")) {
        m.pos += 7;
        m.StartDoctype();
        m.state = State::Doctype;
    } else if (m.LookingAt("[CDATA[") && m.allowCdata) {
        m.pos += 7;
        m.FinishRun();  // the section is a run of its own, its markup included
        m.RunCovers(m.ltAt, m.pos);
        m.state = State::CdataSection;
    } else if (m.LookingAt("[CDATA[")) {
        m.StartComment();
        // Outside foreign content, the "[CDATA[" text becomes the start of a bogus comment's data.
        m.AddSource(m.data, m.pos, m.pos + 7);
        m.pos += 7;
        m.state = State::BogusComment;
    } else {
        m.StartComment();
        m.state = State::BogusComment;
    }
}

// The dashes that may end a comment are added to its data only once they
// turn out not to: they are the bytes just before the current position.
void AddPendingDashes(Core& m, std::size_t n) { m.AddSource(m.data, m.pos - n, m.pos); }

// "<!-->" is an empty comment.
void CommentStart(Core& m) {
    const Ch c = m.Peek();
    if (c.c == '-') {
        m.Skip(c);
        m.state = State::CommentStartDash;
    } else if (c.c == '>') {
        m.Skip(c);
        m.EmitComment();
        m.state = State::Data;
    } else {
        m.Reconsume(State::Comment);
    }
}

// "<!--->" is an empty comment too.
void CommentStartDash(Core& m) {
    const Ch c = m.Peek();
    if (c.c == '-') {
        m.Skip(c);
        m.state = State::CommentEnd;
    } else if (c.c == '>') {
        m.Skip(c);
        m.EmitComment();
        m.state = State::Data;
    } else if (c.c == kEof) {
        m.EmitComment();
        m.EmitEof();
    } else {
        // The dash that was skipped is added to the data now, since no "-->" followed it.
        AddPendingDashes(m, 1);
        m.Reconsume(State::Comment);
    }
}

void Comment(Core& m) {
    m.TakePlain(m.data, kCommentStops);
    const Ch c = m.Peek();
    if (c.c == '<') {
        // "<" goes into the data at once. The states after it only watch for a nested "<!--"; they
        // never end the comment.
        m.Take(m.data, c);
        m.state = State::CommentLessThanSign;
    } else if (c.c == '-') {
        // The dash is held back until it is known whether "-->" follows.
        m.Skip(c);
        m.state = State::CommentEndDash;
    } else if (c.c == 0) {
        m.TakeAs(m.data, c, kReplacement);
    } else if (c.c == kEof) {
        m.EmitComment();
        m.EmitEof();
    } else {
        m.Take(m.data, c);
    }
}

// "<!--" inside a comment: only noticed, the text stays data.
void CommentLessThanSign(Core& m) {
    const Ch c = m.Peek();
    if (c.c == '!') {
        m.Take(m.data, c);
        m.state = State::CommentLessThanSignBang;
    } else if (c.c == '<') {
        m.Take(m.data, c);
    } else {
        m.Reconsume(State::Comment);
    }
}
void CommentLessThanSignBang(Core& m) {
    const Ch c = m.Peek();
    if (c.c != '-') return m.Reconsume(State::Comment);
    m.Skip(c);
    m.state = State::CommentLessThanSignBangDash;
}
void CommentLessThanSignBangDash(Core& m) {
    const Ch c = m.Peek();
    // After "<!-", a character other than a dash is read in CommentEndDash, which treats the dash
    // just skipped as pending.
    if (c.c != '-') return m.Reconsume(State::CommentEndDash);
    m.Skip(c);
    m.state = State::CommentLessThanSignBangDashDash;
}
// After a nested "<!--", the last two dashes are pending, as if "--" had been read.
void CommentLessThanSignBangDashDash(Core& m) { m.Reconsume(State::CommentEnd); }

void CommentEndDash(Core& m) {
    const Ch c = m.Peek();
    if (c.c == '-') {
        m.Skip(c);
        m.state = State::CommentEnd;
    } else if (c.c == kEof) {
        m.EmitComment();
        m.EmitEof();
    } else {
        AddPendingDashes(m, 1);
        m.Reconsume(State::Comment);
    }
}

void CommentEnd(Core& m) {
    const Ch c = m.Peek();
    if (c.c == '>') {
        m.Skip(c);
        m.EmitComment();
        m.state = State::Data;
    } else if (c.c == '!') {
        m.Skip(c);
        m.state = State::CommentEndBang;
    } else if (c.c == '-') {
        m.AddSource(m.data, m.pos - 2, m.pos - 1);  // the first of three dashes
        m.Skip(c);
    } else if (c.c == kEof) {
        m.EmitComment();
        m.EmitEof();
    } else {
        // Both pending dashes become data when anything other than ">", "!", "-" or the end of
        // input follows.
        AddPendingDashes(m, 2);
        m.Reconsume(State::Comment);
    }
}

void CommentEndBang(Core& m) {
    const Ch c = m.Peek();
    if (c.c == '-') {
        // For example, "--!-" puts "--!" into the data and holds the last dash as pending.
        AddPendingDashes(m, 3);  // "--!"
        m.Skip(c);
        m.state = State::CommentEndDash;
    } else if (c.c == '>') {
        m.Skip(c);
        m.EmitComment();
        m.state = State::Data;
    } else if (c.c == kEof) {
        m.EmitComment();
        m.EmitEof();
    } else {
        AddPendingDashes(m, 3);
        m.Reconsume(State::Comment);
    }
}

// ---- DOCTYPE

// ">" and the end of the input end a DOCTYPE in most of its states; true when
// `c` was one of them.
bool DoctypeEnds(Core& m, Ch c, bool quirks) {
    if (c.c == '>') {
        m.Skip(c);
        // A quirks flag, once set, is never cleared. Passing false here keeps whatever earlier
        // states decided.
        m.cur.forceQuirks = m.cur.forceQuirks || quirks;
        m.EmitDoctype();
        m.state = State::Data;
        return true;
    }
    if (c.c == kEof) {
        // A DOCTYPE cut off by the end of input is always forced into quirks mode.
        m.EmitQuirkyDoctype();
        m.EmitEof();
        return true;
    }
    return false;
}

void Doctype(Core& m) {
    const Ch c = m.Peek();
    if (c.c == kEof) {
        m.EmitQuirkyDoctype();
        return m.EmitEof();
    }
    // A missing space, as in "<!DOCTYPEhtml>", is accepted: the character is read again as the
    // start of the name.
    if (IsSpace(c.c)) m.Skip(c);
    m.state = State::BeforeDoctypeName;
}

void BeforeDoctypeName(Core& m) {
    const Ch c = m.Peek();
    if (IsSpace(c.c)) return m.Skip(c);
    // "<!DOCTYPE>" has no name and is forced into quirks mode.
    if (DoctypeEnds(m, c, true)) return;
    m.cur.hasName = true;
    m.TakeNameChar(m.name, c);
    m.state = State::DoctypeName;
}

void DoctypeName(Core& m) {
    const Ch c = m.Peek();
    if (IsSpace(c.c)) {
        m.Skip(c);
        m.state = State::AfterDoctypeName;
        return;
    }
    if (DoctypeEnds(m, c, false)) return;
    m.TakeNameChar(m.name, c);
}

void BogusDoctypeFrom(Core& m, bool quirks) {
    m.cur.forceQuirks = m.cur.forceQuirks || quirks;
    m.Reconsume(State::BogusDoctype);
}

void AfterDoctypeName(Core& m) {
    const Ch c = m.Peek();
    if (IsSpace(c.c)) return m.Skip(c);
    if (DoctypeEnds(m, c, false)) return;
    // "PUBLIC" or "SYSTEM" is matched in any letter case, starting at the current character.
    if (m.LookingAtNoCase("public")) {
        m.pos += 6;
        m.state = State::AfterDoctypePublicKeyword;
    } else if (m.LookingAtNoCase("system")) {
        m.pos += 6;
        m.state = State::AfterDoctypeSystemKeyword;
    } else {
        BogusDoctypeFrom(m, true);
    }
}

// After "PUBLIC" or "SYSTEM" (`keyword`), and before the identifier once past
// the white space: a quote opens the identifier.
void BeforeIdentifier(Core& m, bool keyword, bool system) {
    const Ch c = m.Peek();
    if (IsSpace(c.c)) {
        m.Skip(c);
        // After the keyword, white space moves to the before-identifier state. In that state,
        // white space is only skipped.
        if (keyword) m.state = system ? State::BeforeDoctypeSystemIdentifier : State::BeforeDoctypePublicIdentifier;
        return;
    }
    if (c.c == '"' || c.c == '\'') {
        m.Skip(c);
        const bool dq = c.c == '"';
        // A quote straight after the keyword, with no space, is accepted and sets the identifier's
        // flag.
        if (system) {
            m.cur.hasSystemId = true;
            m.state = dq ? State::DoctypeSystemIdentifierDoubleQuoted : State::DoctypeSystemIdentifierSingleQuoted;
        } else {
            m.cur.hasPublicId = true;
            m.state = dq ? State::DoctypePublicIdentifierDoubleQuoted : State::DoctypePublicIdentifierSingleQuoted;
        }
        return;
    }
    // ">" before any identifier forces quirks mode.
    if (DoctypeEnds(m, c, true)) return;
    BogusDoctypeFrom(m, true);
}
void AfterDoctypePublicKeyword(Core& m) { BeforeIdentifier(m, true, false); }
void BeforeDoctypePublicIdentifier(Core& m) { BeforeIdentifier(m, false, false); }
void AfterDoctypeSystemKeyword(Core& m) { BeforeIdentifier(m, true, true); }
void BeforeDoctypeSystemIdentifier(Core& m) { BeforeIdentifier(m, false, true); }

// The quote that opened the identifier closes it. ">" or the end of input before that quote ends
// the DOCTYPE in quirks mode.
void Identifier(Core& m, Text& id, char32_t quote, State after) {
    const Ch c = m.Peek();
    if (c.c == quote) {
        m.Skip(c);
        m.state = after;
    } else if (c.c == 0) {
        m.TakeAs(id, c, kReplacement);
    } else if (!DoctypeEnds(m, c, true)) {
        m.Take(id, c);
    }
}
void DoctypePublicIdentifierDoubleQuoted(Core& m) {
    Identifier(m, m.publicId, '"', State::AfterDoctypePublicIdentifier);
}
void DoctypePublicIdentifierSingleQuoted(Core& m) {
    Identifier(m, m.publicId, '\'', State::AfterDoctypePublicIdentifier);
}
void DoctypeSystemIdentifierDoubleQuoted(Core& m) {
    Identifier(m, m.systemId, '"', State::AfterDoctypeSystemIdentifier);
}
void DoctypeSystemIdentifierSingleQuoted(Core& m) {
    Identifier(m, m.systemId, '\'', State::AfterDoctypeSystemIdentifier);
}

// After the public identifier, and past the white space after it: a system
// identifier may follow.
void AfterPublicIdentifier(Core& m) {
    const Ch c = m.Peek();
    if (IsSpace(c.c)) {
        m.Skip(c);
        m.state = State::BetweenDoctypePublicAndSystemIdentifiers;
        return;
    }
    // A second quote in either state opens the system identifier.
    if (c.c == '"' || c.c == '\'') {
        m.Skip(c);
        m.cur.hasSystemId = true;
        m.state = c.c == '"' ? State::DoctypeSystemIdentifierDoubleQuoted : State::DoctypeSystemIdentifierSingleQuoted;
        return;
    }
    // ">" right after the public identifier does not force quirks. QuirksFromDoctype judges the
    // identifiers later.
    if (DoctypeEnds(m, c, false)) return;
    BogusDoctypeFrom(m, true);
}
void AfterDoctypePublicIdentifier(Core& m) { AfterPublicIdentifier(m); }
void BetweenDoctypePublicAndSystemIdentifiers(Core& m) { AfterPublicIdentifier(m); }

void AfterDoctypeSystemIdentifier(Core& m) {
    const Ch c = m.Peek();
    if (IsSpace(c.c)) return m.Skip(c);
    if (DoctypeEnds(m, c, false)) return;
    BogusDoctypeFrom(m, false);  // only an error: the DOCTYPE is whole
}

// Characters are skipped until ">" or the end of input. forceQuirks keeps whatever state sent the
// DOCTYPE here set.
void BogusDoctype(Core& m) {
    const Ch c = m.Peek();
    if (c.c == '>') {
        m.Skip(c);
        m.EmitDoctype();
        m.state = State::Data;
    } else if (c.c == kEof) {
        m.EmitDoctype();
        m.EmitEof();
    } else {
        m.Skip(c);
    }
}

// ---- CDATA sections

void CdataSection(Core& m) {
    // Plain text runs up to "]"; every other character is emitted unchanged.
    m.EmitPlain(kCdataStops);
    const Ch c = m.Peek();
    if (c.c == ']') {
        m.Skip(c);
        m.state = State::CdataSectionBracket;
    } else if (c.c == kEof) {
        m.EmitEof();
    } else {
        m.EmitChar(c);  // NUL included: the tree builder decides
    }
}

void CdataSectionBracket(Core& m) {
    const Ch c = m.Peek();
    if (c.c == ']') {
        m.Skip(c);
        m.state = State::CdataSectionEnd;
        return;
    }
    // A single "]" not followed by another becomes text. It is the byte just before pos.
    m.EmitSource(m.pos - 1, m.pos);
    m.Reconsume(State::CdataSection);
}

void CdataSectionEnd(Core& m) {
    const Ch c = m.Peek();
    if (c.c == ']') {
        // In "]]]" the first bracket becomes text, and the last two may still begin "]]>".
        m.EmitSource(m.pos - 2, m.pos - 1);
        m.Skip(c);
    } else if (c.c == '>') {
        m.Skip(c);
        m.RunCovers(m.pos, m.pos);  // the "]]>" too
        m.FinishRun();
        m.state = State::Data;
    } else {
        // "]]" followed by anything but "]" or ">" becomes text, and that character is read again
        // in the section.
        m.EmitSource(m.pos - 2, m.pos);
        m.Reconsume(State::CdataSection);
    }
}

// ---- Character references

void CharacterReference(Core& m) {
    const Ch c = m.Peek();
    // A letter or digit starts a named reference. The "&" has already been consumed.
    if (IsAlnum(c.c)) return m.Reconsume(State::NamedCharacterReference);
    if (c.c == '#') {
        m.Skip(c);
        m.state = State::NumericCharacterReference;
        return;
    }
    m.FlushSource(m.refAt, m.pos);  // the "&" alone
    m.Reconsume(m.returnState);
}

constexpr std::size_t kLongestReferenceName = 32;

void NamedCharacterReference(Core& m) {
    // The lookup sees at most kLongestReferenceName bytes from pos. A length of 0 means no name
    // matched.
    const NamedReference r = LongestNamedReference(m.src.substr(m.pos, kLongestReferenceName));
    if (r.length == 0) {
        // With no match, the "&" alone is flushed. The letters and digits are then passed through
        // by AmbiguousAmpersand.
        m.FlushSource(m.refAt, m.pos);
        return m.Reconsume(State::AmbiguousAmpersand);
    }
    m.pos += r.length;
    const bool semicolon = m.src[m.pos - 1] == ';';
    // In attribute values, "&amp=" and "&ampx" stay as they are: they are
    // often parts of URLs.
    if (m.InAttribute() && !semicolon && m.pos < m.src.size() &&
        (m.src[m.pos] == '=' || IsAlnum(static_cast<unsigned char>(m.src[m.pos])))) {
        // The whole "&amp" stays as its source bytes, so the value keeps the literal text.
        m.FlushSource(m.refAt, m.pos);
    } else {
        m.FlushCodePoint(r.codePoints[0]);
        // A second code point of 0 means the reference stands for only one character.
        if (r.codePoints[1] != 0) m.FlushCodePoint(r.codePoints[1]);
    }
    m.state = m.returnState;
}

// Flushes letters and digits one per step as source bytes. The first other character is read again
// in the return state. For example, "&zzz;" gives the text "&zzz;".
void AmbiguousAmpersand(Core& m) {
    const Ch c = m.Peek();
    if (!IsAlnum(c.c)) return m.Reconsume(m.returnState);
    m.FlushSource(m.pos, m.pos + c.len);
    m.Skip(c);
}

void NumericCharacterReference(Core& m) {
    // Cleared for each reference, so digits from an earlier one never carry over.
    m.refCode = 0;
    const Ch c = m.Peek();
    if (c.c == 'x' || c.c == 'X') {
        m.Skip(c);
        m.state = State::HexadecimalCharacterReferenceStart;
        return;
    }
    m.Reconsume(State::DecimalCharacterReferenceStart);
}

void NumberStart(Core& m, int base, State digits) {
    const Ch c = m.Peek();
    const int v = HexValue(c.c);
    // The first digit is read again by the digits state, which adds it to refCode.
    if (v >= 0 && v < base) return m.Reconsume(digits);
    m.FlushSource(m.refAt, m.pos);  // "&#" or "&#x" without digits
    m.Reconsume(m.returnState);
}
void HexadecimalCharacterReferenceStart(Core& m) { NumberStart(m, 16, State::HexadecimalCharacterReference); }
void DecimalCharacterReferenceStart(Core& m) { NumberStart(m, 10, State::DecimalCharacterReference); }

// Builds the value digit by digit. For example, "&#x41;" gives 4, then 0x41. Once refCode passes
// 0x10FFFF further digits no longer add to it, so it stays within 32 bits.
void Number(Core& m, std::uint32_t base) {
    const Ch c = m.Peek();
    const int v = HexValue(c.c);
    if (v >= 0 && static_cast<std::uint32_t>(v) < base) {
        m.Skip(c);
        // Past U+10FFFF the value no longer matters, only that it is too big.
        if (m.refCode <= 0x10FFFF) m.refCode = m.refCode * base + static_cast<std::uint32_t>(v);
        return;
    }
    // The ";" is optional. Without it, the character that ended the digits is read again in the
    // return state.
    if (c.c == ';') m.Skip(c);
    m.state = State::NumericCharacterReferenceEnd;
}
void HexadecimalCharacterReference(Core& m) { Number(m, 16); }
void DecimalCharacterReference(Core& m) { Number(m, 10); }

// 0, values above 0x10FFFF and surrogates become U+FFFD. 0x80-0x9F go through kC1Replacements,
// where an entry of 0 keeps the code point as it is.
char32_t NumericReferenceValue(std::uint32_t code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kReplacement;
    if (code >= 0x80 && code <= 0x9F && kC1Replacements[code - 0x80] != 0) return kC1Replacements[code - 0x80];
    return code;  // noncharacters and controls are errors, kept as they are
}

void NumericCharacterReferenceEnd(Core& m) {
    // The value is flushed as one code point. In text, the run covers the reference from "&" to
    // pos.
    m.FlushCodePoint(NumericReferenceValue(m.refCode));
    m.state = m.returnState;
}

// ---- The table of states

struct StateStep {
    State state;
    Step step;
};

// The order of entries does not matter: IndexSteps places each step at the index of its state.
constexpr StateStep kStateSteps[] = {
    {State::Data, Data},
    {State::Rcdata, Rcdata},
    {State::Rawtext, Rawtext},
    {State::ScriptData, ScriptData},
    {State::Plaintext, Plaintext},
    {State::TagOpen, TagOpen},
    {State::EndTagOpen, EndTagOpen},
    {State::TagName, TagName},
    {State::RcdataLessThanSign, RcdataLessThanSign},
    {State::RcdataEndTagOpen, RcdataEndTagOpen},
    {State::RcdataEndTagName, RcdataEndTagName},
    {State::RawtextLessThanSign, RawtextLessThanSign},
    {State::RawtextEndTagOpen, RawtextEndTagOpen},
    {State::RawtextEndTagName, RawtextEndTagName},
    {State::ScriptDataLessThanSign, ScriptDataLessThanSign},
    {State::ScriptDataEndTagOpen, ScriptDataEndTagOpen},
    {State::ScriptDataEndTagName, ScriptDataEndTagName},
    {State::ScriptDataEscapeStart, ScriptDataEscapeStart},
    {State::ScriptDataEscapeStartDash, ScriptDataEscapeStartDash},
    {State::ScriptDataEscaped, ScriptDataEscaped},
    {State::ScriptDataEscapedDash, ScriptDataEscapedDash},
    {State::ScriptDataEscapedDashDash, ScriptDataEscapedDashDash},
    {State::ScriptDataEscapedLessThanSign, ScriptDataEscapedLessThanSign},
    {State::ScriptDataEscapedEndTagOpen, ScriptDataEscapedEndTagOpen},
    {State::ScriptDataEscapedEndTagName, ScriptDataEscapedEndTagName},
    {State::ScriptDataDoubleEscapeStart, ScriptDataDoubleEscapeStart},
    {State::ScriptDataDoubleEscaped, ScriptDataDoubleEscaped},
    {State::ScriptDataDoubleEscapedDash, ScriptDataDoubleEscapedDash},
    {State::ScriptDataDoubleEscapedDashDash, ScriptDataDoubleEscapedDashDash},
    {State::ScriptDataDoubleEscapedLessThanSign, ScriptDataDoubleEscapedLessThanSign},
    {State::ScriptDataDoubleEscapeEnd, ScriptDataDoubleEscapeEnd},
    {State::BeforeAttributeName, BeforeAttributeName},
    {State::AttributeName, AttributeName},
    {State::AfterAttributeName, AfterAttributeName},
    {State::BeforeAttributeValue, BeforeAttributeValue},
    {State::AttributeValueDoubleQuoted, AttributeValueDoubleQuoted},
    {State::AttributeValueSingleQuoted, AttributeValueSingleQuoted},
    {State::AttributeValueUnquoted, AttributeValueUnquoted},
    {State::AfterAttributeValueQuoted, AfterAttributeValueQuoted},
    {State::SelfClosingStartTag, SelfClosingStartTag},
    {State::BogusComment, BogusComment},
    {State::MarkupDeclarationOpen, MarkupDeclarationOpen},
    {State::CommentStart, CommentStart},
    {State::CommentStartDash, CommentStartDash},
    {State::Comment, Comment},
    {State::CommentLessThanSign, CommentLessThanSign},
    {State::CommentLessThanSignBang, CommentLessThanSignBang},
    {State::CommentLessThanSignBangDash, CommentLessThanSignBangDash},
    {State::CommentLessThanSignBangDashDash, CommentLessThanSignBangDashDash},
    {State::CommentEndDash, CommentEndDash},
    {State::CommentEnd, CommentEnd},
    {State::CommentEndBang, CommentEndBang},
    {State::Doctype, Doctype},
    {State::BeforeDoctypeName, BeforeDoctypeName},
    {State::DoctypeName, DoctypeName},
    {State::AfterDoctypeName, AfterDoctypeName},
    {State::AfterDoctypePublicKeyword, AfterDoctypePublicKeyword},
    {State::BeforeDoctypePublicIdentifier, BeforeDoctypePublicIdentifier},
    {State::DoctypePublicIdentifierDoubleQuoted, DoctypePublicIdentifierDoubleQuoted},
    {State::DoctypePublicIdentifierSingleQuoted, DoctypePublicIdentifierSingleQuoted},
    {State::AfterDoctypePublicIdentifier, AfterDoctypePublicIdentifier},
    {State::BetweenDoctypePublicAndSystemIdentifiers, BetweenDoctypePublicAndSystemIdentifiers},
    {State::AfterDoctypeSystemKeyword, AfterDoctypeSystemKeyword},
    {State::BeforeDoctypeSystemIdentifier, BeforeDoctypeSystemIdentifier},
    {State::DoctypeSystemIdentifierDoubleQuoted, DoctypeSystemIdentifierDoubleQuoted},
    {State::DoctypeSystemIdentifierSingleQuoted, DoctypeSystemIdentifierSingleQuoted},
    {State::AfterDoctypeSystemIdentifier, AfterDoctypeSystemIdentifier},
    {State::BogusDoctype, BogusDoctype},
    {State::CdataSection, CdataSection},
    {State::CdataSectionBracket, CdataSectionBracket},
    {State::CdataSectionEnd, CdataSectionEnd},
    {State::CharacterReference, CharacterReference},
    {State::NamedCharacterReference, NamedCharacterReference},
    {State::AmbiguousAmpersand, AmbiguousAmpersand},
    {State::NumericCharacterReference, NumericCharacterReference},
    {State::HexadecimalCharacterReferenceStart, HexadecimalCharacterReferenceStart},
    {State::DecimalCharacterReferenceStart, DecimalCharacterReferenceStart},
    {State::HexadecimalCharacterReference, HexadecimalCharacterReference},
    {State::DecimalCharacterReference, DecimalCharacterReference},
    {State::NumericCharacterReferenceEnd, NumericCharacterReferenceEnd},
};

constexpr std::size_t kStateCount = std::size(kStateSteps);

// The steps indexed by state; every state has one.
constexpr std::array<Step, kStateCount> IndexSteps() {
    std::array<Step, kStateCount> steps{};
    for (const StateStep& s : kStateSteps) steps[static_cast<std::size_t>(s.state)] = s.step;
    return steps;
}
constexpr std::array<Step, kStateCount> kSteps = IndexSteps();

// A state listed twice or left out leaves a null slot, or a table size that no longer matches the
// last state. Either one fails the static_assert below.
constexpr bool EveryStateHasAStep() {
    for (Step s : kSteps)
        if (s == nullptr) return false;
    return static_cast<std::size_t>(State::NumericCharacterReferenceEnd) + 1 == kStateCount;
}
static_assert(EveryStateHasAStep());

} // namespace

// The header names only Machine, so Core and the states stay private to this file.
struct Tokenizer::Machine : Core {};

// The source is only viewed, never copied, so it must outlive the tokenizer and the tokens it
// gives out.
Tokenizer::Tokenizer(std::string_view source) : m_(std::make_unique<Machine>()) { m_->src = source; }

Tokenizer::~Tokenizer() = default;

// Runs one state at a time until a token is queued or the input ends. The swap hands back the
// caller's previous token, which is reset before its slot is reused. After the end of input and an
// empty queue, every call returns false.
bool Tokenizer::Next(Token& token) {
    Core& m = *m_;
    while (m.count == 0 && !m.eof) kSteps[static_cast<std::size_t>(m.state)](m);
    if (m.count == 0) return false;
    std::swap(token, m.queue[m.head]);
    m.head = (m.head + 1) % m.queue.size();
    --m.count;
    return true;
}

// Takes effect from the next step, so calling it between Next calls changes how the bytes that
// follow are read.
void Tokenizer::SetState(State state) { m_->state = state; }

// Lets an end tag match in RCDATA, RAWTEXT or script data even when no start tag was read by this
// tokenizer.
void Tokenizer::SetLastStartTag(std::string_view name) {
    m_->lastStartTag.assign(name);
    m_->hasLastStartTag = true;
}

// Affects only the next "<![CDATA[" that is read; sections already read are unchanged.
void Tokenizer::SetAllowCdata(bool allow) { m_->allowCdata = allow; }

} // namespace torvane::html
