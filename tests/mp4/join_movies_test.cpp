// Joining real recorder movies written by mkcard, checked with FFmpeg's tools, by decoding the
// frame marks, and table by table against the parts.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "mp4/join_fixtures.h"

namespace quillar {
namespace {

using namespace quillar::test;
using mkcard::Camera;
using mkcard::Family;

struct JoinCase {
    const char* label;
    Family family;
    int camera;
    int parts;
    int samplesPerChunk;
    mkcard::TelemetryForm form = mkcard::TelemetryForm::Records;
};

// Value-parameterised fixture: each JoinCase below becomes one run of the test, named after its
// label.
class JoinMovies : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinMovies, JoinedFilesHoldEveryPartInOrder) {
    const JoinCase c = GetParam();
    test::TempDir dir;
    std::vector<Part> front, rear;
    // Front parts are written unless the case joins the rear camera alone, and rear parts unless
    // it joins the front alone. So kCameraBoth writes both sets, and an empty vector marks a
    // camera that takes no part.
    if (c.camera != kCameraRear) front = WriteParts(dir.path(), c.family, Camera::Front, c.parts, c.samplesPerChunk, c.form);
    if (c.camera != kCameraFront) rear = WriteParts(dir.path(), c.family, Camera::Rear, c.parts, c.samplesPerChunk, c.form);
    EntryVector entries = Entries(front, rear);

    // progress collects every (done, total) pair passed to report by both the build and the write
    // step, so the whole sequence can be compared at once afterwards.
    std::atomic<bool> running{true};
    std::vector<std::pair<int64_t, int64_t>> progress;
    auto report = [&](int64_t d, int64_t t) { progress.emplace_back(d, t); };
    std::unique_ptr<sMULTIMOVIE> job;
    ASSERT_EQ(BuildJoinedMovies(entries, c.camera, running, report, job), BuildResult::kSuccess);
    const std::string frontOut = (dir / "JOINED_F.MP4").string();
    const std::string rearOut = (dir / "JOINED_R.MP4").string();
    // The 100 passed here comes back as the total in the write's progress pairs checked below.
    // Writing also consumes the job, which the next line expects to be reset.
    ASSERT_EQ(WriteJoinedMovies(frontOut, rearOut, 100, job, report), WriteResult::kSuccess);
    EXPECT_FALSE(job);
    // One pair from the build, with the part count as total and nothing done, then the write's 0,
    // 50 and 100 of 100. For KV21_both_5 the first pair is {0, 5}.
    EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{
                            {0, c.parts}, {0, 100}, {50, 100}, {100, 100}}));

    // Each written output is compared with the parts it was built from. An output file must exist
    // exactly when its camera had parts, so a one-camera join leaves no file for the other camera.
    if (!front.empty()) CheckJoined(frontOut, front, true);
    if (!rear.empty()) CheckJoined(rearOut, rear, false);
    EXPECT_EQ(std::filesystem::exists(frontOut), !front.empty());
    EXPECT_EQ(std::filesystem::exists(rearOut), !rear.empty());
}

// The _chunks cases put 4 or 3 samples into each chunk instead of 1. The lambda at the end turns
// each label into the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinMovies,
    testing::Values(JoinCase{"KV20_front_2", Family::KV20, kCameraFront, 2, 1},
                    JoinCase{"KV20_rear_3", Family::KV20, kCameraRear, 3, 1},
                    JoinCase{"KV20_both_2_chunks", Family::KV20, kCameraBoth, 2, 4},
                    JoinCase{"KV21_both_5", Family::KV21, kCameraBoth, 5, 1},
                    JoinCase{"KV21_front_3_chunks", Family::KV21, kCameraFront, 3, 3},
                    // Parts whose block has the recorder's 1000 fixed record slots.
                    JoinCase{"KV21_rear_2_fixed_slots", Family::KV21, kCameraRear, 2, 1,
                             mkcard::TelemetryForm::FixedSlots}),
    [](const testing::TestParamInfo<JoinCase>& i) { return std::string(i.param.label); });

}  // namespace
}  // namespace quillar

namespace quillar {
namespace {

using namespace quillar::test;

// Joins that would write a damaged file are refused: sums that no longer fit their fields,
// parts whose tables do not pair up, media data that would land elsewhere than its offsets say.
TEST(JoinMovie, RefusesWhatItCannotWriteCorrectly) {
    // Each case mutates two freshly opened parts in memory before JoinMovie. Only the unspoiled
    // case may be accepted.
    test::TempDir dir;
    struct Case {
        const char* label;
        mkcard::Family family;
        std::function<void(sMP4MOVIE& a, sMP4MOVIE& b)> spoil;
    };
    // Stores a big-endian 32-bit value at a byte offset inside a node's raw data, the byte order
    // MP4 box fields use.
    auto setU32 = [](sTAGNODE* node, size_t at, uint32_t v) { WriteU32BE(node->data.data() + at, v); };
    const std::vector<Case> cases = {
        {"nothing spoiled joins", mkcard::Family::KV20, [](sMP4MOVIE&, sMP4MOVIE&) {}},
        {"KV20 records beyond 16 bits", mkcard::Family::KV20,
         [](sMP4MOVIE& a, sMP4MOVIE&) { a.List(kListGps0)[0]->recordCount = 65534; }},
        {"KV21 records beyond 16 bits", mkcard::Family::KV21,
         [](sMP4MOVIE& a, sMP4MOVIE&) { a.kv21RecordCount = 65534; }},
        {"track duration beyond 32 bits", mkcard::Family::KV20,
         [&](sMP4MOVIE& a, sMP4MOVIE&) { setU32(a.List(kListMdhd)[0], 16, 0xFFFFFF00u); }},
        {"media data of B elsewhere in its file", mkcard::Family::KV20,
         [](sMP4MOVIE&, sMP4MOVIE& b) { b.List(kListMdat)[0]->sourcePayloadOffset += 8; }},
        {"constant sample size against a table", mkcard::Family::KV20,
         [&](sMP4MOVIE&, sMP4MOVIE& b) { setU32(b.List(kListStsz)[1], 4, 400); }},
        {"chunk offset outside B's media data", mkcard::Family::KV20,
         [&](sMP4MOVIE&, sMP4MOVIE& b) { setU32(b.List(kListStco)[0], 8, 5); }},
        {"B without sync samples", mkcard::Family::KV20,
         [&](sMP4MOVIE&, sMP4MOVIE& b) { setU32(b.List(kListStss)[0], 4, 0); }},
        {"B's sample-to-chunk table empty", mkcard::Family::KV21,
         [&](sMP4MOVIE&, sMP4MOVIE& b) { setU32(b.List(kListStsc)[1], 4, 0); }},
    };
    // Two front parts per family go into their own subfolder, named by FamilyName, so the KV20 and
    // KV21 files cannot collide.
    std::map<mkcard::Family, std::vector<Part>> parts;
    for (auto f : {mkcard::Family::KV20, mkcard::Family::KV21}) {
        auto sub = dir / std::string(mkcard::FamilyName(f));
        std::filesystem::create_directories(sub);
        parts[f] = WriteParts(sub, f, mkcard::Camera::Front, 2);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both parts are reopened on every iteration because spoil changes the in-memory movie,
        // and reuse would carry one case's damage into the next.
        MoviePtr a = OpenMovie(parts[c.family][0].info.path.string(), c.family);
        MoviePtr b = OpenMovie(parts[c.family][1].info.path.string(), c.family);
        ASSERT_TRUE(a && b);
        c.spoil(*a, *b);
        // Only the case labelled "nothing spoiled joins" expects true, so the case list needs no
        // separate expected flag.
        EXPECT_EQ(JoinMovie(*a, *b), std::string(c.label) == "nothing spoiled joins");
    }

    // A combined movie (three tracks) does not join onto a two-track one.
    mkcard::MovieSpec movieSpec;
    movieSpec.camera = mkcard::Camera::Combined;
    movieSpec.width = movieSpec.height = 192;
    movieSpec.rearWidth = 320;
    movieSpec.rearHeight = 180;
    movieSpec.frames = 10;
    // The combined movie is written beside the parts under a recorder-style name and opened with
    // the same family as part a.
    mkcard::WriteMovie(movieSpec, dir / "001_123456_G.MP4");
    MoviePtr a = OpenMovie(parts[mkcard::Family::KV20][0].info.path.string(), Family::KV20);
    MoviePtr b = OpenMovie((dir / "001_123456_G.MP4").string(), Family::KV20);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(JoinMovie(*a, *b));
}

}  // namespace
}  // namespace quillar

namespace quillar {
namespace {

using namespace quillar::test;

// A running flag cleared while the joined movie is written stops it: no output, no temporary file.
TEST(JoinMovie, ClearedFlagWhileWritingLeavesNothing) {
    // out is kept apart from the parts, so is_empty at the end shows that the stopped write left
    // neither an output nor a temporary file.
    test::TempDir dir, out;
    auto parts = WriteParts(dir.path(), mkcard::Family::KV20, mkcard::Camera::Front, 2);
    EntryVector entries = Entries(parts, {});
    std::atomic<bool> running{true};
    std::unique_ptr<sMULTIMOVIE> job;
    ASSERT_EQ(BuildJoinedMovies(entries, kCameraFront, running, {}, job), BuildResult::kSuccess);
    // The flag is cleared after a successful build and before writing, and is handed to
    // WriteJoinedMovies as its last argument. The rear name is empty because only the front camera
    // is joined.
    running = false;
    EXPECT_EQ(WriteJoinedMovies((out / "J.MP4").string(), "", 100, job, {}, &running), WriteResult::kStopped);
    // Even a stopped write consumes the job.
    EXPECT_FALSE(job);
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

}  // namespace
}  // namespace quillar
