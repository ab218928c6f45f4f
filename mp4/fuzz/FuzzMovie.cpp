// Fuzz entry over the box reader and the telemetry decoder: any bytes are parsed as a movie of
// both product families (and outlined, as a scan reads them: never more than the tree opens);
// whatever opens is measured and its telemetry decoded and mapped onto
// the movie's own frame count (the count the commands use, which the reader has checked against
// the file's bytes). Built as a libFuzzer target with clang (QUILLAR_FUZZ=ON) and, with any
// compiler, as the corpus replay test.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "mp4/Mp4Reader.h"
#include "mp4/Telemetry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillar;
    for (Family family : {Family::KV20, Family::KV21}) {
        std::vector<uint8_t> bytes(data, data + size);
        MemorySource copy(bytes, "fuzz");
        MoviePtr movie = OpenMovie(std::make_unique<MemorySource>(std::move(bytes), "fuzz"), family);
        // The outline a scan reads never takes a movie the tree refuses, and answers as the tree.
        MovieOutline outline;
        if (OutlineMovie(copy, family, outline)) {
            SystemTime a{}, b{};
            if (!movie || outline.sampleTables != movie->List(kListStsz).size() ||
                outline.sampleCount != MovieSampleCount(*movie) ||
                outline.tables[0].bytes != TrackSampleBytes(*movie, 0).bytes ||
                outline.tables[1].bytes != TrackSampleBytes(*movie, 1).bytes ||
                RecordingStartTime(copy, family, outline, a) != RecordingStartTime(*movie, b) ||
                std::memcmp(&a, &b, sizeof a) != 0)
                __builtin_trap();
        }
        if (!movie) continue;
        volatile int64_t sink = MovieVideoSize(*movie) + MovieSampleCount(*movie);
        sink = sink + static_cast<int64_t>(MovieFrameRate(*movie));
        sink = sink + static_cast<int64_t>(TrackSampleBytes(*movie, 0).bytes + TrackSampleBytes(*movie, 1).bytes);
        SystemTime start;
        RecordingStartTime(*movie, start);
        sSENSORSET set;
        if (ParseTelemetry(set, *movie)) BuildFrameMap(set, MovieSampleCount(*movie));
        (void)sink;
    }
    return 0;
}
