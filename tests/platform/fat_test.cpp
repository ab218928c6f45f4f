/*
 * Checks ClearHiddenAttribute. On a non-FAT file system it must succeed and leave the file's mode
 * alone. On a FAT folder named by QUILLAR_TEST_FAT_DIR it must clear only the hidden bit, read
 * back through the kernel's FAT attribute ioctls.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "common/TempDir.h"
#include "platform/FatAttributes.h"

namespace quillar {
namespace {
namespace fs = std::filesystem;

TEST(FatAttributes, OtherFileSystemsAreLeftAlone) {
    test::TempDir dir;
    fs::path file = dir / "NTM0004R.DAT";
    std::ofstream(file) << "rear";
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    ASSERT_FALSE(IsOnFatFileSystem(dir.path()));
    std::string error;
    // On a non-FAT folder the call reports success and the read-only mode 0444 stays, so
    // permission bits are not touched; a missing file still fails.
    EXPECT_TRUE(ClearHiddenAttribute(file, &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_FALSE(ClearHiddenAttribute(dir / "missing", &error));
}

// Reads the FAT attribute bits of an open file; a failing ioctl is recorded as a test failure and
// yields 0.
uint32_t Attributes(int fd) {
    uint32_t attributes = 0;
    EXPECT_EQ(ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes), 0);
    return attributes;
}

// Needs a writable FAT folder, named by QUILLAR_TEST_FAT_DIR (a mounted vfat image, say).
TEST(FatAttributes, ClearsHiddenOnFat) {
    const char* fatDir = std::getenv("QUILLAR_TEST_FAT_DIR");
    if (!fatDir) GTEST_SKIP() << "set QUILLAR_TEST_FAT_DIR to a writable vfat/exfat folder";
    fs::path file = fs::path(fatDir) / "NTM0004R.DAT";
    std::ofstream(file) << "rear";
    ASSERT_TRUE(IsOnFatFileSystem(file));
    int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // ATTR_ARCH is set together with hidden so the test can show that clearing hidden keeps the
    // other bits.
    uint32_t hidden = Attributes(fd) | ATTR_HIDDEN | ATTR_ARCH;
    ASSERT_EQ(ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &hidden), 0);
    ASSERT_TRUE(Attributes(fd) & ATTR_HIDDEN);
    std::string error;
    EXPECT_TRUE(ClearHiddenAttribute(file, &error)) << error;
    uint32_t after = Attributes(fd);
    EXPECT_FALSE(after & ATTR_HIDDEN);
    EXPECT_TRUE(after & ATTR_ARCH);  // other attributes stay
    close(fd);
    fs::remove(file);
}

}  // namespace
}  // namespace quillar
