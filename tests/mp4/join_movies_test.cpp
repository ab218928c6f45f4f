// Joining real recorder movies written by mkcard, checked with FFmpeg's tools, by decoding the
// frame marks, and table by table against the parts.
#include <gtest/gtest.h>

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
