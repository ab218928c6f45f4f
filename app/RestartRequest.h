#pragma once
// A request from the settings dialog to run in another operating mode. The mode is fixed for the
// life of the process, so a change is stored and the program starts itself again.
// User-interface thread only.
#include <functional>

namespace quillar {

class SettingsStore;

// The settings dialog's request parameter: 6, 7 or 8 for operating mode 0, 1 or 2; -1 otherwise.
int OperatingModeFromRestartParam(int param);

struct RestartActions {
    // Asks "restart to make the change effective?" (Yes/No); true for Yes.
    std::function<bool()> confirm;
    // Sets the settings dialog's mode choice without prompting.
    std::function<void(int mode)> setModeChoice;
    // Starts a new instance with the same executable and arguments; false when it could not.
    std::function<bool()> relaunch;
    // Shuts this instance down (the main window's orderly shutdown).
    std::function<void()> shutDown;
};

enum class RestartOutcome {
    kIgnored,         // not a mode request
    kSameMode,        // the current mode: only the choice is refreshed
    kDeclined,        // the user said No: the choice goes back to the current mode
    kRestarting,      // stored, relaunched, shutting down
    kRelaunchFailed,  // nothing changed (stored mode and choice are back to the current mode),
                      // this instance keeps running; the caller tells the user
};

RestartOutcome HandleRestartRequest(int param, int currentMode, const SettingsStore& settings,
                                    const RestartActions& actions);

}  // namespace quillar
