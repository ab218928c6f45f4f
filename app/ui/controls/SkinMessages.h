#pragma once
// Notifications between the windows, carrying the message numbers and parameters the windows
// have always used. A control posts one to its parent; the parent handles it in event().

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace quillar::ui {

enum SkinMessageId : int {
  kMsgWaitDone = 0x401,         // wait dialog: the job ended
  kMsgFrameReleased = 0x8009,   // movie window frame: left button released (lParam 2)
  kMsgSliderMove = 0x8065,      // slider moved while pressed; wParam id, lParam value
  kMsgSliderPress = 0x8066,     // slider pressed
  kMsgSliderRelease = 0x8067,   // slider released
  kMsgDeferredStartup = 0x8518, // main window: finish start-up
  kMsgRepeatPress = 0x8579,     // hold-to-repeat button pressed; lParam command
  kMsgRepeatRelease = 0x857A,   // hold-to-repeat button released
  kMsgListClick = 0x86A5,       // skinned list clicked
  kMsgFramePainted = 0x876E,    // movie window frame painted; lParam the frame
  kMsgWindowPositions = 0x876F, // reset the docked windows' positions
  kMsgFrameSized = 0x8770,      // movie window frame resized while visible; lParam the frame
  kMsgWorkAreaChanged = 0x8903, // work area or monitor changed; wParam 1
};

class SkinMessage : public QEvent {
public:
  SkinMessage(int message, qintptr wParam, qintptr lParam)
      : QEvent(EventType()), message_(message), wParam_(wParam), lParam_(lParam) {}
  static QEvent::Type EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  int message() const { return message_; }
  qintptr wParam() const { return wParam_; }
  qintptr lParam() const { return lParam_; }

private:
  int message_;
  qintptr wParam_;
  qintptr lParam_;
};

// Queues the message for `target` (any thread).
inline void PostSkinMessage(QObject* target, int message, qintptr wParam = 0, qintptr lParam = 0) {
  if (target) QCoreApplication::postEvent(target, new SkinMessage(message, wParam, lParam));
}

}  // namespace quillar::ui
