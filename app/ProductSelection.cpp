/*
 * Settles the family, model selection and operating mode from the source's product word, the
 * stored settings and up to two caller-supplied dialogs, then stores LOWLOAD and MODELSELECT. A
 * known product word picks its family directly. With no word, the product dialog decides on a
 * first run, and the stored values decide otherwise. For the KV20 family, the mode comes from a
 * stored KV20 model when there is one, else from the mode dialog. After start-up, a card whose
 * family differs from the current model is refused before anything is changed or stored.
 */
#include "app/ProductSelection.h"

#include "app/Settings.h"
#include "app/StartupSource.h"

namespace quillar {
namespace {

DialogAnswer Ask(const std::function<DialogAnswer()>& dialog) {
    // A dialog function that is not set counts as a failed dialog.
    return dialog ? dialog() : DialogAnswer::kFailed;
}

// The operating-mode question of the KV20 family: full → selection 1, mode 0; single →
// selection 2, mode 1. False when the dialog failed (the state is then unchanged).
bool AskKV20Mode(ProductSelectionState& state, const SelectionDialogs& dialogs) {
    // The mode dialog receives the family the caller already put into the state.
    switch (dialogs.askOperatingMode ? dialogs.askOperatingMode(state.family) : DialogAnswer::kFailed) {
        case DialogAnswer::kFirst:
            state.modelSelection = kModelKV20Full;
            state.operatingMode = kModeFull;
            return true;
        case DialogAnswer::kSecond:
            state.modelSelection = kModelKV20Single;
            state.operatingMode = kModeSingle;
            return true;
        case DialogAnswer::kFailed:
            break;
    }
    return false;
}

}  // namespace

ProductSelectionResult SelectProduct(std::string_view productWord, ProductSelectionState& state,
                                     const SelectionDialogs& dialogs,
                                     const SettingsStore& settings) {
    // Captured here because settingsFileExisted is set to true on every accepted path below.
    const bool existed = state.settingsFileExisted;
    if (productWord == kKV20ProductWord) {
        // A KV20 card after start-up is refused only while the current model is KV21.
        if (state.startupFinished && state.modelSelection == kModelKV21)
            return ProductSelectionResult::kRefused;
        state.family = Family::KV20;
        if (!existed) {
            if (!AskKV20Mode(state, dialogs)) return ProductSelectionResult::kDialogFailed;
        } else {
            const int stored = ReadModelSelection(settings);
            // A stored KV20 model is reused together with the stored mode. A stored KV21 model
            // means the family is switching, so the mode is asked again.
            if (stored == kModelKV20Full || stored == kModelKV20Single) {
                state.modelSelection = stored;
                state.operatingMode = ReadOperatingMode(settings);
            } else if (stored == kModelKV21) {
                if (!AskKV20Mode(state, dialogs)) return ProductSelectionResult::kDialogFailed;
            }
            // 0: the current values stay.
        }
    } else if (productWord == kKV21ProductWord) {
        // After start-up, any model other than KV21 (a KV20 model or unset) refuses a KV21 card.
        if (state.startupFinished && state.modelSelection != kModelKV21)
            return ProductSelectionResult::kRefused;
        state.family = Family::KV21;
        state.modelSelection = kModelKV21;
        // A first run with a KV21 card does not ask anything: full mode is the default.
        state.operatingMode = existed ? ReadOperatingMode(settings) : kModeFull;
    } else if (!existed) {
        // No product word and no settings file: the product dialog picks the family. A failure
        // leaves the state as it was.
        switch (Ask(dialogs.askProduct)) {
            case DialogAnswer::kFirst:
                state.family = Family::KV20;
                if (!AskKV20Mode(state, dialogs)) return ProductSelectionResult::kDialogFailed;
                break;
            case DialogAnswer::kSecond:
                state.family = Family::KV21;
                state.modelSelection = kModelKV21;
                state.operatingMode = kModeFull;
                break;
            case DialogAnswer::kFailed:
                return ProductSelectionResult::kDialogFailed;
        }
    } else {
        // No product word but stored settings: any stored model other than KV21 means the KV20
        // family.
        state.operatingMode = ReadOperatingMode(settings);
        state.modelSelection = ReadModelSelection(settings);
        state.family = state.modelSelection == kModelKV21 ? Family::KV21 : Family::KV20;
    }

    // Reached only on acceptance. Every refused or failed path has already returned without
    // storing.
    state.settingsFileExisted = true;
    WriteOperatingMode(settings, state.operatingMode);
    WriteModelSelection(settings, state.modelSelection);
    return ProductSelectionResult::kAccepted;
}

}  // namespace quillar
