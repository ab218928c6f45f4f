/*
 * Draws a button as one of four equal-width frames cut from a skin bitmap strip, picking the frame
 * from the enabled, pressed, held and hover states. A plain button emits commandTriggered on a
 * left release inside it that follows a press on it. A hold-to-repeat button instead posts a press
 * message to its parent on press and a release message on release, each carrying the command
 * identifier. BuildStrip loads the strip at the current layout scale, and paintEvent stretches the
 * chosen frame over the whole widget.
 */
#include "app/ui/controls/CSkinButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"
#include "app/ui/resources/CResourceImage.h"

namespace quillar::ui {

CSkinButton::CSkinButton(int bitmapNumber, const QRect& rect, QWidget* parent, int commandId,
                         bool holdToRepeat)
    : QWidget(parent), bitmapNumber_(bitmapNumber), commandId_(commandId), holdToRepeat_(holdToRepeat) {
  setGeometry(rect);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
  BuildStrip();
}

void CSkinButton::BuildStrip() {
  // The strip follows the scaled-bitmap rule; a frame is stretched to the button if the two differ.
  strip_ = CResourceImage::SkinBitmap(bitmapNumber_, LayoutScale());
}

void CSkinButton::ReplaceImage(int bitmapNumber) {
  // Keeps paintEvent from drawing while the strip is being rebuilt; the update below then repaints
  // with the new bitmap.
  suppressDrawing_ = true;
  bitmapNumber_ = bitmapNumber;
  BuildStrip();
  suppressDrawing_ = false;
  update();
}

void CSkinButton::SetPressedLook(bool on) {
  if (pressedLook_ == on) return;
  pressedLook_ = on;
  update();
}

// Disabled wins over every other state, and the owner's pressed look counts the same as a real
// press. For example, an enabled, hovered, held button shows frame 2, not 1.
int CSkinButton::CurrentFrame() const {
  if (!isEnabled()) return 3;
  if (pressedLook_ || buttonDown_) return 2;
  if (hovered_) return 1;
  return 0;
}

void CSkinButton::paintEvent(QPaintEvent*) {
  if (suppressDrawing_ || strip_.isNull()) return;
  QPainter p(this);
  // Each frame is a quarter of the strip width: for a 52-pixel strip fw is 13, so frame 2 is read
  // from x 26 to 39 and stretched to rect().
  const int fw = strip_.width() / 4;
  p.drawImage(rect(), strip_, QRect(CurrentFrame() * fw, 0, fw, strip_.height()));
}

void CSkinButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void CSkinButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void CSkinButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The !buttonDown_ test sends only one press message per hold, even if a second press arrives
  // before a release.
  if (holdToRepeat_ && !buttonDown_) {
    PostSkinMessage(parentWidget(), kMsgRepeatPress, 0, commandId_);
    pressedLook_ = true;
  }
  buttonDown_ = true;  // the widget holds the mouse until release
  update();
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Captured before clearing, so a release without a matching press on this button neither posts
  // nor emits.
  const bool wasDown = buttonDown_;
  buttonDown_ = false;
  if (holdToRepeat_) {
    if (wasDown) {
      PostSkinMessage(parentWidget(), kMsgRepeatRelease, 0, commandId_);
      pressedLook_ = false;
    }
    update();
    return;
  }
  update();
  // Emits only when the release lands inside the button and the button is still enabled; releasing
  // outside cancels the click.
  if (wasDown && rect().contains(e->position().toPoint()) && isEnabled()) emit commandTriggered(commandId_);
}

// Accepting the event keeps key presses from being passed on to the parent widget.
void CSkinButton::keyPressEvent(QKeyEvent* e) { e->accept(); }

void CSkinButton::resizeEvent(QResizeEvent*) { update(); }

void CSkinButton::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange) {
    // Dropping buttonDown_ on disable means a later release finds wasDown false and does not emit
    // commandTriggered.
    if (!isEnabled()) buttonDown_ = false;
    update();
  }
  QWidget::changeEvent(e);
}

}  // namespace quillar::ui
