#pragma once
// Still capture from the main window (command 38006): the picture of each camera, as its movie
// surface shows it through its display model, saved as one JPEG per camera into a folder the
// user picks, named after the folder, the recording, its creation serial and the frame.
//
// The flow runs on the user-interface thread; the windows it needs are behind StillCaptureHost
// so that the rules can be tested without them.
#include <filesystem>
#include <string>

#include "app/Settings.h"

namespace quillar {

// Names of the two stills. Front: "<folder name>-<base>-<serial %03d>_<frame %06d>" + "_M.jpg"
// (KV20) or ".jpg" (KV21). Rear: "_R.jpg" (KV20); for KV21 the base's last letter exchanged
// F ↔ R, or "_R" added to the base when it ends in neither, so that the rear still never takes
// the front still's name. With frame < 0 (position unreadable) both are the folder itself.
struct StillPaths {
    std::filesystem::path front;
    std::filesystem::path rear;
};
StillPaths BuildStillPaths(const std::filesystem::path& folder, bool kv21, const std::string& baseName, int serial,
                           long long frame);

// The base of a recording's key name: its file name up to the first ".".
std::string StillBaseName(const std::string& keyName);

class StillCaptureHost {
public:
    virtual ~StillCaptureHost() = default;
    // Pauses playback when it plays; disables or re-enables the controls.
    virtual void PauseIfPlaying() = 0;
    virtual void SetControlsEnabled(bool enabled) = 0;
    // The folder browser with UI text 104, starting at `start`; empty when cancelled.
    virtual std::filesystem::path BrowseFolder(const std::filesystem::path& start) = 0;
    // UI text 94, caption UI text 108, OK and Cancel: true for OK.
    virtual bool AskOverwrite() = 0;
    // Whether engine 0 exists (a recording is open).
    virtual bool EngineOpen() = 0;
    // Saves the still of a camera (0 front, 1 rear) as its surface shows it; false on failure.
    virtual bool SaveStill(int camera, const std::filesystem::path& path) = 0;
    // Message box: text number, caption text number (-1: "ERROR").
    virtual void ShowMessage(int text, int caption) = 0;
};

struct StillCaptureRequest {
    bool kv21 = false;
    std::string keyName;     // the recording's front name, or its rear name when it has no front
    int serial = 0;          // creation serial of the recording
    long long frame = -1;    // position of camera 0 in engine frames; -1 unreadable
    bool hasFront = true;
    bool hasRear = true;
};

enum class StillCaptureResult { Saved, Failed, Cancelled };

// The whole command: pause, folder, names, the overwrite question (asked when either still
// exists), both saves (front first; a failed front save skips the rear), the folder stored
// under "FOLDERPATH"/"SNAPSHOT_FOLDER" only after both succeeded, the message, controls back.
StillCaptureResult RunStillCapture(StillCaptureHost& host, const SettingsStore& settings,
                                   const StillCaptureRequest& request);

}  // namespace quillar
