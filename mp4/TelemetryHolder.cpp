/*
 * Guards one engine's telemetry sets with two mutexes. LoadTelemetry holds the telemetry lock and,
 * briefly inside it, the prefetch lock; it moves a finished prefetch into the active set or parses
 * the file, then builds the frame map. PrefetchTelemetry parses into its own set under the
 * prefetch lock alone, after raising the abort flag so that a parse already holding that lock
 * gives up. Each lock goes through CountedLock, so the shared counter includes waiting threads;
 * RouteList gathers points under a separate mutex.
 */
#include "mp4/TelemetryHolder.h"

#include <filesystem>
#include <new>

namespace quillar {

// A lock that counts the thread in the engines' lock counter while it waits and while it holds.
class TelemetryHolder::CountedLock {
public:
    // The counter rises before lock(), so a thread blocked on the mutex is already counted.
    CountedLock(std::mutex& mutex, std::atomic<int>* counter) : lock_(mutex, std::defer_lock), counter_(counter) {
        if (counter_) counter_->fetch_add(1);
        lock_.lock();
    }
    ~CountedLock() {
        lock_.unlock();
        if (counter_) counter_->fetch_sub(1);
    }
    CountedLock(const CountedLock&) = delete;
    CountedLock& operator=(const CountedLock&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
    std::atomic<int>* counter_;
};

bool TelemetryHolder::LoadTelemetry(const std::string& path, int64_t frames, Family family) {
    CountedLock telemetry(telemetryLock_, lockCounter_);
    bool taken = false;
    {
        CountedLock prefetch(prefetchLock_, lockCounter_);
        // Only a set that finished loading for the same path and family is taken; an aborted or
        // failed prefetch has been cleared and so never matches.
        if (prefetch_.loaded && prefetch_.path == path && prefetch_.family == family) {
            active_.MoveContentsFrom(prefetch_);
            taken = true;
        }
    }
    if (!taken) {
        // Reset so that only a flag raised after this point can stop the parse.
        active_.abort = false;
        if (!ParseTelemetry(active_, path, family)) return false;
    }
    try {
        BuildFrameMap(active_, frames);
    } catch (const std::bad_alloc&) {
        active_.Clear();
        return false;
    }
    return true;
}

void TelemetryHolder::UnloadTelemetry() {
    CountedLock telemetry(telemetryLock_, lockCounter_);
    scratch_.Clear();
    active_.Clear();
}

bool TelemetryHolder::PrefetchTelemetry(const std::string& path, Family family) {
    // Stop a prefetch that is still parsing, then take its place.
    prefetch_.abort = true;
    CountedLock prefetch(prefetchLock_, lockCounter_);
    prefetch_.abort = false;
    prefetch_.Clear();
    if (path.empty()) return true;
    return ParseTelemetry(prefetch_, path, family);
}

bool TelemetryHolder::ReadTelemetryHeader(const std::string& path, Family family,
                                          sSENSORHEADER& out) {
    CountedLock telemetry(telemetryLock_, lockCounter_);
    return ReadTelemetryHeaderFile(path, family, out);
}

void TelemetryHolder::WithActive(const std::function<void(const sSENSORSET&)>& reader) const {
    CountedLock telemetry(telemetryLock_, lockCounter_);
    reader(active_);
}

bool RouteList::LoadRoutePoints(const std::vector<RouteSource>& recordings) {
    std::lock_guard<std::mutex> guard(lock_);
    points_.clear();
    // One set is reused for every movie, because each ParseTelemetry call clears it first.
    sSENSORSET set;
    for (const RouteSource& recording : recordings) {
        const std::string& path = recording.frontPath.empty() ? recording.rearPath : recording.frontPath;
        if (path.empty()) continue;
        if (!std::filesystem::is_regular_file(path)) return false;
        MoviePtr movie = OpenMovie(path, recording.family);
        if (!movie || !ParseTelemetry(set, *movie)) continue;
        for (sGPSPOINT point : set.points) {
            point.sample = nullptr;  // the samples are not kept
            points_.push_back(point);
        }
    }
    return true;
}

void RouteList::WithPoints(const std::function<void(const std::vector<sGPSPOINT>&)>& reader) const {
    std::lock_guard<std::mutex> guard(lock_);
    reader(points_);
}

}  // namespace quillar
