#pragma once
// Flat 16:9 picture: one quad fitted to 16:9 inside the window. The mirror looks at the quad
// from behind (eye depth −1.1 ↔ 1.1), which shows the picture left-right mirrored.
#include "playcore/ModelBase.h"

namespace quillar {

// The textured unit quad shared by RawPlain and RawNormal: corners (±1, ±1, 0), indices
// 0, 3, 1, 0, 2, 3, with x scaled by sx and y by sy.
void BuildFlatQuad(Mesh& mesh, float sx, float sy);

class RawPlain : public CFlatModel {
public:
    int Number() const override { return kModelRawPlain; }
    void CreateVertices() override;
    void CreateIndices() override;
    int Drag(float dx, float dy, float zoom) override;
    void ToggleMirror() override { eyeDepth = (eyeDepth == -1.1f) ? 1.1f : -1.1f; }
};

}  // namespace quillar
