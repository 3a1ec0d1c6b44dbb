// The drive map in a temporary prefix. The mount table is passed in as text
// so that removable media on the test machine play no part.
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/linux/drive_map_internal.h"
#include "platform/system.h"
#include "support/temp_drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace drives = torvane::platform::drives;
namespace files = torvane::platform::files;
namespace fs = std::filesystem;
using torvane::test::TempDrives;

namespace {

class DriveMapTest : public ::testing::Test {
protected:
    // An empty mount table means no removable volume gets a letter, whatever the test machine has
    // mounted.
    void SetUp() override { drives::detail::InitAt(prefix, ""); }

    std::string Link(char letter) const
    {
        std::error_code ec;
        // The error_code overload gives an empty path instead of throwing, so a letter without a
        // link reads as "".
        return fs::read_symlink(prefix + "/dosdevices/" + letter + ":", ec).string();
    }

    TempDrives t;
    const std::string prefix = t.Root() + "/fresh";
};

TEST_F(DriveMapTest, InitLaysOutDriveC)
{
    EXPECT_EQ(drives::PrefixFolder(), prefix);
    // The link is relative, from dosdevices to the sibling drive_c.
    EXPECT_EQ(Link('c'), "../drive_c");
    EXPECT_EQ(drives::RootFolder('c'), prefix + "/drive_c");
    EXPECT_EQ(drives::RootFolder('C'), prefix + "/drive_c");
    EXPECT_TRUE(fs::is_directory(prefix + "/drive_c/WINDOWS/system32"));
    // The Favorites folder is named after the logged-on user, so the expected path is built the
    // same way.
    const std::string favorites = "C:\\Documents and Settings\\" +
                                  torvane::platform::system::LoggedOnUserName() + "\\Favorites";
    EXPECT_TRUE(files::DirectoryExists(favorites));
    EXPECT_TRUE(files::DirectoryExists(torvane::platform::system::SystemDirectory()));
    // An unmapped letter and a non-letter both give "".
    EXPECT_EQ(drives::RootFolder('d'), "");
    EXPECT_EQ(drives::RootFolder('1'), "");
}

TEST_F(DriveMapTest, InitKeepsAnExistingDriveC)
{
    const std::string other = t.Root() + "/other_c";
    TempDrives::MakeDir(other);
    ASSERT_TRUE(drives::Assign('C', other));
    // Running init again on a prefix whose C: already points elsewhere leaves that mapping alone.
    drives::detail::InitAt(prefix, "");
    EXPECT_EQ(drives::RootFolder('C'), other);
}

TEST_F(DriveMapTest, RunMappingsTakeFreeLettersAndEndWithInit)
{
    const std::string stick = t.Root() + "/stick";
    TempDrives::MakeDir(stick);
    // C: is taken, so the first free letter is D. The same folder with a trailing slash is not
    // treated as already mapped and gets E, though RootFolder returns it without the slash.
    EXPECT_EQ(drives::AssignForThisRun(stick), 'D');
    EXPECT_EQ(drives::AssignForThisRun(stick + "/"), 'E');
    EXPECT_EQ(drives::RootFolder('e'), stick);
    EXPECT_EQ(Link('e'), "");  // nothing kept for later runs

    ASSERT_TRUE(drives::Assign('F', stick));
    // D and E are held for this run and F by a link, so the next free letter is G.
    EXPECT_EQ(drives::AssignForThisRun(stick), 'G');

    // Init drops the run mappings but keeps links, so D is free again.
    drives::detail::InitAt(prefix, "");
    EXPECT_EQ(drives::RootFolder('D'), "");
    EXPECT_EQ(drives::RootFolder('F'), stick);  // a link outlives the run
    EXPECT_EQ(drives::AssignForThisRun(stick), 'D');
}

TEST_F(DriveMapTest, RemovableVolumesGetTheNextFreeLetters)
{
    const std::string table =
        "/dev/sda1 / ext4 rw 0 0\n"
        "/dev/sdb1 /media/me/PSP vfat rw,nosuid 0 0\n"
        "/dev/sdc1 /run/media/me/MY\\040STICK exfat rw 0 0\n"
        "/dev/sdd1 /home/me/fat vfat rw 0 0\n"
        "/dev/sde1 /mnt fuseblk rw 0 0\n"
        "/dev/sdf1 /media/me/DATA ext4 rw 0 0\n";
    // The vfat volume at /home/me/fat and the ext4 one at /media/me/DATA are both left out, so
    // where a volume is mounted and its file system both count. \040 is the mount table's octal
    // escape for a space.
    EXPECT_EQ(drives::detail::RemovableMounts(table),
              (std::vector<std::string>{"/media/me/PSP", "/run/media/me/MY STICK", "/mnt"}));

    // D is taken first, so the removable volumes start at E, in table order.
    ASSERT_TRUE(drives::Assign('D', t.Root()));
    drives::detail::InitAt(prefix, table);
    EXPECT_EQ(Link('e'), "/media/me/PSP");
    EXPECT_EQ(Link('f'), "/run/media/me/MY STICK");
    EXPECT_EQ(Link('g'), "/mnt");

    // Volumes that have a letter keep it; a new one gets the next free one.
    drives::detail::InitAt(prefix, table + "/dev/sdg1 /media/me/NEW msdos rw 0 0\n");
    EXPECT_EQ(Link('e'), "/media/me/PSP");
    EXPECT_EQ(Link('h'), "/media/me/NEW");
    EXPECT_EQ(Link('i'), "");
}

} // namespace
