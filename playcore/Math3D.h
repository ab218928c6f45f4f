#pragma once
// Small vector and matrix helpers for the display models.
//
// Matrices follow the row-vector convention: a point p is transformed as p × M, so a chain
// "world, then view, then projection" is world × view × projection. Cameras are left-handed
// (looking along +z) with the depth range 0..1 after projection. The OpenGL presenter and the
// CPU renderer both consume these matrices unchanged.
#include <array>
#include <cmath>

namespace quillar {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3 Normalize(Vec3 a) {
    float len = std::sqrt(Dot(a, a));
    if (len == 0) return a;
    return {a.x / len, a.y / len, a.z / len};
}

// 4×4 float matrix, m[row][column].
struct Mat4 {
    std::array<std::array<float, 4>, 4> m{};

    static Mat4 Identity() {
        Mat4 r;
        for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
        return r;
    }
    Mat4 Transposed() const {
        Mat4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
        return r;
    }
};

inline Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// Row vector (x, y, z, 1) × M.
inline Vec4 TransformPoint(Vec3 p, const Mat4& M) {
    Vec4 r;
    r.x = p.x * M.m[0][0] + p.y * M.m[1][0] + p.z * M.m[2][0] + M.m[3][0];
    r.y = p.x * M.m[0][1] + p.y * M.m[1][1] + p.z * M.m[2][1] + M.m[3][1];
    r.z = p.x * M.m[0][2] + p.y * M.m[1][2] + p.z * M.m[2][2] + M.m[3][2];
    r.w = p.x * M.m[0][3] + p.y * M.m[1][3] + p.z * M.m[2][3] + M.m[3][3];
    return r;
}

// Left-handed look-at: the camera at eye looks towards target, with up giving the picture's top.
inline Mat4 LookAtLH(Vec3 eye, Vec3 target, Vec3 up) {
    Vec3 z = Normalize(target - eye);
    Vec3 x = Normalize(Cross(up, z));
    Vec3 y = Cross(z, x);
    Mat4 r = Mat4::Identity();
    r.m[0] = {x.x, y.x, z.x, 0};
    r.m[1] = {x.y, y.y, z.y, 0};
    r.m[2] = {x.z, y.z, z.z, 0};
    r.m[3] = {-Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1};
    return r;
}

// Left-handed perspective projection with a vertical field of view in radians; depth 0..1.
inline Mat4 PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar) {
    float yScale = 1.0f / std::tan(fovY / 2);
    float xScale = yScale / aspect;
    float q = zFar / (zFar - zNear);
    Mat4 r;
    r.m[0][0] = xScale;
    r.m[1][1] = yScale;
    r.m[2][2] = q;
    r.m[2][3] = 1;
    r.m[3][2] = -zNear * q;
    return r;
}

constexpr double kPi = 3.14159265358979323846;
inline float DegToRad(float deg) { return deg * static_cast<float>(kPi / 180.0); }

}  // namespace quillar
