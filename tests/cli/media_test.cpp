// The program's picture commands on written cards: conversion for upload, the join's upload
// option and still pictures, checked with ffprobe.
#include <gtest/gtest.h>

#include "cli/CardFixture.h"

namespace quillar::test {
namespace {

using mkcard::MovieInfo;

using PictureCommandTest = CardTest;

// Convert, still and the join's upload option run on one card; the expected picture sizes are
// fixed strings, while frame counts and the rear size come from what the card writer recorded.
TEST_F(PictureCommandTest, ConvertAndStillWritePicturesOfTheModelSizes) {
    test::TempDir out("quillar-cli-convert");
    const MovieInfo& front = Movie(*kv21_, "pair", "front");
    const CliResult c = Cli({"convert", "--mask", "0,0,200,100", "-o", out.path().string(),
                             kv21_->root.string(), "001_093000ANN"});
    ASSERT_EQ(c.status, 0) << c.err;
    // The converted movie lands in the output folder under the front movie's own name prefixed
    // "YM01_", and that path is the whole of standard output.
    const fs::path converted = out / ("YM01_" + front.fileName);
    EXPECT_EQ(c.out, converted.string() + "\n");
    EXPECT_EQ(ProbePicture(converted), "1920x960");
    EXPECT_EQ(ProbeFrames(converted), front.video[0].frameCount);
    // Standard error must stay empty even though the conversion encodes video.
    EXPECT_TRUE(c.err.empty()) << c.err;  // no encoder chatter

    const fs::path pano = out / "pano.jpg", rear = out / "rear.jpg";
    ASSERT_EQ(
        Cli({"still", "--model", "panorama", "--frame", "10", front.path.string(), pano.string()})
            .status,
        0);
    // The panorama model gives a fixed 2469x720 picture whatever the movie's own size.
    EXPECT_EQ(ProbePicture(pano), "2469x720");
    const MovieInfo& combined = Movie(*kv20_, "combined", "combined");
    // --rear on a combined movie draws from its second video track, so the picture takes that
    // track's width and height.
    ASSERT_EQ(Cli({"still", "--rear", combined.path.string(), rear.string()}).status, 0);
    EXPECT_EQ(ProbePicture(rear), std::to_string(combined.video[1].width) + "x" +
                                      std::to_string(combined.video[1].height));
    // Frame 100000 lies beyond the movie, so the command fails with status 1 even with --yes, and
    // the picture already at that path keeps the size written just above.
    const CliResult beyond =
        Cli({"still", "--yes", "--frame", "100000", front.path.string(), rear.string()});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(ProbePicture(rear), std::to_string(combined.video[1].width) + "x" +
                                      std::to_string(combined.video[1].height));
    // This mask is refused as a usage error, status 2, before any file is written.
    EXPECT_EQ(
        Cli({"convert", "--mask", "0,0,5000,10", "-o", out.path().string(), front.path.string()})
            .status,
        2);

    // The join's upload option: the joined front movie and its conversion.
    test::TempDir joined("quillar-cli-upload");
    const CliResult j = Cli({"join", "--upload", "--no-sound", "-o", joined.path().string(),
                             kv21_->root.string(), "001_093000ANN"});
    ASSERT_EQ(j.status, 0) << j.err;
    // The upload join prints two paths in order: the joined front movie, "JM01_" plus the name,
    // then its conversion, "YM01_" plus the name.
    EXPECT_EQ(j.out, (joined / ("JM01_" + front.fileName)).string() + "\n" +
                         (joined / ("YM01_" + front.fileName)).string() + "\n");
    EXPECT_EQ(ProbePicture(joined / ("YM01_" + front.fileName)), "1920x960");
}

}  // namespace
}  // namespace quillar::test
