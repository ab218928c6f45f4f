#pragma once
// The start-up steps that need no window, in their binding order: the settings file's first-start
// values, the volume, the source, the product word and the product selection. The main window
// calls RunStartupSelection from its initialisation after it has chosen the UI row
// (ChooseUiRow()) and the display scale. User-interface thread only.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/ProductSelection.h"
#include "app/StartupSource.h"

namespace quillar {

class SettingsStore;

struct StartupOutcome {
    bool settingsFileExisted = false;  // before this start
    int volume = 0;                    // DISPLAY/VOLUME
    DetectedSource source;
    std::string productWord;  // from the card, empty for any other source
    ProductSelectionState selectionState;
    ProductSelectionResult selection = ProductSelectionResult::kAccepted;
};

// Runs the steps against `settings`, taking `removableRoots` (drive order) as the machine's
// removable volumes. The family and operating mode it settles are in the outcome's
// selection state. `named`, when
// given, is the source the user named on the command line: it replaces the detection (a card
// among them still gives its product word).
StartupOutcome RunStartupSelection(const SettingsStore& settings,
                                   const std::vector<std::filesystem::path>& removableRoots,
                                   const SelectionDialogs& dialogs,
                                   const DetectedSource* named = nullptr);

// The folder a folder browser for section/key starts in: the stored folder, or the settings
// folder when nothing is stored.
std::filesystem::path BrowseStartFolder(const SettingsStore& settings, std::string_view section,
                                        std::string_view key);

}  // namespace quillar
