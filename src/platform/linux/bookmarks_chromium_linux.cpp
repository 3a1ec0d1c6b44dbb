// The Chromium family's Bookmarks file: JSON whose "roots" hold the folders
// "bookmark_bar", "other" and "synced"; an entry has a "type" ("url" or
// "folder"), a "name", and a "url" or "children".
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/text_rules.h"
#include "platform/linux/bookmarks_internal.h"

namespace torvane::platform::bookmarks::detail {
namespace {

using nlohmann::json;

// The tree built straight from the parser's events, keeping only what the
// reader gives (two levels below each root; type, name and url of an entry):
// memory follows the bookmarks kept, not the size or the depth of the file.
// Where a key comes twice, the last one counts.
class TreeBuilder final : public nlohmann::json_sax<json> {
public:
    explicit TreeBuilder(BrowserBookmarks& out) : out_(out) {}

    bool topIsObject = false;
    bool rootsIsObject = false;
    bool AnyRoot() const { return present_[0] || present_[1] || present_[2]; }

    bool null() override { return Scalar(nullptr); }
    bool boolean(bool) override { return Scalar(nullptr); }
    bool number_integer(number_integer_t) override { return Scalar(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return Scalar(nullptr); }
    bool number_float(number_float_t, const string_t&) override { return Scalar(nullptr); }
    bool string(string_t& value) override { return Scalar(&value); }
    bool binary(binary_t&) override { return Scalar(nullptr); }
    bool start_object(std::size_t) override { return Open(true); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool key(string_t& key) override {
        if (ignored_ > 0) return true;
        const Frame& in = frames_.back();
        next_ = Slot::None;
        if (in.slot == Slot::Top && key == "roots") {
            next_ = Slot::Roots;
            rootsIsObject = false;
            for (int i = 0; i < 3; ++i) SetRoot(i);
        } else if (in.slot == Slot::Roots) {
            for (int i = 0; i < 3; ++i) {
                if (key == kRootNames[i]) {
                    next_ = Slot::RootFolder;
                    SetRoot(i);
                }
            }
        } else if (in.slot == Slot::RootFolder && key == "children") {
            next_ = Slot::Children;
            (out_.*kRootSlots[root_]).children.clear();
        } else if (in.slot == Slot::Entry) {
            Pending& entry = pending_[in.level - 1];
            if (key == "type") next_ = Slot::Type;
            if (key == "name") next_ = Slot::Name;
            if (key == "url") next_ = Slot::Url;
            if (key == "children" && in.level < kLevels) {
                next_ = Slot::Children;
                entry.node.children.clear();
            }
        }
        return true;
    }

private:
    static constexpr int kLevels = 2;
    static constexpr const char* kRootNames[3] = {"bookmark_bar", "other", "synced"};
    static constexpr BookmarkNode BrowserBookmarks::*kRootSlots[3] = {
        &BrowserBookmarks::toolbar, &BrowserBookmarks::menu, &BrowserBookmarks::mobile};

    // What a value stands for, by where it is.
    enum class Slot { Top, Roots, RootFolder, Children, Entry, Type, Name, Url, None };
    struct Frame {
        Slot slot;
        int level;  // of the folder whose entries a Children list holds; of an Entry itself
    };
    struct Pending {
        std::string type;
        BookmarkNode node;
    };

    void SetRoot(int i) {
        present_[i] = false;
        (out_.*kRootSlots[i]).children.clear();
        root_ = i;
    }

    // The slot of the value that begins now.
    Slot Take() {
        const Slot slot = frames_.empty() ? Slot::Top : frames_.back().slot == Slot::Children ? Slot::Entry : next_;
        next_ = Slot::None;
        return slot;
    }

    bool Open(bool object) {
        if (ignored_ > 0) {
            ++ignored_;
            return true;
        }
        const Slot slot = Take();
        const int level = frames_.empty() ? 0 : frames_.back().level;
        if (!object && slot == Slot::Children) {
            frames_.push_back({slot, level});
        } else if (object && slot == Slot::Top) {
            topIsObject = true;
            frames_.push_back({slot, 0});
        } else if (object && slot == Slot::Roots) {
            rootsIsObject = true;
            frames_.push_back({slot, 0});
        } else if (object && slot == Slot::RootFolder) {
            present_[root_] = true;
            frames_.push_back({slot, 0});
        } else if (object && slot == Slot::Entry) {
            pending_[level] = Pending{};
            frames_.push_back({slot, level + 1});
        } else {
            Assign(slot, std::string());  // a field that is no string counts as empty
            ++ignored_;
        }
        return true;
    }

    bool Close() {
        if (ignored_ > 0) {
            --ignored_;
            return true;
        }
        const Frame done = frames_.back();
        frames_.pop_back();
        if (done.slot != Slot::Entry) return true;
        Pending& entry = pending_[done.level - 1];
        if (entry.type == "url") {
            entry.node.children.clear();
        } else if (entry.type == "folder") {
            entry.node.kind = BookmarkNode::Kind::Folder;
            entry.node.url.clear();
        } else {
            return true;
        }
        std::vector<BookmarkNode>& list =
            done.level == 1 ? (out_.*kRootSlots[root_]).children : pending_[0].node.children;
        list.push_back(std::move(entry.node));
        return true;
    }

    bool Scalar(string_t* text) {
        if (ignored_ > 0) return true;
        Assign(Take(), text ? std::move(*text) : std::string());
        return true;
    }

    // The type, name or url of the entry being read.
    void Assign(Slot slot, std::string value) {
        if (slot != Slot::Type && slot != Slot::Name && slot != Slot::Url) return;
        Pending& entry = pending_[frames_.back().level - 1];
        (slot == Slot::Type ? entry.type : slot == Slot::Name ? entry.node.title : entry.node.url) = std::move(value);
    }

    BrowserBookmarks& out_;
    std::vector<Frame> frames_;
    Pending pending_[kLevels];
    Slot next_ = Slot::None;
    int root_ = 0;
    bool present_[3] = {};
    std::size_t ignored_ = 0;  // depth inside a value that nothing is kept of
};

// The file's bytes; nullopt with `problem` set when it cannot be read or is
// larger than any browser's bookmarks.
std::optional<std::string> ReadCapped(const std::string& path, std::string& problem) {
    // Non-blocking, so that a pipe put in the file's place cannot hold us.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        problem = "cannot read " + path;
        return std::nullopt;
    }
    const auto tooLarge = [&](std::uintmax_t size) {
        close(fd);
        problem = "cannot read " + path + ": too large for a bookmarks file (" + std::to_string(size) +
                  " bytes, more than " + std::to_string(kMaxChromiumBytes >> 20) + " MB)";
        return std::nullopt;
    };
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxChromiumBytes) return tooLarge(st.st_size);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            problem = "cannot read " + path;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        // It grew while we read.
        if (bytes.size() > kMaxChromiumBytes) return tooLarge(bytes.size());
    }
    close(fd);
    return bytes;
}

} // namespace

std::optional<BrowserBookmarks> ParseChromiumBookmarks(std::string_view bytes, const std::string& path,
                                                       std::string& problem) {
    BrowserBookmarks result;
    TreeBuilder builder(result);
    // A byte that is not UTF-8 (a title cut inside a character by another
    // program, say) costs that character, not the whole file.
    const std::string text = text::ValidUtf8(bytes);
    if (!json::sax_parse(text, &builder) || !builder.topIsObject || !builder.rootsIsObject) {
        problem = "not a Chromium bookmarks file: " + path;
        return std::nullopt;
    }
    for (BookmarkNode* root : {&result.toolbar, &result.menu, &result.unsorted, &result.mobile})
        root->kind = BookmarkNode::Kind::Folder;
    if (!builder.AnyRoot()) {
        problem = "no bookmark roots in " + path;
        return std::nullopt;
    }
    return result;
}

std::optional<BrowserBookmarks> ReadChromiumBookmarks(const std::string& path, std::string& problem) {
    const std::optional<std::string> bytes = ReadCapped(path, problem);
    if (!bytes) return std::nullopt;
    return ParseChromiumBookmarks(*bytes, path, problem);
}

} // namespace torvane::platform::bookmarks::detail
