#pragma once
// Notifications between the windows, carrying the message numbers and parameters the windows
// have always used. A control posts one to its parent; the parent handles it in event().

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "app/ui/WindowMessages.h"

namespace quillar::ui {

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
