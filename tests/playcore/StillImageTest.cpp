// Stills of real mkcard movies through every display model: the JPEG must show the decoded
// picture where the traced geometry says, carry the right frame, and failures must leave no
// file behind.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdio>
#include <fstream>

#include "ViewTrace.h"
#include "common/TempDir.h"
#include "playcore/CpuRenderer.h"
#include "playcore/StillImage.h"
#include "playcore/media/FrameDecoder.h"
#include "tools/mkcard/MkCard.h"

namespace quillar {
namespace {

using namespace trace;

// Tests WriteStillJpeg on a 30-frame 320 × 320 movie that mkcard builds once per suite, so frame n
// carries the mark 500 + n. Each written still is checked three ways: ffprobe for codec and size,
// libjpeg-turbo decoding for its pixels, and the ViewTrace functions for where each pixel should
// sample the decoded frame. The static dir_ and movie_ are set in SetUpTestSuite, shared by every
// test, and the folder is deleted in TearDownTestSuite. Failing calls must leave an existing file
// unchanged and leave no temporary file behind.
struct Jpeg {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA or grey
};

// Reads the whole file, then decodes at 1 byte per pixel for grey or 4 for RGBA. If the header
// fails (for example a missing file gives no bytes), the size stays 0 and pixels is empty. If only
// the body fails, the size is kept but pixels is cleared, so callers test pixels.empty().
Jpeg ReadJpeg(const std::filesystem::path& file, bool grey) {
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Jpeg j;
    tjhandle h = tjInitDecompress();
    int sub = 0, cs = 0;
    if (tjDecompressHeader3(h, bytes.data(), bytes.size(), &j.width, &j.height, &sub, &cs) == 0) {
        int ps = grey ? 1 : 4;
        j.pixels.resize(std::size_t(j.width) * j.height * ps);
        if (tjDecompress2(h, bytes.data(), bytes.size(), j.pixels.data(), j.width, j.width * ps, j.height,
                          grey ? TJPF_GRAY : TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0)
            j.pixels.clear();
    }
    tjDestroy(h);
    return j;
}

std::string Probe(const std::filesystem::path& file) {
    // ffprobe prints one CSV line per stream as codec,width,height. Trailing newlines are stripped
    // so a one-stream JPEG compares equal to a string like "mjpeg,320,320". If the process cannot
    // be started, the result is empty.
    std::string cmd = "ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + file.string() + "'";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class StillImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir("still");
        mkcard::MovieSpec movieSpec;
        movieSpec.width = movieSpec.height = 320;
        movieSpec.frames = 30;
        movieSpec.keyInterval = 10;
        movieSpec.firstMark = 500;
        movieSpec.crf = 18;
        movie_ = (*dir_ / "front.mp4");
        mkcard::WriteMovie(movieSpec, movie_);
    }
    static void TearDownTestSuite() { delete dir_; }

    static test::TempDir* dir_;
    static std::filesystem::path movie_;
};
test::TempDir* StillImage::dir_ = nullptr;
std::filesystem::path StillImage::movie_;

TEST_F(StillImage, SquareStillCarriesTheFrame) {
    for (int frame : {0, 17, 29}) {
        auto out = *dir_ / ("square" + std::to_string(frame) + ".jpg");
        std::string error;
        ASSERT_TRUE(WriteStillJpeg(movie_, frame, kModelRawNormal, 320, 320, out, &error)) << error;
        EXPECT_EQ(Probe(out), "mjpeg,320,320");
        Jpeg j = ReadJpeg(out, true);
        ASSERT_FALSE(j.pixels.empty());
        // The mark is read from the grey pixels with a row stride equal to the width, so frame 17
        // should read 517.
        EXPECT_EQ(mkcard::ReadFrameMark(j.pixels.data(), j.width, j.width, j.height, true), 500 + frame);
    }
}

TEST_F(StillImage, EveryModelShowsTheTracedTexturePoints) {
    media::FrameDecoder dec;
    std::string error;
    ASSERT_TRUE(dec.Open(movie_, 0, &error)) << error;
    // The test decodes frame 12 itself and converts it to RGBA, giving the reference texture that
    // the traced UVs are sampled from.
    ASSERT_TRUE(dec.DecodeFrame(12, &error)) << error;
    media::RgbaPicture frame;
    ASSERT_TRUE(dec.ToRgba(&frame, &error)) << error;

    const int W = 320, H = 200;
    DisplayState facing;  // sphere turned 90° about x: the image axis faces the camera
    const double c45 = std::sqrt(0.5);
    facing.orientation.base = facing.orientation.current = {c45, c45, 0, 0};
    struct Case {
        int model;
        const DisplayState* view;
        std::function<std::optional<UV>(int, int)> expected;
    } cases[] = {
        {kModelRawNormal, nullptr, [&](int px, int py) {
             double x, y;
             FlatRay(px, py, W, H, 0, 0, 1.1, 84, 1, &x, &y);
             return SquareQuad(x, y, double(H) / W, 1);
         }},
        {kModelRawPlain, nullptr, [&](int px, int py) {
             double x, y;
             FlatRay(px, py, W, H, 0, 0, 1.1, 84, 1, &x, &y);
             // The plain model fits a 1.777 aspect into the window. For 320 × 200, 1.777 · 200 /
             // 320 ≈ 1.11 > 1, so sx = 1, and sy = 320 / 355.4 ≈ 0.90.
             return SquareQuad(x, y, 1.777 * H / W > 1 ? 1 : 1.777 * H / W, W / (1.777 * H) < 1 ? W / (1.777 * H) : 1);
         }},
        {kModelDivide, nullptr, [&](int px, int py) {
             double x, y;
             FlatRay(px, py, W, H, 0.5, 0, 1.1, 84, 1, &x, &y);
             return DivideAt(x, y);
         }},
        {kModelWideScreen, nullptr, [&](int px, int py) {
             double x, y;
             FlatRay(px, py, W, H, 2, 0, 1.1, 84, 1, &x, &y);
             return WideAt(x, y);
         }},
        {kModelSphere, &facing, [&](int px, int py) -> std::optional<UV> {
             CSphere s;
             s.orientation = facing.orientation;
             s.RebuildMatrix();
             // SphereAt always returns a point, so the sphere case never reaches the black-outside
             // check below.
             return SphereAt(px, py, W, H, 1, s.orientation.matrix);
         }},
    };
    for (const Case& c : cases) {
        auto out = *dir_ / ("model" + std::to_string(c.model) + ".jpg");
        StillOptions o;
        o.model = c.model;
        o.width = W;
        o.height = H;
        o.view = c.view;
        ASSERT_TRUE(WriteStillJpeg(movie_, 12, o, out, &error)) << error;
        EXPECT_EQ(Probe(out), "mjpeg,320,200") << c.model;
        Jpeg j = ReadJpeg(out, false);
        ASSERT_EQ(j.width, W);
        ASSERT_FALSE(j.pixels.empty());
        int checked = 0, close = 0;
        long diffSum = 0;
        // Samples every fifth pixel, starting two pixels in from each side: 40 rows by 64 columns,
        // 2560 points in all. Only points on the model's surface count toward checked.
        for (int y = 2; y < H - 2; y += 5)
            for (int x = 2; x < W - 2; x += 5) {
                auto e = c.expected(x, y);
                const std::uint8_t* got = &j.pixels[(std::size_t(y) * W + x) * 4];
                if (!e) {
                    // Outside the model's surface the still is black (allow JPEG ringing near edges).
                    bool nearEdge = false;
                    // d takes only −2 and +2. A surface point two pixels away along x or y marks
                    // this point as near an edge and skips the black test.
                    for (int d = -2; d <= 2; d += 4) nearEdge |= c.expected(x + d, y).has_value() || c.expected(x, y + d).has_value();
                    if (!nearEdge) {
                        EXPECT_LT(got[0] + got[1] + got[2], 40) << c.model << " at " << x << "," << y;
                    }
                    continue;
                }
                std::uint8_t want[4];
                SampleBilinear(frame.pixels.data(), frame.width, frame.height, float(e->u), float(e->v), want);
                // d is the sum of the absolute RGB differences; a point counts as close when d is
                // under 45.
                int d = std::abs(got[0] - want[0]) + std::abs(got[1] - want[1]) + std::abs(got[2] - want[2]);
                diffSum += d;
                close += d < 45;
                ++checked;
            }
        ASSERT_GT(checked, 300) << c.model;
        // The still passes only if more than 90% of the points are close (integer checked · 9 /
        // 10) and the mean difference is under 15.
        EXPECT_GT(close, checked * 9 / 10) << "model " << c.model;
        EXPECT_LT(double(diffSum) / checked, 15.0) << "model " << c.model;
    }
}

TEST_F(StillImage, FailuresWriteNothing) {
    auto out = *dir_ / "kept.jpg";
    // Every failing call below must leave this content untouched.
    std::ofstream(out) << "old picture";
    std::string error;
    struct Case {
        std::filesystem::path movie;
        std::int64_t frame;
        int model, w, h;
        const char* what;
    } cases[] = {
        {movie_, 0, 0, 320, 200, "model"},
        {movie_, 0, 6, 320, 200, "model"},
        {movie_, 0, 2, 0, 200, "size"},
        {movie_, 0, 2, 320, -5, "size"},
        {movie_, 30, 2, 320, 200, "outside"},
        {*dir_ / "missing.mp4", 0, 2, 320, 200, "missing.mp4"},
    };
    for (const Case& c : cases) {
        error.clear();
        // Each case must fail, and its error text must contain c.what. Models 0 and 6 are
        // rejected, as are a zero width and a negative height. Frame 30 is one past the last of
        // the 30 frames.
        EXPECT_FALSE(WriteStillJpeg(c.movie, c.frame, c.model, c.w, c.h, out, &error)) << c.what;
        EXPECT_NE(error.find(c.what), std::string::npos) << error;
    }
    std::ifstream in(out);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "old picture");
    // Writing into a folder that does not exist must fail. Afterwards no entry in dir_ may start
    // with ".quillar-"; rfind(prefix, 0) == 0 is the prefix test.
    EXPECT_FALSE(WriteStillJpeg(movie_, 0, 2, 64, 64, *dir_ / "no-such-folder" / "x.jpg", &error));
    for (const auto& e : std::filesystem::directory_iterator(dir_->path()))  // no temporary left
        EXPECT_NE(e.path().filename().string().rfind(".quillar-", 0), 0u) << e.path();

    int w, h;
    // StillCaptureSize turns a 1920 × 1920 wide-screen picture into 2469 × 720, while the plain
    // model keeps 1920 × 1080 as it is.
    StillCaptureSize(kModelWideScreen, 1920, 1920, &w, &h);
    EXPECT_EQ(w, 2469);
    EXPECT_EQ(h, 720);
    StillCaptureSize(kModelRawPlain, 1920, 1080, &w, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
}

}  // namespace
}  // namespace quillar
