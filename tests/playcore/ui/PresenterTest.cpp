// The OpenGL presenter on the virtual display (Mesa): for every display model the picture read
// back from the window matches the CPU renderer's drawing of the same decoded frame and view;
// the flat model shows the frame mark of the frame handed in; hidden windows consume frames
// without drawing; the offscreen still drawing matches the CPU renderer too.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <turbojpeg.h>

#include <cmath>
#include <fstream>

#include "common/TempDir.h"
#include "playcore/CpuRenderer.h"
#include "playcore/SphereModel.h"
#include "playcore/media/FrameDecoder.h"
#include "playcore/ui/CPresenter.h"
#include "playcore/ui/OpenGlGate.h"
#include "tools/mkcard/MkCard.h"

namespace quillar::ui {
namespace {

// Measured under Mesa (llvmpipe) on 320 × 320 and 320 × 180 fixtures: 40.2 to 43.3 dB for every
// model and view; the sphere turned by 1° more gives 26 to 35.6 dB (checked below), so 36 dB
// separates a right drawing from a wrong one with room for rounding.
// A JPEG still at quality 95 measured 40.8 dB against the CPU renderer, so it keeps the same
// threshold.
constexpr double kMinPsnr = 36.0;

// PSNR over the RGB channels; both pictures must have the same size.
double Psnr(const RgbaImage& a, const RgbaImage& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 0;
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c) {
            double d = double(a.pixels[i + c]) - double(b.pixels[i + c]);
            sum += d * d;
            ++n;
        }
    double mse = sum / double(n);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Luma of an RGB picture (BT.601, limited range) for the frame-mark reader.
std::vector<std::uint8_t> Luma(const RgbaImage& img) {
    std::vector<std::uint8_t> y(std::size_t(img.width) * img.height);
    for (int j = 0; j < img.height; ++j)
        for (int i = 0; i < img.width; ++i) {
            const std::uint8_t* p = img.At(i, j);
            y[std::size_t(j) * img.width + i] =
                std::uint8_t(std::lround(16 + (65.481 * p[0] + 128.553 * p[1] + 24.966 * p[2]) / 255.0));
        }
    return y;
}

media::VideoFramePtr FrameOf(media::FrameDecoder& d) {
    auto f = std::make_shared<media::VideoFrame>();
    f->picture.reset(av_frame_clone(d.Frame()));
    return f;
}

RgbaImage CpuPicture(media::FrameDecoder& d, const DisplayState& view, int w, int h) {
    media::RgbaPicture pic;
    EXPECT_TRUE(d.ToRgba(&pic));
    RgbaImage texture;
    texture.width = pic.width;
    texture.height = pic.height;
    texture.pixels = std::move(pic.pixels);
    CSphereModel holder;
    holder.UnpackState(view);
    holder.SetDisplayModel(view.model);
    holder.CreateResources(w, h);
    CSphereModel::Snapshot snap = holder.TakeSnapshot();
    EXPECT_TRUE(snap.valid);
    return RenderModel(snap.mesh, snap.constants, snap.viewport, w, h, texture);
}

// Waits until the presenter has drawn more than `count` frames.
bool WaitForDraw(CPresenter& p, std::uint64_t count) {
    QElapsedTimer t;
    t.start();
    while (p.DrawCount() <= count && t.elapsed() < 5000) QTest::qWait(5);
    return p.DrawCount() > count;
}

class Presenter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir("presenter");
        mkcard::MovieSpec front;
        front.width = front.height = 320;
        front.frames = 12;
        front.keyInterval = 6;
        front.firstMark = 300;
        front.crf = 18;
        front.audio = false;
        mkcard::WriteMovie(front, *dir_ / "front.mp4");
        mkcard::MovieSpec rear = front;
        rear.camera = mkcard::Camera::Rear;
        rear.width = 320;
        rear.height = 180;
        rear.firstMark = 700;
        mkcard::WriteMovie(rear, *dir_ / "rear.mp4");
    }
    static void TearDownTestSuite() { delete dir_; }
    static test::TempDir* dir_;
};
test::TempDir* Presenter::dir_ = nullptr;

TEST(OpenGlGate, MesaOffersOpenGl33Core) {
    QString detail;
    EXPECT_TRUE(OpenGl33Available(&detail)) << detail.toStdString();
    std::printf("start-up gate found %s\n", qPrintable(detail));
}

TEST_F(Presenter, EveryModelMatchesTheCpuRenderer) {
    media::FrameDecoder d;
    std::string error;
    ASSERT_TRUE(d.Open(*dir_ / "front.mp4", 0, &error)) << error;
    ASSERT_TRUE(d.DecodeFrame(7, &error)) << error;

    DisplayState turned;  // the sphere turned away from its start so the test sees a real turn
    turned.orientation.base = turned.orientation.current = {std::cos(0.4), std::sin(0.4), 0, 0};
    DisplayState zoomed;  // a flat model zoomed in and moved
    zoomed.rawNormal.zoom = 2.0f;
    zoomed.rawNormal.offsetX = 0.1f;
    zoomed.rawNormal.s = -0.1f;
    struct Case {
        int model;
        DisplayState view;
        int w, h;
    } cases[] = {
        {kModelDivide, {}, 480, 360},   {kModelRawNormal, {}, 400, 300},  {kModelRawNormal, zoomed, 400, 300},
        {kModelSphere, {}, 480, 270},   {kModelSphere, turned, 480, 270}, {kModelWideScreen, {}, 640, 240},
        {kModelRawPlain, {}, 480, 270},
    };
    for (Case& c : cases) {
        c.view.model = c.model;
        CPresenter p;
        p.resize(c.w, c.h);
        p.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
        p.SetDisplayState(c.view);
        std::uint64_t drawn = p.DrawCount();
        p.Present(FrameOf(d));
        ASSERT_TRUE(WaitForDraw(p, drawn)) << "model " << c.model;
        RgbaImage gpu = p.GrabCurrentImage();
        RgbaImage cpu = CpuPicture(d, c.view, c.w, c.h);
        ASSERT_EQ(gpu.width, c.w);
        ASSERT_EQ(gpu.height, c.h);
        double psnr = Psnr(gpu, cpu);
        std::printf("model %d %dx%d: PSNR %.2f dB\n", c.model, c.w, c.h, psnr);
        EXPECT_GT(psnr, kMinPsnr) << "model " << c.model;
        if (c.model == kModelSphere) {
            // The same comparison with the view turned by one degree must fail.
            DisplayState off = c.view;
            Quat step{std::cos(M_PI / 360), 0, std::sin(M_PI / 360), 0};
            off.orientation.current = off.orientation.base = QuatMultiply(step, c.view.orientation.current);
            double wrong = Psnr(gpu, CpuPicture(d, off, c.w, c.h));
            std::printf("  against a view 1 degree off: PSNR %.2f dB\n", wrong);
            EXPECT_LT(wrong, kMinPsnr);
        }
    }
}

TEST_F(Presenter, FlatModelShowsTheFrameHandedIn) {
    media::FrameDecoder d;
    std::string error;
    ASSERT_TRUE(d.Open(*dir_ / "rear.mp4", 0, &error)) << error;
    CPresenter p;
    p.resize(640, 360);
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    DisplayState flat;
    flat.model = kModelRawPlain;
    p.SetDisplayState(flat);
    for (int n : {0, 1, 5, 11, 3}) {
        ASSERT_TRUE(d.DecodeFrame(n, &error)) << error;
        std::uint64_t drawn = p.DrawCount();
        p.Present(FrameOf(d));
        ASSERT_TRUE(WaitForDraw(p, drawn));
        RgbaImage shown = p.GrabCurrentImage();
        std::vector<std::uint8_t> y = Luma(shown);
        EXPECT_EQ(mkcard::ReadFrameMark(y.data(), shown.width, shown.width, shown.height, false), 700 + n);
    }
}

TEST_F(Presenter, HiddenOrDisabledWindowConsumesFramesWithoutDrawing) {
    media::FrameDecoder d;
    std::string error;
    ASSERT_TRUE(d.Open(*dir_ / "rear.mp4", 0, &error)) << error;
    ASSERT_TRUE(d.DecodeFrame(2, &error)) << error;
    CPresenter p;
    p.resize(320, 180);
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    std::uint64_t drawn = p.DrawCount();
    p.Present(FrameOf(d));
    ASSERT_TRUE(WaitForDraw(p, drawn));

    p.hide();
    drawn = p.DrawCount();
    ASSERT_TRUE(d.DecodeFrame(4, &error));
    p.Present(FrameOf(d));
    QTest::qWait(100);
    EXPECT_EQ(p.DrawCount(), drawn);
    ASSERT_TRUE(p.CurrentFrame());
    EXPECT_EQ(p.CurrentFrame()->picture->pts, d.Frame()->pts);  // the newest is kept

    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    p.SetDrawingEnabled(false);
    drawn = p.DrawCount();
    ASSERT_TRUE(d.DecodeFrame(6, &error));
    p.Present(FrameOf(d));
    QTest::qWait(100);
    EXPECT_EQ(p.DrawCount(), drawn);
}

TEST_F(Presenter, DestinationKeepsThePictureAspect) {
    media::FrameDecoder d;
    std::string error;
    ASSERT_TRUE(d.Open(*dir_ / "rear.mp4", 0, &error)) << error;
    ASSERT_TRUE(d.DecodeFrame(0, &error));
    struct Case {
        int w, h;
        Rect expected;
    } cases[] = {
        {400, 300, {0, 37, 400, 262}},   // letterbox
        {640, 200, {142, 0, 497, 200}},  // pillarbox
        {320, 180, {0, 0, 320, 180}},    // same aspect
    };
    for (const Case& c : cases) {
        CPresenter p;
        p.resize(c.w, c.h);
        p.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
        std::uint64_t drawn = p.DrawCount();
        p.Present(FrameOf(d));
        ASSERT_TRUE(WaitForDraw(p, drawn));
        Rect r = p.DestinationRect();
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        ViewRect v = p.Holder().GetModelViewRect();
        EXPECT_EQ(v.width, c.expected.right - c.expected.left);
    }
}

TEST_F(Presenter, OffscreenStillMatchesTheCpuRenderer) {
    media::FrameDecoder d;
    std::string error;
    ASSERT_TRUE(d.Open(*dir_ / "front.mp4", 0, &error)) << error;
    ASSERT_TRUE(d.DecodeFrame(9, &error)) << error;
    CPresenter p;
    p.resize(400, 300);
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    p.Present(FrameOf(d));
    DisplayState view;
    view.orientation.base = view.orientation.current = {std::cos(0.3), 0, 0, std::sin(0.3)};
    for (auto [model, w, h] : {std::tuple{kModelSphere, 1280, 720}, std::tuple{kModelWideScreen, 2469, 720}}) {
        view.model = model;
        RgbaImage gpu = p.RenderOffscreen(w, h, model, view);
        ASSERT_EQ(gpu.width, w);
        ASSERT_EQ(gpu.height, h);
        double psnr = Psnr(gpu, CpuPicture(d, view, w, h));
        std::printf("offscreen model %d %dx%d: PSNR %.2f dB\n", model, w, h, psnr);
        EXPECT_GT(psnr, kMinPsnr);
    }
}

TEST_F(Presenter, TheEngineDrivesTheModelsThroughPresenterControl) {
    media::FrameDecoder d;
    std::string error;
    ASSERT_TRUE(d.Open(*dir_ / "front.mp4", 0, &error)) << error;
    ASSERT_TRUE(d.DecodeFrame(3, &error)) << error;
    CPresenter p;
    p.resize(480, 270);
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    PresenterControl& pc = p;
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_FALSE(pc.GrabImage(&rgba, &w, &h));  // nothing drawn yet
    std::uint64_t drawn = p.DrawCount();
    p.Present(FrameOf(d));
    ASSERT_TRUE(WaitForDraw(p, drawn));
    pc.SurfaceSize(&w, &h);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 270);
    EXPECT_TRUE(pc.SetDisplayModel(kModelSphere));
    EXPECT_FALSE(pc.SetDisplayModel(9));
    EXPECT_EQ(pc.GetDisplayState().model, kModelSphere);
    EXPECT_EQ(pc.ToggleMirror(), 1);
    EXPECT_EQ(pc.ToggleMirror(), 0);
    // The engine's zoom placement replaces the presenter's own aspect fit.
    pc.SetDestinationRect(Rect{-240, -135, 720, 405}, true);
    EXPECT_EQ(pc.GetModelViewRect().width, 960);
    EXPECT_EQ(p.DestinationRect().left, -240);
    // What GrabImage returns is what the window shows: the sphere drawn by the CPU renderer.
    QTest::qWait(100);
    ASSERT_TRUE(pc.GrabImage(&rgba, &w, &h));
    ASSERT_EQ(w, 480);
    ASSERT_EQ(h, 270);
    RgbaImage shown(w, h);
    shown.pixels = rgba;
    DisplayState view = pc.GetDisplayState();
    EXPECT_GT(Psnr(shown, CpuPicture(d, view, w, h)), kMinPsnr);
}

RgbaImage ReadJpeg(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RgbaImage img;
    tjhandle h = tjInitDecompress();
    int w = 0, ht = 0, sub = 0, cs = 0;
    if (!bytes.empty() && tjDecompressHeader3(h, bytes.data(), bytes.size(), &w, &ht, &sub, &cs) == 0) {
        img = RgbaImage(w, ht);
        if (tjDecompress2(h, bytes.data(), bytes.size(), img.pixels.data(), w, w * 4, ht, TJPF_RGBA,
                          TJFLAG_ACCURATEDCT) != 0)
            img = RgbaImage();
    }
    tjDestroy(h);
    return img;
}

TEST_F(Presenter, StillsOfTheFlatAndSphereModels) {
    // The flat model at the picture's own size carries the frame mark shown.
    media::FrameDecoder rear;
    std::string error;
    ASSERT_TRUE(rear.Open(*dir_ / "rear.mp4", 0, &error)) << error;
    ASSERT_TRUE(rear.DecodeFrame(8, &error)) << error;
    CPresenter flat;
    flat.resize(500, 400);  // the still does not depend on the window's size
    flat.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&flat));
    DisplayState flatView;
    flatView.model = kModelRawPlain;
    flat.SetDisplayState(flatView);
    std::string why;
    EXPECT_FALSE(flat.SaveStill(*dir_ / "none.jpg", 95, &why));  // nothing shown yet
    EXPECT_FALSE(std::filesystem::exists(*dir_ / "none.jpg"));
    flat.Present(FrameOf(rear));
    ASSERT_TRUE(flat.SaveStill(*dir_ / "flat.jpg", 95, &why)) << why;
    RgbaImage j = ReadJpeg(*dir_ / "flat.jpg");
    ASSERT_EQ(j.width, 320);
    ASSERT_EQ(j.height, 180);
    std::vector<std::uint8_t> y = Luma(j);
    EXPECT_EQ(mkcard::ReadFrameMark(y.data(), j.width, j.width, j.height, false), 708);

    // A failed write leaves nothing under either name.
    EXPECT_FALSE(flat.SaveStill(*dir_ / "missing" / "x.jpg", 95, &why));
    std::filesystem::create_directories(*dir_ / "taken.jpg");
    EXPECT_FALSE(flat.SaveStill(*dir_ / "taken.jpg", 95, &why));
    for (const auto& e : std::filesystem::directory_iterator(dir_->path()))  // no temporary left
        EXPECT_NE(e.path().filename().string().rfind(".quillar-", 0), 0u) << e.path();

    // The sphere's still (1280 × 720) matches the CPU renderer's drawing of the same view.
    media::FrameDecoder front;
    ASSERT_TRUE(front.Open(*dir_ / "front.mp4", 0, &error)) << error;
    ASSERT_TRUE(front.DecodeFrame(4, &error)) << error;
    CPresenter sphere;
    sphere.resize(480, 270);
    sphere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sphere));
    DisplayState view;
    view.model = kModelSphere;
    view.orientation.base = view.orientation.current = {std::cos(0.35), std::sin(0.35), 0, 0};
    sphere.SetDisplayState(view);
    sphere.Present(FrameOf(front));
    ASSERT_TRUE(sphere.SaveStill(*dir_ / "sphere.jpg", 95, &why)) << why;
    RgbaImage s = ReadJpeg(*dir_ / "sphere.jpg");
    ASSERT_EQ(s.width, 1280);
    ASSERT_EQ(s.height, 720);
    double psnr = Psnr(s, CpuPicture(front, view, 1280, 720));
    std::printf("sphere still (JPEG quality 95) against the CPU renderer: PSNR %.2f dB\n", psnr);
    EXPECT_GT(psnr, kMinPsnr);

    // A surface that was never shown (no OpenGL context) saves the same still on the CPU.
    CPresenter hidden;
    hidden.resize(480, 270);
    hidden.SetDisplayState(view);
    hidden.Present(FrameOf(front));
    ASSERT_TRUE(hidden.SaveStill(*dir_ / "hidden.jpg", 95, &why)) << why;
    RgbaImage h = ReadJpeg(*dir_ / "hidden.jpg");
    ASSERT_EQ(h.width, 1280);
    ASSERT_EQ(h.height, 720);
    psnr = Psnr(h, s);
    std::printf("sphere still of a hidden surface against the shown one: PSNR %.2f dB\n", psnr);
    EXPECT_GT(psnr, kMinPsnr);
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
