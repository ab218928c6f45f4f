/*
 * Check box that draws one 12-pixel frame of a fixed 48 × 12 strip at BoxRect, with its label text
 * to the right. Hover is tracked only over the box, through mouse tracking. A left press followed
 * by a release anywhere inside the widget flips checked_ and emits commandTriggered with the
 * identifier. CurrentFrame folds the disabled, pressed, hovered and checked states into one frame
 * index.
 */
#include "app/ui/controls/CSkinCheckButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/ui/controls/SkinContext.h"
#include "app/ui/resources/CResourceImage.h"

namespace quillar::ui {

CSkinCheckButton::CSkinCheckButton(int bitmapNumber, const QString& text, const QRect& rect,
                                   QWidget* parent, int id)
    : QWidget(parent), id_(id) {
  setGeometry(rect);
  // The label is kept as the window title; paintEvent draws windowTitle() as the text.
  setWindowTitle(text);
  // Needed so mouseMoveEvent arrives without a button held, which the box hover depends on.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  setFont(SharedFont(10));
  // Frames stay 12 × 12 whatever the scale, as the check boxes have always been drawn.
  strip_ = CResourceImage::Render(bitmapNumber, QSize(48, 12));
  show();
}

void CSkinCheckButton::SetChecked(bool on) {
  if (checked_ == on) return;
  checked_ = on;
  update();
}

QRect CSkinCheckButton::BoxRect() const { return QRect(0, 4, 12, 12); }

int CSkinCheckButton::CurrentFrame() const {
  if (!isEnabled()) return 3;
  if (down_) return 2;
  if (boxHovered_) return 1;
  // Checked shares the pressed frame, and hover is tested first, so a hovered checked box shows
  // frame 1 rather than the checked frame.
  return checked_ ? 2 : 0;
}

void CSkinCheckButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Frame n sits at x = 12n in the strip; frame 2 is read from x 24 to 36 and drawn unscaled at
  // the box's corner.
  if (!strip_.isNull()) p.drawImage(BoxRect().topLeft(), strip_, QRect(CurrentFrame() * 12, 0, 12, 12));
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(QRect(16, 0, width() - 16, height()), Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
}

void CSkinCheckButton::mouseMoveEvent(QMouseEvent* e) {
  const bool over = BoxRect().contains(e->position().toPoint());
  if (over != boxHovered_) {
    boxHovered_ = over;
    update();
  }
}

void CSkinCheckButton::leaveEvent(QEvent*) {
  boxHovered_ = false;
  update();
}

void CSkinCheckButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  down_ = true;
  update();
}

void CSkinCheckButton::mouseReleaseEvent(QMouseEvent* e) {
  // Releases with no earlier press on this widget are ignored, so a drag that started elsewhere
  // cannot toggle the box.
  if (e->button() != Qt::LeftButton || !down_) return;
  down_ = false;
  // Toggles for a release anywhere inside the whole widget, label included, not just inside the
  // box.
  if (rect().contains(e->position().toPoint())) {
    checked_ = !checked_;
    emit commandTriggered(id_);
  }
  update();
}

void CSkinCheckButton::keyPressEvent(QKeyEvent* e) { e->accept(); }

}  // namespace quillar::ui
