#pragma once
// HTML's tokenizer, as the HTML Standard's "Tokenization" section reads a
// page: its bytes, taken as UTF-8, become tags, comments, DOCTYPEs and runs
// of text, each knowing the bytes of the source it was read from.
//
// Strings in tokens are views. They point into the source wherever the text
// reads as its bytes there (no character reference, CR, NUL or invalid
// UTF-8 changed it), else into storage the tokenizer keeps: they stay valid
// as long as both the source and the tokenizer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "html/range.h"

namespace torvane::html {

struct Token {
    enum class Kind : std::uint8_t { Character, StartTag, EndTag, Comment, Doctype };

    struct Attribute {
        std::string_view name;   // lower case
        std::string_view value;  // character references decoded
        Range nameRange;
        Range valueRange;        // inside the quotes; empty where the name has no value
        Range whole;             // from the name to the value's end, its closing quote included
        bool hasValue = false;   // an "=" follows the name
        // The tag has an earlier attribute of this name: a browser drops this
        // one, but it is still in the source.
        bool duplicate = false;
    };

    Kind kind = Kind::Character;
    Range source;  // every byte the token was read from
    // Character: the run of text, decoded; Comment: its data.
    std::string_view text;
    // Tags: the name in lower case; DOCTYPE: its name (see hasName).
    std::string_view name;
    // Tags: in source order, duplicates included.
    std::vector<Attribute> attributes;
    bool selfClosing = false;
    // DOCTYPE
    std::string_view publicId;
    std::string_view systemId;
    bool hasName = false;
    bool hasPublicId = false;
    bool hasSystemId = false;
    bool forceQuirks = false;
};

class Tokenizer {
public:
    // The states the tree builder may switch the tokenizer to, and the others,
    // in the order of the HTML Standard.
    enum class State : std::uint8_t {
        Data, Rcdata, Rawtext, ScriptData, Plaintext,
        TagOpen, EndTagOpen, TagName,
        RcdataLessThanSign, RcdataEndTagOpen, RcdataEndTagName,
        RawtextLessThanSign, RawtextEndTagOpen, RawtextEndTagName,
        ScriptDataLessThanSign, ScriptDataEndTagOpen, ScriptDataEndTagName,
        ScriptDataEscapeStart, ScriptDataEscapeStartDash,
        ScriptDataEscaped, ScriptDataEscapedDash, ScriptDataEscapedDashDash,
        ScriptDataEscapedLessThanSign, ScriptDataEscapedEndTagOpen, ScriptDataEscapedEndTagName,
        ScriptDataDoubleEscapeStart, ScriptDataDoubleEscaped, ScriptDataDoubleEscapedDash,
        ScriptDataDoubleEscapedDashDash, ScriptDataDoubleEscapedLessThanSign, ScriptDataDoubleEscapeEnd,
        BeforeAttributeName, AttributeName, AfterAttributeName, BeforeAttributeValue,
        AttributeValueDoubleQuoted, AttributeValueSingleQuoted, AttributeValueUnquoted,
        AfterAttributeValueQuoted, SelfClosingStartTag,
        BogusComment, MarkupDeclarationOpen,
        CommentStart, CommentStartDash, Comment,
        CommentLessThanSign, CommentLessThanSignBang, CommentLessThanSignBangDash,
        CommentLessThanSignBangDashDash, CommentEndDash, CommentEnd, CommentEndBang,
        Doctype, BeforeDoctypeName, DoctypeName, AfterDoctypeName,
        AfterDoctypePublicKeyword, BeforeDoctypePublicIdentifier,
        DoctypePublicIdentifierDoubleQuoted, DoctypePublicIdentifierSingleQuoted,
        AfterDoctypePublicIdentifier, BetweenDoctypePublicAndSystemIdentifiers,
        AfterDoctypeSystemKeyword, BeforeDoctypeSystemIdentifier,
        DoctypeSystemIdentifierDoubleQuoted, DoctypeSystemIdentifierSingleQuoted,
        AfterDoctypeSystemIdentifier, BogusDoctype,
        CdataSection, CdataSectionBracket, CdataSectionEnd,
        CharacterReference, NamedCharacterReference, AmbiguousAmpersand,
        NumericCharacterReference, HexadecimalCharacterReferenceStart,
        DecimalCharacterReferenceStart, HexadecimalCharacterReference,
        DecimalCharacterReference, NumericCharacterReferenceEnd,
    };

    explicit Tokenizer(std::string_view source);
    ~Tokenizer();
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    // The next token, in `token` (whose storage is reused); false at the end
    // of the input. Text comes as one token per run between other tokens,
    // given just before the token that ended it. The tokenizer stops reading
    // after each tag, comment or DOCTYPE, so that the tree builder can switch
    // its state or its CDATA flag after any of them.
    bool Next(Token& token);

    void SetState(State state);
    // The name of the start tag an end tag must match to close RCDATA,
    // RAWTEXT or script data (the last start tag the tokenizer gave, else).
    void SetLastStartTag(std::string_view name);
    // Whether "<![CDATA[" opens a CDATA section: the adjusted current node is
    // in foreign content. Else it is a bogus comment.
    void SetAllowCdata(bool allow);

private:
    struct Machine;
    std::unique_ptr<Machine> m_;
};

} // namespace torvane::html
