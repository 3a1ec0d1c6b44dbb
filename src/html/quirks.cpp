// The public and system identifiers of the DOCTYPEs that old pages were
// written for, which put a document in quirks or limited-quirks mode.
#include "html/quirks.h"

#include "html/ascii.h"

namespace torvane::html {

namespace {

using ascii::EqualsNoCase;
using ascii::StartsNoCase;

// Public identifiers that give quirks mode only when the whole identifier matches. A longer string
// that merely begins with one of these does not count.
constexpr std::string_view kQuirksPublicIds[] = {
    "-//W3O//DTD W3 HTML Strict 3.0//EN//",
    "-/W3C/DTD HTML 4.0 Transitional/EN",
    "HTML",
};

// System identifiers that force quirks mode whatever the public identifier says.
constexpr std::string_view kQuirksSystemIds[] = {
    "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd",
};

// Public identifier prefixes for quirks mode. Any identifier that begins with one of these
// matches, whatever follows it.
constexpr std::string_view kQuirksPublicPrefixes[] = {
    "+//Silmaril//dtd html Pro v0r11 19970101//",
    "-//AS//DTD HTML 3.0 asWedit + extensions//",
    "-//AdvaSoft Ltd//DTD HTML 3.0 asWedit + extensions//",
    "-//IETF//DTD HTML 2.0 Level 1//",
    "-//IETF//DTD HTML 2.0 Level 2//",
    "-//IETF//DTD HTML 2.0 Strict Level 1//",
    "-//IETF//DTD HTML 2.0 Strict Level 2//",
    "-//IETF//DTD HTML 2.0 Strict//",
    "-//IETF//DTD HTML 2.0//",
    "-//IETF//DTD HTML 2.1E//",
    "-//IETF//DTD HTML 3.0//",
    "-//IETF//DTD HTML 3.2 Final//",
    "-//IETF//DTD HTML 3.2//",
    "-//IETF//DTD HTML 3//",
    "-//IETF//DTD HTML Level 0//",
    "-//IETF//DTD HTML Level 1//",
    "-//IETF//DTD HTML Level 2//",
    "-//IETF//DTD HTML Level 3//",
    "-//IETF//DTD HTML Strict Level 0//",
    "-//IETF//DTD HTML Strict Level 1//",
    "-//IETF//DTD HTML Strict Level 2//",
    "-//IETF//DTD HTML Strict Level 3//",
    "-//IETF//DTD HTML Strict//",
    "-//IETF//DTD HTML//",
    "-//Metrius//DTD Metrius Presentational//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 2.0 Tables//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 3.0 Tables//",
    "-//Netscape Comm. Corp.//DTD HTML//",
    "-//Netscape Comm. Corp.//DTD Strict HTML//",
    "-//O'Reilly and Associates//DTD HTML 2.0//",
    "-//O'Reilly and Associates//DTD HTML Extended 1.0//",
    "-//O'Reilly and Associates//DTD HTML Extended Relaxed 1.0//",
    "-//SQ//DTD HTML 2.0 HoTMetaL + extensions//",
    "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
    "-//SoftQuad//DTD HoTMetaL PRO 4.0::19971010::extensions to HTML 4.0//",
    "-//Spyglass//DTD HTML 2.0 Extended//",
    "-//Sun Microsystems Corp.//DTD HotJava HTML//",
    "-//Sun Microsystems Corp.//DTD HotJava Strict HTML//",
    "-//W3C//DTD HTML 3 1995-03-24//",
    "-//W3C//DTD HTML 3.2 Draft//",
    "-//W3C//DTD HTML 3.2 Final//",
    "-//W3C//DTD HTML 3.2//",
    "-//W3C//DTD HTML 3.2S Draft//",
    "-//W3C//DTD HTML 4.0 Frameset//",
    "-//W3C//DTD HTML 4.0 Transitional//",
    "-//W3C//DTD HTML Experimental 19960712//",
    "-//W3C//DTD HTML Experimental 970421//",
    "-//W3C//DTD W3 HTML//",
    "-//W3O//DTD W3 HTML 3.0//",
    "-//WebTechs//DTD Mozilla HTML 2.0//",
    "-//WebTechs//DTD Mozilla HTML//",
};

// Quirks without a system identifier, limited quirks with one.
constexpr std::string_view kHtml401Prefixes[] = {
    "-//W3C//DTD HTML 4.01 Frameset//",
    "-//W3C//DTD HTML 4.01 Transitional//",
};

// Public identifier prefixes that give limited-quirks mode whether or not a system identifier is
// present.
constexpr std::string_view kLimitedQuirksPublicPrefixes[] = {
    "-//W3C//DTD XHTML 1.0 Frameset//",
    "-//W3C//DTD XHTML 1.0 Transitional//",
};

// True when some entry of the table matches s as compared by EqualsNoCase. The first match ends
// the search.
template <std::size_t N>
bool AnyEqual(const std::string_view (&table)[N], std::string_view s) {
    for (std::string_view t : table)
        if (EqualsNoCase(s, t)) return true;
    return false;
}

// True when s begins with some entry of the table as compared by StartsNoCase. A table entry
// longer than s cannot match.
template <std::size_t N>
bool AnyPrefix(const std::string_view (&table)[N], std::string_view s) {
    for (std::string_view t : table)
        if (StartsNoCase(s, t)) return true;
    return false;
}

} // namespace

// Checks in a fixed order and returns at the first rule that applies. Quirks rules come first,
// then the 4.01 prefixes, whose result depends on the system identifier, then limited quirks. Only
// a DOCTYPE that matches none of them gives no-quirks mode.
QuirksMode QuirksFromDoctype(const Token& d) {
    // When there is no public identifier, pub is an empty view. Every check that reads pub also
    // tests hasPublicId first.
    const std::string_view pub = d.hasPublicId ? d.publicId : std::string_view();
    // A tokenizer-forced quirks flag, a missing name, or any name other than exactly "html" gives
    // quirks mode, whatever the identifiers say.
    if (d.forceQuirks || !d.hasName || d.name != "html") return QuirksMode::Quirks;
    if (d.hasPublicId && (AnyEqual(kQuirksPublicIds, pub) || AnyPrefix(kQuirksPublicPrefixes, pub)))
        return QuirksMode::Quirks;
    if (d.hasSystemId && AnyEqual(kQuirksSystemIds, d.systemId)) return QuirksMode::Quirks;
    // For example, "-//W3C//DTD HTML 4.01 Transitional//EN" alone gives quirks mode. The same
    // identifier followed by a system identifier gives limited quirks.
    if (d.hasPublicId && AnyPrefix(kHtml401Prefixes, pub))
        return d.hasSystemId ? QuirksMode::LimitedQuirks : QuirksMode::Quirks;
    if (d.hasPublicId && AnyPrefix(kLimitedQuirksPublicPrefixes, pub)) return QuirksMode::LimitedQuirks;
    // Reached for "<!DOCTYPE html>" and for any identifiers not in the tables.
    return QuirksMode::NoQuirks;
}

} // namespace torvane::html
