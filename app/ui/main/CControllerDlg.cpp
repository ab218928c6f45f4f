/*
 * Builds five skin buttons from kPad and places them with flow::ControlPanelButtons. The buttons'
 * repeat press and release messages reach event(), which calls Press and Release. Press records
 * the command in held_, runs one Step at once and starts the 30 ms timer, whose every timeout runs
 * Step again until Release stops it. held_ allows one hold at a time and is 0 when none. A hold
 * also ends when the display model or the widget's enabled state disables it.
 */
#include "app/ui/main/CControllerDlg.h"

#include <QPainter>

#include "app/PlaybackRules.h"
#include "app/ui/controls/CSkinButton.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"
#include "app/ui/resources/CResourceImage.h"
#include "playcore/MovieView.h"

namespace quillar::ui {

namespace {

// The image is a skin resource id and the tooltip a text id.
struct PadButton {
  int command;
  int image;
  int tooltip;
};
// Up, left, right, down, centre.
constexpr PadButton kPad[5] = {
    {CControllerDlg::kUp, 360, uitext::kUp},        {CControllerDlg::kLeft, 362, uitext::kLeft},
    {CControllerDlg::kRight, 363, uitext::kRight},  {CControllerDlg::kDown, 361, uitext::kDown},
    {CControllerDlg::kCentre, 364, uitext::kReset},
};

}  // namespace

CControllerDlg::CControllerDlg(QWidget* parent) : QWidget(parent) {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    // Each button gets only its scaled 32 × 32 size here; PlaceButtons sets its position
    // afterwards.
    buttons_[i] = new CSkinButton(kPad[i].image, QRect(0, 0, S(32), S(32)), this, kPad[i].command, true);
    buttons_[i]->setToolTip(Text(this, kPad[i].tooltip));
  }
  // A precise timer keeps the 30 ms repeat close to exact instead of letting Qt coarsen it.
  repeat_.setTimerType(Qt::PreciseTimer);
  repeat_.setInterval(kRepeatMs);
  connect(&repeat_, &QTimer::timeout, this, [this] { Step(); });
  SetDisplayModel(0);
  PlaceButtons();
}

CControllerDlg::~CControllerDlg() { repeat_.stop(); }

void CControllerDlg::SetDisplayModel(int model) {
  model_ = model;
  const std::array<bool, 5> on = flow::ControlPanelEnable(model);
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setEnabled(on[i]);
    // A held button the model no longer takes is let go (its release will not come).
    if (!on[i] && held_ == kPad[i].command) Release();
  }
}

bool CControllerDlg::event(QEvent* e) {
  if (e->type() == SkinMessage::EventType()) {
    auto* m = static_cast<SkinMessage*>(e);
    if (m->message() == kMsgRepeatPress) {
      Press(static_cast<int>(m->lParam()));
      return true;
    }
    if (m->message() == kMsgRepeatRelease) {
      // A release for a command that is not the held one is ignored.
      if (static_cast<int>(m->lParam()) == held_) Release();
      return true;
    }
  }
  return QWidget::event(e);
}

void CControllerDlg::Press(int command) {
  // Ignores commands outside kUp..kCentre and any press while another button is held.
  if (command < kUp || command > kCentre || held_ != 0) return;
  const std::array<bool, 5> on = flow::ControlPanelEnable(model_);
  if (!on[static_cast<std::size_t>(command - kUp)] || !isEnabled()) return;
  // A new hold starts from a still picture: no momentum of an earlier drag is added.
  if (view_) view_->Moment(view_->mainCamera).Clear();
  held_ = command;
  // The first step runs at once, so even a short click moves the picture before the timer first
  // fires.
  Step();
  repeat_.start();
}

void CControllerDlg::Release() {
  repeat_.stop();
  for (CSkinButton* b : buttons_) b->SetPressedLook(false);
  held_ = 0;
  if (view_) view_->Moment(view_->mainCamera).Clear();
}

void CControllerDlg::Step() {
  if (held_ == 0) {
    repeat_.stop();
    return;
  }
  // Without a view control the timer keeps running but each step does nothing.
  if (!view_) return;
  const int camera = view_->mainCamera;
  // While the centre button stays held, the reset repeats on every timeout.
  if (held_ == kCentre) {
    // Back to the model's own view: zoom ×1 at the centre, the sphere turned home.
    view_->ResetZoom(camera);
    view_->ApplyZoom(camera);
    view_->ResetCommand(camera);
    return;
  }
  // PanStep gives the (dx, dy) for the held arrow, applied at the camera's current zoom.
  const std::array<int, 2> step = flow::PanStep(held_);
  view_->PanView(camera, view_->Zoom(camera).zoom, true, step[0], step[1]);
}

void CControllerDlg::changeEvent(QEvent* e) {
  // Disabled (an open attempt, a long job) while an arrow is held: the hold ends here.
  if (e->type() == QEvent::EnabledChange && !isEnabled() && held_ != 0) Release();
  QWidget::changeEvent(e);
}

void CControllerDlg::resizeEvent(QResizeEvent*) {
  // Dropping the cached picture makes the next paint render the background at the new size.
  background_ = QImage();
  PlaceButtons();
}

void CControllerDlg::PlaceButtons() {
  const auto at = flow::ControlPanelButtons(width(), height(), LayoutScale());
  const int e = S(32);
  for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setGeometry(at[i][0], at[i][1], e, e);
}

void CControllerDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The background resource is rendered again only when the widget's size has changed.
  if (background_.size() != size()) background_ = CResourceImage::Render(201, size());
  p.drawImage(0, 0, background_);
  p.setPen(QColor(0x3a, 0x3c, 0x44));
  // Shrinking the rectangle by one pixel keeps the 1-pixel outline inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace quillar::ui
