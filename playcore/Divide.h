#pragma once
// 2-split view: two grids of 64 × 64 cells stacked vertically, each unrolling 180° of the
// circular image between radii 0.221 and 0.484 into a half-panorama.
#include "playcore/ModelBase.h"

namespace quillar {

class Divide : public CFlatModel {
public:
    int Number() const override { return kModelDivide; }
    void CreateVertices() override;
    void CreateIndices() override;
    int Drag(float dx, float dy, float zoom) override;

    // Texture coordinate of the grid point (X, Y) of half h (X in [0, 1], Y in [h − 1, h]).
    static void TexCoord(int half, double X, double Y, float* u, float* v);

protected:
    float EyeX() const override { return offsetX + 0.5f; }
};

}  // namespace quillar
