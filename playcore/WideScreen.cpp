#include "playcore/WideScreen.h"

#include <cmath>

namespace quillar {

void WideScreen::TexCoord(double X, double Y, float* u, float* v) {
    double rho = std::sqrt(2 * (std::sin((Y - 1) * kPi / 2) + 1));
    double omega = -(2 * kPi * X + kPi / 2);
    *u = float(0.5 + 0.35 * rho * std::sin(omega));
    *v = float(0.5 + 0.35 * rho * std::cos(omega));
}

void WideScreen::CreateVertices() {
    mesh_.vertices.clear();
    mesh_.indices.clear();
    mesh_.vertices.reserve(65536);
    mesh_.indices.reserve(98304);
    // The grid helper also writes the indices of each cell; CreateIndices keeps them.
    for (float offset : {-0.5f, 1.5f, 3.5f, 5.5f}) {
        AppendGrid(mesh_, 64, [offset](double X, double Y) {
            float u, v;
            TexCoord(X, Y, &u, &v);
            return MakeVertex(float(2 * X + offset), float(2 * Y - 1), 0, u, v);
        });
    }
}

void WideScreen::CreateIndices() {}

int WideScreen::Drag(float dx, float dy, float z) {
    zoom = z;
    if (s < 0) {
        dx = -dx;
        dy = -dy;
    }
    if (zoom == previousZoom) {
        pan -= 2 * dx;
    } else if (zoom != 1.0f) {
        offsetX -= float(2 * kPi) * dx;
        offsetY += 14.137167f * dy;
    } else {
        offsetX = 0;
        offsetY = 0;
    }
    // The strips repeat every 2 units, so jumping the pan back to the middle strip is seamless.
    if ((dx >= 0 && pan < 1.0f) || (dx < 0 && pan > 3.0f)) pan = 2.0f;
    previousZoom = zoom;
    return 1;
}

}  // namespace quillar
