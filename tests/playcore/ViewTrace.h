#pragma once
// Where a view's pixels should land on the texture, traced independently of the renderer:
// a ray through the pixel centre is followed to the model's surface and the surface point is
// turned into a texture coordinate with the models' own formulas (not their meshes).
#include <array>
#include <cmath>
#include <optional>

#include "playcore/Math3D.h"

namespace quillar::trace {

struct UV {
    double u, v;
};

// Point on the plane z = 0 seen through the centre of pixel (px, py) by a flat model's camera
// at (ex, ey, −depth) looking along +z with up +y, vertical field of view fovDeg, aspect a,
// in a w × h window.
inline void FlatRay(int px, int py, int w, int h, double ex, double ey, double depth, double fovDeg, double a, double* x,
             double* y) {
    double nx = (px + 0.5) / w * 2 - 1, ny = 1 - (py + 0.5) / h * 2;
    double t = std::tan(fovDeg / 2 * kPi / 180) * depth;
    *x = ex + nx * t * a;
    *y = ey + ny * t;
}

// Texture coordinate of the fitted square quad (RawNormal) at plane point (x, y).
inline std::optional<UV> SquareQuad(double x, double y, double sx, double sy) {
    if (std::abs(x) > sx || std::abs(y) > sy) return std::nullopt;
    return UV{(x / sx + 1) / 2, (1 - y / sy) / 2};
}

inline std::optional<UV> DivideAt(double x, double y) {
    double X = (x + 0.49) / 1.98;
    if (X < 0 || X > 1 || y < -1 || y > 1) return std::nullopt;
    int half = y < 0 ? 0 : 1;
    double phi = kPi * X + 3 * kPi / 2, psi = kPi * y + kPi / 2;
    if (half == 1) {
        phi += kPi;
        psi -= kPi;
    }
    double rho = std::sqrt(2 * (std::sin(psi / 2) + 1.08));
    return UV{0.5 + 0.256 * rho * std::sin(-phi), 0.5 + 0.256 * rho * std::cos(-phi)};
}

inline std::optional<UV> WideAt(double x, double y) {
    if (x < -0.5 || x > 7.5 || y < -1 || y > 1) return std::nullopt;
    double X = std::fmod(x + 0.5, 2.0) / 2, Y = (y + 1) / 2;
    double rho = std::sqrt(2 * (std::sin((Y - 1) * kPi / 2) + 1));
    double w = -(2 * kPi * X + kPi / 2);
    return UV{0.5 + 0.35 * rho * std::sin(w), 0.5 + 0.35 * rho * std::cos(w)};
}

// The sphere: the camera at (0, 0, −0.1) looks along +z with up −y (so screen right is world −x
// and screen up is world −y); the ray meets the unit sphere, which is turned by the row matrix M.
inline UV SphereAt(int px, int py, int w, int h, double zoom, const std::array<double, 16>& M) {
    double nx = (px + 0.5) / w * 2 - 1, ny = 1 - (py + 0.5) / h * 2;
    double t = std::tan(30.0 / zoom * kPi / 180);
    double d[3] = {-nx * t * w / h, -ny * t, 1};
    double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double& c : d) c /= len;
    double o[3] = {0, 0, -0.1};
    double b = o[0] * d[0] + o[1] * d[1] + o[2] * d[2];
    double c = 0.01 - 1;
    double s = -b + std::sqrt(b * b - c);
    double p[3] = {o[0] + s * d[0], o[1] + s * d[1], o[2] + s * d[2]};
    // World = local × M, so local = world × Mᵀ.
    double l[3];
    for (int i = 0; i < 3; ++i) l[i] = p[0] * M[i * 4 + 0] + p[1] * M[i * 4 + 1] + p[2] * M[i * 4 + 2];
    double cosTheta = -l[1];
    double sinTheta = std::sqrt(std::max(0.0, 1 - cosTheta * cosTheta));
    double r = 0.286 * std::sqrt(2 * (1 + cosTheta));
    if (sinTheta < 1e-9) return {0.5, 0.5};
    double cosPhi = l[0] / sinTheta, sinPhi = -l[2] / sinTheta;
    return {0.5 - r * cosPhi, 0.5 + r * sinPhi};
}

}  // namespace quillar::trace
