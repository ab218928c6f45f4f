/*
 * Gives edge-resizable windows their drag handling and scale persistence. A press picks a zone and
 * anchor. Caption drags move the window directly, while resize drags move only a parentless,
 * input-transparent outline window, throttled by a timer. On release the base recomputes the
 * clamped rectangle at the cursor, sets the factors, lets the subclass lay out (ApplyScale) and
 * writes the factors to the remembered settings section. LoadScale does the reverse at start,
 * capping stored factors to the monitor.
 */
#include "app/ui/controls/CResizeDialog.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "app/Settings.h"
#include "app/ui/controls/SkinContext.h"

namespace quillar::ui {

// ---- Outline ------------------------------------------------------------------------------

CResizeFrameWindow::CResizeFrameWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus) {
  setWindowTitle(QStringLiteral("FrameWindow"));
  setAttribute(Qt::WA_ShowWithoutActivating);
}

void CResizeFrameWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(FrameColour());
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CResizeFrameWindow::resizeEvent(QResizeEvent*) {
  // Only the one-pixel frame shows: the inside is cut away.
  const QRegion outer(rect());
  // Subtracting the rectangle inset by one pixel leaves a one-pixel ring, so clicks and the
  // content below show through the inside.
  setMask(outer.subtracted(QRegion(rect().adjusted(1, 1, -1, -1))));
}

// ---- Resizable window ---------------------------------------------------------------------

namespace {
// The outline follows the cursor at most this often.
constexpr qint64 kOutlinePeriodMs = 89;  // 0.08888 s

Qt::CursorShape ShapeFor(int zone) {
  switch (skin::CursorForZone(zone)) {
    case skin::ZoneCursor::kLeftRight: return Qt::SizeHorCursor;
    case skin::ZoneCursor::kUpDown: return Qt::SizeVerCursor;
    case skin::ZoneCursor::kNwSe: return Qt::SizeFDiagCursor;
    case skin::ZoneCursor::kNeSw: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
  }
}

skin::Rect ToRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
}  // namespace

CResizeDialog::CResizeDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
  setMouseTracking(true);
}

// The outline is created without a parent, so nothing else deletes it.
CResizeDialog::~CResizeDialog() { delete outline_; }

void CResizeDialog::CreateOutline() {
  if (!outline_) outline_ = new CResizeFrameWindow();
}

void CResizeDialog::SetFactors(double x, double y) {
  // Factors below 1.0, such as a stored 0.5, become 1.0; the window never shrinks below its base
  // size.
  factorX_ = std::max(1.0, x);
  factorY_ = std::max(1.0, y);
}

void CResizeDialog::LoadScale(const QString& section) {
  section_ = section;
  const ScaleFactors f = ReadScaleFactors(ProcessSettings(), section.toStdString());
  const QRect mon = MonitorRect();
  double fx = f.x, fy = f.y;
  // Example: base 1100×700 on a 1920×1080 monitor with 2.0 stored gives fx ≈ 1.745 and fy ≈ 1.543,
  // so the window comes out 1920×1080.
  if (base_.w > 0 && mon.width() > 0) fx = std::min(fx, std::max(1.0, double(mon.width()) / base_.w));
  if (base_.h > 0 && mon.height() > 0) fy = std::min(fy, std::max(1.0, double(mon.height()) / base_.h));
  SetFactors(fx, fy);
  resize(static_cast<int>(base_.w * factorX_), static_cast<int>(base_.h * factorY_));
}

void CResizeDialog::SaveScale() {
  // Without a loaded section nothing is written.
  if (section_.isEmpty()) return;
  WriteScaleFactors(ProcessSettings(), section_.toStdString(), ScaleFactors{factorX_, factorY_});
}

QRect CResizeDialog::MonitorRect() const {
  QScreen* s = screen();
  if (!s) s = QGuiApplication::primaryScreen();
  // A fixed 1920×1080 rectangle stands in when no screen is known.
  return s ? s->geometry() : QRect(0, 0, 1920, 1080);
}

int CResizeDialog::HitZoneAt(const QPoint& pos) const {
  // Without an outline every point is client, so the base finds no edge or caption zone to drag.
  if (!outline_) return skin::kZoneClient;
  return skin::ResizeHitZone(pos.x(), pos.y(), width(), height(), LayoutScale(), fullScreen_);
}

skin::ResizeResult CResizeDialog::Candidate(const QPoint& c) const {
  const QRect mon = MonitorRect();
  return skin::ClampResize(ToRect(startRect_), anchor_, c.x(), c.y(), base_, {mon.width(), mon.height()});
}

void CResizeDialog::ApplyResize(const QPoint& globalCursor) {
  const skin::ResizeResult r = Candidate(globalCursor);
  candidate_ = QRect(r.rect.x, r.rect.y, r.rect.w, r.rect.h);
  lastDragCaption_ = false;
  SetFactors(r.factorX, r.factorY);
  ApplyScale();
  // Stores the factors at once, so each applied resize persists.
  SaveScale();
}

void CResizeDialog::mousePressEvent(QMouseEvent* e) {
  // Non-left presses and presses on a maximised window go to QDialog unchanged.
  if (e->button() != Qt::LeftButton || maximised_) {
    QDialog::mousePressEvent(e);
    return;
  }
  pressPoint_ = e->position().toPoint();
  zone_ = HitZoneAt(pressPoint_);
  anchor_ = skin::AnchorForZone(zone_);
  dragging_ = zone_ == skin::kZoneCaption || anchor_ != skin::kAnchorNone;
  if (anchor_ != skin::kAnchorNone) {
    startRect_ = geometry();
    candidate_ = startRect_;
    if (outline_) {
      outline_->setGeometry(startRect_);
      outline_->show();
      outline_->raise();
    }
    // Starting the timer at the press delays the first outline update by one period.
    lastOutlineUpdate_.start();
  }
}

void CResizeDialog::mouseMoveEvent(QMouseEvent* e) {
  const QPoint global = e->globalPosition().toPoint();
  if (!dragging_) {
    setCursor(ShapeFor(HitZoneAt(e->position().toPoint())));
    return;
  }
  if (anchor_ == skin::kAnchorNone) {
    // Keeps the pressed point under the cursor while the caption drag moves the window.
    move(global - pressPoint_);
    return;
  }
  // Moves arriving within the period are dropped, and the candidate then lags the cursor until the
  // next accepted move.
  if (lastOutlineUpdate_.isValid() && lastOutlineUpdate_.elapsed() < kOutlinePeriodMs) return;
  lastOutlineUpdate_.restart();
  const skin::ResizeResult r = Candidate(global);
  candidate_ = QRect(r.rect.x, r.rect.y, r.rect.w, r.rect.h);
  if (outline_) outline_->setGeometry(candidate_);
}

void CResizeDialog::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !dragging_) {
    QDialog::mouseReleaseEvent(e);
    return;
  }
  dragging_ = false;
  if (anchor_ == skin::kAnchorNone) {
    lastDragCaption_ = true;
    MoveEnded();
    return;
  }
  if (outline_) {
    // Resetting the outline to the current geometry before hiding it keeps the next drag from
    // showing the old candidate.
    outline_->setGeometry(geometry());
    outline_->hide();
  }
  // The release position is clamped afresh, so the result does not depend on the last throttled
  // candidate.
  ResizeDragEnded(e->globalPosition().toPoint());
}

}  // namespace quillar::ui
