#pragma once
// The model holder of one movie window: the five display models, the active model number, the
// window's client size and the frame-skip divisor. The presenter owns one holder and draws the
// active model's mesh with its matrices (see CpuRenderer.h for the reference drawing).
//
// Threads: view operations come from the user-interface thread, drawing from the decoder's
// thread. Every public operation takes the holder lock; a drawer reads the active model's
// mesh and matrices through Snapshot(), which copies them under the lock.
#include <cstdint>
#include <mutex>

#include "playcore/CSphere.h"
#include "playcore/DisplayState.h"
#include "playcore/Divide.h"
#include "playcore/RawNormal.h"
#include "playcore/RawPlain.h"
#include "playcore/WideScreen.h"

namespace quillar {

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class CSphereModel {
public:
    CSphereModel() = default;
    CSphereModel(const CSphereModel&) = delete;
    CSphereModel& operator=(const CSphereModel&) = delete;

    // Builds the models' meshes for a client area. With model 5 active only RawPlain gets
    // resources; otherwise the sphere, RawNormal, Divide and WideScreen do.
    void CreateResources(int clientWidth, int clientHeight);
    void ReleaseResources();

    // Pointer drag or zoom change in the active model. dx and dy are the movie window's
    // normalised movements (60 / zoom / 360 × pixels / client size). Returns the model's result
    // (always 1 for the flat models; for the sphere 1 when the turn was applied as asked).
    int DragModelView(float dx, float dy, float zoom);
    // End of a sphere drag: the current orientation becomes the base of the next drag.
    void CommitSphereDrag();
    // With the sphere active: back to the initial orientation.
    void ResetSphereView();
    // Mirrors every model of the window. Returns 1 when the sphere was not mirrored before.
    int ToggleMirror();
    // Unless model 5 is active, the sphere's aspect becomes numerator / denominator.
    // A zero denominator is ignored.
    void SetModelAspect(int numerator, int denominator);
    void SetDestinationRect(const Rect& rect);
    ViewRect GetModelViewRect() const;
    // Selects model 1..5 and rebuilds the resources for the current size. Returns false (and
    // changes nothing) for another number.
    bool SetDisplayModel(int number);
    int DisplayModel() const;

    // Mode 2 draws every second frame, modes 0 and 1 every frame.
    void SetFrameSkipMode(int mode);
    int FrameDivisor() const;
    // Counts one Render call (redraws included) and tells whether it is drawn.
    bool CountFrame();

    void UnpackState(const DisplayState& state);
    DisplayState PackState() const;

    struct Snapshot {
        int model = 0;
        std::uint64_t meshGeneration = 0;  // changes whenever any model's mesh is rebuilt
        bool meshIncluded = false;
        Mesh mesh;
        ModelConstants constants;
        Viewport viewport;
        bool valid = false;  // false when the active model has no resources
    };
    // The active model's matrices and viewport, and its mesh unless the caller already holds
    // the mesh of knownGeneration (a presenter uploads the mesh once, then only the matrices).
    Snapshot TakeSnapshot(std::uint64_t knownGeneration = 0) const;

    // Direct access for tests and for callers that hold no other thread (still capture).
    CModelBase* Model(int number);
    CModelBase* ActiveModel() { return Model(model_); }
    RawPlain& rawPlain() { return rawPlain_; }
    RawNormal& rawNormal() { return rawNormal_; }
    Divide& divide() { return divide_; }
    WideScreen& wideScreen() { return wideScreen_; }
    CSphere& sphere() { return sphere_; }

private:
    void CreateResourcesLocked();
    CModelBase* ModelLocked(int number);
    const CModelBase* ModelLocked(int number) const;

    mutable std::mutex lock_;
    Divide divide_;
    RawNormal rawNormal_;
    CSphere sphere_;
    WideScreen wideScreen_;
    RawPlain rawPlain_;
    int model_ = kModelRawNormal;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int frameDivisor_ = 1;
    std::uint64_t frameCounter_ = 0;
    std::uint64_t meshGeneration_ = 0;
};

}  // namespace quillar
