/*
 * Builds the 2-split mesh and its drag handling. CreateVertices lays two 64 × 64 grids side by
 * side in x, one per half, and TexCoord gives every grid point its place on the circular image by
 * angle and radius. Drag pans the camera only while zoomed in.
 */
#include "playcore/Divide.h"

#include <cmath>

namespace quillar {

void Divide::TexCoord(int half, double X, double Y, float* u, float* v) {
    // Y = −1 gives psi = −π/2 and Y = 0 gives π/2, so rho × 0.256 runs from about 0.221 to 0.484.
    // Half 1 shifts both angles so its Y in [0, 1] covers the same radii on the other side of the
    // circle.
    double phi = kPi * X + 3 * kPi / 2;
    double psi = kPi * Y + kPi / 2;
    if (half == 1) {
        phi += kPi;
        psi -= kPi;
    }
    double rho = std::sqrt(2 * (std::sin(psi / 2) + 1.08));
    *u = float(0.5 + 0.256 * rho * std::sin(-phi));
    *v = float(0.5 + 0.256 * rho * std::cos(-phi));
}

void Divide::CreateVertices() {
    mesh_.vertices.clear();
    mesh_.indices.clear();
    mesh_.vertices.reserve(32768);
    mesh_.indices.reserve(49152);
    // The grid helper also writes the indices of each cell; CreateIndices keeps them.
    for (int h = 0; h < 2; ++h) {
        AppendGrid(mesh_, 64, [h](double X, double y) {
            double Y = y + h - 1;
            float u, v;
            TexCoord(h, X, Y, &u, &v);
            // X from 0 to 1 maps to x from −0.49 to 1.49.
            return MakeVertex(float(1.98 * X - 0.49), float(Y), 0, u, v);
        });
    }
}

void Divide::CreateIndices() {}

int Divide::Drag(float dx, float dy, float z) {
    zoom = z;
    // A mirrored view (negative s) reverses the drag so the picture still follows the pointer.
    if (s < 0) {
        dx = -dx;
        dy = -dy;
    }
    if (zoom != 1.0f) {
        offsetX -= 9.424778f * dx;
        offsetY += 13.163274f * dy;
    } else {
        // At zoom 1 any pan is dropped and the view recentres.
        offsetX = 0;
        offsetY = 0;
    }
    return 1;
}

}  // namespace quillar
