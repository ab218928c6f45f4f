#pragma once
// The display models: a frame is drawn as a texture on a small mesh seen through a camera.
//
// A model owns its mesh (vertices and 16-bit triangle-list indices) and the parameters of its
// camera; it produces the three matrices of the constant buffer. It never draws: the OpenGL
// presenter and the CPU renderer (CpuRenderer.h) both take the mesh and the matrices and draw
// them the same way. Models are not thread-safe on their own; the holder (CSphereModel) guards
// them with its lock.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "playcore/Math3D.h"

namespace quillar {

// Display model numbers as stored in DisplayState and used by the engine.
enum DisplayModelNumber : int {
    kModelDivide = 1,      // 2-split
    kModelRawNormal = 2,   // square, default
    kModelSphere = 3,      // free-look sphere
    kModelWideScreen = 4,  // panorama
    kModelRawPlain = 5,    // flat 16:9
};

// 32-byte vertex: POSITION (3 floats), NORMAL (3 floats), TEXCOORD (2 floats).
struct Vertex {
    float position[3];
    float normal[3];
    float texcoord[2];
};
static_assert(sizeof(Vertex) == 32, "vertex layout is shared with the GPU input layout");

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;  // triangle list
};

// The three matrices, row-vector convention (see Math3D.h).
struct ModelConstants {
    Mat4 world = Mat4::Identity();
    Mat4 view = Mat4::Identity();
    Mat4 projection = Mat4::Identity();
};

// The 192-byte constant buffer as the shader reads it: each matrix transposed, 16 floats each,
// in the order world, view, projection. Read as column-major (OpenGL's default) the floats give
// back the row-vector matrices above.
std::array<float, 48> PackConstantBuffer(const ModelConstants& c);

struct ViewRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct Viewport {
    float x = 0, y = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};

// Builds one vertex with normal = position.
Vertex MakeVertex(float x, float y, float z, float u, float v);

// Appends a grid of cells, each cell four vertices in the order (X0,Y0), (X0,Y1), (X1,Y0),
// (X1,Y1) and the triangles (0,1,3), (0,2,3), over cells × cells cells of the unit square;
// corner(X, Y) returns the vertex at a grid point. Rows (Y) are the outer loop.
template <typename CornerFn>
void AppendGrid(Mesh& mesh, int cells, CornerFn corner) {
    for (int j = 0; j < cells; ++j) {
        for (int k = 0; k < cells; ++k) {
            auto base = static_cast<std::uint16_t>(mesh.vertices.size());
            double x0 = double(k) / cells, x1 = double(k + 1) / cells;
            double y0 = double(j) / cells, y1 = double(j + 1) / cells;
            mesh.vertices.push_back(corner(x0, y0));
            mesh.vertices.push_back(corner(x0, y1));
            mesh.vertices.push_back(corner(x1, y0));
            mesh.vertices.push_back(corner(x1, y1));
            for (int idx : {0, 1, 3, 0, 2, 3}) mesh.indices.push_back(static_cast<std::uint16_t>(base + idx));
        }
    }
}

class CModelBase {
public:
    virtual ~CModelBase() = default;

    virtual int Number() const = 0;

    // Builds the mesh for the current client size (the flat quads fit themselves to it).
    virtual void CreateVertices() = 0;
    virtual void CreateIndices() = 0;
    // Settles the camera after the resources were made (the sphere takes the client aspect).
    virtual void SetupView() = 0;
    // The matrices for the current parameters.
    virtual ModelConstants UpdateConstants() const = 0;
    // The viewport is always the window's client area; the rectangle is kept for
    // GetModelViewRect.
    virtual void SetViewport(const ViewRect& rect);

    virtual void ReleaseResources();
    // Keeps the client size, builds vertices and indices, then SetupView.
    virtual void CreateResources(int clientWidth, int clientHeight);

    // Moves or turns the view by a pointer drag (see CSphereModel::DragModelView).
    virtual int Drag(float dx, float dy, float zoom) = 0;
    // Left-right mirror (flat 16:9) or upside-down turn (other models); see ToggleMirror.
    virtual void ToggleMirror() = 0;

    bool HasResources() const { return hasResources_; }
    const Mesh& GetMesh() const { return mesh_; }
    const Viewport& GetViewport() const { return viewport_; }
    const ViewRect& GetViewRect() const { return viewRect_; }
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    std::size_t VertexCount() const { return mesh_.vertices.size(); }
    std::size_t IndexCount() const { return mesh_.indices.size(); }

    float aspect = 1.0f;

protected:
    Mesh mesh_;
    Viewport viewport_;
    ViewRect viewRect_;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    bool hasResources_ = false;
};

// Shared camera of the flat models (RawPlain, RawNormal, Divide, WideScreen): eye and target
// at (eyeX, offset y), up (0, s, 0), vertical field of view 84° / zoom, near 0.1, far 10.
class CFlatModel : public CModelBase {
public:
    float s = 0.1f;
    float eyeDepth = -1.1f;
    float zoom = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;

    void SetupView() override {}
    ModelConstants UpdateConstants() const override;
    void ToggleMirror() override { s = -s; }

protected:
    virtual float EyeX() const { return offsetX; }
};

using ModelPtr = std::unique_ptr<CModelBase>;

}  // namespace quillar
