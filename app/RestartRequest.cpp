/*
 * Turns a settings-dialog parameter into an operating mode and, when that mode differs from the
 * running one and the user confirms, stores it, relaunches and shuts this instance down. All
 * interaction goes through the injected callbacks. An absent confirm counts as No, and an absent
 * relaunch counts as failure.
 */
#include "app/RestartRequest.h"

#include "app/Settings.h"

namespace quillar {

// For example, 7 gives mode 1, while 5 or 9 give -1.
int OperatingModeFromRestartParam(int param) { return param >= 6 && param <= 8 ? param - 6 : -1; }

RestartOutcome HandleRestartRequest(int param, int currentMode, const SettingsStore& settings,
                                    const RestartActions& actions) {
    const int requested = OperatingModeFromRestartParam(param);
    if (requested < 0) return RestartOutcome::kIgnored;
    auto setChoice = [&](int mode) {
        if (actions.setModeChoice) actions.setModeChoice(mode);
    };
    if (requested == currentMode) {
        setChoice(currentMode);
        return RestartOutcome::kSameMode;
    }
    if (!actions.confirm || !actions.confirm()) {
        setChoice(currentMode);
        return RestartOutcome::kDeclined;
    }
    // The mode is stored before the relaunch so that the new instance reads the requested mode
    // when it starts.
    WriteOperatingMode(settings, requested);
    if (!actions.relaunch || !actions.relaunch()) {
        // Shutting down now would leave the user with no viewer at all.
        WriteOperatingMode(settings, currentMode);
        setChoice(currentMode);
        return RestartOutcome::kRelaunchFailed;
    }
    if (actions.shutDown) actions.shutDown();
    return RestartOutcome::kRestarting;
}

}  // namespace quillar
