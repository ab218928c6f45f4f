#pragma once
// What a recording list shows of each movie, read once per scan. A scan asks about the same
// movie several times (is it a recorder movie, its size and frames, its partner's, the start
// time and frame rate of the listed recordings); the cache opens each movie once, reads its head
// and its tail, parses its header box once and keeps the few numbers, not the movie.
//
// One cache serves one scan of one thread. The caller owns it and passes it to the catalogue's
// scanning functions; without one, each function keeps its own for the call. MeasureAll reads a
// folder's movies on several threads of its own before the scan asks about them one by one.
#include <array>
#include <cstdint>
#include <string>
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
    // Measures every one of `paths` not measured yet, on up to `threads` threads (0: one per
    // processor, at most 4); answers then come from the cache. A movie that cannot be measured
    // here (out of memory) is left for Measure.
    void MeasureAll(const std::vector<std::string>& paths, Family family, int threads = 0);

  private:
    struct Slot {
        bool recorderKnown = false;
        bool measured = false;
        MovieFacts facts;
    };
    Slot& At(const std::string& path, Family family);
    static void Fill(const std::string& path, Family family, Slot& slot);
    // One map per family: a scan is made for one family, but a cache used for two never mixes
    // their answers.
    std::unordered_map<std::string, Slot> slots_[2];
    std::unordered_map<std::string, std::vector<ListedName>> listings_;
};

}  // namespace quillar
