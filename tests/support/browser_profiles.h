#pragma once
// Browser bookmark files made at test time from a tree: Firefox's
// places.sqlite (the tables and columns Firefox uses, with the fixed root
// identifiers) and the Chromium family's Bookmarks JSON.
//
//   BrowserBookmarks b;
//   b.toolbar.children = {Bookmark("News", "http://news.example/"), Folder("Games", {...})};
//   WritePlaces(home + "/places.sqlite", b);
//   WriteFile(home + "/Bookmarks", ChromiumJson(b));      // unsorted goes nowhere
//
// Setup failures throw, which fails the test (or benchmark) that hit them.
#include <string>
#include <vector>

#include "platform/browser_bookmarks.h"

namespace torvane::test {

using platform::bookmarks::BookmarkNode;
using platform::bookmarks::BrowserBookmarks;

BookmarkNode Bookmark(std::string title, std::string url);
BookmarkNode Folder(std::string title, std::vector<BookmarkNode> children);
BookmarkNode Separator();

// A new places.sqlite holding every level of `content`. Items are inserted in
// reverse order, so only their positions give the browser's order.
void WritePlaces(const std::string& path, const BrowserBookmarks& content);
// The Bookmarks file of a Chromium browser holding `content` ("synced" holds
// the mobile bookmarks; Chromium has no unsorted root and no separators).
std::string ChromiumJson(const BrowserBookmarks& content);

} // namespace torvane::test
