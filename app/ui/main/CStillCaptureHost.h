#pragma once
// The windows of the still capture (command 38006): the folder browser, the overwrite question
// and the messages in the program's message box, and the stills drawn by the two movie surfaces
// at their models' capture sizes. The main window supplies what belongs to it (pause, controls,
// whether a recording is open) as functions and runs RunStillCapture (app/StillCapture.h).
//
// User-interface thread only.
#include <QPointer>

#include <array>
#include <functional>

#include "app/StillCapture.h"
#include "playcore/ui/CPresenter.h"

namespace quillar::ui {

class CStillCaptureHost : public StillCaptureHost {
public:
    CStillCaptureHost(QWidget* owner, std::array<CPresenter*, 2> surfaces) : owner_(owner), surfaces_(surfaces) {}

    std::function<void()> pause;
    std::function<void(bool)> controlsEnabled;
    std::function<bool()> engineOpen;
    int jpegQuality = 95;

    void PauseIfPlaying() override;
    void SetControlsEnabled(bool enabled) override;
    std::filesystem::path BrowseFolder(const std::filesystem::path& start) override;
    bool AskOverwrite() override;
    bool EngineOpen() override;
    bool SaveStill(int camera, const std::filesystem::path& path) override;
    void ShowMessage(int text, int caption) override;

private:
    QPointer<QWidget> owner_;
    std::array<CPresenter*, 2> surfaces_;
};

}  // namespace quillar::ui
