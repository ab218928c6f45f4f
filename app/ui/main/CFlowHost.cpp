/*
 * Acts as the main window's host for the recording flow, so the flow can drive timers, the cursor,
 * the slider, the movie surfaces, folder selection and the map. Most calls forward to members of
 * the ViroveRid window, and a few keep state of their own that the getters report. Each timer id
 * gets one QTimer, made the first time that id is started and kept for later starts. Its timeout
 * calls flow_->OnTimer with the token most recently stored for that id. A timeout that arrives
 * before SetFlow, or after the flow was set to null, is dropped.
 */
#include "app/ui/main/CFlowHost.h"

#include <QApplication>
#include <QMenu>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTreeWidget>

#include "app/Settings.h"
#include "app/ui/controls/CMsgDlg.h"
#include "app/ui/controls/CSkinSliderCtrl.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/filer/CFolderTreeCtrl.h"
#include "app/ui/main/CMovieDialog.h"
#include "app/ui/main/ViroveRid.h"
#include "catalogue/FileNames.h"
#include "playcore/ui/CMovieStatic.h"
#include "text/UiText.h"
#include "views/ui/CMapDlgWrap.h"

namespace quillar::ui {

CFlowHost::CFlowHost(ViroveRid* window) : window_(window) {
  // The default reports an error as a modal OK message box captioned "ERROR" that shows the text
  // of that id; tests may swap it for another function.
  showError = [this](int text) { CMsgBox(window_).Show(Text(window_, text), QStringLiteral("ERROR"), kMsgOk); };
}

CFlowHost::~CFlowHost() {
  // Stops every timer so that no timeout reaches the flow during teardown, then pops a wait cursor
  // that is still pushed so the application is not left showing it.
  for (auto& [id, t] : timers_) t->stop();
  SetWaitCursor(false);
}

void CFlowHost::StartTimer(int id, int ms, std::uint64_t token) {
  // operator[] inserts an empty pointer for a new id, so a timer is built only once per id and
  // reused after that.
  auto& t = timers_[id];
  if (!t) {
    t = std::make_unique<QTimer>();
    t->setTimerType(Qt::PreciseTimer);
    connect(t.get(), &QTimer::timeout, this, [this, id] {
      // The token is read when the timer fires, not when it was connected: after StartTimer(3,
      // 100, 7) and then StartTimer(3, 100, 8), every timeout reports 8.
      if (flow_) flow_->OnTimer(id, tokens_[id]);
    });
  }
  tokens_[id] = token;
  t->start(ms);
}

void CFlowHost::StopTimer(int id) {
  const auto it = timers_.find(id);
  // An unknown id is ignored, and a stopped timer stays in the map for reuse.
  if (it != timers_.end()) it->second->stop();
}

bool CFlowHost::timerRunning(int id) const {
  const auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

void CFlowHost::Post(int message, std::uint64_t token) {
  PostSkinMessage(window_, message, static_cast<qintptr>(token), 0);
}

void CFlowHost::SetWaitCursor(bool on) {
  // Qt stacks override cursors, so this guard keeps each push matched by exactly one restore even
  // when the same state is set twice.
  if (on == waitCursor_) return;
  waitCursor_ = on;
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void CFlowHost::ApplyControls(flow::Controls controls) {
  controls_ = controls;
  window_->ApplyFlowControls();
}

void CFlowHost::ShowError(int uiText) {
  // The id is recorded before the display, so errorsShown lists every error even when showError is
  // empty.
  errorsShown.push_back(uiText);
  window_->update();
  if (showError) showError(uiText);
}

void CFlowHost::SetPlayImage(bool playing) {
  window_->playImage_ = playing;
  window_->RefreshToolbarLook();
}

void CFlowHost::SetSpeedLabel(int uiText) { speedLabel_ = uiText; }

void CFlowHost::SetSliderRange(std::int64_t maximum) {
  // A negative maximum is clamped to 0: -5 gives a range of 0..0.
  window_->movieSlider_->SetRange(0, static_cast<int>(std::max<std::int64_t>(0, maximum)));
}

void CFlowHost::SetSliderValue(std::int64_t value) {
  // A slider the user holds shows the user's value.
  if (!window_->movieSlider_->isPressed()) window_->movieSlider_->SetValue(static_cast<int>(value));
}

void CFlowHost::EnableSlider(bool on) { window_->movieSlider_->setEnabled(on); }

void CFlowHost::SetVolumeSlider(int value) {
  window_->volume_ = value;
  window_->volumeSlider_->SetValue(value);
}

void CFlowHost::SaveVolume(int value) { WriteVolume(ProcessSettings(), value); }

void CFlowHost::ShowNoPicture(int camera, bool on) { window_->ShowNoPicture(camera, on); }

void CFlowHost::PrepareSurfaces() { window_->PrepareSurfaces(); }

void CFlowHost::BlankSurfaces() {
  // Only cameras 0 and 1 are blanked, and a camera without a picture is skipped.
  for (int camera = 0; camera < 2; ++camera) {
    if (CMovieStatic* m = window_->moviePicture(camera)) m->SetNoPicture(NoPicture::Black);
  }
}

void CFlowHost::SurfacesOpened(bool combined) { window_->SurfacesOpened(combined); }

void CFlowHost::MainCameraChanged(int camera) { window_->SetMainCamera(camera); }

bool CFlowHost::IsCombined(const sMOVIEENTRY& entry) {
  // An empty front name counts as not combined without checking the family.
  return !entry.frontName.empty() && IsCombinedName(entry.frontName, window_->fileManager_->family());
}

bool CFlowHost::SelectNextFolder() {
  QTreeWidget* tree = window_->fileManager_->tree();
  QTreeWidgetItem* item = tree->currentItem();
  if (!item) return false;
  // Walks the visible rows below the current one in order. advancing_ is set around each selection
  // so the window's handler can tell the change came from here. Each item tried stays current, so
  // after a false result the last item tried is still selected.
  for (QTreeWidgetItem* next = tree->itemBelow(item); next; next = tree->itemBelow(next)) {
    window_->advancing_ = true;
    tree->setCurrentItem(next);
    window_->advancing_ = false;
    // A folder with recordings opened its first one through the flow.
    if (window_->fileManager_->rowCount() > 0) return true;
  }
  return false;
}

void CFlowHost::ShowCurrentRow(int row) {
  // Guards against re-entry: if selecting the row leads back here, the inner call returns at once.
  if (window_->showingRow_) return;
  window_->showingRow_ = true;
  window_->fileManager_->SelectRow(row, false);
  window_->showingRow_ = false;
}

void CFlowHost::LeaveFullScreen() {
  // Does nothing when the window is not full screen.
  if (window_->isFullScreen()) window_->ToggleFullScreen();
}

bool CFlowHost::ZoomMode() { return window_->MainZoomMode(); }

void CFlowHost::ZoomModeOff() { window_->SwitchZoomModeOff(); }

void CFlowHost::ClosePopupMenu() {
  // Closing it ends the menu's own event loop with nothing chosen.
  if (QMenu* menu = window_->surfaceMenu()) menu->close();
}

bool CFlowHost::MapShown() { return window_->mapShown_; }

void CFlowHost::StartMap() {
  if (window_->mapController_) window_->mapController_->Start();
}

void CFlowHost::MapReady() {
  window_->mapReady_ = true;
  window_->RefreshMapWindow();
}

bool CFlowHost::TracePresent() {
  const auto& src = window_->source();
  if (src.kind != SourceKind::kCard) return false;
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path give false instead of throwing.
  return std::filesystem::exists(src.path / "pvtrace.txt", ec);
}

// Half the platform's double-click interval, but at least 1 ms: 500 gives 250, and 1 gives 0,
// which is raised to 1.
int CFlowHost::RateDelayMs() { return std::max(1, QGuiApplication::styleHints()->mouseDoubleClickInterval() / 2); }

}  // namespace quillar::ui
