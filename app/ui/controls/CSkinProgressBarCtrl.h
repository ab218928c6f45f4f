#pragma once
// Progress strip of the long jobs: filled blue up to position / (maximum − minimum) of its width,
// white beyond, and the position printed as "37 %" in the middle, white over the blue part and
// blue over the white part.

#include <QWidget>

namespace quillar::ui {

class CSkinProgressBarCtrl : public QWidget {
  Q_OBJECT
public:
  explicit CSkinProgressBarCtrl(QWidget* parent);
  void SetRange(int minimum, int maximum);
  void SetPos(int position);
  int position() const { return position_; }
  int FilledWidth() const;
  QString Text() const;
  // The box the percentage is centred in.
  QRect TextBox() const;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
};

}  // namespace quillar::ui
