#include "playcore/ModelBase.h"

namespace quillar {

// Holds the parts shared by the models. It packs the constant buffer, builds vertices, handles the
// base resource lifecycle and the common camera of the flat models. CreateResources fixes the
// order: clear the mesh, build it, then settle the view.
std::array<float, 48> PackConstantBuffer(const ModelConstants& c) {
    std::array<float, 48> out{};
    const Mat4* mats[3] = {&c.world, &c.view, &c.projection};
    for (int n = 0; n < 3; ++n) {
        // Transposing lets a column-major read of the floats give back the row-vector matrix.
        Mat4 t = mats[n]->Transposed();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) out[n * 16 + i * 4 + j] = t.m[i][j];
    }
    return out;
}

Vertex MakeVertex(float x, float y, float z, float u, float v) {
    return Vertex{{x, y, z}, {x, y, z}, {u, v}};
}

void CModelBase::SetViewport(const ViewRect& rect) {
    viewRect_ = rect;
    // The viewport always spans the client size, whatever the rectangle says.
    viewport_ = Viewport{0, 0, float(clientWidth_), float(clientHeight_), 0, 1};
}

void CModelBase::ReleaseResources() {
    mesh_ = Mesh{};
    hasResources_ = false;
}

void CModelBase::CreateResources(int clientWidth, int clientHeight) {
    // The mesh is cleared first, so the build always starts from an empty mesh.
    ReleaseResources();
    clientWidth_ = clientWidth;
    clientHeight_ = clientHeight;
    viewport_ = Viewport{0, 0, float(clientWidth_), float(clientHeight_), 0, 1};
    CreateVertices();
    CreateIndices();
    hasResources_ = true;
    SetupView();
}

ModelConstants CFlatModel::UpdateConstants() const {
    ModelConstants c;
    float ex = EyeX();
    // The eye sits eyeDepth in front of the z = 0 plane and looks straight at it. A negative s
    // turns the picture upside down.
    c.view = LookAtLH({ex, offsetY, eyeDepth}, {ex, offsetY, 0}, {0, s, 0});
    // Zoom 2 narrows the field of view to 42°.
    c.projection = PerspectiveFovLH(DegToRad(84.0f) / zoom, aspect, 0.1f, 10.0f);
    return c;
}

}  // namespace quillar
