/*
 * Turns the movie surfaces' drags, flicks, zoom clicks and menu commands into SurfaceEngine calls
 * for cameras 0 and 1. Each camera has a SurfaceView, a CMoment and an sZOOMSTATE, and any camera
 * index other than 1 selects slot 0. ZoomStep and ResetZoom change only the zoom state; ApplyZoom
 * then copies the zoom to the surface and pans through PanView, which also serves drags and each
 * FlickPass. After a pan, CommitSphereDrag makes the current orientation the base for the next
 * drag.
 */
#include "playcore/MovieView.h"

#include <cmath>
#include <cstdlib>

namespace quillar {

bool MovieViewControl::PanView(int camera, float zoom, bool axisLock, int dx, int dy) {
    const SurfaceView& s = Surface(camera);
    // Single precision, in this order, as the models expect the movement.
    float u = 0, v = 0;
    // Example: zoom 1, clientWidth 600, dx 36 gives 60/360/600*36 = 0.01. A zero client size
    // leaves that axis at 0.
    if (s.clientWidth > 0) u = 60.0f / zoom / 360.0f / float(s.clientWidth) * float(dx);
    if (s.clientHeight > 0) v = 60.0f / zoom / 360.0f / float(s.clientHeight) * float(dy);
    // Keeps only the larger component; on a tie u is kept and v is zeroed.
    if (axisLock) {
        if (std::fabs(v) > std::fabs(u))
            u = 0;
        else
            v = 0;
    }
    const int r = engine_.DragModelView(camera, u, v, zoom);
    bool result = true;
    // The model refused a drag with no horizontal part, so the momentum is dropped and the drag
    // committed before false is returned.
    if (r == 0 && u == 0) {
        Moment(camera).Clear();
        engine_.CommitSphereDrag(camera);
        result = false;
    }
    const int state = engine_.GetPlayState(camera);
    // Redraws only when stopped or paused (states 1 and 3).
    if (state == 1 || state == 3) engine_.RefreshWindow(camera);
    return result;
}

void MovieViewControl::ZoomStep(int camera, int x, int y) {
    SurfaceView& s = Surface(camera);
    if (!s.zoomMode) return;
    sZOOMSTATE& z = Zoom(camera);
    z.clickX = x;
    z.clickY = y;
    const float zoom = z.zoom;
    // Stops on a negative or NaN zoom; the click point is already stored.
    if (!(zoom + 1.0f >= 1.0f)) return;
    z.previousZoom = zoom;
    // A zero width stops here, after previousZoom is saved but before the zoom changes.
    if (s.clientWidth == 0) return;
    const Rect r = engine_.GetPictureRect(camera);
    const Rect c{0, 0, s.clientWidth, s.clientHeight};
    // Example: zoom 1, x 200, r.right 640, clientWidth 640 gives trunc(640/1) = 640 and centreX
    // 200 − 640 + 640 = 200, so offsetX is 0.
    z.centreX = x - std::int32_t(std::trunc((float(x) * (zoom - 1.0f) + float(r.right)) / zoom)) + c.right;
    z.centreY = y - std::int32_t(std::trunc((float(y) * (zoom - 1.0f) + float(r.top)) / zoom)) + c.top;
    z.offsetX = x - z.centreX;
    z.offsetY = y - z.centreY;
    z.zoom = zoom + 1.0f;
    // The steps go 1 → 2 → 3 → 4; 4 resets to 1, and the next lines then put the reference back on
    // the click point.
    if (z.zoom > 3.0f) ResetZoom(camera);
    z.referenceX = x;
    z.referenceY = y;
    ApplyZoom(camera);
}

// Touches only the zoom state; ApplyZoom must follow before the engine sees it.
void MovieViewControl::ResetZoom(int camera) {
    sZOOMSTATE& z = Zoom(camera);
    z.centreX = zoomAreaWidth / 2;
    z.centreY = zoomAreaHeight / 2;
    z.referenceX = z.centreX;
    z.referenceY = z.centreY;
    z.previousZoom = z.zoom = 1.0f;
    z.offsetX = z.offsetY = 0;
}

void MovieViewControl::ApplyZoom(int camera) {
    SurfaceView& s = Surface(camera);
    const sZOOMSTATE& z = Zoom(camera);
    s.zoom = z.zoom;
    if (zoomIndicator) zoomIndicator(camera, z.zoom);
    // For a model outside 1..5, only the surface copy and the indicator change.
    if (s.model < kModelDivide || s.model > kModelRawPlain) return;
    ApplyModelAspect(camera);
    CMoment& m = Moment(camera);
    // Relative change since the last apply: 1 → 2 gives g = 1, and 3 → 1 gives −2/3. lastZoom
    // starts at 1 and only takes applied zooms, so it stays non-zero.
    const float g = (z.zoom - m.lastZoom) / m.lastZoom;
    m.lastZoom = z.zoom;
    const int dx = int(std::trunc(float(s.clientWidth / 2 - z.referenceX) * g));
    int dy = int(std::trunc(float(s.clientHeight / 2 - z.referenceY) * g));
    // WideScreen gets no vertical pan while the zoom's whole part is 1.
    if (s.model == kModelWideScreen && std::trunc(z.zoom) == 1.0f) dy = 0;
    PanView(camera, z.zoom, false, dx, dy);
    engine_.CommitSphereDrag(camera);
}

void MovieViewControl::SetZoomMode(int camera, bool on) {
    Surface(camera).zoomMode = on;
    if (zoomIndicator) zoomIndicator(camera, Zoom(camera).zoom);
    if (!on) {
        ResetZoom(camera);
        ApplyZoom(camera);
    }
}

void MovieViewControl::ApplyModelAspect(int camera) {
    const SurfaceView& s = Surface(camera);
    engine_.SetModelAspect(camera, s.clientWidth, s.clientHeight);
    // Only Divide, RawNormal and RawPlain take the aspect mode.
    if (s.model == kModelDivide || s.model == kModelRawNormal || s.model == kModelRawPlain)
        engine_.SetAspectMode(camera, aspectFlag);
}

void MovieViewControl::SetZoomAll(int keepAspect) {
    for (int camera : {0, 1}) {
        const sZOOMSTATE& z = Zoom(camera);
        engine_.SetZoom(camera, z.centreX, z.centreY, z.offsetX, z.offsetY, z.zoom, keepAspect);
    }
}

void MovieViewControl::ApplyAspect(int camera) {
    // Flag 1 sizes the model from the client area and hands the zooms on. Flag 0 sizes it from the
    // video instead and redraws. Any other value does nothing.
    if (aspectFlag == 1) {
        engine_.SetAspectMode(camera, 1);
        ApplyModelAspect(camera);
        SetZoomAll(0);
    } else if (aspectFlag == 0) {
        engine_.SetAspectMode(camera, 0);
        int w = 0, h = 0;
        engine_.GetVideoSize(camera, &w, &h);
        engine_.SetModelAspect(camera, w, h);
        engine_.RefreshWindow(camera);
    }
}

bool MovieViewControl::FlickQualifies(int model, int dragX, int dragY, int vx, int vy) {
    if (model != kModelSphere && model != kModelWideScreen) return false;
    if (dragX == 0 && dragY == 0) return false;
    const double dot = double(dragX) * vx + double(dragY) * vy;
    const double norms = (double(dragX) * dragX + double(dragY) * dragY) * (double(vx) * vx + double(vy) * vy);
    if (norms <= 0) return false;  // a zero velocity never flicks
    // The cosine of the angle must pass cos 30°. Example: a drag of (10, 0) and a velocity of (5,
    // 5) give 50/√5000 ≈ 0.707, so there is no flick.
    return dot / std::sqrt(norms) > 0.8660254037844386;
}

bool MovieViewControl::FlickPass(int camera) {
    CMoment& m = Moment(camera);
    const SurfaceView& s = Surface(camera);
    // The flick ends and commits once both speeds are 3 or less.
    if (!(std::abs(m.vx) > 3 || std::abs(m.vy) > 3)) {
        engine_.CommitSphereDrag(camera);
        return false;
    }
    // Keeps 99% and truncates, so 10 → 9 and 4 → 3, which ends the flick on the next pass.
    if (m.vx != 0) m.vx = std::int32_t(std::trunc(float(m.vx) * 0.99f));
    if (m.vy != 0) m.vy = std::int32_t(std::trunc(float(m.vy) * 0.99f));
    m.accX += m.vx;
    m.accY += m.vy;
    // WideScreen flicks are horizontal only, and the accumulated x is halved each pass.
    if (s.model == kModelWideScreen) {
        m.vy = 0;
        m.accY = 0;
        m.accX /= 2;
    }
    // Passes the accumulated offset, not the velocity, with the axis lock on.
    PanView(camera, s.zoom, true, m.accX, m.accY);
    return true;
}

void MovieViewControl::ToggleZoomMode() {
    for (int camera : {0, 1}) SetZoomMode(camera, !Surface(camera).zoomMode);
}

int MovieViewControl::AspectCommand() {
    const int mode = engine_.GetAspectMode();
    // An engine mode of 1 gives 0; any other mode, including −1 with no engine, gives 1.
    aspectFlag = mode == 1 ? 0 : 1;
    ApplyAspect(mainCamera);
    return aspectFlag;
}

void MovieViewControl::ResetCommand(int menuCamera) {
    // Any menu camera other than secondCamera falls back to mainCamera.
    const int camera = menuCamera == secondCamera ? secondCamera : mainCamera;
    if (Surface(camera).model != kModelSphere) return;
    if (clearPanelSteps) clearPanelSteps();
    Moment(camera).Clear();
    // Commits before the reset and again after the redraw.
    engine_.CommitSphereDrag(camera);
    engine_.ResetSphereView(camera);
    engine_.RefreshWindow(camera);
    engine_.CommitSphereDrag(camera);
}

int MovieViewControl::FlipCommand() {
    const int r = engine_.ToggleMirror(0);
    Surface(0).mark = r;
    const int state = engine_.GetPlayState(0);
    // Redraws unless nothing is open (0) or it is playing (2).
    if (state != 0 && state != 2) engine_.RefreshWindow(0);
    return r;
}

int MovieViewControl::MirrorCommand() {
    const int r = engine_.ToggleMirror(1);
    Surface(1).mark = r;
    const int state = engine_.GetPlayState(1);
    if (state != 0 && state != 2) engine_.RefreshWindow(1);
    return r;
}

}  // namespace quillar

namespace quillar {

// The checks run in order: no picture at all gives Black even while opening; an open attempt then
// gives None; a camera other than 0 or 1 gives None.
NoPicture DecideNoPicture(const NoPictureInput& in) {
    if (!in.hasFront && !in.hasRear) return NoPicture::Black;
    if (in.opening) return NoPicture::None;
    if (in.camera == 0) return (!in.hasFront || in.noDataFlag) ? NoPicture::FrontText : NoPicture::None;
    if (in.camera == 1) return (!in.hasRear || in.noDataFlag) ? NoPicture::RearText : NoPicture::None;
    return NoPicture::None;
}

}  // namespace quillar
