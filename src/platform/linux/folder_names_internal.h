#pragma once
// Case-insensitive name lookups in a folder, without reading the folder again
// for every lookup: its names are kept while the folder is unchanged (same
// device, inode, modification and change time), and this process's own
// creations and removals in it are noted as they happen, so that a capture
// writing thousands of files does not read the growing folder each time.
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>

namespace torvane::platform::files::detail {

// The entry of `folder` whose name equals `name` without regard to case (the
// smallest such name when several do); "" when there is none or the folder
// cannot be read.
std::string FindNoCase(const std::string& folder, std::string_view name);

// The names in `folder` of the writers' temporary-file pattern whose stem is
// `stem`, or of any stem when `stem` is empty; from the same kept listing, so
// that every write can look for its own leftovers without reading the folder.
std::vector<std::string> TemporaryNamesIn(const std::string& folder, std::string_view stem);

// One change this process makes inside a folder: made before the change,
// Done() after it with the name it added and the name it removed ("" for
// none).
class FolderChange {
public:
    explicit FolderChange(std::string folder);
    void Done(std::string_view added, std::string_view removed);

private:
    std::string folder_;
    struct stat before_ {};
    bool known_ = false;
};

} // namespace torvane::platform::files::detail
