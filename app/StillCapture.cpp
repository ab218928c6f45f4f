/*
 * Saves the front and rear stills of the open recording into a folder the user picks, with names
 * built from the folder, recording, serial and frame. RunStillCapture drives the host in a fixed
 * order: pause and lock the controls, browse, build names, confirm overwriting, save front then
 * rear, store the folder, report. Every exit passes through one closure that shows the message and
 * unlocks the controls.
 */
#include "app/StillCapture.h"

#include <cstdio>
#include <system_error>

#include "text/UiTextId.h"

namespace quillar {

std::string StillBaseName(const std::string& keyName) {
    // Example: "clips/A001F.MP4" gives "A001F"; only the file name is cut at its first dot.
    std::string name = std::filesystem::path(keyName).filename().string();
    const auto dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

StillPaths BuildStillPaths(const std::filesystem::path& folder, bool kv21, const std::string& base, int serial,
                           long long frame) {
    if (frame < 0) return {folder, folder};
    std::filesystem::path dir = folder;
    std::string folderName = dir.filename().string();
    // A folder given with a trailing separator has an empty file name, so the parent's name is
    // used.
    if (folderName.empty()) folderName = dir.parent_path().filename().string();  // "/pics/"
    char numbers[64];
    // Example: folder "pics", base "A001F", serial 7, frame 1234 give
    // "pics-A001F-007_001234_M.jpg" and "..._R.jpg" for KV20, and "pics-A001F-007_001234.jpg" and
    // "pics-A001R-007_001234.jpg" for KV21.
    std::snprintf(numbers, sizeof numbers, "%03d_%06lld", serial, frame);
    const std::string stem = folderName + "-" + base + "-" + numbers;
    if (!kv21) return {dir / (stem + "_M.jpg"), dir / (stem + "_R.jpg")};
    std::string rearBase = base;
    if (!rearBase.empty() && (rearBase.back() == 'F' || rearBase.back() == 'R'))
        rearBase.back() = rearBase.back() == 'F' ? 'R' : 'F';
    else
        rearBase += "_R";
    return {dir / (stem + ".jpg"), dir / (folderName + "-" + rearBase + "-" + numbers + ".jpg")};
}

StillCaptureResult RunStillCapture(StillCaptureHost& host, const SettingsStore& settings,
                                   const StillCaptureRequest& request) {
    host.PauseIfPlaying();
    host.SetControlsEnabled(false);
    // Each return below goes through this, so the controls are re-enabled on every outcome.
    auto finish = [&](StillCaptureResult r) {
        if (r == StillCaptureResult::Failed) host.ShowMessage(uitext::kSaveImageFailed, -1);
        if (r == StillCaptureResult::Saved) host.ShowMessage(uitext::kCompleted, uitext::kFinish);
        host.SetControlsEnabled(true);
        return r;
    };
    const std::filesystem::path start = settings.Read(setting::kFolderPath, setting::kSnapshotFolder);
    const std::filesystem::path folder = host.BrowseFolder(start);
    if (folder.empty()) return finish(StillCaptureResult::Cancelled);

    const StillPaths paths =
        BuildStillPaths(folder, request.kv21, StillBaseName(request.keyName), request.serial, request.frame);
    std::error_code ec;
    // With frame < 0 both paths are the folder itself, which lands here as a failure.
    if (std::filesystem::is_directory(paths.front, ec)) return finish(StillCaptureResult::Failed);
    // Either still may be replaced: ask before replacing any.
    const bool frontExists = std::filesystem::exists(paths.front, ec);
    const bool rearExists = std::filesystem::exists(paths.rear, ec);
    if ((frontExists || rearExists) && !host.AskOverwrite()) return finish(StillCaptureResult::Cancelled);

    if (!host.EngineOpen()) return finish(StillCaptureResult::Failed);
    const bool frontOk = host.SaveStill(0, paths.front);
    // A failed save counts only for a camera the request says the recording has.
    if (!frontOk && request.hasFront) return finish(StillCaptureResult::Failed);
    const bool rearOk = host.SaveStill(1, paths.rear);
    if (!rearOk && request.hasRear) return finish(StillCaptureResult::Failed);
    // The stills are saved; a settings file that cannot be written only loses the folder.
    settings.Write(setting::kFolderPath, setting::kSnapshotFolder, folder.string());
    return finish(StillCaptureResult::Saved);
}

}  // namespace quillar
