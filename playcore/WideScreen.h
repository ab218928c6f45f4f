#pragma once
// Endless panorama: four strips side by side (x offsets −0.5, 1.5, 3.5, 5.5), each the full
// 360° of the circular image from its centre (bottom) to radius 0.495 (top). The camera pans
// along them and jumps back by one strip when it leaves the middle, so the view never ends.
#include "playcore/ModelBase.h"

namespace quillar {

class WideScreen : public CFlatModel {
public:
    float pan = 1.0f;
    float previousZoom = 1.0f;

    int Number() const override { return kModelWideScreen; }
    void CreateVertices() override;
    void CreateIndices() override;
    int Drag(float dx, float dy, float zoom) override;

    // Texture coordinate of the strip point (X, Y), both in [0, 1].
    static void TexCoord(double X, double Y, float* u, float* v);

protected:
    float EyeX() const override { return 2 * (offsetX + pan); }
};

}  // namespace quillar
