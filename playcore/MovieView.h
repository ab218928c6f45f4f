#pragma once
// The view operations of the two movie surfaces: dragging, flicking and zooming the display
// models, the aspect, reset, flip and mirror commands. The main window owns one MovieViewControl;
// the surfaces (playcore/ui/CMovieStatic) turn mouse input into the calls below, and the control
// reaches the movie engines only through the narrow SurfaceEngine interface (the camera pair
// layer in the viewer, a recording stand-in in tests).
//
// Threads: user-interface thread only (the flick runs on a UI timer).
#include <array>
#include <cstdint>
#include <functional>

#include "playcore/SphereModel.h"

namespace quillar {

// What a movie surface needs from the engines, by camera index (0 front, 1 rear). Every call is
// a no-op returning 0 when that camera's engine was not created.
class SurfaceEngine {
public:
    virtual ~SurfaceEngine() = default;
    virtual int DragModelView(int camera, float dx, float dy, float zoom) = 0;
    virtual void CommitSphereDrag(int camera) = 0;
    virtual void ResetSphereView(int camera) = 0;
    // Returns 1 when the camera's picture is now mirrored (flipped), 0 otherwise.
    virtual int ToggleMirror(int camera) = 0;
    virtual void RefreshWindow(int camera) = 0;
    virtual void SetZoom(int camera, int centreX, int centreY, int offsetX, int offsetY, float zoom, int keepAspect) = 0;
    virtual void SetAspectMode(int camera, int mode) = 0;
    // Aspect mode of the reference engine's window 0; -1 when no engine was created.
    virtual int GetAspectMode() = 0;
    virtual void SetModelAspect(int camera, int width, int height) = 0;
    virtual bool GetVideoSize(int camera, int* width, int* height) = 0;
    // The picture rectangle as the engine last placed it (client coordinates).
    virtual Rect GetPictureRect(int camera) = 0;
    // 0 nothing open, 1 stopped, 2 playing, 3 paused.
    virtual int GetPlayState(int camera) = 0;
};

// Momentum of one camera's drags and flicks (pixels).
struct CMoment {
    virtual ~CMoment() = default;
    std::int32_t lastX = 0, lastY = 0;  // last pointer position
    float lastZoom = 1.0f;              // last zoom ApplyZoom applied
    std::int32_t accX = 0, accY = 0;    // offset accumulated since the last commit
    std::int32_t vx = 0, vy = 0;        // velocity: pixels per mouse move
    // Clears everything but the last applied zoom.
    void Clear() { lastX = lastY = accX = accY = vx = vy = 0; }
};

// Zoom of one camera (client pixels).
struct sZOOMSTATE {
    std::int32_t clickX = 0, clickY = 0;
    std::int32_t centreX = 0, centreY = 0;
    std::int32_t referenceX = 0, referenceY = 0;
    std::int32_t offsetX = 0, offsetY = 0;
    float previousZoom = 1.0f;
    float zoom = 1.0f;
};

// What the control knows of a camera's surface; the surface keeps it up to date.
struct SurfaceView {
    int clientWidth = 0, clientHeight = 0;
    int model = kModelSphere;  // display model shown (1..5)
    bool zoomMode = false;
    float zoom = 1.0f;         // copy of the zoom state's zoom
    int mark = 0;              // flipped (front) or mirrored (rear) mark of the last toggle
};

class MovieViewControl {
public:
    explicit MovieViewControl(SurfaceEngine& engine) : engine_(engine) {}

    SurfaceView& Surface(int camera) { return surfaces_[Index(camera)]; }
    CMoment& Moment(int camera) { return moments_[Index(camera)]; }
    sZOOMSTATE& Zoom(int camera) { return zooms_[Index(camera)]; }

    // 0 stretch, 1 keep the picture's proportions (the "DISPLAY"/"ASPECT" setting).
    int aspectFlag = 1;
    int mainCamera = 0;
    int secondCamera = 1;
    // Size whose centre ResetZoom uses: the movie area, or the monitor in full screen.
    int zoomAreaWidth = 0, zoomAreaHeight = 0;
    // Told the new zoom of a camera (the main window's zoom indicator); may be empty.
    std::function<void(int camera, float zoom)> zoomIndicator;
    // Clears the control panel's pan steps (reset command); may be empty.
    std::function<void()> clearPanelSteps;

    // Turns or pans the camera's view by a movement of (dx, dy) pixels; false when the model
    // refused a purely vertical drag (the momentum is then cleared).
    bool PanView(int camera, float zoom, bool axisLock, int dx, int dy);
    // A confirmed click at (x, y) in zoom mode: ×1 → ×2 → ×3 → ×1 towards the point.
    void ZoomStep(int camera, int x, int y);
    void ResetZoom(int camera);
    void ApplyZoom(int camera);
    void SetZoomMode(int camera, bool on);
    void ApplyModelAspect(int camera);
    void ApplyAspect(int camera);

    // One pass of a flick (every 30 ms): true while the flick goes on, false when it ended (the
    // drag is then committed).
    bool FlickPass(int camera);
    // Whether a release should start a flick: the last movement points within 30° of the whole
    // drag from press to release (models 3 and 4 only).
    static bool FlickQualifies(int model, int dragX, int dragY, int vx, int vy);

    // End of a sphere drag: the current orientation becomes the base of the next one.
    void CommitSphereDrag(int camera) { engine_.CommitSphereDrag(camera); }

    // Commands 38009, 38200-38203.
    void ToggleZoomMode();
    // Returns the new aspect flag; the caller stores "on" (1) or "off" (0).
    int AspectCommand();
    void ResetCommand(int menuCamera);
    int FlipCommand();
    int MirrorCommand();
    // Hands both cameras' zoom states to the engines (SetZoom), e.g. after a frame window moved.
    void HandZoomsToEngines(int keepAspect) { SetZoomAll(keepAspect); }

private:
    static int Index(int camera) { return camera == 1 ? 1 : 0; }
    void SetZoomAll(int keepAspect);

    SurfaceEngine& engine_;
    std::array<SurfaceView, 2> surfaces_{};
    std::array<CMoment, 2> moments_{};
    std::array<sZOOMSTATE, 2> zooms_{};
};

}  // namespace quillar

namespace quillar {

// What a movie surface paints when its camera has no picture.
enum class NoPicture {
    None,       // leave the presenter's picture alone
    Black,      // fill the client area black
    FrontText,  // UI text 197 (KV20) or 231 (KV21), red on black
    RearText,   // UI text 198, red on black
};

struct NoPictureInput {
    int camera = -1;          // the surface's camera; -1 before it was assigned
    bool hasFront = true;     // the recording has a front (main) picture
    bool hasRear = true;      // the recording has a rear picture
    bool opening = false;     // an open attempt runs
    bool noDataFlag = false;  // set by the main window (no movie, or the position passed its end)
};

NoPicture DecideNoPicture(const NoPictureInput& in);

}  // namespace quillar
