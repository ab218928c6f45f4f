#pragma once
// Position and volume slider: four pictures (played part, remaining part, thumb, pressed thumb),
// a value clamped to [minimum, maximum], and notifications to the parent: kMsgSliderPress on press,
// kMsgSliderMove on movement while pressed, kMsgSliderRelease on release (wParam = identifier,
// lParam = value). The numbers behind it are in geom/SkinGeometry.h.

#include <QImage>
#include <QWidget>
#include <array>

namespace quillar::ui {

class CSkinSliderCtrl : public QWidget {
  Q_OBJECT
public:
  // images: played, remaining, thumb, pressed thumb.
  CSkinSliderCtrl(int identifier, const std::array<int, 4>& images, QWidget* parent);

  int identifier() const { return identifier_; }
  void SetRange(int minimum, int maximum);
  void SetValue(int value);  // clamped; redraws at once
  int value() const { return value_; }
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  bool isPressed() const { return pressed_; }
  bool pressedBesideThumb() const { return besideThumb_; }
  // Thumb rectangle in widget coordinates.
  QRect ThumbRect() const;

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void changeEvent(QEvent*) override;

private:
  bool ValueAt(int x, int* value) const;

  int identifier_;
  std::array<int, 4> images_;
  std::array<QImage, 4> pictures_;
  int minimum_ = 0;
  int maximum_ = 100;
  int value_ = 0;
  bool pressed_ = false;
  bool besideThumb_ = false;
};

}  // namespace quillar::ui
