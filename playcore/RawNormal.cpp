/*
 * Fits the flat quad to a square inside the client area and moves the picture while it is zoomed.
 */
#include "playcore/RawNormal.h"

#include "playcore/RawPlain.h"

namespace quillar {

void RawNormal::CreateVertices() {
    float sx = 1, sy = 1;
    float W = float(clientWidth_), H = float(clientHeight_);
    if (W > 0 && H > 0) {
        // The shorter side decides: 800×600 gives sx = 0.75, sy = 1. An empty area keeps the unit
        // quad.
        if (H < W)
            sx = H / W;
        else
            sy = W / H;
    }
    BuildFlatQuad(mesh_, sx, sy);
}

void RawNormal::CreateIndices() { mesh_.indices = {0, 3, 1, 0, 2, 3}; }

int RawNormal::Drag(float dx, float dy, float z) {
    zoom = z;
    // A negative s (mirrored) reverses the drag. At a zoom of exactly 1 the offsets snap back to
    // 0, and the result is always 1.
    if (s < 0) {
        dx = -dx;
        dy = -dy;
    }
    if (zoom != 1.0f) {
        offsetX -= 13.163274f * dx;
        offsetY += 13.163274f * dy;
    } else {
        offsetX = 0;
        offsetY = 0;
    }
    return 1;
}

}  // namespace quillar
