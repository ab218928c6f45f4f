/*
 * Implements the still-capture host. Main-window actions go to optional function members, dialogs
 * open over owner_, and stills are saved by the camera's CPresenter. An unset pause or
 * controlsEnabled does nothing, and an unset engineOpen reports true.
 */
#include "app/ui/main/CStillCaptureHost.h"

#include <QFileDialog>
#include <QFileInfo>

#include "app/ui/controls/CMsgDlg.h"
#include "app/ui/controls/SkinContext.h"
#include "platform/Log.h"

namespace quillar::ui {

void CStillCaptureHost::PauseIfPlaying() {
    if (pause) pause();
}

void CStillCaptureHost::SetControlsEnabled(bool enabled) {
    if (controlsEnabled) controlsEnabled(enabled);
}

std::filesystem::path CStillCaptureHost::BrowseFolder(const std::filesystem::path& start) {
    QString from = QString::fromStdString(start.string());
    // A start that is not an existing folder becomes empty, so the dialog picks its own starting
    // folder.
    if (from.isEmpty() || !QFileInfo(from).isDir()) from = QString();
    const QString chosen = QFileDialog::getExistingDirectory(
        owner_, Text(owner_, uitext::kBackupFolderPrompt), from, QFileDialog::ShowDirsOnly);
    // Cancelling yields an empty path.
    return chosen.toStdString();
}

bool CStillCaptureHost::AskOverwrite() {
    return CMsgBox(owner_).Show(Text(owner_, uitext::kFileExistsQuestion),
                                Text(owner_, uitext::kConfirmCaption), kMsgOkCancel) == kResultOk;
}

bool CStillCaptureHost::EngineOpen() { return engineOpen ? engineOpen() : true; }

bool CStillCaptureHost::SaveStill(int camera, const std::filesystem::path& path) {
    // Any camera other than 1 uses surface 0.
    CPresenter* surface = surfaces_[camera == 1 ? 1 : 0];
    if (!surface) return false;
    std::string error;
    if (surface->SaveStill(path, jpegQuality, &error)) return true;
    // Failures are logged with the camera number and the presenter's error text.
    LogError("still", "camera " + std::to_string(camera) + ": " + error);
    return false;
}

void CStillCaptureHost::ShowMessage(int text, int caption) {
    // A negative caption shows "ERROR".
    CMsgBox(owner_).Show(Text(owner_, text), caption < 0 ? QStringLiteral("ERROR") : Text(owner_, caption), kMsgOk);
}

}  // namespace quillar::ui
