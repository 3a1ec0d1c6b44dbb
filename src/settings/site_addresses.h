#pragma once
// The outside addresses the tool names: the shop links and tracking image of
// every page head, and the maker's information, board and blog pages.
namespace torvane::settings::site {

inline constexpr const char* kShopHome = "http://www.amazon.co.jp/?tag=torvane-22";
inline constexpr const char* kShopPspBooks =
    "http://www.amazon.co.jp/s/?url=search-alias%3Dstripbooks&field-keywords=PSP&tag=torvane-22";
inline constexpr const char* kShopPspSoftware =
    "http://www.amazon.co.jp/b/?node=2542736051&tag=torvane-22";
inline constexpr const char* kShopBooks = "http://www.amazon.co.jp/b/?node=465392&tag=torvane-22";
inline constexpr const char* kShopGames = "http://www.amazon.co.jp/b/?node=637394&tag=torvane-22";
inline constexpr const char* kShopMusic = "http://www.amazon.co.jp/b/?node=561956&tag=torvane-22";
struct ShopLink {
    const char* address;
    const char* label;  // UTF-8; the page writer gives them in the system code page
};
// In the order the page head shows them.
inline constexpr ShopLink kShopLinks[] = {
    {kShopHome, "amazon"}, {kShopPspBooks, "PSP本"}, {kShopPspSoftware, "PSPソフト"},
    {kShopBooks, "Book"},  {kShopGames, "Game"},     {kShopMusic, "Music"},
};

inline constexpr const char* kTrackingImage =
    "http://www.assoc-amazon.jp/e/ir?t=torvane-22&l=ur2&o=9";

inline constexpr const char* kInfoPage = "http://torvane.example.org/info.html";
inline constexpr const char* kBoardPage = "http://torvane.example.org/board.html";
inline constexpr const char* kBlogPage = "http://torvane.example.org/blog/";
// What the settings window's browser shows for INFO and BORD: copies that
// ship with the tool (resource names), useful without a network; they link
// to the pages above.
inline constexpr const char* kLocalInfoPage = "pages/info.html";
inline constexpr const char* kLocalBoardPage = "pages/board.html";

} // namespace torvane::settings::site
