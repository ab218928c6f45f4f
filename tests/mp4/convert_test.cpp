// Conversion for upload on mkcard movies: the converted file checked with ffprobe, its boxes
// read from the bytes, its pictures decoded (band, masks, frame marks), its sound compared
// packet by packet with the source; cancelled and failed runs; the convert command and the
// join's upload option.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "app/ProductState.h"
#include "app/Settings.h"
#include "common/TempDir.h"
#include "mp4/ConvertRules.h"
#include "mp4/Mp4Reader.h"
#include "mp4/convert/ConvertJob.h"
#include "mp4/convert_media.h"

namespace quillar {
namespace {

using test::TempDir;

constexpr int kFrames = 12;
constexpr int kSide = 320;

mkcard::MovieInfo WriteFront(const std::filesystem::path& file, mkcard::Camera camera = mkcard::Camera::Front,
                             int firstMark = 0) {
    mkcard::MovieSpec spec;
    spec.camera = camera;
    spec.width = spec.height = kSide;
    spec.frames = kFrames;
    spec.keyInterval = 6;
    spec.firstMark = firstMark;
    return mkcard::WriteMovie(spec, file);
}

bool FolderEmpty(const std::filesystem::path& dir) {
    std::error_code ec;
    return !std::filesystem::exists(dir, ec) || std::filesystem::is_empty(dir, ec);
}

struct Outcome {
    ConversionResult result = ConversionResult::kFailed;
    std::string detail;
    std::vector<std::pair<int64_t, int64_t>> progress;
};

Outcome Convert(ConversionRequest request, const std::filesystem::path& temporary,
            std::function<void(Outcome&, std::atomic<bool>&)> onProgress = nullptr) {
    Outcome run;
    std::atomic<bool> running{true};
    request.temporaryFolder = temporary;
    request.encoder.preset = "ultrafast";
    run.result = RunConversion(request, running,
                               [&](int64_t v, int64_t n) {
                                   run.progress.emplace_back(v, n);
                                   if (onProgress) onProgress(run, running);
                               },
                               &run.detail);
    return run;
}

class ConvertTest : public ::testing::Test {
protected:
    TempDir dir{"quillar-convert"};
    std::filesystem::path temp = dir / "cache";
};

TEST_F(ConvertTest, FrontMovieBecomesAMoovFirstPanoramaWithTheSourceTiming) {
    const auto source = dir / "001_123456G_M.MP4";
    const auto info = WriteFront(source, mkcard::Camera::Front, 40);
    ConversionRequest request;
    request.source = source.string();
    request.output = (dir / "YM01_001_123456G_M.MP4").string();
    Outcome run = Convert(request, temp);
    ASSERT_EQ(run.result, ConversionResult::kDone) << run.detail;
    EXPECT_TRUE(FolderEmpty(temp));

    // Streams: H.264 1920 x 960 with the source's frame count and rate, AAC sound.
    auto in = test::ProbeStreams(source);
    auto out = test::ProbeStreams(request.output);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]["codec_name"], "h264");
    EXPECT_EQ(out[0]["width"], "1920");
    EXPECT_EQ(out[0]["height"], "960");
    EXPECT_EQ(out[0]["nb_frames"], std::to_string(kFrames));
    EXPECT_EQ(out[0]["r_frame_rate"], in[0]["r_frame_rate"]);
    EXPECT_EQ(out[0]["avg_frame_rate"], in[0]["avg_frame_rate"]);
    EXPECT_EQ(out[1]["codec_name"], "aac");
    EXPECT_EQ(out[1]["sample_rate"], in[1]["sample_rate"]);
    EXPECT_EQ(test::PacketTimes(request.output, "a"), test::PacketTimes(source, "a"));
    EXPECT_EQ(test::FfmpegDecodeErrors(request.output), "");

    // Boxes: ftyp, moov, mdat.
    auto boxes = test::TopLevelBoxes(request.output);
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(boxes.begin(), boxes.begin() + 3),
              (std::vector<std::string>{"ftyp", "moov", "mdat"}));

    // Pictures: the top third black, the frame marks in order.
    auto pictures = test::DecodeLuma(request.output);
    ASSERT_EQ(pictures.size(), size_t(kFrames));
    const test::MarkCells cells = test::FindMarkCells(kSide, false);
    ASSERT_LT(cells.worstTexels, 1.0);
    for (int i = 0; i < kFrames; ++i) {
        const auto& p = pictures[size_t(i)];
        int brightest = 0;
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 1920; ++x) brightest = std::max<int>(brightest, p.At(x, y));
        EXPECT_LE(brightest, 20) << "picture " << i;
        EXPECT_EQ(test::ReadPanoramaMark(p, cells), 40 + i);
    }

    // Progress: (start, 100), one value per picture by the formula, then (100, 100).
    ASSERT_EQ(run.progress.size(), size_t(kFrames) + 2);
    EXPECT_EQ(run.progress.front(), (std::pair<int64_t, int64_t>(0, 100)));
    for (int w = 1; w <= kFrames; ++w)
        EXPECT_EQ(run.progress[size_t(w)], (std::pair<int64_t, int64_t>(ConversionProgress(kFrames, 0, w), kFrames)));
    EXPECT_EQ(run.progress.back(), (std::pair<int64_t, int64_t>(100, 100)));
}

}  // namespace
}  // namespace quillar
