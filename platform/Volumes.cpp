/*
 * Finds the mount points of removable volumes by parsing mountinfo text into MountEntry records,
 * checking each entry's block device in sysfs, and adding the folders declared in
 * QUILLAR_CARD_ROOTS. Paths are compared in a normalized form built by Comparable, so the root
 * tests match a volume whatever spelling of its path the caller passes. ListRemovableVolumes
 * rereads the mount table on each call, and both root queries call it afresh, so their answers
 * follow mounts and unmounts without any cached state.
 */
#include "platform/Volumes.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quillar {
namespace fs = std::filesystem;

namespace {

// mountinfo escapes space, tab, newline and backslash as a backslash and three octal digits.
std::string DecodeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    // A backslash followed by three octal digits, the first at most 3 so the value fits a byte,
    // becomes one character: "\040" gives 0*64+4*8+0 = 32, a space. A backslash without such
    // digits is copied as it is.
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// Splits on single spaces with runs collapsed, so no part is ever empty; tabs are not separators.
std::vector<std::string_view> SplitSpaces(std::string_view line) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos >= line.size()) break;
        size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        parts.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return parts;
}

bool ReadFlag(const fs::path& file) {
    std::ifstream in(file);
    int value = 0;
    // A missing or unreadable file, or one not starting with a number, counts as not flagged; "1"
    // gives true, "0" false.
    return in && (in >> value) && value != 0;
}

std::string ReadWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A path made comparable: absolute, symlinks resolved where they exist, no trailing slash.
fs::path Comparable(const fs::path& path) {
    std::error_code ec;
    // weakly_canonical resolves the existing leading part and keeps the rest lexically; if it
    // fails, the absolute path is only normalized.
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) p = fs::absolute(path, ec).lexically_normal();
    // A trailing slash leaves an empty filename: "/media/card/" becomes "/media/card", while "/"
    // has no relative part and is kept.
    if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
    return p;
}

bool IsInside(const fs::path& path, const fs::path& root) {
    // Compares whole components, not characters, so "/media/card2" is not inside "/media/card"; an
    // empty root matches every path.
    auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    (void)pathIt;
    return rootEnd == root.end();
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Stepping past the newline also ends the loop after a last line that has none.
        pos = end + 1;

        // id parent major:minor root mountpoint options [optional...] - fstype source superopts
        std::vector<std::string_view> parts = SplitSpaces(line);
        if (parts.size() < 7) continue;
        // The first six fields are fixed; the separator "-" is searched from the seventh on, and
        // fs type and source must follow it.
        auto dash = std::find(parts.begin() + 6, parts.end(), std::string_view("-"));
        if (dash == parts.end() || parts.end() - dash < 3) continue;
        std::string_view dev = parts[2];
        size_t colon = dev.find(':');
        if (colon == std::string_view::npos) continue;
        MountEntry entry;
        try {
            // "8:1" gives major 8, minor 1; a non-numeric part makes stoul throw and the line is
            // skipped.
            entry.major = static_cast<unsigned>(std::stoul(std::string(dev.substr(0, colon))));
            entry.minor = static_cast<unsigned>(std::stoul(std::string(dev.substr(colon + 1))));
        } catch (const std::exception&) {
            continue;
        }
        entry.mountPoint = DecodeMountField(parts[4]);
        entry.fsType = DecodeMountField(*(dash + 1));
        entry.source = DecodeMountField(*(dash + 2));
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool IsRemovableBlockDevice(unsigned major, unsigned minor, const fs::path& sysRoot) {
    if (major == 0) return false;  // anonymous devices: tmpfs, proc, network file systems
    std::error_code ec;
    fs::path link =
        sysRoot / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
    // dev/block/major:minor is a link to the device's folder; resolving it lets parent_path reach
    // the disk.
    fs::path device = fs::canonical(link, ec);
    if (ec) return false;
    // A partition keeps its flags on the disk, its parent folder in sysfs.
    if (fs::exists(device / "partition", ec)) device = device.parent_path();
    if (ReadFlag(device / "removable")) return true;
    // Built-in SD slots often report their disk as fixed; the card in them says it is an SD card
    // (eMMC storage soldered to the board says "MMC").
    std::ifstream type(device / "device" / "type");
    std::string kind;
    return type && (type >> kind) && kind == "SD";
}

std::vector<fs::path> RemovableMountPoints(std::string_view mountInfo, const fs::path& sysRoot) {
    std::vector<fs::path> points;
    for (const MountEntry& entry : ParseMountInfo(mountInfo)) {
        if (IsRemovableBlockDevice(entry.major, entry.minor, sysRoot))
            points.push_back(entry.mountPoint);
    }
    // Sorting then unique drops repeated mount points, such as the same path mounted twice.
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

std::vector<fs::path> ListRemovableVolumes() {
    std::vector<fs::path> volumes =
        RemovableMountPoints(ReadWholeFile("/proc/self/mountinfo"), "/sys");
    if (const char* declared = std::getenv("QUILLAR_CARD_ROOTS")) {
        std::string_view list(declared);
        size_t pos = 0;
        // The loop runs through pos == size so the last item is read; empty items from "::" or a
        // trailing colon are skipped.
        while (pos <= list.size()) {
            size_t end = list.find(':', pos);
            if (end == std::string_view::npos) end = list.size();
            std::string_view item = list.substr(pos, end - pos);
            pos = end + 1;
            if (item.empty()) continue;
            std::error_code ec;
            fs::path folder = Comparable(fs::path(item));
            if (!fs::is_directory(folder, ec)) continue;
            // Declared folders come after the mounted ones, in their given order, and a path
            // already in the list is not added again.
            if (std::find(volumes.begin(), volumes.end(), folder) == volumes.end())
                volumes.push_back(folder);
        }
    }
    return volumes;
}

bool IsRemovableVolumeRoot(const fs::path& path) {
    if (path.empty()) return false;
    fs::path wanted = Comparable(path);
    for (const fs::path& root : ListRemovableVolumes()) {
        // Both sides are made comparable, so "/media/card/" matches a mount point "/media/card".
        if (Comparable(root) == wanted) return true;
    }
    return false;
}

fs::path RemovableVolumeRootOf(const fs::path& path) {
    if (path.empty()) return {};
    fs::path wanted = Comparable(path);
    fs::path best;
    for (const fs::path& volume : ListRemovableVolumes()) {
        fs::path root = Comparable(volume);
        // The deepest root wins by component count: with volumes /media/a and /media/a/b, a path
        // under /media/a/b/c yields /media/a/b. The result is the comparable form, not the listed
        // spelling.
        if (IsInside(wanted, root) &&
            std::distance(root.begin(), root.end()) > std::distance(best.begin(), best.end()))
            best = root;
    }
    return best;
}

}  // namespace quillar
