// Names match without regard to case also while a folder fills up quickly:
// the folder's names are kept between lookups, and must follow both this
// process's own writes and changes made by others.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "support/temp_drives.h"

namespace torvane::platform::files {
namespace {

using test::TempDrives;

bool WriteThrough(const std::string& path, const std::string& bytes) {
    AtomicFileWriter out;
    return out.Open(path) && out.Write(bytes) && out.Commit(/*flushToDisk=*/false);
}

std::size_t EntriesIn(const std::string& folder) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file();
    return n;
}

// Moves the folder's modification time a second on, as time passing would.
void Age(const std::string& folder) {
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 1;
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

TEST(FolderNames, OwnWritesAreFoundInAnyCase) {
    TempDrives drives;
    const std::string root = drives.AddDrive('E');
    TempDrives::MakeDir(root + "/d");
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(WriteThrough("E:\\d\\File" + std::to_string(i) + ".gif", "old"));
    ASSERT_TRUE(WriteThrough("E:\\d\\FILE7.GIF", "new"));
    EXPECT_EQ(TempDrives::ReadFile(root + "/d/File7.gif"), "new");
    EXPECT_EQ(EntriesIn(root + "/d"), 50u);
    EXPECT_EQ(NativePath("E:\\D\\file49.GIF"), root + "/d/File49.gif");
}

TEST(FolderNames, ChangesByOthersAreSeen) {
    TempDrives drives;
    const std::string root = drives.AddDrive('E');
    TempDrives::MakeDir(root + "/d");
    ASSERT_TRUE(WriteThrough("E:\\d\\a.txt", "a"));
    EXPECT_EQ(NativePath("E:\\d\\b.txt"), root + "/d/b.txt");  // the folder's names are now known

    TempDrives::WriteFile(root + "/d/B.TXT", "theirs");
    Age(root + "/d");
    ASSERT_TRUE(WriteThrough("E:\\d\\b.txt", "ours"));
    EXPECT_EQ(TempDrives::ReadFile(root + "/d/B.TXT"), "ours");
    EXPECT_EQ(EntriesIn(root + "/d"), 2u);

    std::filesystem::remove(root + "/d/B.TXT");
    Age(root + "/d");
    EXPECT_EQ(NativePath("E:\\d\\b.txt"), root + "/d/b.txt");
}

} // namespace
} // namespace torvane::platform::files
