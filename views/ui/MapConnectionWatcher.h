#pragma once
// Whether the tile host answers: a thread that, while the map is shown, asks the host's root
// address once a second (libcurl, through the proxy from the settings or the usual proxy
// environment variables) and reports the result. Any answer from the server counts as
// reachable; a failed connection, name lookup or time-out as not reachable.
//
// Threads: Start, SetActive and Stop from one thread (the user-interface thread); the callback
// runs on the watcher's thread.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quillar::mapview {

class MapConnectionWatcher {
  public:
    using Callback = std::function<void(bool reachable)>;

    MapConnectionWatcher() = default;
    ~MapConnectionWatcher();
    MapConnectionWatcher(const MapConnectionWatcher&) = delete;
    MapConnectionWatcher& operator=(const MapConnectionWatcher&) = delete;

    // Starts the thread (idle until SetActive(true)); `onResult` gets every probe's result.
    void Start(std::string probeUrl, std::string proxy, Callback onResult);
    // Probes at once and then every second while active; nothing while not.
    void SetActive(bool active);
    // Stops the thread and waits for it (an ongoing probe is cut short).
    void Stop();

    bool active() const { return active_; }
    // The last result; empty before the first probe since the last activation.
    std::optional<bool> reachable() const;

    // One probe of `url`; `stop` cuts it short when raised.
    static bool Probe(const std::string& url, const std::string& proxy,
                      const std::atomic<bool>* stop, long timeoutMs = 2500);

  private:
    void Run();

    std::string url_;
    std::string proxy_;
    Callback onResult_;
    std::thread thread_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> active_{false};
    std::optional<bool> reachable_;
};

}  // namespace quillar::mapview
