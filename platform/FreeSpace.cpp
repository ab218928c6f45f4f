/*
 * Measures free space with statvfs and explains a failed write after the fact.
 * DiagnoseWriteFailure asks the system afresh in a fixed order and the first match wins: a source
 * that no longer reads, a folder that cannot be examined, a read-only mount, missing write
 * permission, and last too little room.
 */
#include "platform/FreeSpace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillar {

std::optional<uint64_t> FreeBytes(const std::filesystem::path& path) {
    struct statvfs info {};
    if (path.empty() || statvfs(path.c_str(), &info) != 0) return std::nullopt;
    // f_bavail leaves out blocks reserved for the superuser, so this can be less than the volume's
    // total free space.
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

std::string NotEnoughRoomText(uint64_t needed, uint64_t free) {
    // For example, needed = 1 byte reads as 1 MB, and free = 1048575 bytes reads as 0 MB.
    constexpr uint64_t kMB = 1u << 20;
    return "not enough room: " + std::to_string((needed + kMB - 1) / kMB) + " MB needed, " +
           std::to_string(free / kMB) + " MB free";
}

std::string RoomShortfall(const std::filesystem::path& folder, uint64_t needed) {
    const std::optional<uint64_t> free = FreeBytes(folder);
    // An unknown free size counts as enough room.
    if (!free || *free >= needed) return {};
    return NotEnoughRoomText(needed, *free) + " in " + folder.string();
}

std::string UnreadableSource(const std::vector<std::filesystem::path>& sources) {
    for (const std::filesystem::path& source : sources) {
        if (source.empty()) continue;
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        char byte = 0;
        // An empty but readable file makes pread return 0, not an error, so it passes.
        if (fd < 0 || ::pread(fd, &byte, 1, 0) < 0) {
            // errno is saved before close can change it.
            const int err = errno;
            if (fd >= 0) ::close(fd);
            return "cannot read " + source.string() + ": " + std::strerror(err);
        }
        ::close(fd);
    }
    return {};
}

std::string DiagnoseWriteFailure(const std::filesystem::path& folder,
                                 const std::vector<std::filesystem::path>& sources,
                                 uint64_t needed) {
    // A source that went away: reading it again tells.
    if (std::string unreadable = UnreadableSource(sources); !unreadable.empty()) return unreadable;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return "cannot write into " + folder.string() + ": " + std::strerror(errno);
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0)
        return "cannot write into " + folder.string() + ": " + std::strerror(EROFS);
    if (::access(folder.c_str(), W_OK) != 0)
        return "cannot write into " + folder.string() + ": " + std::strerror(errno);
    return RoomShortfall(folder, needed);
}

}  // namespace quillar
