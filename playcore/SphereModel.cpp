/*
 * Owns one instance of each of the five display models behind one mutex. Public methods lock and
 * then delegate to the *Locked helpers, which expect the lock already held. model_ picks the
 * active model. meshGeneration_ rises on every rebuild or release, so TakeSnapshot can leave out a
 * mesh the caller already has. UnpackState and PackState move the models' values to and from a
 * DisplayState so that one file's view carries over to the next.
 */
#include "playcore/SphereModel.h"

namespace quillar {

// Returns null for numbers outside the five models; the caller holds the lock.
CModelBase* CSphereModel::ModelLocked(int number) {
    switch (number) {
        case kModelDivide: return &divide_;
        case kModelRawNormal: return &rawNormal_;
        case kModelSphere: return &sphere_;
        case kModelWideScreen: return &wideScreen_;
        case kModelRawPlain: return &rawPlain_;
        default: return nullptr;
    }
}

const CModelBase* CSphereModel::ModelLocked(int number) const {
    return const_cast<CSphereModel*>(this)->ModelLocked(number);
}

// The pointer outlives the lock; the model itself lives as long as this object.
CModelBase* CSphereModel::Model(int number) {
    std::lock_guard g(lock_);
    return ModelLocked(number);
}

void CSphereModel::CreateResourcesLocked() {
    // A new generation makes the next snapshot send the rebuilt mesh.
    ++meshGeneration_;
    for (CModelBase* m : {static_cast<CModelBase*>(&divide_), static_cast<CModelBase*>(&rawNormal_),
                          static_cast<CModelBase*>(&sphere_), static_cast<CModelBase*>(&wideScreen_),
                          static_cast<CModelBase*>(&rawPlain_)})
        m->ReleaseResources();
    // With RawPlain active only it gets resources; otherwise the other four are built and RawPlain
    // stays released.
    if (model_ == kModelRawPlain) {
        rawPlain_.CreateResources(clientWidth_, clientHeight_);
    } else {
        sphere_.CreateResources(clientWidth_, clientHeight_);
        rawNormal_.CreateResources(clientWidth_, clientHeight_);
        divide_.CreateResources(clientWidth_, clientHeight_);
        wideScreen_.CreateResources(clientWidth_, clientHeight_);
    }
}

void CSphereModel::CreateResources(int clientWidth, int clientHeight) {
    std::lock_guard g(lock_);
    clientWidth_ = clientWidth;
    clientHeight_ = clientHeight;
    CreateResourcesLocked();
}

void CSphereModel::ReleaseResources() {
    std::lock_guard g(lock_);
    ++meshGeneration_;
    for (int n = kModelDivide; n <= kModelRawPlain; ++n) ModelLocked(n)->ReleaseResources();
}

int CSphereModel::DragModelView(float dx, float dy, float zoom) {
    std::lock_guard g(lock_);
    // Shown code only ever assigns model_ a number that ModelLocked accepts.
    return ModelLocked(model_)->Drag(dx, dy, zoom);
}

void CSphereModel::CommitSphereDrag() {
    std::lock_guard g(lock_);
    // Commits the sphere whichever model is active.
    sphere_.CommitDrag();
}

void CSphereModel::ResetSphereView() {
    std::lock_guard g(lock_);
    if (model_ == kModelSphere) sphere_.ResetView();
}

int CSphereModel::ToggleMirror() {
    std::lock_guard g(lock_);
    // Read before toggling: 1 when the sphere's s was positive. All five models toggle together so
    // they stay in step.
    bool wasPositive = sphere_.s > 0;
    sphere_.ToggleMirror();
    rawPlain_.ToggleMirror();
    rawNormal_.ToggleMirror();
    divide_.ToggleMirror();
    wideScreen_.ToggleMirror();
    return wasPositive ? 1 : 0;
}

void CSphereModel::SetModelAspect(int numerator, int denominator) {
    std::lock_guard g(lock_);
    // A zero denominator, or RawPlain being active, leaves the aspect as it is. For example,
    // 1920/1080 gives ≈ 1.778.
    if (denominator == 0 || model_ == kModelRawPlain) return;
    sphere_.aspect = float(numerator) / float(denominator);
}

void CSphereModel::SetDestinationRect(const Rect& rect) {
    std::lock_guard g(lock_);
    // Turns edges into origin and size: {10, 20, 650, 500} becomes {10, 20, 640, 480}.
    ModelLocked(model_)->SetViewport(ViewRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top});
}

ViewRect CSphereModel::GetModelViewRect() const {
    std::lock_guard g(lock_);
    return ModelLocked(model_)->GetViewRect();
}

bool CSphereModel::SetDisplayModel(int number) {
    std::lock_guard g(lock_);
    // An unknown number changes nothing. A valid one rebuilds resources, even when it is
    // unchanged.
    if (!ModelLocked(number)) return false;
    model_ = number;
    CreateResourcesLocked();
    return true;
}

int CSphereModel::DisplayModel() const {
    std::lock_guard g(lock_);
    return model_;
}

void CSphereModel::SetFrameSkipMode(int mode) {
    std::lock_guard g(lock_);
    // Any mode other than 2 draws every frame.
    frameDivisor_ = (mode == 2) ? 2 : 1;
}

int CSphereModel::FrameDivisor() const {
    std::lock_guard g(lock_);
    return frameDivisor_;
}

bool CSphereModel::CountFrame() {
    std::lock_guard g(lock_);
    // With divisor 2, counts 0, 2, 4… draw. The counter runs on across mode changes.
    bool draw = frameCounter_ % std::uint64_t(frameDivisor_) == 0;
    ++frameCounter_;
    return draw;
}

void CSphereModel::UnpackState(const DisplayState& st) {
    std::lock_guard g(lock_);
    // An unknown stored model keeps the current one.
    if (ModelLocked(st.model)) model_ = st.model;
    sphere_.s = st.sphereS;
    sphere_.zoom = 1.0f;  // not kept between files
    sphere_.orientation = st.orientation;
    sphere_.saved = st.savedOrientation;
    sphere_.corners = st.corners;
    sphere_.RebuildMatrix();

    wideScreen_.pan = st.wideScreen.pan;
    wideScreen_.s = st.wideScreen.s;
    wideScreen_.offsetX = st.wideScreen.offsetX;
    wideScreen_.offsetY = st.wideScreen.offsetY;
    wideScreen_.zoom = st.wideScreen.zoom;
    // Seeds previousZoom with the restored zoom.
    wideScreen_.previousZoom = st.wideScreen.zoom;
    wideScreen_.aspect = st.wideScreen.aspect;
    // Models whose mirror lives in s start from eye depth −1.1. RawPlain restores its stored depth
    // below, because that depth is its mirror.
    wideScreen_.eyeDepth = -1.1f;

    auto flat = [](CFlatModel& m, const FlatModelValues& v) {
        m.s = v.s;
        m.offsetX = v.offsetX;
        m.offsetY = v.offsetY;
        m.zoom = v.zoom;
        m.aspect = v.aspect;
        m.eyeDepth = -1.1f;
    };
    flat(rawNormal_, st.rawNormal);
    flat(divide_, st.divide);

    rawPlain_.s = st.rawPlain.s;
    rawPlain_.eyeDepth = st.rawPlain.eyeDepth;
    rawPlain_.offsetX = st.rawPlain.offsetX;
    rawPlain_.offsetY = st.rawPlain.offsetY;
    rawPlain_.zoom = st.rawPlain.zoom;
    rawPlain_.aspect = st.rawPlain.aspect;
}

// The sphere's zoom and WideScreen's previousZoom are not packed.
DisplayState CSphereModel::PackState() const {
    std::lock_guard g(lock_);
    DisplayState st;
    st.model = model_;
    st.sphereS = sphere_.s;
    st.orientation = sphere_.orientation;
    st.savedOrientation = sphere_.saved;
    st.corners = sphere_.corners;

    st.wideScreen.pan = wideScreen_.pan;
    st.wideScreen.s = wideScreen_.s;
    st.wideScreen.offsetX = wideScreen_.offsetX;
    st.wideScreen.offsetY = wideScreen_.offsetY;
    st.wideScreen.zoom = wideScreen_.zoom;
    st.wideScreen.aspect = wideScreen_.aspect;

    auto flat = [](const CFlatModel& m) {
        return FlatModelValues{m.s, m.offsetX, m.offsetY, m.zoom, m.aspect};
    };
    st.rawNormal = flat(rawNormal_);
    st.divide = flat(divide_);

    st.rawPlain.s = rawPlain_.s;
    st.rawPlain.eyeDepth = rawPlain_.eyeDepth;
    st.rawPlain.offsetX = rawPlain_.offsetX;
    st.rawPlain.offsetY = rawPlain_.offsetY;
    st.rawPlain.zoom = rawPlain_.zoom;
    st.rawPlain.aspect = rawPlain_.aspect;
    return st;
}

CSphereModel::Snapshot CSphereModel::TakeSnapshot(std::uint64_t knownGeneration) const {
    std::lock_guard g(lock_);
    Snapshot snap;
    const CModelBase* m = ModelLocked(model_);
    snap.model = model_;
    snap.meshGeneration = meshGeneration_;
    // Without resources only the model and generation are filled in.
    snap.valid = m->HasResources();
    if (!snap.valid) return snap;
    // The mesh is copied only when the caller's generation is out of date.
    if (knownGeneration != meshGeneration_) {
        snap.mesh = m->GetMesh();
        snap.meshIncluded = true;
    }
    snap.constants = m->UpdateConstants();
    snap.viewport = m->GetViewport();
    return snap;
}

}  // namespace quillar
