// Joining real recorder movies written by mkcard, checked with FFmpeg's tools, by decoding the
// frame marks, and table by table against the parts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <numeric>

#include "app/ProductState.h"
#include "common/TempDir.h"
#include "mp4/Join.h"
#include "mp4/JoinNames.h"
#include "mp4/join_media.h"

namespace quillar {
namespace {

using mkcard::Camera;
using mkcard::Family;
using mkcard::MovieInfo;
using mkcard::MovieSpec;

struct FamilyScope {
    explicit FamilyScope(Family f) : old(ProductModel()) {
        SetProductModel(f == Family::KV20 ? kProductKV20 : kProductKV21);
    }
    ~FamilyScope() { SetProductModel(old); }
    int old;
};

std::string ReadBytes(const std::filesystem::path& p, uint64_t offset, uint64_t size) {
    std::ifstream f(p, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    std::string s(size, '\0');
    f.read(s.data(), static_cast<std::streamsize>(size));
    s.resize(static_cast<size_t>(f.gcount()));
    return s;
}

// Entries of a sample table: `count` at byte 4 (stsz: 8), entries of `stride` bytes from
// `first`, the 32-bit field at `field` of each.
std::vector<uint32_t> Column(const sTAGNODE* node, size_t countAt, size_t first, size_t stride,
                             size_t field = 0) {
    std::vector<uint32_t> v;
    if (node == nullptr) return v;
    uint32_t n = ReadU32BE(node->data.data() + countAt);
    for (uint32_t i = 0; i < n; ++i) v.push_back(ReadU32BE(node->data.data() + first + stride * i + field));
    return v;
}

// Samples per chunk for every chunk of a track, expanded from its "stsc".
std::vector<uint32_t> SamplesPerChunk(const sMP4MOVIE& m, size_t track) {
    auto firsts = Column(m.List(kListStsc)[track], 4, 8, 12, 0);
    auto per = Column(m.List(kListStsc)[track], 4, 8, 12, 4);
    uint32_t chunks = ReadU32BE(m.List(kListStco)[track]->data.data() + 4);
    std::vector<uint32_t> out;
    for (uint32_t c = 1; c <= chunks; ++c) {
        size_t j = 0;
        while (j + 1 < firsts.size() && firsts[j + 1] <= c) ++j;
        out.push_back(per[j]);
    }
    return out;
}

struct Part {
    MovieInfo info;
    std::string name;
};

// Writes `count` consecutive parts of one camera; part k's frames carry marks 100k, 100k+1, ...
std::vector<Part> WriteParts(const std::filesystem::path& dir, Family family, Camera camera,
                             int count, int samplesPerChunk = 1) {
    std::vector<Part> parts;
    for (int k = 0; k < count; ++k) {
        MovieSpec spec;
        spec.family = family;
        spec.camera = camera;
        if (camera == Camera::Rear) {
            spec.width = 320;
            spec.height = 180;
        } else {
            spec.width = spec.height = 192;
        }
        spec.frames = 12 + 3 * k;  // parts of different lengths
        spec.keyInterval = 5;
        spec.samplesPerChunk = samplesPerChunk;
        spec.firstMark = 100 * k;
        spec.start.second = 10 * k;
        spec.seed = static_cast<uint64_t>(7 + k);
        const char cam = camera == Camera::Rear ? 'R' : (family == Family::KV20 ? 'M' : 'F');
        char name[64];
        if (family == Family::KV20)
            std::snprintf(name, sizeof name, "%03d_1200%02dA_%c.MP4", k + 1, 10 * k, cam);
        else
            std::snprintf(name, sizeof name, "%03d_1200%02dANN_%c.MP4", k + 1, 10 * k, cam);
        parts.push_back({mkcard::WriteMovie(spec, dir / name), name});
    }
    return parts;
}

// Everything a joined file must satisfy, against its parts.
void CheckJoined(const std::filesystem::path& out, const std::vector<Part>& parts, bool fisheye) {
    SCOPED_TRACE(out.filename().string());
    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(test::FfmpegDecodeErrors(out), "");

    long frames = 0, audio = 0;
    double seconds = 0;  // as FFmpeg reads each part (its edit list counts whole milliseconds)
    std::vector<int> marks;
    for (const Part& p : parts) {
        const auto& v = p.info.video.at(0);
        frames += v.frameCount;
        audio += p.info.audio.sampleCount;
        auto probed = test::Probe(p.info.path);
        ASSERT_FALSE(probed.empty());
        seconds += probed[0].duration;
        auto run = test::Run(v.firstMark, v.frameCount);
        marks.insert(marks.end(), run.begin(), run.end());
    }
    auto streams = test::Probe(out);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].type, "video");
    EXPECT_EQ(streams[0].frames, frames);
    EXPECT_NEAR(streams[0].duration, seconds, 0.0005);
    EXPECT_EQ(streams[1].type, "audio");
    EXPECT_EQ(streams[1].frames, audio);
    EXPECT_EQ(test::FrameMarks(out, 0, fisheye), marks);

    // Sample tables, track by track, against the parts read on their own.
    MoviePtr joined = OpenMovie(out.string());
    ASSERT_TRUE(joined);
    std::vector<MoviePtr> sources;
    for (const Part& p : parts) sources.push_back(OpenMovie(p.info.path.string()));
    for (size_t t = 0; t < 2; ++t) {
        SCOPED_TRACE("track " + std::to_string(t));
        std::vector<uint32_t> offsets, sizes, sync, perChunk;
        uint64_t mdatBefore = 0, samplesBefore = 0;
        uint32_t duration = 0;
        for (const MoviePtr& s : sources) {
            ASSERT_TRUE(s);
            for (uint32_t o : Column(s->List(kListStco)[t], 4, 8, 4))
                offsets.push_back(static_cast<uint32_t>(o + mdatBefore));
            for (uint32_t z : Column(s->List(kListStsz)[t], 8, 12, 4)) sizes.push_back(z);
            if (t < s->List(kListStss).size())
                for (uint32_t n : Column(s->List(kListStss)[t], 4, 8, 4))
                    sync.push_back(static_cast<uint32_t>(n + samplesBefore));
            auto spc = SamplesPerChunk(*s, t);
            perChunk.insert(perChunk.end(), spc.begin(), spc.end());
            mdatBefore += s->First(kListMdat)->payloadSize;
            samplesBefore += ReadU32BE(s->List(kListStsz)[t]->data.data() + 8);
            duration += ReadU32BE(s->List(kListMdhd)[t]->data.data() + 16);
        }
        EXPECT_EQ(Column(joined->List(kListStco)[t], 4, 8, 4), offsets);
        EXPECT_EQ(Column(joined->List(kListStsz)[t], 8, 12, 4), sizes);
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
    if (IsKV20()) {
        ASSERT_EQ(joined->List(kListGps0).size(), 1u);
        const sTAGNODE* gps = joined->First(kListGps0);
        EXPECT_EQ(gps->recordCount * 79, expected.size());
        records = ReadBytes(out, gps->payloadOffset + 34, expected.size());
        EXPECT_EQ(ReadBytes(out, gps->payloadOffset + 34 + expected.size(), 100), "CSOEND");
    } else {
        ASSERT_TRUE(joined->kv21BlockFound);
        EXPECT_EQ(joined->kv21RecordCount * 91u, expected.size());
        records.assign(joined->kv21Records.begin(), joined->kv21Records.end());
    }
    EXPECT_TRUE(records == expected) << "telemetry records differ";
}

EntryVector Entries(const std::vector<Part>& front, const std::vector<Part>& rear) {
    EntryVector entries(std::max(front.size(), rear.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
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

struct JoinCase {
    const char* label;
    Family family;
    int camera;
    int parts;
    int samplesPerChunk;
};

class JoinMovies : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinMovies, JoinedFilesHoldEveryPartInOrder) {
    const JoinCase c = GetParam();
    FamilyScope family(c.family);
    test::TempDir dir;
    std::vector<Part> front, rear;
    if (c.camera != kCameraRear) front = WriteParts(dir.path(), c.family, Camera::Front, c.parts, c.samplesPerChunk);
    if (c.camera != kCameraFront) rear = WriteParts(dir.path(), c.family, Camera::Rear, c.parts, c.samplesPerChunk);
    EntryVector entries = Entries(front, rear);

    std::atomic<bool> running{true};
    std::vector<std::pair<int64_t, int64_t>> progress;
    auto report = [&](int64_t d, int64_t t) { progress.emplace_back(d, t); };
    std::unique_ptr<sMULTIMOVIE> job;
    ASSERT_EQ(BuildJoinedMovies(entries, c.camera, running, report, job), BuildResult::kSuccess);
    const std::string frontOut = (dir / "JOINED_F.MP4").string();
    const std::string rearOut = (dir / "JOINED_R.MP4").string();
    ASSERT_EQ(WriteJoinedMovies(frontOut, rearOut, 100, job, report), WriteResult::kSuccess);
    EXPECT_FALSE(job);
    EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{
                            {0, c.parts}, {0, 100}, {50, 100}, {100, 100}}));

    if (!front.empty()) CheckJoined(frontOut, front, true);
    if (!rear.empty()) CheckJoined(rearOut, rear, false);
    EXPECT_EQ(std::filesystem::exists(frontOut), !front.empty());
    EXPECT_EQ(std::filesystem::exists(rearOut), !rear.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinMovies,
    testing::Values(JoinCase{"KV20_front_2", Family::KV20, kCameraFront, 2, 1},
                    JoinCase{"KV20_rear_3", Family::KV20, kCameraRear, 3, 1},
                    JoinCase{"KV20_both_2_chunks", Family::KV20, kCameraBoth, 2, 4},
                    JoinCase{"KV21_both_5", Family::KV21, kCameraBoth, 5, 1},
                    JoinCase{"KV21_front_3_chunks", Family::KV21, kCameraFront, 3, 3}),
    [](const testing::TestParamInfo<JoinCase>& i) { return std::string(i.param.label); });

}  // namespace
}  // namespace quillar
