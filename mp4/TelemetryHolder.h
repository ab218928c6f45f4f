#pragma once
// The telemetry a movie engine holds: a scratch set, the active set of the open recording and a
// prefetch set for the next recording, with the engine's telemetry lock and prefetch lock; and
// the route list that collects the position points of many recordings for the map.
//
// Threads:
//  - LoadTelemetry, UnloadTelemetry, ReadTelemetryHeader and WithActive take the telemetry lock
//    and may run on any thread.
//  - PrefetchTelemetry runs on a worker thread; it raises the abort flag of a running prefetch,
//    waits for the prefetch lock, and parses while holding it. LoadTelemetry waits for a
//    running prefetch of the same engine before it looks at the prefetch set.
//  - Lock order: telemetry lock, then prefetch lock.
//  - Threads waiting for or holding either lock are counted in the counter given at
//    construction (the engines' process-wide lock counter), when one is given.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "mp4/Telemetry.h"

namespace quillar {

class TelemetryHolder {
public:
    explicit TelemetryHolder(std::atomic<int>* lockCounter = nullptr) : lockCounter_(lockCounter) {}
    TelemetryHolder(const TelemetryHolder&) = delete;
    TelemetryHolder& operator=(const TelemetryHolder&) = delete;

    // Makes `path` the active set: takes the prefetched set when it holds this path and is
    // complete, else parses the file; then builds the frame map for `frames` frames (the
    // engine's duration in frames). The movie is read for `family`. True on success.
    bool LoadTelemetry(const std::string& path, int64_t frames, Family family);
    // Releases the scratch and active sets.
    void UnloadTelemetry();
    // Cancels a running prefetch, then parses `path` into the prefetch set; an empty path only
    // clears the set. True when the set was filled (or cleared).
    bool PrefetchTelemetry(const std::string& path, Family family);
    // Parses only the header of the file's block into `out`.
    bool ReadTelemetryHeader(const std::string& path, Family family, sSENSORHEADER& out);

    // Runs `reader` on the active set under the telemetry lock.
    void WithActive(const std::function<void(const sSENSORSET&)>& reader) const;
    // The telemetry lock, for callers that must hold both engines' locks at once.
    std::mutex& TelemetryLock() const { return telemetryLock_; }
    // The active set; only while holding TelemetryLock().
    const sSENSORSET& ActiveUnlocked() const { return active_; }

private:
    class CountedLock;

    std::atomic<int>* lockCounter_;
    mutable std::mutex telemetryLock_;
    std::mutex prefetchLock_;
    sSENSORSET scratch_;
    sSENSORSET active_;
    sSENSORSET prefetch_;
};

// One recording for the route list: its front movie, or its rear movie when the front path is
// empty.
struct RouteSource {
    std::string frontPath;
    std::string rearPath;
    Family family = Family::KV20;  // the family the movies are read for
};

// The position points of many recordings, under the route list's own lock.
class RouteList {
public:
    // Discards the list, then appends the points of each recording's movie in order; record
    // indices restart at 0 for every movie. A movie that cannot be mapped ends the walk with
    // false (the points gathered so far stay); a movie without telemetry adds nothing.
    bool LoadRoutePoints(const std::vector<RouteSource>& recordings);
    // Runs `reader` on the points under the lock.
    void WithPoints(const std::function<void(const std::vector<sGPSPOINT>&)>& reader) const;

private:
    mutable std::mutex lock_;
    std::vector<sGPSPOINT> points_;
};

}  // namespace quillar
