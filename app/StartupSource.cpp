#include "app/StartupSource.h"

#include "app/Settings.h"
#include "platform/Volumes.h"

namespace quillar {
namespace fs = std::filesystem;

namespace {

bool Exists(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

}  // namespace

DetectedSource DetectSource(const std::vector<fs::path>& removableRoots,
                            const SettingsStore& settings) {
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

}  // namespace quillar
