// Main window: the toolbar, its enable rules and the command table.
#include "app/ProductSelection.h"
#include "app/ui/controls/CSkinButton.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/filer/CFilerHost.h"
#include "app/ui/main/CControllerDlg.h"
#include "app/ui/main/CMovieDialog.h"
#include "app/ui/main/PlaceholderPane.h"
#include "app/ui/main/CFlowHost.h"
#include "views/ui/CInfoDlg.h"
#include "views/ui/CMapDlgWrap.h"
#include "app/ui/main/ViroveRid.h"

namespace quillar::ui {

namespace {

struct ToolbarEntry {
  int command;
  int image;
  int tooltip;
};

// Button i: its command, image and tooltip (UI text). Buttons 2 and 7 change their image and
// tooltip with the state (RefreshToolbarLook).
constexpr ToolbarEntry kToolbar[mainwin::kToolbarButtons] = {
    {38000, 154, uitext::kToStart},
    {38001, 144, uitext::kPrevious},
    {38002, 148, uitext::kPlay},
    {38003, 142, uitext::kSlow},
    {38004, 139, uitext::kFastForward},
    {38005, 145, uitext::kNext},
    {38006, 153, uitext::kStillImage},
    {38007, 150, uitext::kJoin},
    {38008, 379, uitext::kSaveSplit},
    {38009, 200, uitext::kZoom},
    {38010, 359, uitext::kSwitchDisplayMode},
    {38011, 357, uitext::kFlipPicture},
    {38012, 372, uitext::kNormalMirror},
    {38013, 358, uitext::kSwitchMapDisplay},
    {38014, 146, uitext::kBrowse},
    {38015, 138, uitext::kDelete},
    {38016, 151, uitext::kSettings},
    {38017, 137, uitext::kCsv},
    {38018, 367, uitext::kSwitchDisplay},
};

}  // namespace

void ViroveRid::CreateToolbar() {
  for (int i = 0; i < mainwin::kToolbarButtons; ++i) {
    const QRect r(0, 0, S(32), S(32));
    toolbar_[i] = new CSkinButton(kToolbar[i].image, r, this, kToolbar[i].command, false);
    toolbar_[i]->setToolTip(Text(this, kToolbar[i].tooltip));
    connect(toolbar_[i], &CSkinButton::commandTriggered, this, [this](int id) { OnCommand(id); });
    enabled_[i] = true;
  }
}

void ViroveRid::PlaceToolbar() {
  const mainwin::ToolbarPlacement p =
      mainwin::PlaceToolbar(height(), LayoutScale(), selection_.operatingMode, (selection_.family == Family::KV20));
  for (int i = 0; i < mainwin::kToolbarButtons; ++i) {
    CSkinButton* b = toolbar_[i];
    if (!p.shown[i]) {
      b->hide();
      continue;
    }
    b->setGeometry(p.rect[i].x, p.rect[i].y, p.rect[i].w, p.rect[i].h);
    b->show();
  }
  RefreshToolbarLook();
}

void ViroveRid::RefreshToolbarLook() {
  for (int i = 0; i < mainwin::kToolbarButtons; ++i) toolbar_[i]->setEnabled(enabled_[i]);
  // Pause image while playing, play image otherwise; join for a card source, convert otherwise.
  // The keys that do the same are named in the tooltips.
  const int playImage = playImage_ ? 147 : 148;
  if (toolbar_[2]->bitmapNumber() != playImage) toolbar_[2]->ReplaceImage(playImage);
  toolbar_[2]->setToolTip(Text(this, playImage_ ? uitext::kPause : uitext::kPlay) + QStringLiteral(" (Space)"));
  toolbar_[1]->setToolTip(Text(this, uitext::kPrevious) + QStringLiteral(" (Page Up)"));
  toolbar_[5]->setToolTip(Text(this, uitext::kNext) + QStringLiteral(" (Page Down)"));
  const int joinImage = joinOrConvert_ ? 150 : 368;
  if (toolbar_[7]->bitmapNumber() != joinImage) toolbar_[7]->ReplaceImage(joinImage);
  toolbar_[7]->setToolTip(Text(this, joinOrConvert_ ? uitext::kJoin : uitext::kUploadConvert));
  toolbar_[9]->SetPressedLook(zoomMode_);
  toolbar_[11]->SetPressedLook(flip_);
  toolbar_[12]->SetPressedLook(mirror_);
  toolbar_[13]->SetPressedLook(mapShown_);
}

void ViroveRid::ApplyListState(mainwin::ListState state, bool listHasItems) {
  listState_ = state;
  enabled_ = mainwin::ToolbarEnableWithoutRecording(state, listHasItems, enabled_);
  const bool opening = state == mainwin::ListState::kOpening;
  for (CSkinButton* b : {closeBtn_, maxBtn_, minBtn_}) {
    if (b) b->setEnabled(!opening);
  }
  for (QWidget* w : {static_cast<QWidget*>(infoPanel_), static_cast<QWidget*>(fileManager_),
                     static_cast<QWidget*>(controlPanel_)}) {
    if (w) w->setEnabled(!opening);
  }
  RefreshToolbarLook();
}

void ViroveRid::OnCommand(int command) {
  // Zoom, display model, flip, mirror, still capture and the surfaces' menu commands.
  if (SurfaceCommand(command)) return;
  switch (command) {
    case kCmdClose:
      Shutdown();
      done(QDialog::Accepted);
      close();
      return;
    case kCmdMinimise:
      showMinimized();
      return;
    case kCmdMaximise:
      ToggleMaximise();
      return;
    case kCmdMap:
      mapShown_ = !mapShown_;
      RefreshMapWindow();
      if (mapShown_) mapFrame_->raise();
      RefreshToolbarLook();
      // A recording open before the map was shown feeds it now.
      if (mapShown_ && flow_) flow_->MapFeed();
      return;
    default:
      // Playback commands go to the recording flow; source choice, filters and the long jobs
      // belong to the file manager's side.
      if (FlowCommand(command)) return;
      if (filerHost_) filerHost_->OnCommand(command);
      return;
  }
}

}  // namespace quillar::ui
