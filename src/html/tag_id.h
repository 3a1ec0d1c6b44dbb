#pragma once
// The tag names the tree builder's rules name, interned as small numbers so
// that its class tables (special, formatting, scopes) are array lookups.
// A name is interned whatever its namespace: the SVG and MathML names the
// rules need are here too, lower case as the tokenizer gives them.
#include <cstdint>
#include <string_view>

namespace torvane::html {

#define TORVANE_HTML_TAGS(X) \
    X(a) X(address) X(altglyph) X(altglyphdef) X(altglyphitem) X(animatecolor) X(animatemotion) \
    X(animatetransform) X(annotation_xml) X(applet) X(area) X(article) X(aside) X(b) X(base) \
    X(basefont) X(bgsound) X(big) X(blockquote) X(body) X(br) X(button) X(caption) X(center) \
    X(clippath) X(code) X(col) X(colgroup) X(dd) X(desc) X(details) X(dialog) X(dir) X(div) X(dl) \
    X(dt) X(em) X(embed) X(feblend) X(fecolormatrix) X(fecomponenttransfer) X(fecomposite) \
    X(feconvolvematrix) X(fediffuselighting) X(fedisplacementmap) X(fedistantlight) \
    X(fedropshadow) X(feflood) X(fefunca) X(fefuncb) X(fefuncg) X(fefuncr) X(fegaussianblur) \
    X(feimage) X(femerge) X(femergenode) X(femorphology) X(feoffset) X(fepointlight) \
    X(fespecularlighting) X(fespotlight) X(fetile) X(feturbulence) X(fieldset) X(figcaption) \
    X(figure) X(font) X(footer) X(foreignobject) X(form) X(frame) X(frameset) X(glyphref) X(h1) \
    X(h2) X(h3) X(h4) X(h5) X(h6) X(head) X(header) X(hgroup) X(hr) X(html) X(i) X(iframe) \
    X(image) X(img) X(input) X(keygen) X(li) X(lineargradient) X(link) X(listing) X(main) \
    X(malignmark) X(marquee) X(math) X(menu) X(meta) X(mglyph) X(mi) X(mn) X(mo) X(ms) X(mtext) \
    X(nav) X(nobr) X(noembed) X(noframes) X(noscript) X(object) X(ol) X(optgroup) X(option) X(p) \
    X(param) X(plaintext) X(pre) X(radialgradient) X(rb) X(rp) X(rt) X(rtc) X(ruby) X(s) \
    X(script) X(search) X(section) X(select) X(small) X(source) X(span) X(strike) X(strong) \
    X(style) X(sub) X(summary) X(sup) X(svg) X(table) X(tbody) X(td) X(template_) X(textarea) \
    X(textpath) X(tfoot) X(th) X(thead) X(title) X(tr) X(track) X(tt) X(u) X(ul) X(var) X(wbr) \
    X(xmp)

enum class TagId : std::uint16_t {
    Unknown,
#define TORVANE_HTML_TAG_ENUM(n) n,
    TORVANE_HTML_TAGS(TORVANE_HTML_TAG_ENUM)
#undef TORVANE_HTML_TAG_ENUM
    Count
};

constexpr std::size_t kTagCount = static_cast<std::size_t>(TagId::Count);

// The id of a lower-case tag name; Unknown for the names no rule needs.
TagId LookupTag(std::string_view lowerName);
// The lower-case name of an id ("annotation-xml" for annotation_xml).
std::string_view TagName(TagId id);

} // namespace torvane::html
