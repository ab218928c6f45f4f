/*
 * Frameless dialog base that paints its own caption strip and adds a skinned close button near the
 * top right corner. The close button's click reaches OnCommand, which rejects the dialog for the
 * stored close command; subclasses override OnCommand to handle their other commands. Hit testing
 * defers to CResizeDialog while an outline is shown, and otherwise treats a band of scaled y
 * coordinates as caption. Every position goes through S so that it follows the layout scale.
 */
#include "app/ui/controls/CSkinDialog.h"

#include <QPainter>

#include "app/ui/controls/CSkinButton.h"
#include "app/ui/controls/SkinContext.h"

namespace quillar::ui {

CSkinDialog::CSkinDialog(QWidget* parent, Qt::WindowFlags extra)
    : CResizeDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | extra) {}

void CSkinDialog::ApplyScale() {
  // candidateRect must be valid, so nothing moves before a resize drag has produced a rectangle.
  if (!lastDragWasCaption() && candidateRect().isValid()) setGeometry(candidateRect());
}

int CSkinDialog::HitZoneAt(const QPoint& pos) const {
  if (hasOutline()) return CResizeDialog::HitZoneAt(pos);
  // The lower bound is inclusive and the upper exclusive; every other point, above or below the
  // band, counts as client area.
  return (pos.y() >= S(8) && pos.y() < S(28)) ? skin::kZoneCaption : skin::kZoneClient;
}

void CSkinDialog::AddCloseButton(int commandId) {
  closeCommand_ = commandId;
  // The button sits S(20) in from the right edge. PlaceCloseButton repeats the same rectangle, so
  // the two must change together.
  closeButton_ = new CSkinButton(352, QRect(width() - S(20), S(4), S(13), S(12)), this, commandId, false);
  connect(closeButton_, &CSkinButton::commandTriggered, this, [this](int id) { OnCommand(id); });
  closeButton_->show();
}

void CSkinDialog::PlaceCloseButton() {
  // closeButton_ is a QPointer, so this does nothing before AddCloseButton or after the button has
  // been deleted.
  if (closeButton_) closeButton_->setGeometry(width() - S(20), S(4), S(13), S(12));
}

void CSkinDialog::OnCommand(int commandId) {
  // Other commands are left to overrides in the dialogs that derive from this one.
  if (commandId == closeCommand_) reject();
}

void CSkinDialog::PaintCaption(QPainter& p) {
  const QColor grey = palette().color(QPalette::Button);
  p.fillRect(QRect(0, 0, width(), S(20)), grey);
  int textX = S(5);
  const QIcon icon = windowIcon();
  if (!icon.isNull()) {
    // The icon fills a square as tall as the strip at its left, and the title then starts at S(21)
    // instead of S(5).
    icon.paint(&p, QRect(0, 0, S(20), S(20)));
    textX = S(21);
  }
  p.setFont(SharedFont(10));
  p.setPen(palette().color(QPalette::ButtonText));
  p.drawText(QRect(textX, S(1), width() - textX, S(20) - S(1)), Qt::AlignLeft | Qt::AlignVCenter,
             windowTitle());
}

void CSkinDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintCaption(p);
}

void CSkinDialog::resizeEvent(QResizeEvent* e) {
  // The close button is placed after the base has handled the resize, keeping it against the new
  // right edge.
  CResizeDialog::resizeEvent(e);
  PlaceCloseButton();
}

}  // namespace quillar::ui
