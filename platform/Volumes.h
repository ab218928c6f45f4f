#pragma once
// Removable volumes: where recorder cards are mounted.
//
// A card is a mounted volume whose block device is removable (USB readers, SD slots), found by
// reading the mount table and the block devices' "removable" flags. Folders named in the
// environment variable QUILLAR_CARD_ROOTS (colon-separated) count as removable volumes too, so
// that tests and the demo can declare an ordinary folder to be a card.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillar {

// One line of /proc/self/mountinfo, with the escapes (\040 and friends) decoded.
struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::filesystem::path mountPoint;
    std::string fsType;
    std::string source;
};

// Parses mountinfo text; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// True when the block device major:minor (or, for a partition, its disk) is flagged removable
// below sysRoot (normally "/sys"), or is an SD card in a built-in slot.
bool IsRemovableBlockDevice(unsigned major, unsigned minor,
                            const std::filesystem::path& sysRoot = "/sys");

// Mount points of the removable volumes in `mountInfo`, sorted by mount point (drive order),
// each listed once.
std::vector<std::filesystem::path> RemovableMountPoints(std::string_view mountInfo,
                                                        const std::filesystem::path& sysRoot);

// Removable volumes of this machine (mount table and QUILLAR_CARD_ROOTS), in drive order: the
// mounted volumes sorted by mount point, then the declared folders in the order given.
std::vector<std::filesystem::path> ListRemovableVolumes();

// True when `path` is the root of one of ListRemovableVolumes().
bool IsRemovableVolumeRoot(const std::filesystem::path& path);

// The removable volume root that holds `path` (the deepest one), or an empty path.
std::filesystem::path RemovableVolumeRootOf(const std::filesystem::path& path);

}  // namespace quillar
