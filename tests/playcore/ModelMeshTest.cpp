// Meshes of the display models and of the conversion panorama: counts, index order and the
// vertices the geometry fixes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "playcore/CSphere.h"
#include "playcore/ConversionRenderer.h"
#include "playcore/Divide.h"
#include "playcore/ModelTable.h"
#include "playcore/RawNormal.h"
#include "playcore/RawPlain.h"
#include "playcore/WideScreen.h"

namespace quillar {
namespace {

constexpr double kTol = 1e-5;

TEST(ModelMesh, CountsOfEveryModel) {
    struct Case {
        int number;
        std::size_t vertices, indices;
    } cases[] = {
        {kModelDivide, 32768, 49152},   {kModelRawNormal, 4, 6},  {kModelSphere, 4753, 27360},
        {kModelWideScreen, 65536, 98304}, {kModelRawPlain, 4, 6},
    };
    ASSERT_EQ(ModelTable().size(), 5u);
    for (const Case& c : cases) {
        const ModelEntry* e = FindModel(c.number);
        ASSERT_NE(e, nullptr) << c.number;
        ModelPtr m = e->create();
        EXPECT_EQ(m->Number(), c.number);
        m->CreateResources(1280, 720);
        EXPECT_EQ(m->VertexCount(), c.vertices) << e->name;
        EXPECT_EQ(m->IndexCount(), c.indices) << e->name;
        for (auto i : m->GetMesh().indices) ASSERT_LT(i, m->VertexCount()) << e->name;
        for (const Vertex& v : m->GetMesh().vertices)
            for (int k = 0; k < 3; ++k) ASSERT_EQ(v.normal[k], v.position[k]) << e->name;
    }
    EXPECT_EQ(FindModel(0), nullptr);
    EXPECT_EQ(FindModel(6), nullptr);
}

TEST(ModelMesh, FlatQuadsFitSixteenNineAndSquare) {
    struct Case {
        int w, h;
        float plainX, plainY, normalX, normalY;  // extents of the fitted quads
    } cases[] = {
        {1920, 540, 1.777f * 540 / 1920, 1, 540.0f / 1920, 1},     // wider than 16:9
        {1280, 720, 1.777f * 720 / 1280, 1, 720.0f / 1280, 1},     // 16:9 is just wider than 1.777 × H
        {1200, 720, 1, 1200 / (1.777f * 720), 720.0f / 1200, 1},   // narrower than 16:9
        {600, 800, 1, 600 / (1.777f * 800), 1, 600.0f / 800},      // portrait
        {500, 500, 1, 500 / (1.777f * 500), 1, 1},                 // square
    };
    for (const Case& c : cases) {
        RawPlain plain;
        RawNormal normal;
        plain.CreateResources(c.w, c.h);
        normal.CreateResources(c.w, c.h);
        const auto& pv = plain.GetMesh().vertices;
        const auto& nv = normal.GetMesh().vertices;
        // Corner 3 is (+x, +y) with texture (1, 0); corner 0 is (−x, −y) with texture (0, 1).
        EXPECT_NEAR(pv[3].position[0], c.plainX, kTol) << c.w << "x" << c.h;
        EXPECT_NEAR(pv[3].position[1], c.plainY, kTol) << c.w << "x" << c.h;
        EXPECT_NEAR(nv[3].position[0], c.normalX, kTol) << c.w << "x" << c.h;
        EXPECT_NEAR(nv[3].position[1], c.normalY, kTol) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(pv[0].position[0], -pv[3].position[0]);
        EXPECT_EQ(pv[3].texcoord[0], 1.0f);
        EXPECT_EQ(pv[3].texcoord[1], 0.0f);
        EXPECT_EQ(pv[0].texcoord[0], 0.0f);
        EXPECT_EQ(pv[0].texcoord[1], 1.0f);
        EXPECT_EQ(plain.GetMesh().indices, (std::vector<std::uint16_t>{0, 3, 1, 0, 2, 3}));
    }
}

TEST(ModelMesh, SphereRingsAndIndices) {
    CSphere s;
    s.CreateResources(800, 600);
    const auto& v = s.GetMesh().vertices;
    // Ring 0 is the pole at −y, the circle's rim region; ring 48 the pole at +y, the image centre.
    for (int i = 0; i <= 96; ++i) {
        const Vertex& top = v[48 * 97 + i];
        EXPECT_NEAR(top.position[1], 1.0, kTol);
        EXPECT_NEAR(top.texcoord[0], 0.5, kTol);
        EXPECT_NEAR(top.texcoord[1], 0.5, kTol);
        const Vertex& bottom = v[i];
        EXPECT_NEAR(bottom.position[1], -1.0, kTol);
        // θ = 0: r = 0.286 × 2 = 0.572 around the centre.
        EXPECT_NEAR(std::hypot(bottom.texcoord[0] - 0.5, bottom.texcoord[1] - 0.5), 0.572, kTol);
    }
    // Ring 24 (θ = 90°), vertex i = 24 (φ = 90°): position (0, 0, −1), texture (0.5, 0.5 + 0.286√2).
    const Vertex& eq = v[24 * 97 + 24];
    EXPECT_NEAR(eq.position[0], 0, kTol);
    EXPECT_NEAR(eq.position[1], 0, kTol);
    EXPECT_NEAR(eq.position[2], -1, kTol);
    EXPECT_NEAR(eq.texcoord[0], 0.5, kTol);
    EXPECT_NEAR(eq.texcoord[1], 0.5 + 0.286 * std::sqrt(2.0), kTol);
    const auto& idx = s.GetMesh().indices;
    // First ring fan, then two triangles per segment.
    EXPECT_EQ((std::vector<int>{idx[0], idx[1], idx[2]}), (std::vector<int>{0, 98, 97}));
    EXPECT_EQ((std::vector<int>{idx[3 * 95], idx[3 * 95 + 1], idx[3 * 95 + 2]}), (std::vector<int>{95, 193, 192}));
    std::size_t k = 96 * 3;  // a = 1, i = 0: e = 97
    EXPECT_EQ((std::vector<int>{idx[k], idx[k + 1], idx[k + 2], idx[k + 3], idx[k + 4], idx[k + 5]}),
              (std::vector<int>{97, 98, 194, 98, 195, 194}));
    EXPECT_EQ(idx.back(), 97 * 47 + 95 + 97);
}

TEST(ModelMesh, DivideHalvesUnrollTheRing) {
    Divide d;
    d.CreateResources(800, 600);
    const auto& v = d.GetMesh().vertices;
    // Cell order: half, row, column; corners (X0,Y0), (X0,Y1), (X1,Y0), (X1,Y1).
    EXPECT_NEAR(v[0].position[0], -0.49, kTol);
    EXPECT_NEAR(v[0].position[1], -1.0, kTol);
    EXPECT_NEAR(v[1].position[1], -1.0 + 1.0 / 64, kTol);
    EXPECT_NEAR(v[2].position[0], 1.98 / 64 - 0.49, kTol);
    EXPECT_NEAR(v[16384].position[1], 0.0, kTol);  // first vertex of half 1
    EXPECT_EQ((std::vector<int>(d.GetMesh().indices.begin(), d.GetMesh().indices.begin() + 6)),
              (std::vector<int>{0, 1, 3, 0, 2, 3}));
    double rmin = 1, rmax = 0;
    for (const Vertex& x : v) {
        double r = std::hypot(x.texcoord[0] - 0.5, x.texcoord[1] - 0.5);
        rmin = std::min(rmin, r);
        rmax = std::max(rmax, r);
    }
    EXPECT_NEAR(rmin, 0.221, 1e-3);
    EXPECT_NEAR(rmax, 0.484, 1e-3);
    // Half 0 at X = 0, Y = −1: φ = 3π/2, ψ = −π/2, ρ = √(2(sin(−π/4) + 1.08)).
    double rho = std::sqrt(2 * (std::sin(-kPi / 4) + 1.08));
    EXPECT_NEAR(v[0].texcoord[0], 0.5 + 0.256 * rho * std::sin(-3 * kPi / 2), kTol);
    EXPECT_NEAR(v[0].texcoord[1], 0.5 + 0.256 * rho * std::cos(-3 * kPi / 2), kTol);
}

TEST(ModelMesh, WideScreenStripsRepeatTheFullCircle) {
    WideScreen w;
    w.CreateResources(800, 600);
    const auto& v = w.GetMesh().vertices;
    const float offsets[] = {-0.5f, 1.5f, 3.5f, 5.5f};
    for (int strip = 0; strip < 4; ++strip) {
        const Vertex& first = v[std::size_t(strip) * 16384];
        EXPECT_NEAR(first.position[0], offsets[strip], kTol);
        EXPECT_NEAR(first.position[1], -1, kTol);
        // Y = 0 is the image centre.
        EXPECT_NEAR(first.texcoord[0], 0.5, kTol);
        EXPECT_NEAR(first.texcoord[1], 0.5, kTol);
        // The last vertex of the strip: X = 1, Y = 1, radius 0.495 at ω = −5π/2.
        const Vertex& last = v[std::size_t(strip) * 16384 + 16383];
        EXPECT_NEAR(last.position[0], offsets[strip] + 2, kTol);
        EXPECT_NEAR(last.texcoord[0], 0.5 + 0.35 * std::sqrt(2.0) * std::sin(-5 * kPi / 2), kTol);
        EXPECT_NEAR(last.texcoord[1], 0.5 + 0.35 * std::sqrt(2.0) * std::cos(-5 * kPi / 2), kTol);
    }
    // Strips are copies of each other apart from the x offset.
    for (std::size_t i = 0; i < 16384; i += 97) {
        EXPECT_FLOAT_EQ(v[i].texcoord[0], v[i + 3 * 16384].texcoord[0]);
        EXPECT_NEAR(v[i].position[0] + 6, v[i + 3 * 16384].position[0], kTol);
    }
}

TEST(ModelMesh, PanoramaMeshWithAndWithoutFlip) {
    for (bool flip : {false, true}) {
        Mesh m = BuildPanoramaMesh(flip);
        ASSERT_EQ(m.vertices.size(), 65536u);
        ASSERT_EQ(m.indices.size(), 98304u);
        EXPECT_EQ((std::vector<int>(m.indices.begin(), m.indices.begin() + 6)), (std::vector<int>{0, 3, 1, 0, 2, 3}));
        // Cell (row 0, column 1) starts at vertex 4 with L = 1/128, D = 0.
        EXPECT_NEAR(m.vertices[4].position[0], 0.1801 / 128, 1e-7);
        EXPECT_NEAR(m.vertices[5].position[1], 0.0901 / 128, 1e-7);
        // The plane covers 0..0.1801 × 0..0.0901.
        EXPECT_NEAR(m.vertices.back().position[0], 0.1801, 1e-7);
        EXPECT_NEAR(m.vertices.back().position[1], 0.0901, 1e-7);
    }
    // Grid point (0.5, 1) without flip: a = b = 0, θ1 = θ2 = π → (0.5, −0.072).
    // It is the (L, H) corner of the cell in row 127, column 64.
    Mesh m = BuildPanoramaMesh(false);
    const Vertex& p = m.vertices[(127 * 128 + 64) * 4 + 1];
    EXPECT_NEAR(p.position[0], 0.5 * 0.1801, 1e-7);
    EXPECT_NEAR(p.position[1], 0.0901, 1e-7);
    EXPECT_NEAR(p.texcoord[0], 0.5, 1e-6);
    EXPECT_NEAR(p.texcoord[1], -0.072, 1e-6);
    // With the flip the panorama is turned by 180°: grid point (1 − u, 1 − v) shows what (u, v)
    // shows without it.
    float u, v, fu, fv;
    for (double gu : {0.1, 0.3, 0.5, 0.8})
        for (double gv : {0.0, 0.4, 0.9}) {
            PanoramaTexCoord(gu, gv, false, &u, &v);
            PanoramaTexCoord(1 - gu, 1 - gv, true, &fu, &fv);
            EXPECT_NEAR(u, fu, 1e-5) << gu << "," << gv;
            EXPECT_NEAR(v, fv, 1e-5) << gu << "," << gv;
        }
}

}  // namespace
}  // namespace quillar
