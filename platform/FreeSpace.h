#pragma once
// Free space on the volume that holds a path.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quillar {

// Bytes available to an unprivileged user on the volume of `path` (statvfs f_bavail * f_frsize),
// or nothing when the path cannot be queried.
std::optional<uint64_t> FreeBytes(const std::filesystem::path& path);

}  // namespace quillar
