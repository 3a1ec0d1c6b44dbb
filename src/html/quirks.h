#pragma once
// The document's mode from its DOCTYPE, as the HTML Standard's "initial"
// insertion mode decides it.
#include "html/tokenizer.h"
#include "html/tree.h"

namespace torvane::html {

QuirksMode QuirksFromDoctype(const Token& doctype);

} // namespace torvane::html
