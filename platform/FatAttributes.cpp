/*
 * Detects FAT and exFAT volumes by the file system type that statfs reports, and clears the DOS
 * hidden attribute of a file on them through the FAT attribute ioctls.
 */
#include "platform/FatAttributes.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quillar {

namespace {

constexpr long kMsdosMagic = 0x4d44;      // vfat, msdos
constexpr long kExfatMagic = 0x2011BAB0;  // exfat

// Reads errno at the call, so it must come right after the failing call; a null error pointer
// drops the message.
void SetError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
}

}  // namespace

bool IsOnFatFileSystem(const std::filesystem::path& path) {
    struct statfs info {};
    if (statfs(path.c_str(), &info) != 0) return false;
    long type = static_cast<long>(info.f_type);
    return type == kMsdosMagic || type == kExfatMagic;
}

bool ClearHiddenAttribute(const std::filesystem::path& path, std::string* error) {
    struct statfs info {};
    if (statfs(path.c_str(), &info) != 0) {
        SetError(error, "cannot query the file system of " + path.string());
        return false;
    }
    long type = static_cast<long>(info.f_type);
    // Other file systems have no hidden attribute to clear, so this counts as success.
    if (type != kMsdosMagic && type != kExfatMagic) return true;

    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, "cannot open " + path.string());
        return false;
    }
    bool ok = true;
    uint32_t attributes = 0;
    if (ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) != 0) {
        SetError(error, "cannot read the attributes of " + path.string());
        ok = false;
    } else if (attributes & ATTR_HIDDEN) {
        attributes &= ~static_cast<uint32_t>(ATTR_HIDDEN);
        if (ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attributes) != 0) {
            SetError(error, "cannot change the attributes of " + path.string());
            ok = false;
        }
    }
    // The descriptor is closed on every path after open; ok carries any failure.
    close(fd);
    return ok;
}

}  // namespace quillar
