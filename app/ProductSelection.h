#pragma once
// Product selection: which recorder family the viewer serves and in which operating mode it
// runs. Runs at start-up and again whenever
// the user picks a new source; once start-up has finished it refuses a card of the other family,
// so the family never changes during a run. User-interface thread only.
//
// The two selection dialogs are supplied by the caller, so that the whole procedure can run
// (and be tested) without windows.
#include <functional>
#include <string_view>

#include "mp4/Family.h"

namespace quillar {

class SettingsStore;

// Model selection values (stored as DISPLAY/MODELSELECT).
constexpr int kModelUnset = 0;
constexpr int kModelKV20Full = 1;
constexpr int kModelKV20Single = 2;
constexpr int kModelKV21 = 3;

// Operating modes (stored as DISPLAY/LOWLOAD).
constexpr int kModeFull = 0;
constexpr int kModeSingle = 1;
constexpr int kModeLight = 2;

// How a selection dialog ended: its first button, its second button, or it could not be shown.
enum class DialogAnswer { kFirst, kSecond, kFailed };

struct SelectionDialogs {
    // Product dialog: first "KV20GW/GS", second "KV21GW".
    std::function<DialogAnswer()> askProduct;
    // Operating-mode dialog: first full mode, second single mode. It is asked with the family
    // already chosen, so its texts can follow it.
    std::function<DialogAnswer(Family)> askOperatingMode;
};

// The main window's fields that the selection reads and sets.
struct ProductSelectionState {
    int modelSelection = kModelUnset;
    int operatingMode = kModeFull;
    Family family = Family::KV21;      // the family the viewer serves
    bool settingsFileExisted = false;  // true after any completed selection
    bool startupFinished = false;
};

enum class ProductSelectionResult {
    kAccepted,      // state (family and operating mode) settled and stored
    kRefused,       // a card of the other family after start-up: nothing changed
    kDialogFailed,  // a dialog could not be shown: the caller shows the system's error text;
                    // what was set before the dialog stays, nothing is stored
};

// Runs the selection for the product word of the source (see app/StartupSource.h; empty when the
// source is not a card or the card has no shortcut file). On acceptance it marks the settings
// file as existing and stores LOWLOAD and MODELSELECT (the mode stays in `state`); the caller then updates the settings dialog's mode choice and hands the model selection to the
// update check. The product logo follows the state's family.
ProductSelectionResult SelectProduct(std::string_view productWord, ProductSelectionState& state,
                                     const SelectionDialogs& dialogs,
                                     const SettingsStore& settings);

}  // namespace quillar
