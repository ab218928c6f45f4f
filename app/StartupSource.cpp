/*
 * Finds where recordings come from at start-up and tells what kind of source a path the user names
 * is. DetectSource checks removable roots first, then the stored folder, then the stored file.
 * DetectStartupSource feeds it this machine's volumes.
 */
#include "app/StartupSource.h"

#include "app/Settings.h"
#include "platform/Volumes.h"

namespace quillar {
namespace fs = std::filesystem;

namespace {

// An empty path, or a check that fails, counts as missing; the error_code overload keeps a failure
// from throwing.
bool Exists(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

}  // namespace

DetectedSource DetectSource(const std::vector<fs::path>& removableRoots,
                            const SettingsStore& settings) {
    // The roots are walked backwards, so the last existing one in drive order wins: with D: and E:
    // both present, E: is the card.
    for (auto it = removableRoots.rbegin(); it != removableRoots.rend(); ++it)
        if (Exists(*it)) return {SourceKind::kCard, *it};
    if (fs::path folder = settings.Read(setting::kSource, setting::kFolder); Exists(folder))
        return {SourceKind::kFolder, folder};
    if (fs::path file = settings.Read(setting::kSource, setting::kFile); Exists(file))
        return {SourceKind::kFile, file};
    return {};
}

DetectedSource DetectStartupSource(const SettingsStore& settings) {
    return DetectSource(ListRemovableVolumes(), settings);
}

SourceKind ClassifySourcePath(const fs::path& path) {
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec)) return SourceKind::kNone;
    // Existing non-directories are files; the card tests come before the plain-folder fallback.
    if (!fs::is_directory(path, ec)) return SourceKind::kFile;
    // The recorder makes its recycle folder at the card's root (see catalogue/Deletion.h).
    if (!DetectProductWord(path).empty() || fs::is_directory(path / "Delete Folder", ec) ||
        IsRemovableVolumeRoot(path))
        return SourceKind::kCard;
    return SourceKind::kFolder;
}

}  // namespace quillar
