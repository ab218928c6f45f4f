#include "platform/FreeSpace.h"

#include <sys/statvfs.h>

namespace quillar {

std::optional<uint64_t> FreeBytes(const std::filesystem::path& path) {
    struct statvfs info {};
    if (path.empty() || statvfs(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

}  // namespace quillar
