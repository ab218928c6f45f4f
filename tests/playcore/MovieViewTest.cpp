// The view operations of the movie surfaces without windows: PanView's arithmetic and axis
// lock, the zoom steps, the flick's passes, and commands 38009 and 38200-38203 with the redraw
// of a held picture, against an engine that records its calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "playcore/MovieView.h"

namespace quillar {
namespace {

// Engine double that records each call as a short string in calls, so tests compare the exact
// sequence of calls as a list of strings; the getters return fixed or settable values.
class RecordingEngine : public SurfaceEngine {
public:
    std::vector<std::string> calls;
    // What DragModelView returns; a test sets it to 0 to stand for a turn the sphere refused.
    int dragResult = 1;
    // The default of 3 is one of the two play states, 1 and 3, for which the tests expect a
    // refresh after a view change.
    int playState = 3;
    int aspectMode = 0;
    // Per-camera mirror state for cameras 0 and 1; ToggleMirror indexes it directly, so only those
    // two camera numbers are valid.
    int mirror[2] = {0, 0};
    float lastDx = 0, lastDy = 0, lastZoom = 0;

    int DragModelView(int c, float dx, float dy, float zoom) override {
        calls.push_back("Drag" + std::to_string(c));
        lastDx = dx;
        lastDy = dy;
        lastZoom = zoom;
        return dragResult;
    }
    void CommitSphereDrag(int c) override { calls.push_back("Commit" + std::to_string(c)); }
    void ResetSphereView(int c) override { calls.push_back("ResetSphere" + std::to_string(c)); }
    int ToggleMirror(int c) override {
        calls.push_back("Mirror" + std::to_string(c));
        // Flips the stored state and returns the new value, so two calls on the same camera give 1
        // and then 0.
        return mirror[c] = !mirror[c];
    }
    void RefreshWindow(int c) override { calls.push_back("Refresh" + std::to_string(c)); }
    void SetZoom(int c, int, int, int, int, float, int keep) override {
        calls.push_back("SetZoom" + std::to_string(c) + "/" + std::to_string(keep));
    }
    void SetAspectMode(int c, int mode) override {
        calls.push_back("AspectMode" + std::to_string(c) + "=" + std::to_string(mode));
    }
    int GetAspectMode() override { return aspectMode; }
    void SetModelAspect(int c, int w, int h) override {
        calls.push_back("ModelAspect" + std::to_string(c) + "=" + std::to_string(w) + "x" + std::to_string(h));
    }
    // Reports a square 1856x1856 video for every camera, so a test can tell this size apart from
    // the 1280x720 client size when the model aspect is set.
    bool GetVideoSize(int, int* w, int* h) override {
        *w = 1856;
        *h = 1856;
        return true;
    }
    Rect GetPictureRect(int) override { return {0, 0, 1280, 720}; }
    int GetPlayState(int) override { return playState; }
};

// Both surfaces get a 1280x720 client area and the same model, sphere by default; the zoom area is
// given the same size, so the centre works out to 640,360.
struct Fixture {
    RecordingEngine engine;
    MovieViewControl view{engine};
    Fixture(int model = kModelSphere) {
        for (int c : {0, 1}) {
            view.Surface(c).clientWidth = 1280;
            view.Surface(c).clientHeight = 720;
            view.Surface(c).model = model;
        }
        view.zoomAreaWidth = 1280;
        view.zoomAreaHeight = 720;
    }
};

TEST(MovieView, PanViewRefreshesAHeldPictureAndClearsARefusedVerticalDrag) {
    struct Case {
        int playState;
        bool refresh;
    } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}};
    for (const Case& c : cases) {
        Fixture f;
        f.engine.playState = c.playState;
        EXPECT_TRUE(f.view.PanView(0, 1.0f, true, 30, 0));
        // The expected turn is 30 pixels scaled by 60/360 and divided by the 1280 client width:
        // 60/360/1280*30 is about 0.0039.
        EXPECT_FLOAT_EQ(f.engine.lastDx, 60.0f / 360.0f / 1280.0f * 30.0f);
        const bool refreshed = !f.engine.calls.empty() && f.engine.calls.back() == "Refresh0";
        EXPECT_EQ(refreshed, c.refresh) << c.playState;
    }
    Fixture f;
    f.engine.dragResult = 0;  // the sphere refused the turn
    f.view.Moment(0).vx = 50;
    f.view.Moment(0).vy = 60;
    // A refused drag that is purely vertical (dx 0, dy 40) returns false and clears both flick
    // speeds, not only vy.
    EXPECT_FALSE(f.view.PanView(0, 1.0f, true, 0, 40));
    EXPECT_EQ(f.view.Moment(0).vy, 0);
    EXPECT_EQ(f.view.Moment(0).vx, 0);
    f.view.Moment(0).vy = 60;
    // A refused horizontal drag still returns true and leaves the vertical speed alone.
    EXPECT_TRUE(f.view.PanView(0, 1.0f, true, 40, 0));  // refused but horizontal: kept
    EXPECT_EQ(f.view.Moment(0).vy, 60);
}

TEST(MovieView, FlickDecaysByOnePerPassFrom100) {
    for (int model : {kModelSphere, kModelWideScreen}) {
        Fixture f(model);
        f.view.Moment(0).vx = 100;
        int passes = 0;
        while (f.view.FlickPass(0)) ++passes;
        // Starting at 100, each pass lowers the speed by one and passes stop at 3, so there are
        // 100 - 3 = 97 passes; the last one commits the sphere drag.
        EXPECT_EQ(passes, 97) << model;
        EXPECT_EQ(f.view.Moment(0).vx, 3);
        EXPECT_EQ(f.engine.calls.back(), "Commit0");
    }
    Fixture slow;
    slow.view.Moment(0).vy = -3;
    // A starting speed of 3 gives no pass at all.
    EXPECT_FALSE(slow.view.FlickPass(0));
}

TEST(MovieView, FlickNeedsTheLastMoveWithin30DegreesOfTheDrag) {
    struct Case {
        int model, dx, dy, vx, vy;
        bool flick;
    } cases[] = {
        {kModelSphere, 100, 0, 100, 0, true},      {kModelSphere, 100, 0, 87, 50, true},
        {kModelSphere, 100, 0, 86, 50, false},     {kModelSphere, 100, 0, 0, 0, false},
        {kModelSphere, 100, 0, -100, 0, false},    {kModelWideScreen, 0, 50, 0, 10, true},
        {kModelRawPlain, 100, 0, 100, 0, false},   {kModelDivide, 100, 0, 100, 0, false},
    };
    // The cut-off is cos 30°, about 0.866: for 87,50 the cosine is 87/100.3, about 0.867, which
    // qualifies, while 86,50 gives 86/99.5, about 0.864, which does not. A zero or reversed last
    // move, the raw plain model and the divide model never qualify.
    for (const Case& c : cases)
        EXPECT_EQ(MovieViewControl::FlickQualifies(c.model, c.dx, c.dy, c.vx, c.vy), c.flick)
            << c.dx << "," << c.dy << " " << c.vx << "," << c.vy;
}

TEST(MovieView, ZoomModeToggleAndZoomSteps) {
    Fixture f(kModelRawNormal);
    std::vector<float> indicator;
    f.view.zoomIndicator = [&](int, float z) { indicator.push_back(z); };
    f.view.ZoomStep(0, 900, 500);  // zoom mode off: nothing
    EXPECT_TRUE(f.engine.calls.empty());
    f.view.ToggleZoomMode();
    EXPECT_TRUE(f.view.Surface(0).zoomMode);
    EXPECT_TRUE(f.view.Surface(1).zoomMode);
    // The steps go 2, 3 and then wrap back to 1. The engine's drag zoom, the zoom state and the
    // surface all agree, and on this square model the aspect mode is set along the way.
    for (float expected : {2.0f, 3.0f, 1.0f}) {
        f.view.ZoomStep(0, 900, 500);
        EXPECT_EQ(f.view.Zoom(0).zoom, expected);
        EXPECT_EQ(f.engine.lastZoom, expected);
        EXPECT_EQ(f.view.Surface(0).zoom, expected);
    }
    // Square model: the aspect mode is applied with the model aspect.
    EXPECT_NE(std::find(f.engine.calls.begin(), f.engine.calls.end(), "AspectMode0=1"), f.engine.calls.end());
    f.view.ZoomStep(0, 900, 500);
    ASSERT_EQ(f.view.Zoom(0).zoom, 2.0f);
    // Turning zoom mode off resets the zoom to 1, centres it at half the client size (640,360) and
    // reports 1 to the indicator.
    f.view.ToggleZoomMode();  // off: the zoom goes back to 1 at the centre
    EXPECT_FALSE(f.view.Surface(0).zoomMode);
    EXPECT_EQ(f.view.Zoom(0).zoom, 1.0f);
    EXPECT_EQ(f.view.Zoom(0).centreX, 640);
    EXPECT_EQ(f.view.Zoom(0).centreY, 360);
    EXPECT_EQ(indicator.back(), 1.0f);

    // With a client width of 0, ZoomStep leaves the zoom at 1 even though zoom mode is on.
    Fixture empty(kModelRawNormal);
    empty.view.Surface(0).clientWidth = 0;
    empty.view.SetZoomMode(0, true);
    empty.view.ZoomStep(0, 10, 10);
    EXPECT_EQ(empty.view.Zoom(0).zoom, 1.0f);
}

TEST(MovieView, AspectCommandTogglesAndAppliesToTheMainCamera) {
    Fixture f(kModelRawPlain);
    f.engine.aspectMode = 0;  // stretched now (or no engine): keep the aspect
    EXPECT_EQ(f.view.AspectCommand(), 1);
    // From mode 0 the command switches to 1, sets the model aspect from the 1280x720 client, and
    // applies the zoom to both surfaces without keeping the aspect.
    EXPECT_EQ(f.engine.calls, (std::vector<std::string>{"AspectMode0=1", "ModelAspect0=1280x720", "AspectMode0=1",
                                                         "SetZoom0/0", "SetZoom1/0"}));
    f.engine.calls.clear();
    f.engine.aspectMode = 1;
    f.view.mainCamera = 1;
    EXPECT_EQ(f.view.AspectCommand(), 0);
    EXPECT_EQ(f.engine.calls,
              (std::vector<std::string>{"AspectMode1=0", "ModelAspect1=1856x1856", "Refresh1"}));
    f.engine.aspectMode = -1;  // no engine
    // A mode of -1 is treated like 0, so the command returns 1.
    EXPECT_EQ(f.view.AspectCommand(), 1);
}

TEST(MovieView, ResetFlipAndMirrorCommands) {
    Fixture f;
    int panelCleared = 0;
    f.view.clearPanelSteps = [&] { ++panelCleared; };
    f.view.Moment(0).vx = 40;
    f.view.ResetCommand(0);
    // The sphere reset is wrapped in commits: commit, reset, refresh, commit. It also zeroes the
    // flick speed and calls clearPanelSteps once.
    EXPECT_EQ(f.engine.calls, (std::vector<std::string>{"Commit0", "ResetSphere0", "Refresh0", "Commit0"}));
    EXPECT_EQ(f.view.Moment(0).vx, 0);
    EXPECT_EQ(panelCleared, 1);
    f.engine.calls.clear();
    f.view.ResetCommand(1);  // the second camera's surface: its own camera
    EXPECT_EQ(f.engine.calls.front(), "Commit1");
    f.engine.calls.clear();
    f.view.Surface(0).model = kModelWideScreen;
    // A widescreen surface makes no engine calls at all.
    f.view.ResetCommand(0);  // only the sphere resets
    EXPECT_TRUE(f.engine.calls.empty());

    struct Case {
        int playState;
        bool refresh;
    } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}};
    for (const Case& c : cases) {
        Fixture g;
        g.engine.playState = c.playState;
        EXPECT_EQ(g.view.FlipCommand(), 1);
        EXPECT_EQ(g.view.Surface(0).mark, 1);
        EXPECT_EQ(g.view.MirrorCommand(), 1);
        EXPECT_EQ(g.view.MirrorCommand(), 0);
        EXPECT_EQ(g.view.Surface(1).mark, 0);
        // FlipCommand mirrors camera 0, and each MirrorCommand mirrors camera 1. A refresh follows
        // each toggle only for play states 1 and 3.
        std::vector<std::string> expected{"Mirror0"};
        if (c.refresh) expected.push_back("Refresh0");
        for (int i = 0; i < 2; ++i) {
            expected.push_back("Mirror1");
            if (c.refresh) expected.push_back("Refresh1");
        }
        EXPECT_EQ(g.engine.calls, expected) << c.playState;
    }
}

}  // namespace
}  // namespace quillar
