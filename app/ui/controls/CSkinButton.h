#pragma once
// Image button cut from a strip of four frames: 0 normal, 1 highlighted (mouse over), 2 pressed,
// 3 disabled. A click sends the command identifier to the owner through commandTriggered. With
// hold-to-repeat it instead posts kMsgRepeatPress on press and kMsgRepeatRelease on release to its
// parent (lParam = command identifier), and shows the pressed look while held. Keys are swallowed.

#include <QImage>
#include <QWidget>

namespace quillar::ui {

class CSkinButton : public QWidget {
  Q_OBJECT
public:
  // Creates the button at `rect` in `parent` with the strip of bitmap `bitmapNumber`.
  CSkinButton(int bitmapNumber, const QRect& rect, QWidget* parent, int commandId, bool holdToRepeat);

  int commandId() const { return commandId_; }
  // Rebuilds the strip from another bitmap (drawing is suppressed meanwhile).
  void ReplaceImage(int bitmapNumber);
  int bitmapNumber() const { return bitmapNumber_; }
  // The owner draws a toggle as pressed with this.
  void SetPressedLook(bool on);
  bool pressedLook() const { return pressedLook_; }
  bool hovered() const { return hovered_; }
  bool isDown() const { return buttonDown_; }
  // The frame the next paint draws (0..3).
  int CurrentFrame() const;

signals:
  void commandTriggered(int commandId);

protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;

private:
  void BuildStrip();

  int bitmapNumber_;
  int commandId_;
  bool holdToRepeat_;
  bool pressedLook_ = false;
  bool buttonDown_ = false;
  bool hovered_ = false;
  bool suppressDrawing_ = false;
  QImage strip_;
};

}  // namespace quillar::ui
