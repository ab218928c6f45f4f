/*
 * Slider drawn from four pictures: the played picture stretched from the left edge to a width
 * derived from the value, the remaining picture over the rest, and the thumb or pressed-thumb
 * picture on top. The pixel arithmetic lives in the skin helpers. This class passes them offsets
 * from minimum_, so the helpers always see a range starting at 0. A press that the helpers accept
 * starts a drag, and the press, each move during the drag, and the release are posted to the
 * parent. SetValue and the mouse handlers repaint at once instead of scheduling.
 */
#include "app/ui/controls/CSkinSliderCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"
#include "app/ui/geom/SkinGeometry.h"
#include "app/ui/resources/CResourceImage.h"

namespace quillar::ui {

CSkinSliderCtrl::CSkinSliderCtrl(int identifier, const std::array<int, 4>& images, QWidget* parent)
    : QWidget(parent), identifier_(identifier), images_(images) {
  setWindowTitle(QStringLiteral("movie slider"));
  resize(width(), S(10));
  setCursor(Qt::ArrowCursor);
  for (size_t i = 0; i < images_.size(); ++i) {
    const QSize own = CResourceImage::OwnSize(images_[i]);
    // Each picture is rendered once at its own size scaled through S; paintEvent then stretches it
    // to the rectangle it fills.
    pictures_[i] = CResourceImage::Render(images_[i], QSize(S(own.width()), S(own.height())));
  }
}

void CSkinSliderCtrl::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  // A maximum below the minimum collapses the range to one value. For example, SetRange(10, 5)
  // gives [10, 10], and the value is clamped to 10.
  maximum_ = std::max(minimum, maximum);
  value_ = std::clamp(value_, minimum_, maximum_);
  update();
}

void CSkinSliderCtrl::SetValue(int value) {
  value_ = std::clamp(value, minimum_, maximum_);
  // repaint draws synchronously instead of queueing an update like SetRange does.
  repaint();
}

QRect CSkinSliderCtrl::ThumbRect() const {
  const int thumbW = skin::SliderThumbWidth(CResourceImage::OwnSize(images_[2]).width(), LayoutScale());
  // The helper gets the value as an offset from minimum: range [50, 150] with value 75 hands it
  // 25.
  const int x = skin::SliderThumbX(value_ - minimum_, width(), thumbW, minimum_, maximum_);
  return QRect(x, 0, thumbW, height());
}

void CSkinSliderCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int played = skin::SliderPlayedWidth(value_ - minimum_, width(), minimum_, maximum_);
  // Each part is drawn only when it has width, and a picture that failed to load is skipped.
  if (!pictures_[0].isNull() && played > 0) p.drawImage(QRect(0, 0, played, height()), pictures_[0]);
  if (!pictures_[1].isNull() && played < width()) {
    p.drawImage(QRect(played, 0, width() - played, height()), pictures_[1]);
  }
  const QImage& thumb = pictures_[pressed_ ? 3 : 2];
  if (!thumb.isNull()) p.drawImage(ThumbRect(), thumb);
}

bool CSkinSliderCtrl::ValueAt(int x, int* value) const {
  int v = 0;
  // The helper maps x onto 0 .. maximum − minimum and may refuse; adding minimum back gives the
  // real value, so range [50, 150] and a helper result of 40 yield 90.
  if (!skin::SliderValueFromX(x, width(), 0, maximum_ - minimum_, &v)) return false;
  *value = v + minimum_;
  return true;
}

void CSkinSliderCtrl::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !isEnabled()) return;
  const int x = e->position().toPoint().x();
  // Presses the helper rejects for this x, width and scale are ignored entirely, with no state
  // change and no message.
  if (!skin::SliderPressCounts(x, width(), LayoutScale())) return;
  int v = 0;
  if (!ValueAt(x, &v)) return;
  // Tested against the thumb at the old value, before value_ changes. A press on the thumb keeps
  // the value, so grabbing the thumb does not make it jump.
  besideThumb_ = !ThumbRect().contains(e->position().toPoint());
  pressed_ = true;
  if (besideThumb_) value_ = v;
  repaint();
  // Sent after the repaint with the possibly new value; for a press on the thumb it is the
  // unchanged value.
  PostSkinMessage(parentWidget(), kMsgSliderPress, identifier_, value_);
}

void CSkinSliderCtrl::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_) return;
  int v = 0;
  // When x maps to no value the move is dropped, and the value stays where the last accepted move
  // left it.
  if (!ValueAt(e->position().toPoint().x(), &v)) return;
  value_ = v;
  repaint();
  PostSkinMessage(parentWidget(), kMsgSliderMove, identifier_, value_);
}

void CSkinSliderCtrl::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  repaint();
  PostSkinMessage(parentWidget(), kMsgSliderRelease, identifier_, value_);
}

void CSkinSliderCtrl::changeEvent(QEvent* e) {
  // Disabling mid-drag ends the drag, so later moves stop changing the value; no release message
  // is posted in that case.
  if (e->type() == QEvent::EnabledChange && !isEnabled()) pressed_ = false;
  QWidget::changeEvent(e);
}

}  // namespace quillar::ui
