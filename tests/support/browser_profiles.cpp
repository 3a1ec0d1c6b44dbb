/*
 * Builds browser bookmark files for tests from a BookmarkNode tree: an SQLite places database and
 * a JSON bookmarks document. Places owns one SQLite connection. WritePlaces creates the tables and
 * indexes, a root folder and five named roots, then Children walks each subtree recursively,
 * writing folders, separators and bookmarks. A bookmark first gets a moz_places row, whose rowid
 * becomes the bookmark's fk. JsonNode converts a node recursively and drops separators, and
 * ChromiumJson wraps three roots under display names.
 */
#include "support/browser_profiles.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>

namespace torvane::test {

namespace {

using Kind = BookmarkNode::Kind;

class Places {
public:
    // SQLITE_OPEN_CREATE makes an empty file when the path is new; the CREATE TABLE statements in
    // WritePlaces fail and throw if the tables already exist.
    explicit Places(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot make " + path);
    }
    ~Places() { sqlite3_close_v2(db_); }

    // Runs statements that return no rows; on failure it frees SQLite's message (or uses "?" when
    // there is none) and throws it with the SQL appended, so the failing statement shows in the
    // test output.
    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string what = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(what + " in " + sql);
        }
    }

    // Prepares, binds, steps once and finalizes one statement, then returns the new rowid. Numbers
    // bind first, from parameter 1, and texts after them, so every SQL string must list its
    // integer placeholders before its text ones. For example, the bookmark insert binds place,
    // parent and position to 1-3, and title and guid to 4-5.
    std::int64_t Insert(const char* sql, const std::vector<std::string>& texts, const std::vector<std::int64_t>& numbers) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
        int i = 1;
        for (const std::int64_t n : numbers) sqlite3_bind_int64(stmt, i++, n);
        for (const std::string& t : texts) sqlite3_bind_text(stmt, i++, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        return sqlite3_last_insert_rowid(db_);
    }

    // Type 2 rows are folders; the returned id becomes the parent of the folder's children.
    std::int64_t Folder(std::int64_t parent, std::int64_t position, const std::string& title, const std::string& guid) {
        return Insert("INSERT INTO moz_bookmarks (type, parent, position, title, guid) VALUES (2, ?, ?, ?, ?)",
                      {title, guid}, {parent, position});
    }

    // The children last to first, so that only `position` tells their order.
    void Children(std::int64_t parent, const std::vector<BookmarkNode>& children) {
        // `i-- > 0` counts down without unsigned wraparound: three children give 2, 1, 0, and an
        // empty vector runs no iteration.
        for (std::size_t i = children.size(); i-- > 0;) {
            const BookmarkNode& node = children[i];
            // The position is the child's index in the tree, so rows keep the tree's order despite
            // the reversed loop.
            const auto position = static_cast<std::int64_t>(i);
            // items_ spans the whole database, so guids run item1, item2, ... in insertion order
            // and stay unique across all roots, as the UNIQUE guid column requires.
            const std::string guid = "item" + std::to_string(++items_);
            if (node.kind == Kind::Folder) {
                // The folder row is inserted before recursing because its rowid is the parent of
                // its children.
                Children(Folder(parent, position, node.title, guid), node.children);
            } else if (node.kind == Kind::Separator) {
                Insert("INSERT INTO moz_bookmarks (type, parent, position, guid) VALUES (3, ?, ?, ?)", {guid},
                       {parent, position});
            } else {
                // The place guid is the bookmark guid prefixed with "place", so it is unique as
                // well; its rowid becomes the bookmark's fk.
                const std::int64_t place =
                    Insert("INSERT INTO moz_places (url, guid) VALUES (?, ?)", {node.url, "place" + guid}, {});
                Insert("INSERT INTO moz_bookmarks (type, fk, parent, position, title, guid) VALUES (1, ?, ?, ?, ?, ?)",
                       {node.title, guid}, {place, parent, position});
            }
        }
    }

private:
    sqlite3* db_ = nullptr;
    // Advanced only by Children, so root folders made directly through Folder do not consume
    // numbers.
    int items_ = 0;
};

// Folders get a children array built from their non-separator children, and every other node
// becomes a url entry. date_added and guid are the same fixed strings on every node.
nlohmann::json JsonNode(const BookmarkNode& node) {
    nlohmann::json j = {{"name", node.title}, {"date_added", "13300000000000000"}, {"guid", "00000000-0000"}};
    if (node.kind == Kind::Folder) {
        j["type"] = "folder";
        j["children"] = nlohmann::json::array();
        for (const BookmarkNode& child : node.children) {
            if (child.kind != Kind::Separator) j["children"].push_back(JsonNode(child));
        }
    } else {
        j["type"] = "url";
        j["url"] = node.url;
    }
    return j;
}

} // namespace

BookmarkNode Bookmark(std::string title, std::string url) {
    return BookmarkNode{Kind::Bookmark, std::move(title), std::move(url), {}};
}
BookmarkNode Folder(std::string title, std::vector<BookmarkNode> children) {
    return BookmarkNode{Kind::Folder, std::move(title), "", std::move(children)};
}
BookmarkNode Separator() { return BookmarkNode{Kind::Separator, "", "", {}}; }

// The whole build runs in one transaction. Afterwards the TRUNCATE checkpoint moves the
// write-ahead log into the database file, and DELETE journal mode leaves the data in that file
// alone.
void WritePlaces(const std::string& path, const BrowserBookmarks& content) {
    Places db(path);
    db.Exec("PRAGMA journal_mode=WAL");
    db.Exec("BEGIN");
    db.Exec("CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
            "rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, guid TEXT UNIQUE)");
    db.Exec("CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL, "
            "parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER, folder_type TEXT, "
            "dateAdded INTEGER, lastModified INTEGER, guid TEXT UNIQUE, syncStatus INTEGER NOT NULL DEFAULT 0)");
    db.Exec("CREATE INDEX moz_bookmarks_itemindex ON moz_bookmarks (fk, type)");
    db.Exec("CREATE INDEX moz_bookmarks_parentindex ON moz_bookmarks (parent, position)");
    // The root has parent 0 and position 0; its id is the parent of each named root.
    const std::int64_t root = db.Folder(0, 0, "", "root________");
    // Firefox's own order of the roots, and a tags root that is no bookmark.
    const std::pair<const BookmarkNode*, const char*> roots[] = {{&content.menu, "menu________"},
                                                                 {&content.toolbar, "toolbar_____"},
                                                                 {nullptr, "tags________"},
                                                                 {&content.unsorted, "unfiled_____"},
                                                                 {&content.mobile, "mobile______"}};
    // Roots take positions 0 to 4 in array order; the tags root sits at 2 and gets no children.
    std::int64_t position = 0;
    for (const auto& [node, guid] : roots) {
        const std::int64_t id = db.Folder(root, position++, "", guid);
        // A null node (tags) leaves its folder empty. Only the node's children are written, and
        // its own title and url are ignored.
        if (node) db.Children(id, node->children);
    }
    db.Exec("COMMIT");
    db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db.Exec("PRAGMA journal_mode=DELETE");
}

// Each root is rebuilt as a folder with the given display name that holds the node's children;
// unsorted is not written. dump(3) indents by three spaces.
std::string ChromiumJson(const BrowserBookmarks& content) {
    const auto root = [](const BookmarkNode& node, const char* name) {
        nlohmann::json j = JsonNode(Folder(name, node.children));
        return j;
    };
    const nlohmann::json doc = {{"checksum", "0123456789abcdef0123456789abcdef"},
                                {"roots",
                                 {{"bookmark_bar", root(content.toolbar, "Bookmarks bar")},
                                  {"other", root(content.menu, "Other bookmarks")},
                                  {"synced", root(content.mobile, "Mobile bookmarks")}}},
                                {"version", 1}};
    return doc.dump(3);
}

} // namespace torvane::test
