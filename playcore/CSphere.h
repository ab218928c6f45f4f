#pragma once
// Free-look sphere: the circular image mapped equisolid-angle onto the inside of a unit sphere
// about the +y axis (ring 48, the pole at +y, is the image centre), seen from just inside it.
// Dragging turns the sphere by a quaternion; a turn that would show area more than 135° from
// the image axis is bent towards the nearest allowed direction and shortened.
#include <array>

#include "playcore/ModelBase.h"

namespace quillar {

// Orientation block: base and current quaternion (w, x, y, z) and the rotation matrix of the
// current quaternion written for row vectors (row-major, 16 values).
struct SphereOrientation {
    std::array<double, 4> base{1, 0, 0, 0};
    std::array<double, 4> current{1, 0, 0, 0};
    std::array<double, 16> matrix{};
};

using Quat = std::array<double, 4>;  // w, x, y, z

// Hamilton product a ⊗ b.
Quat QuatMultiply(const Quat& a, const Quat& b);
// Rotation matrix of a unit quaternion for row vectors (v' = v × M), row-major.
std::array<double, 16> QuatToRowMatrix(const Quat& q);

// The eight view-corner unit vectors the turn limit checks (x, y, z, 0).
std::array<std::array<float, 4>, 8> DefaultViewCorners();

class CSphere : public CModelBase {
public:
    float s = 0.1f;
    float zoom = 1.0f;
    SphereOrientation orientation;
    SphereOrientation saved;
    std::array<std::array<float, 4>, 8> corners = DefaultViewCorners();

    int Number() const override { return kModelSphere; }
    void CreateVertices() override;
    void CreateIndices() override;
    // Takes the client aspect and rebuilds the matrix from the current quaternion.
    void SetupView() override;
    ModelConstants UpdateConstants() const override;
    // Returns 1 when the turn could be applied as asked (angle 0° allowed), 0 when it was bent
    // towards an allowed direction or refused (no allowed direction: nothing changes).
    int Drag(float dx, float dy, float zoom) override;
    void ToggleMirror() override;

    void CommitDrag() { orientation.base = orientation.current; }
    void ResetView();
    void RebuildMatrix() { orientation.matrix = QuatToRowMatrix(orientation.current); }

    // True when every view corner, turned by the quaternion, stays within 135° of the image axis.
    bool CornersAllowed(const Quat& q) const;
};

}  // namespace quillar
