// The frame decoder on real movies written by mkcard: every picture carries its frame number
// as a mark, so an exact decoder returns the picture whose mark is the number asked for.
#include <gtest/gtest.h>

#include <fstream>

#include "common/TempDir.h"
#include "playcore/media/FrameDecoder.h"
#include "tools/mkcard/MkCard.h"

namespace quillar {
namespace {

using media::FrameDecoder;

// Reads back the mark of the picture the decoder last produced. It converts that picture to YUV
// 4:2:0 and passes the luma plane to mkcard's reader. The tests pass fisheye as true for front
// pictures and false for the rear picture.
int MarkOf(FrameDecoder& d, bool fisheye) {
    media::Yuv420Picture p;
    EXPECT_TRUE(d.ToYuv420(&p));
    // The width is given twice, as row stride and as width, so the luma rows are read as tightly
    // packed.
    return mkcard::ReadFrameMark(p.y.data(), p.width, p.width, p.height, fisheye);
}

TEST(FrameDecoder, DecodesExactFramesInAnyOrder) {
    test::TempDir dir("framedec");
    mkcard::MovieSpec movieSpec;
    movieSpec.width = movieSpec.height = 320;
    movieSpec.frames = 45;
    // With a key interval of 10, the request list below crosses group boundaries (9 to 10, 39 to
    // 40) and jumps backwards (44 to 43, then 43 to 20).
    movieSpec.keyInterval = 10;
    movieSpec.firstMark = 100;
    movieSpec.audio = true;
    mkcard::WriteMovie(movieSpec, dir / "front.mp4");

    FrameDecoder d;
    std::string error;
    ASSERT_TRUE(d.Open(dir / "front.mp4", 0, &error)) << error;
    EXPECT_EQ(d.Width(), 320);
    EXPECT_EQ(d.Height(), 320);
    EXPECT_EQ(d.FrameCount(), 45);
    EXPECT_NEAR(d.FrameRate(), 30.0, 0.01);
    // Forwards, backwards, across and within groups of pictures, the last one, repeats.
    for (int n : {0, 1, 2, 9, 10, 11, 44, 43, 20, 5, 5, 30, 39, 40, 0, 44}) {
        ASSERT_TRUE(d.DecodeFrame(n, &error)) << n << ": " << error;
        // The mark is firstMark plus the frame number, so frame 44 must show 144; a neighbouring
        // picture would fail here.
        EXPECT_EQ(MarkOf(d, true), 100 + n) << "frame " << n;
    }
    // Every frame in order.
    for (int n = 0; n < 45; ++n) {
        ASSERT_TRUE(d.DecodeFrame(n, &error)) << n << ": " << error;
        ASSERT_EQ(MarkOf(d, true), 100 + n);
    }
    media::RgbaPicture rgba;
    ASSERT_TRUE(d.ToRgba(&rgba, &error)) << error;
    EXPECT_EQ(rgba.width, 320);
    EXPECT_EQ(rgba.pixels.size(), 320u * 320 * 4);
    // Byte 3 is the alpha of the first pixel of frame 44, the last one decoded; the converted
    // picture is fully opaque.
    EXPECT_EQ(rgba.pixels[3], 255);

    // Valid numbers are 0 to 44, so 45 is the first one refused.
    EXPECT_FALSE(d.DecodeFrame(45, &error));
    EXPECT_NE(error.find("outside"), std::string::npos) << error;
    EXPECT_FALSE(d.DecodeFrame(-1, &error));
    EXPECT_FALSE(d.ToYuv420(nullptr, &error));  // the failed call left no picture
    // Still usable after a refused request.
    ASSERT_TRUE(d.DecodeFrame(12, &error)) << error;
    EXPECT_EQ(MarkOf(d, true), 112);
}

TEST(FrameDecoder, PicksTheVideoTrackOfACombinedMovie) {
    test::TempDir dir("framedec");
    mkcard::MovieSpec movieSpec;
    movieSpec.camera = mkcard::Camera::Combined;
    movieSpec.width = movieSpec.height = 256;
    movieSpec.rearWidth = 320;
    movieSpec.rearHeight = 180;
    movieSpec.frames = 20;
    movieSpec.firstMark = 7;
    mkcard::WriteMovie(movieSpec, dir / "both.mp4");

    FrameDecoder front, rear;
    std::string error;
    ASSERT_TRUE(front.Open(dir / "both.mp4", 0, &error)) << error;
    // The track argument counts only video tracks: 0 is the 256×256 front picture, 1 the 320×180
    // rear picture, and 2 is refused below.
    ASSERT_TRUE(rear.Open(dir / "both.mp4", 1, &error)) << error;
    EXPECT_EQ(front.Width(), 256);
    EXPECT_EQ(rear.Width(), 320);
    EXPECT_EQ(rear.Height(), 180);
    ASSERT_TRUE(rear.DecodeFrame(13, &error)) << error;
    // The rear picture is not fisheye, so false is passed; 7 + 13 = 20.
    EXPECT_EQ(MarkOf(rear, false), 7 + 13);
    ASSERT_TRUE(front.DecodeFrame(19, &error)) << error;
    EXPECT_EQ(MarkOf(front, true), 7 + 19);

    FrameDecoder none;
    EXPECT_FALSE(none.Open(dir / "both.mp4", 2, &error));
    EXPECT_NE(error.find("no video track 2"), std::string::npos) << error;
}

TEST(FrameDecoder, ReportsUnreadableFiles) {
    test::TempDir dir("framedec");
    // Writes plain text under a movie name, so Open fails while reading the file rather than while
    // finding it.
    std::ofstream(dir / "junk.mp4") << "this is not a movie";
    FrameDecoder d;
    std::string error;
    EXPECT_FALSE(d.Open(dir / "missing.mp4", 0, &error));
    EXPECT_NE(error.find("missing.mp4"), std::string::npos) << error;
    EXPECT_FALSE(d.Open(dir / "junk.mp4", 0, &error));
    EXPECT_FALSE(error.empty());
    // A failed Open leaves the decoder closed, and decoding is then refused.
    EXPECT_FALSE(d.IsOpen());
    EXPECT_FALSE(d.DecodeFrame(0, &error));
}

}  // namespace
}  // namespace quillar
