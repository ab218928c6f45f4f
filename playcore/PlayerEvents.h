#pragma once
// The messages a playback session and a movie engine send to the window that owns them.
//
// The pipeline's threads never call into the user interface: they post a PlayerEvent to an
// EventSink, and the Qt layer turns each one into a queued event for the UI thread (a test
// collects them in a PlayerEventQueue). Post may be called from any thread and must not block.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace quillar {

// Message numbers, as the main window and the movie surfaces know them.
inline constexpr int kMsgPlayerPaused = 0x83E9;  // the session is held (after Pause)
inline constexpr int kMsgPlayerEnded = 0x83EA;   // end of the presentation, 200 ms after the end
inline constexpr int kMsgPlayerReady = 0x83EB;   // the file is open and can be played
// The file cannot be played at all (it failed to open, also without sound): no ready message
// will come for this open, so the owner need not wait for its open time-out.
inline constexpr int kMsgPlayerFailed = 0x83EC;
// A graph event of the engine (the event code in wParam), which a movie surface hands on.
inline constexpr int kMsgEngineGraphEvent = 0x8004;

struct PlayerEvent {
    int message = 0;           // one of the kMsgPlayer* numbers
    int engine = 0;            // index of the engine (camera) whose session posted it: 0 or 1
    std::intptr_t wParam = 0;  // 0 for every message so far
    std::intptr_t lParam = 0;  // 0 for every message so far
};

class EventSink {
  public:
    virtual ~EventSink() = default;
    // Any thread; returns at once.
    virtual void Post(const PlayerEvent& event) = 0;
};

// A thread-safe queue of events, for tests and for command-line use.
class PlayerEventQueue : public EventSink {
  public:
    void Post(const PlayerEvent& event) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        }
        cv_.notify_all();
    }
    // The oldest event, waiting up to `timeout` for one.
    std::optional<PlayerEvent> Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [&] { return !events_.empty(); })) return std::nullopt;
        PlayerEvent e = events_.front();
        events_.pop_front();
        return e;
    }
    // Waits for the first event with this message number, dropping the others before it.
    std::optional<PlayerEvent> WaitFor(int message, std::chrono::milliseconds timeout) {
        auto until = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!events_.empty()) {
                PlayerEvent e = events_.front();
                events_.pop_front();
                if (e.message == message) return e;
            }
            if (cv_.wait_until(lock, until) == std::cv_status::timeout && events_.empty())
                return std::nullopt;
        }
    }
    // Events of this message number now queued (none are removed).
    int Count(int message) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& e : events_) n += e.message == message;
        return n;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<PlayerEvent> events_;
};

}  // namespace quillar
