/*
 * Runs start-up selection. It writes the first-start defaults, reads the volume and detects the
 * source, reading the product word only for a card. It then selects a product through the injected
 * dialogs and gathers all results in one StartupOutcome. BrowseStartFolder picks the starting
 * folder for a file dialog.
 */
#include "app/Startup.h"

#include "app/Settings.h"

namespace quillar {

StartupOutcome RunStartupSelection(const SettingsStore& settings,
                                   const std::vector<std::filesystem::path>& removableRoots,
                                   const SelectionDialogs& dialogs,
                                   const DetectedSource* named) {
    StartupOutcome out;
    // This runs first so that the reads after it see the first-start defaults.
    out.settingsFileExisted = SettingsFileExistedElseWriteFirstStart(settings);
    out.volume = ReadVolume(settings);
    // A source supplied by the caller skips detection.
    out.source = named ? *named : DetectSource(removableRoots, settings);
    if (out.source.kind == SourceKind::kCard) out.productWord = DetectProductWord(out.source.path);
    out.selectionState.settingsFileExisted = out.settingsFileExisted;
    out.selection = SelectProduct(out.productWord, out.selectionState, dialogs, settings);
    return out;
}

std::filesystem::path BrowseStartFolder(const SettingsStore& settings, std::string_view section,
                                        std::string_view key) {
    std::string stored = settings.Read(section, key);
    // An absent or empty stored value falls back to the settings folder.
    return stored.empty() ? settings.folder() : std::filesystem::path(stored);
}

}  // namespace quillar
