/*
 * Builds the free-look sphere mesh and the quaternion turn that dragging applies. The mesh has 49
 * rings of 97 vertices, and its texture coordinates place the circular image on it. Drag sets
 * current from base, which CommitDrag later moves forward, and tests each candidate turn with
 * CornersAllowed. Every change of current or of the mirror sign s is followed by RebuildMatrix,
 * whose row-vector matrix UpdateConstants copies into the world matrix.
 */
#include "playcore/CSphere.h"

#include <algorithm>
#include <cmath>

namespace quillar {

Quat QuatMultiply(const Quat& a, const Quat& b) {
    return {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
            a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
            a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
            a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

std::array<double, 16> QuatToRowMatrix(const Quat& q) {
    double w = q[0], x = q[1], y = q[2], z = q[3];
    // Column-vector rotation R, stored transposed so that a row vector times it rotates.
    double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                      {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                      {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    std::array<double, 16> m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i * 4 + j] = R[j][i];
    // m starts zeroed, so translation and the rest of the fourth row and column stay 0; only the
    // homogeneous corner is 1.
    m[15] = 1;
    return m;
}

std::array<std::array<float, 4>, 8> DefaultViewCorners() {
    // These values make every corner a unit vector; for example (−0.5, √0.5, −0.5) has length
    // √(0.25 + 0.5 + 0.25) = 1.
    const float h = std::sqrt(0.5f), t = std::sqrt(0.75f);
    return {{{-0.5f, h, -0.5f, 0},
             {-0.5f, h, 0.5f, 0},
             {0.5f, h, -0.5f, 0},
             {0.5f, h, 0.5f, 0},
             {0, t, -0.5f, 0},
             {0, t, 0.5f, 0},
             {-0.5f, t, 0, 0},
             {0.5f, t, 0, 0}}};
}

void CSphere::CreateVertices() {
    mesh_.vertices.clear();
    // Ring b lies at y = −cos θ, so ring 0 is the pole at −y and ring 48 the pole at +y; column 96
    // repeats column 0 to close each ring.
    mesh_.vertices.reserve(49 * 97);
    for (int b = 0; b <= 48; ++b) {
        double theta = b * kPi / 48;
        // 2·(1 + cos θ) = 4cos²(θ/2), so r = 0.572·sin(α/2) for the angle α from +y: 0 at the +y
        // pole (texture 0.5, 0.5), about 0.4045 at α = 90°, 0.572 at the −y pole.
        double r = 0.286 * std::sqrt(2 * (1 + std::cos(theta)));
        for (int i = 0; i <= 96; ++i) {
            double phi = i * kPi / 48;
            mesh_.vertices.push_back(MakeVertex(float(std::cos(phi) * std::sin(theta)), float(-std::cos(theta)),
                                                float(-std::sin(phi) * std::sin(theta)),
                                                float(0.5 - r * std::cos(phi)), float(0.5 + r * std::sin(phi))));
        }
    }
}

void CSphere::CreateIndices() {
    mesh_.indices.clear();
    // 96 × 3 for the fan from ring 0 to ring 1 plus 47 × 96 × 6 for the quads between rings a and
    // a + 1; the largest index, 97 × 48 + 96 = 4752, fits 16 bits.
    mesh_.indices.reserve(27360);
    auto push = [this](int a, int b, int c) {
        mesh_.indices.push_back(std::uint16_t(a));
        mesh_.indices.push_back(std::uint16_t(b));
        mesh_.indices.push_back(std::uint16_t(c));
    };
    for (int i = 0; i < 96; ++i) push(i, i + 98, i + 97);
    for (int a = 1; a <= 47; ++a)
        for (int i = 0; i < 96; ++i) {
            int e = 97 * a + i;
            push(e, e + 1, e + 97);
            push(e + 1, e + 98, e + 97);
        }
}

void CSphere::SetupView() {
    if (clientWidth_ > 0 && clientHeight_ > 0) aspect = float(clientWidth_) / float(clientHeight_);
    RebuildMatrix();
}

ModelConstants CSphere::UpdateConstants() const {
    ModelConstants c;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) c.world.m[i][j] = float(orientation.matrix[i * 4 + j]);
    c.view = LookAtLH({0, 0, -0.1f}, {0, 0, 0}, {0, -s, 0});
    // zoom divides the 60° field of view: zoom 2 gives 30°.
    c.projection = PerspectiveFovLH(DegToRad(60.0f) / zoom, aspect, 0.01f, 1000.0f);
    return c;
}

bool CSphere::CornersAllowed(const Quat& q) const {
    // cos 135° ≈ −0.7071; writing the test as !(y > limit) also refuses a turn that yields a NaN
    // y.
    const double limit = std::cos(135.0 * kPi / 180.0);
    auto m = QuatToRowMatrix(q);
    for (const auto& c : corners) {
        // y is the second component of the row vector c × M, the turned corner's height along the
        // image axis.
        double y = c[0] * m[0 * 4 + 1] + c[1] * m[1 * 4 + 1] + c[2] * m[2 * 4 + 1];
        if (!(y > limit)) return false;
    }
    return true;
}

namespace {

// The turn by 2π × |(p, q)| about the axis (q, p, 0), applied after the base orientation.
Quat TurnFromBase(const Quat& base, double p, double q) {
    double L = std::sqrt(p * p + q * q);
    if (L == 0) return base;
    double sn = std::sin(kPi * L);
    // The half-angle πL gives a turn of 2πL, so L = 0.5 is a half turn.
    Quat r{std::cos(kPi * L), sn * q / L, sn * p / L, 0};
    return QuatMultiply(r, base);
}

}  // namespace

int CSphere::Drag(float dxf, float dyf, float z) {
    // zoom is stored before the search, so it takes effect even when the turn is refused.
    zoom = z;
    double dx = dxf, dy = dyf;
    if (s < 0) {
        dx = -dx;
        dy = -dy;
    }
    // deg rotates the drag direction by deg degrees; at deg 0, p = −dx and q = −dy.
    auto pq = [&](int deg, double* p, double* q) {
        double a = deg * kPi / 180.0;
        *p = std::cos(a) * (-dx) + std::sin(a) * dy;
        *q = std::sin(a) * (-dx) - std::cos(a) * dy;
    };
    int best = -1, bestDistance = 361;
    for (int deg = 0; deg < 360; ++deg) {
        double p, q;
        pq(deg, &p, &q);
        if (!CornersAllowed(TurnFromBase(orientation.base, p, q))) continue;
        int d = std::min(deg, 360 - deg);
        // The strict comparison keeps the first of two equal distances, so 10° wins over 350°.
        if (d < bestDistance) {
            bestDistance = d;
            best = deg;
        }
    }
    if (best < 0) return 0;
    double p, q;
    pq(best, &p, &q);
    // The turn is tested at full length but applied shortened by √((180 − d)/180): 1 at 0°, about
    // 0.707 at 90°.
    double scale = std::sqrt((180.0 - bestDistance) / 180.0);
    // current is always rebuilt from base, so drags before CommitDrag replace one another instead
    // of adding up.
    orientation.current = TurnFromBase(orientation.base, p * scale, q * scale);
    RebuildMatrix();
    saved = orientation;
    return best == 0 ? 1 : 0;
}

void CSphere::ToggleMirror() {
    s = -s;
    RebuildMatrix();
}

void CSphere::ResetView() {
    orientation.base = {1, 0, 0, 0};
    orientation.current = {1, 0, 0, 0};
    RebuildMatrix();
}

}  // namespace quillar
