#pragma once
// Free space on the volume that holds a path, and the causes of failed writes in words.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillar {

// Bytes available to an unprivileged user on the volume of `path` (statvfs f_bavail * f_frsize),
// or nothing when the path cannot be queried.
std::optional<uint64_t> FreeBytes(const std::filesystem::path& path);

// "not enough room: N MB needed, M MB free" (MB of 2^20 bytes; needed rounded up, free down).
std::string NotEnoughRoomText(uint64_t needed, uint64_t free);

// Empty when the volume of `folder` has `needed` bytes free (or cannot be asked), else
// NotEnoughRoomText followed by " in FOLDER".
std::string RoomShortfall(const std::filesystem::path& folder, uint64_t needed);

// "cannot read PATH: <system error>" for the first of `sources` that can no longer be opened
// and read (a pulled card gives ENOENT or EIO); empty when all can.
std::string UnreadableSource(const std::vector<std::filesystem::path>& sources);

// The cause of a failed job that read `sources` and wrote into `folder`, found afterwards:
// a source that can no longer be read (a pulled card: "cannot read PATH: No such file or
// directory"), a folder that cannot be written ("cannot write into FOLDER: Read-only file
// system"), or a volume without `needed` bytes free (RoomShortfall). Empty when none of these
// holds. Before a job starts (no sources given) it checks that the job can write at all.
// Any thread.
std::string DiagnoseWriteFailure(const std::filesystem::path& folder,
                                 const std::vector<std::filesystem::path>& sources,
                                 uint64_t needed);

}  // namespace quillar
