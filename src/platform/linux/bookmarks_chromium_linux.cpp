// The Chromium family's Bookmarks file: JSON whose "roots" hold the folders
// "bookmark_bar", "other" and "synced"; an entry has a "type" ("url" or
// "folder"), a "name", and a "url" or "children".
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/linux/bookmarks_internal.h"

namespace torvane::platform::bookmarks::detail {
namespace {

using nlohmann::json;

std::string StringField(const json& node, const char* key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The entries of a folder node, with the entries of their folders when
// `depth` allows; entries of other types are left out.
std::vector<BookmarkNode> Entries(const json& folder, int depth) {
    std::vector<BookmarkNode> nodes;
    const auto list = folder.find("children");
    if (list == folder.end() || !list->is_array()) return nodes;
    for (const json& entry : *list) {
        if (!entry.is_object()) continue;
        const std::string type = StringField(entry, "type");
        BookmarkNode node;
        node.title = StringField(entry, "name");
        if (type == "url") {
            node.url = StringField(entry, "url");
        } else if (type == "folder") {
            node.kind = BookmarkNode::Kind::Folder;
            if (depth > 1) node.children = Entries(entry, depth - 1);
        } else {
            continue;
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

} // namespace

std::optional<BrowserBookmarks> ReadChromiumBookmarks(const std::string& path, std::string& problem) {
    const std::optional<std::string> bytes = files::ReadAll(path);
    if (!bytes) {
        problem = "cannot read " + path;
        return std::nullopt;
    }
    const json doc = json::parse(*bytes, nullptr, false);
    const auto roots = doc.is_object() ? doc.find("roots") : doc.end();
    if (doc.is_discarded() || !doc.is_object() || roots == doc.end() || !roots->is_object()) {
        problem = "not a Chromium bookmarks file: " + path;
        return std::nullopt;
    }
    BrowserBookmarks result;
    bool anyRoot = false;
    const std::pair<const char*, BookmarkNode BrowserBookmarks::*> slots[] = {
        {"bookmark_bar", &BrowserBookmarks::toolbar},
        {"other", &BrowserBookmarks::menu},
        {"synced", &BrowserBookmarks::mobile}};
    for (const auto& [name, slot] : slots) {
        BookmarkNode& root = result.*slot;
        root.kind = BookmarkNode::Kind::Folder;
        const auto it = roots->find(name);
        if (it == roots->end() || !it->is_object()) continue;
        anyRoot = true;
        root.children = Entries(*it, 2);
    }
    result.unsorted.kind = BookmarkNode::Kind::Folder;
    if (!anyRoot) {
        problem = "no bookmark roots in " + path;
        return std::nullopt;
    }
    return result;
}

} // namespace torvane::platform::bookmarks::detail
