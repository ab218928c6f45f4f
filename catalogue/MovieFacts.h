#pragma once
// What a recording list shows of each movie, read once per scan. A scan asks about the same
// movie several times (is it a recorder movie, its size and frames, its partner's, the start
// time and frame rate of the listed recordings); the cache opens each movie once, reads its head
// and its tail, parses its header box once and keeps the few numbers, not the movie.
//
// One cache serves one scan of one thread. The caller owns it and passes it to the catalogue's
// scanning functions; without one, each function keeps its own for the call. Movies queued with
// Queue are read ahead on threads of the cache's own while the scan goes on; the scan's own
// questions about a queued movie wait for its answer, or read the movie themselves when no
// thread has taken it yet, so the scan's thread reads its share too.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mp4/Mp4Reader.h"
#include "mp4/Telemetry.h"

namespace quillar {

struct MovieFacts {
    bool recorder = false;          // IsRecorderMovie: "ftyp" at the head, end marker in the tail
    bool sizeKnown = false;         // the file could be examined
    std::uint64_t fileSize = 0;
    bool parsed = false;            // the movie opened and parsed
    std::string error;              // why it did not, when it did not
    std::size_t sampleTables = 0;   // "stsz" boxes
    std::array<TrackBytes, 2> tables{};  // TrackSampleBytes of tables 0 and 1
    std::int64_t sampleCount = -1;  // MovieSampleCount
    float frameRate = -1.0f;        // MovieFrameRate
    bool startKnown = false;        // RecordingStartTime gave a time with a year
    SystemTime start{};
};

// A name in a folder's listing.
struct ListedName {
    std::string name;
    bool folder = false;
};

class MovieFactsCache {
  public:
    // A folder's listing as this scan read it, if it did (the catalogue's order and filter);
    // a scan lists each folder once however often it looks at it.
    const std::vector<ListedName>* Listing(const std::string& folder) const;
    const std::vector<ListedName>& KeepListing(const std::string& folder,
                                               std::vector<ListedName> listing);

    // Whether `path` is a recorder movie of `family`; reads the head and the tail only, unless
    // the movie was measured already.
    bool IsRecorder(const std::string& path, Family family);
    // Everything above, the movie opened once.
    const MovieFacts& Measure(const std::string& path, Family family);
    // Reads `paths` ahead on the cache's threads (one per further processor, at most three;
    // none on a single processor, where Measure reads them when asked).
    void Queue(const std::vector<std::string>& paths, Family family);
    // Stops reading ahead: movies not taken yet are read when asked about. Waits for the
    // threads; the destructor does the same.
    void StopReadingAhead();

    MovieFactsCache() = default;
    ~MovieFactsCache() { StopReadingAhead(); }
    MovieFactsCache(const MovieFactsCache&) = delete;
    MovieFactsCache& operator=(const MovieFactsCache&) = delete;

  private:
    // A slot is only ever moved on by the step that wins its state: idle (asked nothing yet, or
    // only IsRecorder), queued, being read (by one thread), done.
    enum State : int { kIdle, kQueued, kReading, kDone };
    struct Slot {
        std::atomic<int> state{kIdle};
        bool recorderKnown = false;
        MovieFacts facts;
    };
    struct Job {
        const std::string* path;  // the slot's key, which stays where it is
        Family family;
        Slot* slot;
    };
    Slot& At(const std::string& path, Family family, const std::string** key = nullptr);
    // Makes the slot done: reads the movie unless another thread is at it (then waits).
    void Settle(const std::string& path, Family family, Slot& slot);
    static void Fill(const std::string& path, Family family, Slot& slot, HeaderSizeHint* hint);
    void ReadAhead();
    // Settles the last movie of the queue; false when the queue is empty.
    bool ReadFromBack();
    // One map per family: a scan is made for one family, but a cache used for two never mixes
    // their answers. Only the scan's thread looks up and adds slots; the reading threads get
    // theirs through the queue.
    std::unordered_map<std::string, Slot> slots_[2];
    // What the movies read so far tell the reading of the next, per family.
    HeaderSizeHint hints_[2];
    std::unordered_map<std::string, std::vector<ListedName>> listings_;
    std::mutex queueLock_;
    std::condition_variable queueReady_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::vector<std::thread> readers_;
    bool readersStarted_ = false;
};

}  // namespace quillar
