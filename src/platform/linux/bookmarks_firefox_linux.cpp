// Firefox's places.sqlite. The database is copied, with its write-ahead log
// and rollback journal, into a private folder and read there: a running
// Firefox keeps its lock and its log, the copy sees every committed change
// (also those not yet moved from the log into the database), and nothing of
// the profile is ever opened for writing. The copy is checked before it is
// read, and made again when Firefox wrote while it was made.
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/bookmarks_internal.h"

namespace torvane::platform::bookmarks::detail {
namespace {

namespace fs = std::filesystem;

enum class Copied { Yes, Missing, Failed };

// Copies `from` byte for byte; the source is opened for reading only.
Copied CopyForReading(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno == ENOENT ? Copied::Missing : Copied::Failed;
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno != EINTR) ok = false;
            if (w > 0) done += w;
        }
    }
    close(in);
    if (out >= 0 && close(out) != 0) ok = false;
    return ok ? Copied::Yes : Copied::Failed;
}

// A private folder holding the copy; gone, with whatever SQLite added to it,
// when the object is.
class PrivateCopy {
public:
    ~PrivateCopy() {
        if (folder_.empty()) return;
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    PrivateCopy() = default;
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    // The database first, then its journals. Firefox may write in between:
    // a checkpoint that also starts the log afresh leaves a copy mixed of two
    // states, which the check after the copy finds.
    bool Make(const std::string& database, std::string& problem) {
        std::error_code ec;
        std::string templ = (fs::temp_directory_path(ec) / "torvane-places.XXXXXX").string();
        if (ec || mkdtemp(templ.data()) == nullptr) {
            problem = "no temporary folder for a copy of " + database;
            return false;
        }
        folder_ = templ;
        for (const char* suffix : {"", "-wal", "-journal"}) {
            const Copied c = CopyForReading(database + suffix, Database() + suffix);
            if (c == Copied::Failed || (c == Copied::Missing && *suffix == '\0')) {
                problem = "cannot copy " + database + suffix;
                return false;
            }
            if (*suffix == '\0' && AfterDatabaseCopied()) AfterDatabaseCopied()();
        }
        return true;
    }
    std::string Database() const { return folder_ + "/places.sqlite"; }

private:
    std::string folder_;
};

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close_v2(db); }
};

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

std::string Text(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

struct Row {
    std::int64_t id;
    int type;
    std::string title;
    std::string url;
};

// Firefox's item types.
constexpr int kTypeBookmark = 1;
constexpr int kTypeFolder = 2;
constexpr int kTypeSeparator = 3;

using Children = std::unordered_map<std::int64_t, std::vector<Row>>;

// The entries of folder `id`, with the entries of their folders when `depth`
// allows; items of unknown types are left out.
std::vector<BookmarkNode> Entries(const Children& children, std::int64_t id, int depth) {
    std::vector<BookmarkNode> nodes;
    const auto it = children.find(id);
    if (it == children.end()) return nodes;
    for (const Row& row : it->second) {
        BookmarkNode node;
        node.title = row.title;
        if (row.type == kTypeBookmark) {
            node.url = row.url;
        } else if (row.type == kTypeFolder) {
            node.kind = BookmarkNode::Kind::Folder;
            if (depth > 1) node.children = Entries(children, row.id, depth - 1);
        } else if (row.type == kTypeSeparator) {
            node.kind = BookmarkNode::Kind::Separator;
        } else {
            continue;
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// A hot journal in the copy: Firefox was inside a write (and so held its
// lock on the database) when the copy was made. SQLite's own words for it,
// "attempt to write a readonly database", would send the reader of the log
// the wrong way.
bool Locked(sqlite3* db) { return sqlite3_extended_errcode(db) == SQLITE_READONLY_ROLLBACK; }

// Runs `sql` and hands every row to `each`; false with `problem` set when the
// query does not fit the database (a foreign one), the database was locked,
// or a row cannot be read (a corrupt one).
template <typename Each>
bool EachRow(sqlite3* db, const char* sql, Each each, const std::string& path, std::string& problem) {
    Statement q;
    int rc = sqlite3_prepare_v2(db, sql, -1, &q.stmt, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) each(q.stmt);
        if (rc == SQLITE_DONE) return true;
    }
    if (Locked(db)) {
        problem = "cannot read " + path + ": the database is locked";
    } else if (q.stmt == nullptr) {
        problem = "not a Firefox bookmarks database: " + path + ": " + sqlite3_errmsg(db);
    } else {
        problem = "cannot read " + path + ": " + sqlite3_errmsg(db);
    }
    return false;
}

enum class Copy { Read, Failed, Unsettled };

// Reads one private copy of `path` into `result`. Unsettled: the copy caught
// Firefox inside a write (a hot journal, or a checkpoint between the copies
// that left pages of two states); another copy may do.
Copy ReadCopy(const std::string& path, BrowserBookmarks& result, std::string& problem) {
    PrivateCopy copy;
    if (!copy.Make(path, problem)) return Copy::Failed;

    Connection c;
    if (sqlite3_open_v2(copy.Database().c_str(), &c.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        problem = "cannot open " + path + ": " + (c.db ? sqlite3_errmsg(c.db) : "no memory");
        return Copy::Failed;
    }

    std::string check;
    const auto eachProblem = [&](sqlite3_stmt* row) {
        if (check.empty()) check = Text(row, 0);
    };
    if (!EachRow(c.db, "PRAGMA quick_check(1)", eachProblem, path, problem)) return Copy::Unsettled;
    if (check != "ok") {
        problem = "cannot read " + path + ": the copy fails SQLite's check: " + check;
        return Copy::Unsettled;
    }

    // The roots by their fixed identifiers; a database without them is not
    // one of Firefox's bookmarks.
    struct RootSlot {
        const char* guid;
        BookmarkNode BrowserBookmarks::*node;
        std::int64_t id = -1;
    };
    RootSlot roots[] = {{"toolbar_____", &BrowserBookmarks::toolbar},
                        {"menu________", &BrowserBookmarks::menu},
                        {"unfiled_____", &BrowserBookmarks::unsorted},
                        {"mobile______", &BrowserBookmarks::mobile}};
    const auto eachRoot = [&](sqlite3_stmt* row) {
        const std::string guid = Text(row, 1);
        for (RootSlot& r : roots) {
            if (guid == r.guid) r.id = sqlite3_column_int64(row, 0);
        }
    };
    if (!EachRow(c.db,
                 "SELECT id, guid FROM moz_bookmarks WHERE guid IN "
                 "('toolbar_____', 'menu________', 'unfiled_____', 'mobile______')",
                 eachRoot, path, problem))
        return Copy::Failed;
    bool anyRoot = false;
    for (const RootSlot& r : roots) anyRoot = anyRoot || r.id >= 0;
    if (!anyRoot) {
        problem = "no bookmark roots in " + path;
        return Copy::Failed;
    }

    Children children;
    const auto eachItem = [&](sqlite3_stmt* row) {
        children[sqlite3_column_int64(row, 2)].push_back(
            Row{sqlite3_column_int64(row, 0), sqlite3_column_int(row, 1), Text(row, 3), Text(row, 4)});
    };
    if (!EachRow(c.db,
                 "SELECT b.id, b.type, b.parent, b.title, p.url FROM moz_bookmarks b "
                 "LEFT JOIN moz_places p ON p.id = b.fk ORDER BY b.parent, b.position, b.id",
                 eachItem, path, problem))
        return Copy::Failed;

    for (const RootSlot& r : roots) {
        BookmarkNode& root = result.*(r.node);
        root.kind = BookmarkNode::Kind::Folder;
        if (r.id >= 0) root.children = Entries(children, r.id, 2);
    }
    return Copy::Read;
}

// Copies made before giving up on a database that Firefox keeps writing.
constexpr int kCopies = 3;

} // namespace

std::optional<BrowserBookmarks> ReadPlaces(const std::string& path, std::string& problem) {
    for (int copy = 1;; ++copy) {
        BrowserBookmarks result;
        const Copy read = ReadCopy(path, result, problem);
        if (read == Copy::Read) return result;
        if (read == Copy::Failed || copy == kCopies) return std::nullopt;
        // Time for Firefox to end its write.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace torvane::platform::bookmarks::detail
