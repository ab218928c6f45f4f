/*
 * Custom progress bar that fills its width in blue up to the width from skin::ProgressFilledWidth
 * and in white beyond it. The percentage text is centred in TextBox and drawn twice with
 * complementary clip rectangles: white inside the filled part and blue outside it. As a result, a
 * glyph that crosses the boundary changes colour exactly at it. SetRange and SetPos only store
 * their values and schedule a repaint.
 */
#include "app/ui/controls/CSkinProgressBarCtrl.h"

#include <QPainter>

#include "app/ui/controls/SkinContext.h"
#include "app/ui/geom/SkinGeometry.h"

namespace quillar::ui {

CSkinProgressBarCtrl::CSkinProgressBarCtrl(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("progress bar"));
  // Only the height is fixed here; the width is left as it is, for the owner to set.
  resize(width(), S(22));
}

void CSkinProgressBarCtrl::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  update();
}

void CSkinProgressBarCtrl::SetPos(int position) {
  position_ = position;
  update();
}

int CSkinProgressBarCtrl::FilledWidth() const {
  return skin::ProgressFilledWidth(width(), minimum_, maximum_, position_);
}

QString CSkinProgressBarCtrl::Text() const { return QString::fromStdString(skin::ProgressText(position_)); }

QRect CSkinProgressBarCtrl::TextBox() const {
  // A box 2 × S(50) wide, centred horizontally on the widget and as tall as the bar.
  return QRect(width() / 2 - S(50), 0, 2 * S(50), S(22));
}

void CSkinProgressBarCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor blue(0, 0, 255);
  const int filled = FilledWidth();
  const int h = S(22);
  p.fillRect(QRect(0, 0, filled, h), blue);
  p.fillRect(QRect(filled, 0, width() - filled, h), Qt::white);
  p.setFont(SharedFont(10));
  const QString text = Text();
  const QRect box = TextBox();
  // save and restore bracket the white pass, so its clip and pen do not carry over into the blue
  // pass.
  p.save();
  p.setClipRect(QRect(0, 0, filled, h));
  p.setPen(Qt::white);
  p.drawText(box, Qt::AlignCenter, text);
  p.restore();
  p.setClipRect(QRect(filled, 0, width() - filled, h));
  p.setPen(blue);
  p.drawText(box, Qt::AlignCenter, text);
}

}  // namespace quillar::ui
