/*
 * Tests how removable volumes are found. ParseMountInfo turns the kernel's mountinfo text into
 * entries, and IsRemovableBlockDevice looks a device number up in a sysfs tree.
 * RemovableMountPoints joins the two into a list of card mount points, and ListRemovableVolumes
 * adds the folders declared in QUILLAR_CARD_ROOTS. The sysfs root is passed in, so FakeSysfs can
 * build a small tree of block devices and dev/block links in a temporary folder instead of reading
 * the machine's own.
 */
#include "platform/Volumes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "common/TempDir.h"
#include "platform/FreeSpace.h"
#include "platform/ScopedEnv.h"

namespace quillar {
namespace {
namespace fs = std::filesystem;

// Creates missing parent folders first, since the fake sysfs files sit several levels deep.
void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

using test::ScopedEnv;

TEST(MountInfo, ParsesFieldsOptionalTagsAndEscapes) {
    // Of the five lines, one has too few fields and one has a non-numeric device number, so only
    // three entries are expected.
    const std::string text =
        "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
        "90 27 8:17 / /media/user/MY\\040CARD rw,nosuid shared:7 master:2 - vfat /dev/sdb1 rw\n"
        "garbage line\n"
        "91 27 x:y / /bad rw - ext4 /dev/x rw\n"
        "25 23 0:23 / /dev/shm rw - tmpfs tmpfs rw";
    std::vector<MountEntry> entries = ParseMountInfo(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].major, 254u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[1].major, 8u);
    EXPECT_EQ(entries[1].minor, 17u);
    // The \040 in the mount point becomes a space. The optional shared and master tags before the
    // dash are skipped, so the fields after the dash still line up.
    EXPECT_EQ(entries[1].mountPoint, "/media/user/MY CARD");
    EXPECT_EQ(entries[1].fsType, "vfat");
    EXPECT_EQ(entries[1].source, "/dev/sdb1");
    // The last line has no trailing newline and is still parsed.
    EXPECT_EQ(entries[2].fsType, "tmpfs");
}

// A sysfs tree in miniature: sda (fixed disk, partition sda1), sdb (card reader, partitions
// sdb1 and sdb2), mmcblk0 (SD slot without partitions), mmcblk1 (SD card in a built-in slot that
// calls itself fixed) and mmcblk2 (eMMC storage).
class FakeSysfs : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::path block = sys_.path() / "devices" / "pci" / "block";
        WriteText(block / "sda" / "removable", "0\n");
        WriteText(block / "sda" / "sda1" / "partition", "1\n");
        WriteText(block / "sdb" / "removable", "1\n");
        WriteText(block / "sdb" / "sdb1" / "partition", "1\n");
        WriteText(block / "sdb" / "sdb2" / "partition", "2\n");
        WriteText(block / "mmcblk0" / "removable", "1\n");
        WriteText(block / "mmcblk1" / "removable", "0\n");  // SD card in a built-in slot
        WriteText(block / "mmcblk1" / "device" / "type", "SD\n");
        WriteText(block / "mmcblk1" / "mmcblk1p1" / "partition", "1\n");
        WriteText(block / "mmcblk2" / "removable", "0\n");  // eMMC on the board
        WriteText(block / "mmcblk2" / "device" / "type", "MMC\n");
        // Each dev/block/MAJOR:MINOR link points at a disk or partition folder; a partition's
        // folder lies inside its disk's folder, which holds the removable flag.
        fs::path dev = sys_.path() / "dev" / "block";
        fs::create_directories(dev);
        fs::create_directory_symlink(block / "sda" / "sda1", dev / "8:1");
        fs::create_directory_symlink(block / "sdb" / "sdb1", dev / "8:17");
        fs::create_directory_symlink(block / "sdb" / "sdb2", dev / "8:18");
        fs::create_directory_symlink(block / "mmcblk0", dev / "179:0");
        fs::create_directory_symlink(block / "mmcblk1" / "mmcblk1p1", dev / "179:9");
        fs::create_directory_symlink(block / "mmcblk2", dev / "179:16");
    }
    test::TempDir sys_{"quillar-sysfs"};
};

TEST_F(FakeSysfs, RemovableFlagFollowsPartitionsToTheirDisk) {
    EXPECT_FALSE(IsRemovableBlockDevice(8, 1, sys_.path()));
    // 8:17 is sdb1, a partition, so its flag comes from its parent disk sdb.
    EXPECT_TRUE(IsRemovableBlockDevice(8, 17, sys_.path()));
    EXPECT_TRUE(IsRemovableBlockDevice(179, 0, sys_.path()));
    // 179:9 is the partition of mmcblk1, whose flag says fixed, yet it counts as removable because
    // the device type is SD; mmcblk2, with type MMC, stays fixed.
    EXPECT_TRUE(IsRemovableBlockDevice(179, 9, sys_.path()));
    EXPECT_FALSE(IsRemovableBlockDevice(179, 16, sys_.path()));
    // Device numbers without a link, such as 8:99 and the 0:23 of tmpfs, count as not removable.
    EXPECT_FALSE(IsRemovableBlockDevice(8, 99, sys_.path()));  // unknown device
    EXPECT_FALSE(IsRemovableBlockDevice(0, 23, sys_.path()));  // tmpfs and the like
}

TEST_F(FakeSysfs, RemovableMountPointsInDriveOrder) {
    const std::string mountInfo =
        "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "90 27 8:18 / /media/u/ZCARD rw - exfat /dev/sdb2 rw\n"
        "91 27 179:0 / /media/u/ACARD rw - vfat /dev/mmcblk0 rw\n"
        "92 27 8:17 / /media/u/MCARD rw - vfat /dev/sdb1 rw\n"
        "93 27 8:17 / /media/u/MCARD rw - vfat /dev/sdb1 rw\n"  // mounted twice: listed once
        "25 23 0:23 / /dev/shm rw - tmpfs tmpfs rw\n";
    // The root ext4 line and the tmpfs line are left out, and the doubled sdb1 mount appears once.
    // The expected list is ordered by name (ACARD, MCARD, ZCARD), not by the order of the input
    // lines.
    std::vector<fs::path> expected = {"/media/u/ACARD", "/media/u/MCARD", "/media/u/ZCARD"};
    EXPECT_EQ(RemovableMountPoints(mountInfo, sys_.path()), expected);
}

TEST(DeclaredCards, EnvironmentFoldersCountAsRemovableVolumes) {
    test::TempDir a("quillar-carda"), b("quillar-cardb");
    fs::create_directories(a / "20240101_001");
    // The list is colon-separated. The empty element between the two colons and the missing folder
    // are skipped, and the trailing slash on b's path does not stop it from matching.
    ScopedEnv env("QUILLAR_CARD_ROOTS", a.path().string() + "::" + (b.path() / "missing").string() +
                                            ":" + b.path().string() + "/");
    std::vector<fs::path> volumes = ListRemovableVolumes();
    // Real removable mounts on the test machine may come first, so only the last two entries are
    // checked.
    ASSERT_GE(volumes.size(), 2u);
    // Declared folders follow the mounted volumes in the order given; missing ones are dropped.
    EXPECT_EQ(volumes[volumes.size() - 2], fs::canonical(a.path()));
    EXPECT_EQ(volumes.back(), fs::canonical(b.path()));

    EXPECT_TRUE(IsRemovableVolumeRoot(a.path()));
    // Paths are compared after resolving them, so a path that leads back through .. to the card
    // root counts, while a subfolder and the empty path do not.
    EXPECT_TRUE(IsRemovableVolumeRoot(a.path() / "20240101_001" / ".."));
    EXPECT_FALSE(IsRemovableVolumeRoot(a / "20240101_001"));
    EXPECT_FALSE(IsRemovableVolumeRoot(""));

    // RemovableVolumeRootOf returns the canonical declared root that holds the given path; a root
    // maps to itself.
    EXPECT_EQ(RemovableVolumeRootOf(a / "20240101_001" / "001_120000A_M.MP4"),
              fs::canonical(a.path()));
    EXPECT_EQ(RemovableVolumeRootOf(b.path()), fs::canonical(b.path()));
    // A sibling whose name merely starts with the card's name is not on the card.
    EXPECT_EQ(RemovableVolumeRootOf(a.path().string() + "x/file"), fs::path());
}

TEST(FreeSpace, ReportsSpaceOfExistingPathsOnly) {
    test::TempDir dir;
    std::optional<uint64_t> bytes = FreeBytes(dir.path());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_GT(*bytes, 0u);
    // A path that does not exist, or an empty one, gives no value rather than the free space of
    // some parent folder.
    EXPECT_FALSE(FreeBytes(dir / "does-not-exist").has_value());
    EXPECT_FALSE(FreeBytes("").has_value());
}

}  // namespace
}  // namespace quillar
