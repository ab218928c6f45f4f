/*
 * Builds the textured quad that RawPlain and RawNormal share, fits it to 16:9 for RawPlain, and
 * turns drags into picture offsets while zoomed.
 */
#include "playcore/RawPlain.h"

namespace quillar {

void BuildFlatQuad(Mesh& mesh, float sx, float sy) {
    mesh.vertices = {
        MakeVertex(-1 * sx, -1 * sy, 0, 0, 1),
        MakeVertex(-1 * sx, 1 * sy, 0, 0, 0),
        MakeVertex(1 * sx, -1 * sy, 0, 1, 1),
        MakeVertex(1 * sx, 1 * sy, 0, 1, 0),
    };
}

void RawPlain::CreateVertices() {
    float sx = 1, sy = 1;
    float W = float(clientWidth_), H = float(clientHeight_);
    if (W > 0 && H > 0) {  // an empty (minimised) client area keeps the unfitted quad
        // Example: 1920×800 is wider than 1.777 × 800 = 1421.6, so sx = 1421.6/1920 ≈ 0.74 and sy
        // = 1. A narrower window scales y instead.
        if (W > 1.777f * H)
            sx = 1.777f * H / W;
        else
            sy = W / (1.777f * H);
    }
    BuildFlatQuad(mesh_, sx, sy);
}

void RawPlain::CreateIndices() { mesh_.indices = {0, 3, 1, 0, 2, 3}; }

int RawPlain::Drag(float dx, float dy, float z) {
    zoom = z;
    if (s < 0) {
        dx = -dx;
        dy = -dy;
    }
    // A negative s flips the drag. At a zoom of exactly 1 the offsets reset to 0.
    if (zoom != 1.0f) {
        offsetX -= 14.137167f * dx;
        offsetY += 14.137167f * dy;
    } else {
        offsetX = 0;
        offsetY = 0;
    }
    return 1;
}

}  // namespace quillar
