// Fuzz entry over the telemetry decoder of both families: the input gives the family, the
// movie's frame count and the telemetry block's bytes; a movie of that many frames is built
// around the block (a "gps0" box in the KV20 family, appended in the KV21 family), opened, its
// telemetry decoded and mapped onto the movie's real frame count, as the viewer and the
// commands do.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mp4/Mp4Reader.h"
#include "mp4/MovieBytes.h"
#include "mp4/Telemetry.h"
#include "mp4/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillar;
    if (size < 3) return 0;
    const bool kv20 = (data[0] & 1) == 0;
    const uint32_t frames = 1 + ((uint32_t{data[1]} << 8) | data[2]) % 4000;
    std::vector<test::TrackSpec> tracks = test::OneCamera();
    tracks[0].samples = frames;
    tracks[1].samples = 1 + frames / 2;
    const test::Bytes block(data + 3, data + size);
    test::Bytes bytes = test::Movie(tracks, kv20, block);
    if (block.empty()) test::Append(bytes, test::Box("free", {}));

    MoviePtr movie = OpenMovie(std::make_unique<MemorySource>(std::move(bytes), "fuzz"),
                               kv20 ? Family::KV20 : Family::KV21);
    if (!movie) return 0;
    const int64_t count = MovieSampleCount(*movie);
    if (count != frames) QUILLAR_FUZZ_FAULT();
    sSENSORSET set;
    if (!ParseTelemetry(set, *movie)) return 0;
    BuildFrameMap(set, count);
    if (set.frameMap.size() != static_cast<size_t>(count)) QUILLAR_FUZZ_FAULT();
    for (const sGSAMPLE* s : set.frameMap)
        if ((s == nullptr) != set.samples.empty()) QUILLAR_FUZZ_FAULT();
    for (const sGSAMPLE& s : set.samples)
        if (s.frameIndex < 0 || s.frameIndex >= count || (!set.points.empty() && !s.point)) QUILLAR_FUZZ_FAULT();
    SystemTime start;
    RecordingStartTime(*movie, start);
    return 0;
}
