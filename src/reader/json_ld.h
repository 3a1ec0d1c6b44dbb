#pragma once
// What a page's structured data (JSON-LD) says of its article.
#include <string>
#include <string_view>

namespace torvane::reader {

struct ArticleFacts {
    std::string headline;
    std::string author;         // names joined by ", "
    std::string datePublished;  // as written
};

// The facts of the first article-like object (an Article or one of its
// kinds, or any object with a headline) in a JSON-LD text; what is missing
// stays empty, as does everything when the text is not JSON.
ArticleFacts ReadJsonLd(std::string_view json);

} // namespace torvane::reader
