#pragma once
// Turns the playback pipeline's messages into queued Qt events: a PlayerEventPoster is the
// EventSink of a movie engine, and posts each PlayerEvent as a PlayerMessageEvent to its target
// object, which handles it in event() on its own (the user-interface) thread.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include "playcore/PlayerEvents.h"

namespace quillar::ui {

class PlayerMessageEvent : public QEvent {
  public:
    explicit PlayerMessageEvent(const PlayerEvent& e) : QEvent(EventType()), event_(e) {}
    static QEvent::Type EventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    const PlayerEvent& event() const { return event_; }
    int message() const { return event_.message; }  // kMsgPlayerReady, ...
    int engine() const { return event_.engine; }

  private:
    PlayerEvent event_;
};

class PlayerEventPoster : public EventSink {
  public:
    explicit PlayerEventPoster(QObject* target) : target_(target) {}
    // Any thread. Events for a target that is gone are dropped.
    void Post(const PlayerEvent& e) override {
        QPointer<QObject> t = target_;
        if (t) QCoreApplication::postEvent(t.data(), new PlayerMessageEvent(e));
    }

  private:
    QPointer<QObject> target_;
};

}  // namespace quillar::ui
