#include "app/ui/main/CStillCaptureHost.h"

#include <QFileDialog>
#include <QFileInfo>

#include "app/ui/controls/CMsgDlg.h"
#include "app/ui/controls/SkinContext.h"

namespace quillar::ui {

void CStillCaptureHost::PauseIfPlaying() {
    if (pause) pause();
}

void CStillCaptureHost::SetControlsEnabled(bool enabled) {
    if (controlsEnabled) controlsEnabled(enabled);
}

std::filesystem::path CStillCaptureHost::BrowseFolder(const std::filesystem::path& start) {
    QString from = QString::fromStdString(start.string());
    if (from.isEmpty() || !QFileInfo(from).isDir()) from = QString();
    const QString chosen = QFileDialog::getExistingDirectory(owner_, Text(owner_, 104), from, QFileDialog::ShowDirsOnly);
    return chosen.toStdString();
}

bool CStillCaptureHost::AskOverwrite() {
    return CMsgBox(owner_).Show(Text(owner_, 94), Text(owner_, 108), kMsgOkCancel) == kResultOk;
}

bool CStillCaptureHost::EngineOpen() { return engineOpen ? engineOpen() : true; }

bool CStillCaptureHost::SaveStill(int camera, const std::filesystem::path& path) {
    CPresenter* surface = surfaces_[camera == 1 ? 1 : 0];
    if (!surface) return false;
    std::string error;
    if (surface->SaveStill(path, jpegQuality, &error)) return true;
    qWarning("still of camera %d not saved to %s: %s", camera, path.c_str(), error.c_str());
    return false;
}

void CStillCaptureHost::ShowMessage(int text, int caption) {
    CMsgBox(owner_).Show(Text(owner_, text), caption < 0 ? QStringLiteral("ERROR") : Text(owner_, caption), kMsgOk);
}

}  // namespace quillar::ui
