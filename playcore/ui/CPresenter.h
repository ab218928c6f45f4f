#pragma once
// The OpenGL presenter of one movie surface: a QOpenGLWidget (OpenGL 3.3 core, no wait for the
// vertical blank) that receives a stream's decoded pictures as a FrameSink and draws the newest
// one through the window's display model.
//
// Drawing: the picture's planes are uploaded as 8-bit textures (Y, U, V; or Y and interleaved UV
// for NV12) and converted to RGB in the fragment shader with the frame's matrix (BT.601/709) and
// range. The active model's mesh is uploaded when the model holder reports a new mesh generation;
// its three matrices are set for every draw. Depth test "less", cleared to 1, no culling, clip
// depth 0..w as the models' projections expect. The picture is the same as CpuRenderer draws.
//
// Threads: Present and Flush come from a scheduler thread and only store the frame and queue a
// repaint; everything else, the model holder's view operations included, belongs to the UI
// thread (the holder has its own lock, so an engine may also call it from its thread).
#include <QOpenGLWidget>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <memory>
#include <mutex>

#include "playcore/CpuRenderer.h"
#include "playcore/DisplayState.h"
#include "playcore/PresenterControl.h"
#include "playcore/SphereModel.h"
#include "playcore/media/VideoFrame.h"

class QOpenGLFunctions_3_3_Core;
class QOpenGLShaderProgram;

namespace quillar::ui {

class CPresenter : public QOpenGLWidget, public media::FrameSink, public PresenterControl {
    Q_OBJECT
public:
    explicit CPresenter(QWidget* parent = nullptr);
    ~CPresenter() override;

    // The surface format every presenter asks for: OpenGL 3.3 core, depth buffer, swap interval 0.
    static QSurfaceFormat SurfaceFormat();

    // ---- FrameSink (any thread) ----
    void Present(media::VideoFramePtr frame) override;
    void Flush() override;

    // ---- UI thread ----
    // The model holder of this window (view operations of the engine go here).
    CSphereModel& Holder() { return holder_; }
    // ---- PresenterControl (the movie engine, UI thread) ----
    // The window's view block: unpacked into the models when a file opens, packed back when it
    // closes (see DisplayState.h).
    void SetDisplayState(const DisplayState& state) override;
    DisplayState GetDisplayState() override { return holder_.PackState(); }
    bool SetDisplayModel(int model) override;
    int DragModelView(float dx, float dy, float zoom) override;
    void CommitSphereDrag() override { holder_.CommitSphereDrag(); }
    int ToggleMirror() override;
    bool SetModelAspect(int numerator, int denominator) override;
    void ResetSphereView() override;
    void SetFrameSkipMode(int mode) override { holder_.SetFrameSkipMode(mode); }
    // While disabled, frames count as presented but are not drawn (the engine's EnablePresenter).
    void EnableDrawing(bool on) override { SetDrawingEnabled(on); }
    bool DrawingEnabled() const override { return drawingEnabled_.load(); }
    bool Refresh() override;
    void SurfaceSize(int* width, int* height) const override;
    // The engine's picture rectangle; from then on it replaces the presenter's own aspect fit.
    void SetDestinationRect(const Rect& rect, bool keepAspect) override;
    ViewRect GetModelViewRect() override { return holder_.GetModelViewRect(); }
    bool GrabImage(std::vector<std::uint8_t>* rgba, int* width, int* height) override;

    void SetDrawingEnabled(bool enabled);

    // Draws the held picture again (after a view change while paused or stopped).
    void Redraw();
    // The newest picture handed in (null before the first).
    media::VideoFramePtr CurrentFrame() const;

    // What the window shows, read back from its framebuffer at the client size (top row first).
    RgbaImage GrabCurrentImage();
    // The held picture drawn through `model` with `view` into an offscreen framebuffer of
    // width × height, as a window of that size would show it (still capture; the sphere takes
    // that size's aspect; its zoom, which the view block does not keep, is `sphereZoom`). An
    // empty picture when there is no frame or no OpenGL context.
    RgbaImage RenderOffscreen(int width, int height, int model, const DisplayState& view, float sphereZoom = 1.0f);

    // Saves the held picture as the window shows it, drawn offscreen at the capture size of its
    // display model (StillCaptureSize: the model's fixed size, or the picture's own size for the
    // square and flat models), as a JPEG written through a temporary file. False with a reason
    // in *error when there is no picture or the file cannot be written.
    bool SaveStill(const std::filesystem::path& out, int quality, std::string* error);
    // The same drawing on the CPU (no OpenGL context needed).
    static RgbaImage RenderOnCpu(const media::VideoFrame& frame, int width, int height, const DisplayState& view,
                                 float sphereZoom);

    // The destination rectangle of the picture in the client area (the picture's aspect kept,
    // centred), as last handed to the models.
    Rect DestinationRect() const { return destination_; }

    // Frames drawn by paintGL since creation (for tests and the benchmark).
    std::uint64_t DrawCount() const { return drawCount_; }

signals:
    // Queued from Present when a new frame waits to be drawn.
    void frameArrived();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Gl;
    void UpdateDrawable();
    void UpdateDestination(int pictureWidth, int pictureHeight);
    bool UploadFrame(const media::VideoFrame& frame);
    void DrawSnapshot(const CSphereModel::Snapshot& snap, int framebufferHeight, bool mainMesh);

    CSphereModel holder_;
    std::unique_ptr<Gl> gl_;

    mutable std::mutex frameLock_;
    media::VideoFramePtr pending_;   // newest frame not yet uploaded
    media::VideoFramePtr current_;   // frame whose planes are in the textures
    std::atomic<bool> repaintQueued_{false};
    std::atomic<bool> drawable_{false};  // visible with a non-empty client area
    std::atomic<bool> drawingEnabled_{true};

    Rect destination_;
    bool placedByEngine_ = false;
    int pictureWidth_ = 0, pictureHeight_ = 0;
    std::uint64_t drawCount_ = 0;
};

}  // namespace quillar::ui
