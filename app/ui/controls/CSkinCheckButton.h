#pragma once
// Image check box: a 12 × 12 frame of a four-frame strip (0 normal, 1 highlighted, 2 pressed or
// checked, 3 disabled) drawn at (0, 4) and the window text from x = 16 on. A click toggles the
// checked state and sends the identifier through commandTriggered; the owner reads the state.

#include <QImage>
#include <QWidget>

namespace quillar::ui {

class CSkinCheckButton : public QWidget {
  Q_OBJECT
public:
  CSkinCheckButton(int bitmapNumber, const QString& text, const QRect& rect, QWidget* parent, int id);

  int id() const { return id_; }
  bool isChecked() const { return checked_; }
  void SetChecked(bool on);
  int CurrentFrame() const;
  QRect BoxRect() const;

signals:
  void commandTriggered(int id);

protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

private:
  int id_;
  bool checked_ = false;
  bool boxHovered_ = false;
  bool down_ = false;
  QImage strip_;
};

}  // namespace quillar::ui
