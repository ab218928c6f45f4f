// Movie surfaces under mouse input (QTest) with a stand-in engine that records every call and
// applies the view changes to the surface's own model holder, so that the pictures left in
// build/screenshots show what a user would see after a drag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <cmath>

#include "common/TempDir.h"
#include "playcore/media/FrameDecoder.h"
#include "playcore/ui/CMovieStatic.h"
#include "tools/mkcard/MkCard.h"

namespace quillar::ui {
namespace {

struct Call {
    std::string name;
    int camera;
    float dx = 0, dy = 0, zoom = 0;
};

// Records the engine calls; with surfaces attached, also turns their models as an engine would.
class StandInEngine : public SurfaceEngine {
public:
    // Calls in the order they arrived; tests clear it before an action so the calls they inspect
    // are only those that action caused.
    std::vector<Call> calls;
    // Indexed by camera. A null entry makes the view calls for that camera record only; only the
    // pictures test attaches a surface, and only the front one.
    std::array<CMovieStatic*, 2> surfaces{};
    // Returned by GetPlayState for every camera, whatever it is asked.
    int playState = 3;
    int aspectMode = 1;
    // Per-camera mirror flags, flipped by ToggleMirror.
    std::array<int, 2> mirrored{};

    int DragModelView(int camera, float dx, float dy, float zoom) override {
        calls.push_back({"Drag", camera, dx, dy, zoom});
        // With a surface attached, the result is whatever its holder returns for the drag; without
        // one the call is only recorded and 1 is returned.
        return surfaces[camera] ? surfaces[camera]->Holder().DragModelView(dx, dy, zoom) : 1;
    }
    void CommitSphereDrag(int camera) override {
        calls.push_back({"Commit", camera});
        if (surfaces[camera]) surfaces[camera]->Holder().CommitSphereDrag();
    }
    void ResetSphereView(int camera) override {
        calls.push_back({"ResetSphere", camera});
        if (surfaces[camera]) surfaces[camera]->Holder().ResetSphereView();
    }
    int ToggleMirror(int camera) override {
        calls.push_back({"Mirror", camera});
        // Flips the flag and returns the new state, so successive calls for one camera give 1, 0,
        // 1.
        return mirrored[camera] = !mirrored[camera];
    }
    void RefreshWindow(int camera) override {
        calls.push_back({"Refresh", camera});
        // Redrawing here lets the picture grabbed after a drag show the holder's changed view.
        if (surfaces[camera]) surfaces[camera]->Redraw();
    }
    // Only the camera and the zoom factor are recorded; the other arguments are ignored.
    void SetZoom(int camera, int, int, int, int, float zoom, int) override {
        calls.push_back({"SetZoom", camera, 0, 0, zoom});
    }
    void SetAspectMode(int camera, int mode) override {
        // The mode is remembered as well as recorded, so GetAspectMode returns the last mode set.
        calls.push_back({"AspectMode", camera, float(mode)});
        aspectMode = mode;
    }
    int GetAspectMode() override { return aspectMode; }
    void SetModelAspect(int camera, int w, int h) override { calls.push_back({"ModelAspect", camera, float(w), float(h)}); }
    // Every camera reports a 320×320 video and the call always succeeds.
    bool GetVideoSize(int, int* w, int* h) override {
        *w = 320;
        *h = 320;
        return true;
    }
    // Without an attached surface this gives an empty Rect; with one, the surface's own
    // destination rectangle, so both sides agree on where the picture lies.
    Rect GetPictureRect(int camera) override {
        if (!surfaces[camera]) return {};
        return surfaces[camera]->DestinationRect();
    }
    int GetPlayState(int) override { return playState; }

    // Keeps only the "Drag" calls, in their original order.
    std::vector<Call> Drags() const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.name == "Drag") out.push_back(c);
        return out;
    }
};

// Writes into a "screenshots" folder under QUILLAR_BUILD_DIR, creating it first. A failed save is
// reported by EXPECT_TRUE, so the test goes on.
void SaveShot(QWidget& w, const QString& name) {
    const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + QLatin1Char('/') + name));
}

// The members are built in declaration order. The engine must come first because the control is
// built from it, and both surfaces are then assigned to that control.
struct Rig {
    StandInEngine engine;
    MovieViewControl control{engine};
    CMovieStatic front, rear;
    // Both surfaces get the same size and model. The default 1280×720 puts the centre, which the
    // drag tests press on, at (640,360).
    Rig(int model, int w = 1280, int h = 720) {
        front.resize(w, h);
        rear.resize(w, h);
        front.Assign(&control, 0);
        rear.Assign(&control, 1);
        front.SetDisplayModelNumber(model);
        rear.SetDisplayModelNumber(model);
        // The zoom area has to match the widget size before ResetZoom runs, so that click
        // positions and zoom centres are worked out over the same area.
        control.zoomAreaWidth = w;
        control.zoomAreaHeight = h;
        // Until a click zooms it, each camera's zoom stays 1 after this reset; the double-click
        // test checks exactly that.
        control.ResetZoom(0);
        control.ResetZoom(1);
    }
};

// A drag pressed at `from`, moved by `by` in one step, released there.
void Drag(QWidget* w, QPoint from, QPoint by) {
    // A single move step means a locked drag produces at most one DragModelView call, which the
    // expected counts rely on.
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QTest::mouseMove(w, from + by);
    QTest::mouseRelease(w, Qt::LeftButton, {}, from + by);
}

// Each case builds a fresh rig, drags from the centre and checks how many Drag calls arrived and
// which single axis each one moved.
TEST(Surface, DragsPanAlongOneAxisOfTheFrontCameraOnly) {
    struct Case {
        const char* what;
        int model;
        int camera;
        QPoint by;
        int drags;   // DragModelView calls expected
        int axis;    // 0 horizontal only, 1 vertical only
    } cases[] = {
        {"sphere (+5,-5): the larger share wins (vertical)", kModelSphere, 0, {5, -5}, 1, 1},
        {"sphere (+16,+9): equal shares pan horizontally", kModelSphere, 0, {16, 9}, 1, 0},
        {"sphere (+30,+2)", kModelSphere, 0, {30, 2}, 1, 0},
        {"panorama diagonal: horizontal only", kModelWideScreen, 0, {10, 40}, 1, 0},
        {"flat 16:9 (+2,+20)", kModelRawPlain, 0, {2, 20}, 1, 1},
        {"2-split: no drag", kModelDivide, 0, {20, 20}, 0, 0},
        {"square: no drag", kModelRawNormal, 0, {20, 20}, 0, 0},
        {"rear surface: no drag", kModelSphere, 1, {20, -5}, 0, 0},
    };
    for (const Case& c : cases) {
        Rig rig(c.model);
        // The rear case drags on the rear surface, which must produce no Drag call at all.
        CMovieStatic* s = c.camera == 0 ? &rig.front : &rig.rear;
        s->show();
        // Mouse events are sent only after the window is exposed, so they reach a mapped widget.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
        Drag(s, {640, 360}, c.by);
        auto drags = rig.engine.Drags();
        // The case text is streamed into the message so a failure names the row.
        ASSERT_EQ(int(drags.size()), c.drags) << c.what;
        for (const Call& d : drags) {
            EXPECT_EQ(d.camera, c.camera) << c.what;
            // The axis lock allows exactly one of dx and dy to be nonzero in each call.
            if (c.axis == 0) {
                EXPECT_NE(d.dx, 0.0f) << c.what;
                EXPECT_EQ(d.dy, 0.0f) << c.what;
            } else {
                EXPECT_EQ(d.dx, 0.0f) << c.what;
                EXPECT_NE(d.dy, 0.0f) << c.what;
            }
        }
        // Worked number for (5,-5): 60 / 1 / 360 / 720 × -5 ≈ -0.0011574, which is the vertical
        // movement expected for that vertical step.
        if (c.by == QPoint(5, -5)) {
            EXPECT_FLOAT_EQ(drags[0].dy, 60.0f / 1.0f / 360.0f / 720.0f * -5.0f);
        }
        // Hidden before the rig of this iteration is destroyed and the next case shows its own
        // surface.
        s->hide();
    }
}

// Three confirmed clicks in zoom mode must step the zoom 2, 3, then back to 1, on either surface.
TEST(Surface, ConfirmedClicksZoomTwoThreeOneTowardsTheClick) {
    for (int camera : {0, 1}) {  // a click on the rear surface zooms too
        Rig rig(kModelRawNormal);
        CMovieStatic* s = camera == 0 ? &rig.front : &rig.rear;
        s->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
        // Entering zoom mode changes the cursor only after UpdateCursor, which the bitmap-cursor
        // check relies on.
        rig.control.ToggleZoomMode();
        s->UpdateCursor();
        EXPECT_EQ(s->cursor().shape(), Qt::BitmapCursor);
        // (1000,600) lies to the right of and below the centre (640,360), so the sign of dx tells
        // which way the view moved.
        const QPoint click(1000, 600);  // right of and below the centre
        float expected[] = {2.0f, 3.0f, 1.0f};
        for (float zoom : expected) {
            // Clearing before each click leaves exactly this click's Drag call in the list.
            rig.engine.calls.clear();
            QTest::mouseClick(s, Qt::LeftButton, {}, click);
            // Waiting past the double-click interval, plus 150 ms to spare, lets the surface treat
            // the click as a single click rather than the first half of a double click.
            QTest::qWait(QApplication::doubleClickInterval() + 150);
            auto drags = rig.engine.Drags();
            ASSERT_EQ(drags.size(), 1u) << "zoom " << zoom;
            EXPECT_EQ(drags[0].zoom, zoom);
            // The control's stored zoom must follow the value that was sent to the engine.
            EXPECT_EQ(rig.control.Zoom(camera).zoom, zoom);
            // Zooming in brings the clicked side towards the middle (the view moves right and
            // down: negative movements); zooming out moves back.
            if (zoom > 1.0f) {
                EXPECT_LT(drags[0].dx, 0.0f);
            } else {
                EXPECT_GT(drags[0].dx, 0.0f);
            }
        }
    }
}

// A single click followed by a double click must emit doubleClicked once and must never zoom.
TEST(Surface, DoubleClickNeverZooms) {
    Rig rig(kModelRawNormal);
    rig.front.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.front));
    rig.control.ToggleZoomMode();
    int doubleClicks = 0;
    // The handler counts emissions and checks that they name camera 0, the front surface.
    QObject::connect(&rig.front, &CMovieStatic::doubleClicked, [&](int camera) {
        EXPECT_EQ(camera, 0);
        ++doubleClicks;
    });
    // Cleared here, so the empty-Drags check below covers only the clicks that follow.
    rig.engine.calls.clear();
    // What the window system delivers: press, release, press, double click, release.
    QTest::mouseClick(&rig.front, Qt::LeftButton, {}, QPoint(900, 500));
    QTest::mouseDClick(&rig.front, Qt::LeftButton, {}, QPoint(900, 500));
    // The double-click state is set as soon as the double-click event arrives, before the button
    // is released.
    EXPECT_TRUE(rig.front.DoubleClickState());
    QTest::mouseRelease(&rig.front, Qt::LeftButton, {}, QPoint(900, 500));
    // By this time the first click would already have been confirmed and zoomed if the double
    // click had not cancelled it.
    QTest::qWait(QApplication::doubleClickInterval() + 200);
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_TRUE(rig.engine.Drags().empty());
    // The zoom is still the 1 that ResetZoom left.
    EXPECT_EQ(rig.control.Zoom(0).zoom, 1.0f);
    QTest::qWait(600);  // timer 202 saw the release
    EXPECT_FALSE(rig.front.DoubleClickState());
}

// A quick release after movement starts a flick that keeps panning for a fixed number of passes.
// It must not start if the mouse stood still before the release, or on the flat model.
TEST(Surface, FastReleaseFlicksFor97Passes) {
    struct Case {
        const char* what;
        int model;
        bool stopFirst;  // the mouse stopped before the release
        int passes;
    } cases[] = {
        {"sphere, velocity 100", kModelSphere, false, 97},
        {"panorama, velocity 100", kModelWideScreen, false, 97},
        {"sphere, stopped before release", kModelSphere, true, 0},
        {"flat 16:9 never flicks", kModelRawPlain, false, 0},
    };
    for (const Case& c : cases) {
        Rig rig(c.model);
        rig.front.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.front));
        // The press at (300,360) and one move 100 pixels to the right produce the release
        // velocity.
        QTest::mousePress(&rig.front, Qt::LeftButton, {}, QPoint(300, 360));
        QTest::mouseMove(&rig.front, QPoint(400, 360));
        // A second move to the same point makes the last movement zero, so the release comes with
        // the mouse at rest.
        if (c.stopFirst) QTest::mouseMove(&rig.front, QPoint(400, 360));
        QTest::mouseRelease(&rig.front, Qt::LeftButton, {}, QPoint(400, 360));
        // Drags made while the button was held are counted here, so the difference below counts
        // flick passes only.
        const std::size_t before = rig.engine.Drags().size();
        QElapsedTimer t;
        t.start();
        while (rig.front.FlickRunning() && t.elapsed() < 10000) QTest::qWait(20);
        EXPECT_FALSE(rig.front.FlickRunning());
        auto drags = rig.engine.Drags();
        EXPECT_EQ(int(drags.size() - before), c.passes) << c.what;
        if (c.passes > 0 && c.model == kModelWideScreen) {
            // On the panorama every flick pass is horizontal.
            for (std::size_t i = before; i < drags.size(); ++i) EXPECT_EQ(drags[i].dy, 0.0f);
        }
    }
}

// A rear camera with no rear recording shows red text on black. Engine messages become signals,
// and graph events are forwarded by one surface only.
TEST(Surface, NoPictureTextsAndNotifications) {
    Rig rig(kModelSphere, 640, 360);
    rig.rear.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.rear));
    NoPictureInput in;
    in.camera = 1;
    in.hasRear = false;
    // The input describes camera 1 with no rear recording, which must give RearText.
    ASSERT_EQ(DecideNoPicture(in), NoPicture::RearText);
    rig.rear.SetNoPicture(DecideNoPicture(in), QStringLiteral("リヤカメラの動画データがありません"));
    // Gives the surface time to paint before the framebuffer is grabbed.
    QTest::qWait(100);
    QImage img = rig.rear.grabFramebuffer();
    int red = 0;
    // Counts strongly red pixels (red above 200, green and blue below 60); more than 100 of them
    // means the text was drawn.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QColor c = img.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
        }
    EXPECT_GT(red, 100);
    // A corner and the top centre stay black, so only the text area is coloured.
    EXPECT_EQ(img.pixelColor(5, 5), QColor(0, 0, 0));
    EXPECT_EQ(img.pixelColor(320, 20), QColor(0, 0, 0));
    SaveShot(rig.rear, QStringLiteral("surface-no-rear-picture.png"));

    // -1 means the signal was never emitted.
    int ended = -1, opened = -1, events = 0;
    QObject::connect(&rig.front, &CMovieStatic::streamEnded, [&](int c) { ended = c; });
    QObject::connect(&rig.rear, &CMovieStatic::streamOpened, [&](qintptr, int c) { opened = c; });
    QObject::connect(&rig.front, &CMovieStatic::engineEvent, [&](qintptr, qintptr) { ++events; });
    QObject::connect(&rig.rear, &CMovieStatic::engineEvent, [&](qintptr, qintptr) { ++events; });
    // An ended message on the front surface emits streamEnded(0), and a ready message on the rear
    // emits streamOpened for camera 1.
    rig.front.OnEngineMessage(kMsgPlayerEnded, 0, 0);
    rig.rear.OnEngineMessage(kMsgPlayerReady, 1, 0);
    rig.front.OnEngineMessage(kMsgEngineGraphEvent, 0, 0);  // the rear surface hands these on
    rig.rear.OnEngineMessage(kMsgEngineGraphEvent, 0, 0);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(events, 1);
    // While the recording has a rear stream only the rear surface forwards graph events (one event
    // above). Once the front surface is told there is no rear stream, it forwards them itself.
    rig.front.SetRecordingHasRear(false);
    rig.front.OnEngineMessage(kMsgEngineGraphEvent, 0, 0);
    EXPECT_EQ(events, 2);
}

TEST(NoPictureRule, Table) {
    struct Case {
        NoPictureInput in;
        NoPicture expected;
    } cases[] = {
        {{0, false, false, false, false}, NoPicture::Black},
        {{1, false, false, true, false}, NoPicture::Black},
        {{0, false, true, true, false}, NoPicture::None},  // opening
        {{0, false, true, false, false}, NoPicture::FrontText},
        {{0, true, true, false, true}, NoPicture::FrontText},
        {{0, true, false, false, false}, NoPicture::None},
        {{1, true, false, false, false}, NoPicture::RearText},
        {{1, true, true, false, true}, NoPicture::RearText},
        {{1, true, true, false, false}, NoPicture::None},
        {{-1, true, false, false, false}, NoPicture::None},
    };
    // Each row goes straight through DecideNoPicture, with no surface involved.
    for (const Case& c : cases) EXPECT_EQ(DecideNoPicture(c.in), c.expected);
}

// Writes one 640×640 movie once per suite: three frames, no audio, frame marks starting at 1234.
// Its temporary folder is deleted with the suite.
class SurfacePictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir("surface");
        mkcard::MovieSpec front;
        front.width = front.height = 640;
        front.frames = 3;
        front.audio = false;
        front.crf = 20;
        front.firstMark = 1234;
        mkcard::WriteMovie(front, *dir_ / "front.mp4");
    }
    static void TearDownTestSuite() { delete dir_; }
    static test::TempDir* dir_;
};
// Stays null until SetUpTestSuite runs.
test::TempDir* SurfacePictures::dir_ = nullptr;

TEST_F(SurfacePictures, SphereAndPanoramaAfterADrag) {
    media::FrameDecoder d;
    std::string error;
    ASSERT_TRUE(d.Open(*dir_ / "front.mp4", 0, &error)) << error;
    // Frame 1 is decoded once and shown on both models.
    ASSERT_TRUE(d.DecodeFrame(1, &error)) << error;
    for (auto [model, name] : {std::pair{kModelSphere, "surface-sphere-after-drag.png"},
                               std::pair{kModelWideScreen, "surface-panorama-after-drag.png"}}) {
        Rig rig(model, 960, 540);
        // Only the front surface is attached, so the engine's Drag calls turn the front holder's
        // model and the later picture really changes.
        rig.engine.surfaces = {&rig.front, nullptr};
        DisplayState view;
        view.model = model;
        rig.front.SetDisplayState(view);
        rig.front.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.front));
        auto f = std::make_shared<media::VideoFrame>();
        // Each presented frame is a new AVFrame that references the decoder's current picture, so
        // it stays valid after the decoder moves on.
        f->picture.reset(av_frame_clone(d.Frame()));
        rig.front.Present(f);
        // Waits for the picture to be drawn before the reference image is grabbed.
        QTest::qWait(200);
        RgbaImage before = rig.front.GrabCurrentImage();
        // Drag down, then to the left, in small steps as a hand would (each step keeps to one
        // axis, as the axis lock does).
        QPoint at(480, 200);
        QTest::mousePress(&rig.front, Qt::LeftButton, {}, at);
        // The sphere moves 10 down and 25 left per step, 100 down and 250 left in all, ending at
        // (230,300). The panorama moves only left, ending at (230,200).
        for (int i = 0; i < 10; ++i) {
            if (model == kModelSphere) QTest::mouseMove(&rig.front, at += QPoint(0, 10));
            QTest::mouseMove(&rig.front, at += QPoint(-25, 0));
        }
        QTest::mouseRelease(&rig.front, Qt::LeftButton, {}, at);
        QTest::qWait(200);
        RgbaImage after = rig.front.GrabCurrentImage();
        ASSERT_EQ(before.pixels.size(), after.pixels.size());
        std::size_t changed = 0;
        // Steps by 4 to compare the first byte of each RGBA pixel, counting pixels whose value
        // changed by more than 30.
        for (std::size_t i = 0; i < before.pixels.size(); i += 4)
            if (std::abs(int(before.pixels[i]) - int(after.pixels[i])) > 30) ++changed;
        // More than one pixel in twenty must change; a 960×540 image has 518400 pixels, so that
        // means more than 25920.
        EXPECT_GT(changed, before.pixels.size() / 4 / 20) << "the drag moved the view";
        SaveShot(rig.front, QString::fromLatin1(name));
    }
}

}  // namespace
}  // namespace quillar::ui

// The QApplication must exist before any widget is created in the tests. It is built before
// InitGoogleTest, so Qt strips its own options from argv first.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
