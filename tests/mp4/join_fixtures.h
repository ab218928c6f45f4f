/*
 * Builds numbered mkcard parts for one camera, names them the way the recorder does, and turns
 * front and rear lists into EntryVector rows for the join job. CheckJoined then judges a joined
 * file against those same parts: FFmpeg's view of streams, frames, duration and frame marks; the
 * sample tables rebuilt part by part; and the telemetry records in order. Column and
 * SamplesPerChunk read the big-endian tables straight from parsed box nodes and are used on both
 * the parts and the joined file.
 */
#pragma once
// Fixtures shared by the join and split tests: parts written by mkcard, entries for them, and
// the full check of a joined file against its parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/TempDir.h"
#include "mp4/Join.h"
#include "mp4/JoinNames.h"
#include "mp4/Telemetry.h"
#include "mp4/join_media.h"

namespace quillar::test {

using mkcard::Camera;
using mkcard::Family;
using mkcard::MovieInfo;
using mkcard::MovieSpec;

// Reads up to `size` bytes from `offset`. The result is cut to what was actually read, so it comes
// back shorter near the end of the file and empty if the file cannot be opened or the seek fails.
inline std::string ReadBytes(const std::filesystem::path& p, uint64_t offset, uint64_t size) {
    std::ifstream f(p, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    std::string s(size, '\0');
    f.read(s.data(), static_cast<std::streamsize>(size));
    s.resize(static_cast<size_t>(f.gcount()));
    return s;
}

// Entries of a sample table: `count` at byte 4 (stsz: 8), entries of `stride` bytes from
// `first`, the 32-bit field at `field` of each.
inline std::vector<uint32_t> Column(const sTAGNODE* node, size_t countAt, size_t first, size_t stride,
                             size_t field = 0) {
    // A null node gives an empty column. Example: an "stsc" entry is 12 bytes (first chunk,
    // samples per chunk, description index), so countAt 4, first 8, stride 12 and field 4 give
    // every samples-per-chunk value. "stsz" has an extra sample-size field, so its count is at 8
    // and its entries start at 12.
    std::vector<uint32_t> v;
    if (node == nullptr) return v;
    uint32_t n = ReadU32BE(node->data.data() + countAt);
    for (uint32_t i = 0; i < n; ++i) v.push_back(ReadU32BE(node->data.data() + first + stride * i + field));
    return v;
}

// Samples per chunk for every chunk of a track, expanded from its "stsc".
inline std::vector<uint32_t> SamplesPerChunk(const sMP4MOVIE& m, size_t track) {
    auto firsts = Column(m.List(kListStsc)[track], 4, 8, 12, 0);
    auto per = Column(m.List(kListStsc)[track], 4, 8, 12, 4);
    uint32_t chunks = ReadU32BE(m.List(kListStco)[track]->data.data() + 4);
    std::vector<uint32_t> out;
    // Chunk numbers are 1-based. Each chunk takes the last entry whose first chunk is at or before
    // it. Example: firsts {1,4}, per {3,2} and 5 chunks give 3,3,3,2,2.
    for (uint32_t c = 1; c <= chunks; ++c) {
        size_t j = 0;
        while (j + 1 < firsts.size() && firsts[j + 1] <= c) ++j;
        out.push_back(per[j]);
    }
    return out;
}

// One written part: what mkcard reports about it, its file name, and the family it must be opened
// with.
struct Part {
    MovieInfo info;
    std::string name;
    Family family = Family::KV20;
};

// Writes `count` consecutive parts of one camera; part k's frames carry marks 100k, 100k+1, ...
inline std::vector<Part> WriteParts(const std::filesystem::path& dir, Family family, Camera camera,
                             int count, int samplesPerChunk = 1,
                             mkcard::TelemetryForm form = mkcard::TelemetryForm::Records) {
    std::vector<Part> parts;
    for (int k = 0; k < count; ++k) {
        MovieSpec movieSpec;
        movieSpec.family = family;
        movieSpec.camera = camera;
        if (camera == Camera::Rear) {
            movieSpec.width = 320;
            movieSpec.height = 180;
        } else {
            movieSpec.width = movieSpec.height = 192;
        }
        // With k = 0,1,2 this gives 12, 15 and 18 frames. The start second and the name's time
        // field step by 10 in the same way: 120000, 120010, 120020.
        movieSpec.frames = 12 + 3 * k;  // parts of different lengths
        movieSpec.keyInterval = 5;
        movieSpec.samplesPerChunk = samplesPerChunk;
        movieSpec.telemetry = form;
        movieSpec.firstMark = 100 * k;
        movieSpec.start.second = 10 * k;
        movieSpec.seed = static_cast<uint64_t>(7 + k);
        // Rear parts are 'R'. Front parts are 'M' in KV20 and 'F' in KV21, matching the name
        // suffixes the join tests expect.
        const char cam = camera == Camera::Rear ? 'R' : (family == Family::KV20 ? 'M' : 'F');
        char name[64];
        if (family == Family::KV20)
            std::snprintf(name, sizeof name, "%03d_1200%02dA_%c.MP4", k + 1, 10 * k, cam);
        else
            std::snprintf(name, sizeof name, "%03d_1200%02dANN_%c.MP4", k + 1, 10 * k, cam);
        parts.push_back({mkcard::WriteMovie(movieSpec, dir / name), name, family});
    }
    return parts;
}

// Everything a joined file must satisfy, against its parts.
inline void CheckJoined(const std::filesystem::path& out, const std::vector<Part>& parts, bool fisheye) {
    SCOPED_TRACE(out.filename().string());
    ASSERT_FALSE(parts.empty());
    const Family family = parts.front().family;
    ASSERT_TRUE(std::filesystem::exists(out));
    // An empty string means FFmpeg decoded the whole file without reporting an error.
    EXPECT_EQ(FfmpegDecodeErrors(out), "");
    EXPECT_TRUE(IsRecorderMovie(out.string(), family));  // the catalogue lists it like a recorder's file

    long frames = 0, audio = 0;
    double seconds = 0;  // as FFmpeg reads each part (its edit list counts whole milliseconds)
    std::vector<int> marks;
    for (const Part& p : parts) {
        const auto& v = p.info.video.at(0);
        frames += v.frameCount;
        audio += p.info.audio.sampleCount;
        auto probed = Probe(p.info.path);
        ASSERT_FALSE(probed.empty());
        seconds += probed[0].duration;
        auto run = MarkRun(v.firstMark, v.frameCount);
        marks.insert(marks.end(), run.begin(), run.end());
    }
    auto streams = Probe(out);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].type, "video");
    EXPECT_EQ(streams[0].frames, frames);
    // The tolerance is half a millisecond, because each part's probed duration is rounded to whole
    // milliseconds.
    EXPECT_NEAR(streams[0].duration, seconds, 0.0005);
    EXPECT_EQ(streams[1].type, "audio");
    EXPECT_EQ(streams[1].frames, audio);
    EXPECT_EQ(FrameMarks(out, 0, fisheye), marks);

    // Sample tables, track by track, against the parts read on their own.
    MoviePtr joined = OpenMovie(out.string(), family);
    ASSERT_TRUE(joined);
    std::vector<MoviePtr> sources;
    for (const Part& p : parts) sources.push_back(OpenMovie(p.info.path.string(), p.family));
    // Track 0 is the picture and track 1 the sound, matching the stream order checked above.
    for (size_t t = 0; t < 2; ++t) {
        SCOPED_TRACE("track " + std::to_string(t));
        std::vector<uint32_t> offsets, sizes, sync, perChunk;
        uint64_t mdatBefore = 0, samplesBefore = 0;
        uint32_t duration = 0;
        for (const MoviePtr& s : sources) {
            ASSERT_TRUE(s);
            // A joined chunk offset is the part's own offset plus the mdat payloads of all earlier
            // parts. So the joined mdat must start where the first part's did and hold the
            // payloads back to back.
            for (uint32_t o : Column(s->List(kListStco)[t], 4, 8, 4))
                offsets.push_back(static_cast<uint32_t>(o + mdatBefore));
            for (uint32_t z : Column(s->List(kListStsz)[t], 8, 12, 4)) sizes.push_back(z);
            // Sync-sample numbers are shifted by the sample count of earlier parts. A part without
            // an "stss" for this track adds nothing.
            if (t < s->List(kListStss).size())
                for (uint32_t n : Column(s->List(kListStss)[t], 4, 8, 4))
                    sync.push_back(static_cast<uint32_t>(n + samplesBefore));
            auto spc = SamplesPerChunk(*s, t);
            perChunk.insert(perChunk.end(), spc.begin(), spc.end());
            mdatBefore += s->First(kListMdat)->payloadSize;
            samplesBefore += ReadU32BE(s->List(kListStsz)[t]->data.data() + 8);
            // Byte 16 of a version-0 "mdhd" payload is the media duration. The sum is kept in 32
            // bits, like the field.
            duration += ReadU32BE(s->List(kListMdhd)[t]->data.data() + 16);
        }
        EXPECT_EQ(Column(joined->List(kListStco)[t], 4, 8, 4), offsets);
        EXPECT_EQ(Column(joined->List(kListStsz)[t], 8, 12, 4), sizes);
        // Only the picture track is compared for sync samples.
        if (t == 0) {
            EXPECT_EQ(Column(joined->List(kListStss)[t], 4, 8, 4), sync);
        }
        EXPECT_EQ(SamplesPerChunk(*joined, t), perChunk);
        EXPECT_EQ(ReadU32BE(joined->List(kListMdhd)[t]->data.data() + 16), duration);
        // A sample-to-chunk table of one entry that fits every part stays one entry.
        if (Column(sources[0]->List(kListStsc)[t], 4, 8, 12).size() == 1 &&
            std::all_of(perChunk.begin(), perChunk.end(), [&](uint32_t n) { return n == perChunk[0]; })) {
            EXPECT_EQ(Column(joined->List(kListStsc)[t], 4, 8, 12).size(), 1u);
        }
    }
    uint32_t movieDuration = 0;
    for (const MoviePtr& s : sources) movieDuration += s->movieDuration;
    EXPECT_EQ(joined->movieDuration, movieDuration);

    // Telemetry: every record of every part, in order.
    std::string expected;
    for (const Part& p : parts)
        for (const auto& r : p.info.records) expected += r.bytes;
    std::string records;
    // KV20 telemetry lives in a single "gps0" box as 79-byte records starting 34 bytes into its
    // payload. Reading up to 100 bytes after them must give exactly "CSOEND", so the marker must
    // directly follow the last record and end the file.
    if (family == Family::KV20) {
        ASSERT_EQ(joined->List(kListGps0).size(), 1u);
        const sTAGNODE* gps = joined->First(kListGps0);
        EXPECT_EQ(gps->recordCount * 79, expected.size());
        records = ReadBytes(out, gps->payloadOffset + 34, expected.size());
        EXPECT_EQ(ReadBytes(out, gps->payloadOffset + 34 + expected.size(), 100), "CSOEND");
    } else {
        // KV21 telemetry comes from the parsed block of 91-byte records rather than from a box
        // read here.
        ASSERT_TRUE(joined->kv21BlockFound);
        EXPECT_EQ(joined->kv21RecordCount * 91u, expected.size());
        records.assign(joined->kv21Records.begin(), joined->kv21Records.end());
    }
    // Comparing with == inside EXPECT_TRUE reports the mismatch by its message alone, without
    // printing both byte strings.
    EXPECT_TRUE(records == expected) << "telemetry records differ";
}

// Makes one row per index up to the longer list. The family is taken from the front part when
// there is one, else from the rear. A side without a part is left at its default, and sizes are
// not filled in. Example: 3 fronts and 2 rears give a third row holding only the front.
inline EntryVector Entries(const std::vector<Part>& front, const std::vector<Part>& rear) {
    EntryVector entries(std::max(front.size(), rear.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].family = i < front.size() ? front[i].family : rear[i].family;
        if (i < front.size()) {
            entries[i].frontPath = front[i].info.path.string();
            entries[i].frontName = front[i].name;
        }
        if (i < rear.size()) {
            entries[i].rearPath = rear[i].info.path.string();
            entries[i].rearName = rear[i].name;
        }
    }
    return entries;
}

}  // namespace quillar::test
