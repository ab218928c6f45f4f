#pragma once
// What a movie engine asks of the presenter of one movie surface, besides the frames it hands
// over through FrameSink: the window's display-model commands, its display state, drawing on or
// off, the picture rectangle and the current image.
//
// The OpenGL presenter implements it (one per movie surface); tests use small fakes. The engine
// calls these from the user-interface thread only, while frames may arrive at the same time on a
// scheduler thread; the presenter guards its model holder accordingly (CSphereModel takes its own
// lock). No call may block on a scheduler thread.
#include <cstdint>
#include <vector>

#include "playcore/DisplayState.h"
#include "playcore/ModelBase.h"
#include "playcore/SphereModel.h"

namespace quillar {

class PresenterControl {
  public:
    virtual ~PresenterControl() = default;

    // On open the session hands the window's display state to the presenter (the block is kept
    // whole and its model, camera and view fields are unpacked into the models); on close it
    // reads the state back, so the next file shows the same view.
    virtual void SetDisplayState(const DisplayState& state) = 0;
    virtual DisplayState GetDisplayState() = 0;

    // Display-model commands (see CSphereModel for their meaning and results).
    virtual bool SetDisplayModel(int model) = 0;  // 1..5; re-creates the drawing resources
    virtual int DragModelView(float dx, float dy, float zoom) = 0;
    virtual void CommitSphereDrag() = 0;
    virtual int ToggleMirror() = 0;  // 1 when the picture is now mirrored
    // Re-reads the surface size; then, unless model 5 is active, sets the sphere's aspect and
    // redraws. False when the surface cannot be drawn.
    virtual bool SetModelAspect(int numerator, int denominator) = 0;
    virtual void ResetSphereView() = 0;
    virtual void SetFrameSkipMode(int mode) = 0;  // 2: every second frame drawn

    // Drawing on or off. While off, presented frames are counted as shown and not drawn.
    virtual void EnableDrawing(bool on) = 0;
    virtual bool DrawingEnabled() const = 0;
    // Re-applies the model, re-reads the surface size and redraws the last frame. False when
    // there is nothing to draw on.
    virtual bool Refresh() = 0;

    // The surface's client size in pixels (0 × 0 while it has no size).
    virtual void SurfaceSize(int* width, int* height) const = 0;
    // The picture rectangle in surface pixels (see the engine's zoom placement) and whether the
    // picture keeps its aspect inside it.
    virtual void SetDestinationRect(const Rect& rect, bool keepAspect) = 0;
    // The source rectangle of the active display model (zeros without a model).
    virtual ViewRect GetModelViewRect() = 0;

    // The picture exactly as the surface shows it: RGBA, rows top to bottom, at the surface's
    // size. False when nothing has been drawn.
    virtual bool GrabImage(std::vector<std::uint8_t>* rgba, int* width, int* height) = 0;
};

}  // namespace quillar
