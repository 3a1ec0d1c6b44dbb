/*
 * Keeps, for up to sixteen folders, a listing of their entries that finds names without regard to
 * ASCII case and picks out names of the temporary-file pattern, all under one mutex. A listing is
 * read again whenever the folder's device, inode, or modification or change time differs from when
 * it was read. FolderChange is made before a change to a folder and its Done called after, so that
 * a listing current just before is patched in place rather than read again.
 */
#include <dirent.h>

#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/common/temp_names.h"
#include "platform/linux/folder_names_internal.h"

namespace torvane::platform::files::detail {

namespace {

// When a listing for a new folder would be the seventeenth, every kept listing is dropped, not
// only one.
constexpr std::size_t kMaxFolders = 16;

// Only 'A' to 'Z' are lowered; other bytes, UTF-8 letters included, must match exactly.
std::string Folded(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool SameStamp(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

struct Listing {
    struct stat stamp {};
    // Folded name -> the names that fold to it.
    std::unordered_map<std::string, std::vector<std::string>> names;
    // The names of the writers' temporary-file pattern, kept apart: a write
    // looks for them every time, and there are hardly ever any.
    std::set<std::string> temporaries;

    // A repeated name is kept once, both in its folded group and in the set.
    void Add(std::string_view name) {
        if (ParseTemporaryName(name)) temporaries.emplace(name);
        auto& same = names[Folded(name)];
        for (const auto& n : same)
            if (n == name) return;
        same.emplace_back(name);
    }
    // Removing a name not present changes nothing; a folded key goes once its last name does.
    void Remove(std::string_view name) {
        if (ParseTemporaryName(name)) temporaries.erase(std::string(name));
        auto it = names.find(Folded(name));
        if (it == names.end()) return;
        auto& same = it->second;
        for (auto n = same.begin(); n != same.end(); ++n) {
            if (*n == name) {
                same.erase(n);
                break;
            }
        }
        if (same.empty()) names.erase(it);
    }
};

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

std::mutex g_mutex;
std::unordered_map<std::string, Listing> g_listings;

// The kept listing of `folder`, read again unless it is current; nullptr
// when the folder cannot be read. The caller holds g_mutex.
const Listing* CurrentListing(const std::string& folder) {
    struct stat now {};
    if (stat(folder.c_str(), &now) != 0) return nullptr;
    auto it = g_listings.find(folder);
    if (it == g_listings.end() || !SameStamp(it->second.stamp, now)) {
        std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
        if (!dir) return nullptr;
        Listing listing;
        listing.stamp = now;
        while (const dirent* entry = readdir(dir.get())) listing.Add(entry->d_name);
        // Clearing happens only for a folder not yet kept; a stale listing is replaced in place.
        if (g_listings.size() >= kMaxFolders && it == g_listings.end()) g_listings.clear();
        it = g_listings.insert_or_assign(folder, std::move(listing)).first;
    }
    return &it->second;
}

} // namespace

std::string FindNoCase(const std::string& folder, std::string_view name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const Listing* listing = CurrentListing(folder);
    if (listing == nullptr) return "";
    auto found = listing->names.find(Folded(name));
    if (found == listing->names.end()) return "";
    std::string best;
    // Of names folding alike, the least in byte order wins: "README" and "Read.me" give "README",
    // since 'E' sorts before 'e'.
    for (const auto& n : found->second)
        if (best.empty() || n < best) best = n;
    return best;
}

std::vector<std::string> TemporaryNamesIn(const std::string& folder, std::string_view stem) {
    std::vector<std::string> found;
    std::lock_guard<std::mutex> lock(g_mutex);
    const Listing* listing = CurrentListing(folder);
    if (listing == nullptr) return found;
    for (const std::string& name : listing->temporaries)
        if (stem.empty() || ParseTemporaryName(name)->stem == stem) found.push_back(name);
    return found;
}

FolderChange::FolderChange(std::string folder) : folder_(std::move(folder)) {
    // When this stat fails, Done drops the folder's listing.
    known_ = stat(folder_.c_str(), &before_) == 0;
}

void FolderChange::Done(std::string_view added, std::string_view removed) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_listings.find(folder_);
    if (it == g_listings.end()) return;
    struct stat after {};
    // Only a listing that was current just before our change stays: any other
    // change to the folder means reading it again.
    if (!known_ || !SameStamp(it->second.stamp, before_) || stat(folder_.c_str(), &after) != 0) {
        g_listings.erase(it);
        return;
    }
    if (!added.empty()) it->second.Add(added);
    if (!removed.empty()) it->second.Remove(removed);
    // The new stamp lets the next lookup take the patched listing as current without reading the
    // folder.
    it->second.stamp = after;
}

} // namespace torvane::platform::files::detail
