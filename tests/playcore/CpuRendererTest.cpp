// The CPU renderer against texture positions worked out independently from the models'
// geometry: each pixel of a rendered view must show the texture point that the camera ray
// through its centre meets on the model's surface.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "playcore/ConversionRenderer.h"
#include "playcore/CpuRenderer.h"
#include "playcore/SphereModel.h"
#include "ViewTrace.h"

namespace quillar {
namespace {

using namespace trace;

CoordinateMap Draw(CSphereModel& holder) {
    auto snap = holder.TakeSnapshot();
    EXPECT_TRUE(snap.valid);
    return RasterizeCoordinates(snap.mesh, snap.constants, snap.viewport, int(snap.viewport.width),
                                int(snap.viewport.height));
}

// Compares the rendered coordinates with the expected ones on a grid of pixels, skipping the
// pixels within a pixel of an outline (where coverage depends on the edge rule).
void CompareGrid(const CoordinateMap& map, const std::function<std::optional<UV>(int, int)>& expected, double tol,
                 const char* what, int* checked) {
    for (int y = 1; y < map.height - 1; y += 7)
        for (int x = 1; x < map.width - 1; x += 7) {
            auto e = expected(x, y);
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) edge |= expected(x + dx, y + dy).has_value() != e.has_value();
            if (edge) continue;
            ASSERT_EQ(map.Covered(x, y), e.has_value()) << what << " at " << x << "," << y;
            if (!e) continue;
            ++*checked;
            ASSERT_NEAR(map.U(x, y), e->u, tol) << what << " at " << x << "," << y;
            ASSERT_NEAR(map.V(x, y), e->v, tol) << what << " at " << x << "," << y;
        }
}

TEST(CpuRenderer, FlatModelsShowTheirTexturePoints) {
    const int W = 320, H = 180;
    struct Case {
        bool mirror;
        float zoom, ox, oy;
    } cases[] = {{false, 1, 0, 0}, {false, 2, 0.2f, -0.1f}, {true, 1, 0, 0}};
    for (const Case& c : cases) {
        CSphereModel holder;
        holder.CreateResources(W, H);
        if (c.mirror) holder.ToggleMirror();
        double flipSign = c.mirror ? -1 : 1;  // s < 0: the picture is turned by 180°
        int checked = 0;

        // Square.
        holder.SetDisplayModel(kModelRawNormal);
        RawNormal& n = holder.rawNormal();
        n.zoom = c.zoom;
        n.offsetX = c.ox;
        n.offsetY = c.oy;
        CompareGrid(Draw(holder), [&](int px, int py) {
            double x, y;
            FlatRay(px, py, W, H, 0, 0, 1.1, 84 / c.zoom, 1, &x, &y);
            return SquareQuad(c.ox + flipSign * (x), c.oy + flipSign * (y), double(H) / W, 1);
        }, 1e-4, "square", &checked);

        // 2-split.
        holder.SetDisplayModel(kModelDivide);
        Divide& d = holder.divide();
        d.zoom = c.zoom;
        d.offsetX = c.ox;
        d.offsetY = c.oy;
        CompareGrid(Draw(holder), [&](int px, int py) {
            double x, y;
            FlatRay(px, py, W, H, 0, 0, 1.1, 84 / c.zoom, 1, &x, &y);
            return DivideAt(c.ox + 0.5 + flipSign * x, c.oy + flipSign * y);
        }, 2e-3, "2-split", &checked);

        // Panorama strips.
        holder.SetDisplayModel(kModelWideScreen);
        WideScreen& ws = holder.wideScreen();
        ws.zoom = c.zoom;
        ws.offsetX = c.ox;
        ws.offsetY = c.oy;
        ws.pan = 1.3f;
        CompareGrid(Draw(holder), [&](int px, int py) {
            double x, y;
            FlatRay(px, py, W, H, 0, 0, 1.1, 84 / c.zoom, 1, &x, &y);
            return WideAt(2 * (c.ox + 1.3) + flipSign * x, c.oy + flipSign * y);
        }, 2e-3, "panorama", &checked);
        EXPECT_GT(checked, 1000);
    }
}

TEST(CpuRenderer, PlainModelIsMirroredFromBehind) {
    const int W = 400, H = 300;
    for (bool mirror : {false, true}) {
        CSphereModel holder;
        holder.CreateResources(W, H);
        holder.SetDisplayModel(kModelRawPlain);
        if (mirror) holder.ToggleMirror();
        int checked = 0;
        double sy = W / (1.777 * H);
        CompareGrid(Draw(holder), [&](int px, int py) {
            double x, y;
            FlatRay(px, py, W, H, 0, 0, 1.1, 84, 1, &x, &y);
            return SquareQuad(mirror ? -x : x, y, 1, sy);
        }, 1e-4, "flat", &checked);
        EXPECT_GT(checked, 500);
    }
}

TEST(CpuRenderer, SphereShowsTheImageAroundTheRay) {
    const int W = 320, H = 200;
    CSphereModel holder;
    holder.CreateResources(W, H);
    holder.SetDisplayModel(kModelSphere);
    CSphere& s = holder.sphere();
    const double c45 = std::sqrt(0.5);
    struct Case {
        Quat q;
        float zoom;
    } cases[] = {
        {{1, 0, 0, 0}, 1},        // straight ahead: the view centre shows the circle's upper part
        {{c45, c45, 0, 0}, 1},    // turned 90° about x: the image axis faces the camera
        {{c45, c45, 0, 0}, 2},
        {{std::cos(0.3), 0.6 * std::sin(0.3), 0.8 * std::sin(0.3), 0}, 1.5f},
    };
    for (const Case& c : cases) {
        s.orientation.current = c.q;
        s.RebuildMatrix();
        s.zoom = c.zoom;
        CoordinateMap map = Draw(holder);
        int checked = 0;
        CompareGrid(map, [&](int px, int py) -> std::optional<UV> {
            return SphereAt(px, py, W, H, c.zoom, s.orientation.matrix);
        }, 4e-3, "sphere", &checked);
        EXPECT_GT(checked, 1000);
    }
    // The image centre (ring 48) lies in the middle of the view once the axis faces the camera.
    s.orientation.current = {c45, c45, 0, 0};
    s.RebuildMatrix();
    s.zoom = 1;
    CoordinateMap map = Draw(holder);
    EXPECT_NEAR(map.U(W / 2, H / 2), 0.5, 2e-3);
    EXPECT_NEAR(map.V(W / 2, H / 2), 0.5, 2e-3);
    // Straight ahead, the middle of the view shows (0.5, 0.5 − 0.286√2).
    s.orientation.current = {1, 0, 0, 0};
    s.RebuildMatrix();
    map = Draw(holder);
    EXPECT_NEAR(map.U(W / 2, H / 2), 0.5, 2e-3);
    EXPECT_NEAR(map.V(W / 2, H / 2), 0.5 - 0.286 * std::sqrt(2.0), 2e-3);
}

TEST(CpuRenderer, PanoramaFillsTheSurfaceWithoutGaps) {
    // Plane point (x, y) lands on pixel (W(1 − x / 0.1801), H(1 − y / 0.0901)), so pixel
    // (px, py) shows grid point (1 − (px + ½)/W, 1 − (py + ½)/H).
    const int W = 384, H = 192;
    CoordinateMap maps[2];
    for (bool flip : {false, true}) {
        CoordinateMap& map = maps[flip];
        map = RasterizeCoordinates(BuildPanoramaMesh(flip), PanoramaConstants(),
                                   Viewport{0, 0, float(W), float(H), 0, 1}, W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                ASSERT_TRUE(map.Covered(x, y)) << x << "," << y;
                if (x % 5 || y % 5) continue;
                float u, v;
                PanoramaTexCoord(1 - (x + 0.5) / W, 1 - (y + 0.5) / H, flip, &u, &v);
                ASSERT_NEAR(map.U(x, y), u, 2e-3) << x << "," << y;
                ASSERT_NEAR(map.V(x, y), v, 2e-3) << x << "," << y;
            }
    }
    // The seam: the left and right edges both show the bottom of the circle (a = ±1), the middle
    // column its top (a = 0).
    const CoordinateMap& map = maps[0];
    int row = 3 * H / 4;
    EXPECT_NEAR(map.U(0, row), map.U(W - 1, row), 0.02);
    EXPECT_NEAR(map.V(0, row), map.V(W - 1, row), 0.02);
    EXPECT_GT(map.V(0, row), 0.5);
    EXPECT_LT(map.V(W / 2, row), 0.5);
    // With the flip mark the panorama is turned by 180°.
    for (int y = 0; y < H; y += 3)
        for (int x = 0; x < W; x += 3) {
            ASSERT_NEAR(maps[1].U(x, y), maps[0].U(W - 1 - x, H - 1 - y), 1e-3) << x << "," << y;
            ASSERT_NEAR(maps[1].V(x, y), maps[0].V(W - 1 - x, H - 1 - y), 1e-3) << x << "," << y;
        }
}

TEST(CpuRenderer, SamplingMapMatchesDirectBilinearSampling) {
    // A smooth texture with sharp details: the compiled map must give what sampling each pixel's
    // coordinate directly gives (to within one level of rounding), on several threads.
    RgbaImage tex(97, 61);
    for (int y = 0; y < tex.height; ++y)
        for (int x = 0; x < tex.width; ++x) {
            std::uint8_t* p = tex.At(x, y);
            p[0] = std::uint8_t(x * 255 / 96);
            p[1] = std::uint8_t(y * 255 / 60);
            p[2] = std::uint8_t(((x / 4 + y / 4) % 2) * 255);
            p[3] = 255;
        }
    CSphereModel holder;
    holder.CreateResources(150, 110);
    for (int model : {kModelDivide, kModelSphere, kModelWideScreen}) {
        holder.SetDisplayModel(model);
        auto snap = holder.TakeSnapshot();
        CoordinateMap map = RasterizeCoordinates(snap.mesh, snap.constants, snap.viewport, 150, 110);
        SamplingMap sm = SamplingMap::Compile(map, tex.width, tex.height);
        // The eight-pixel vector path (where the processor has it) and the per-pixel path give
        // the same bytes.
        bool wasWide = SamplingMap::UseWideVectors(false);
        RgbaImage narrow = sm.Apply(tex, 1);
        SamplingMap::UseWideVectors(true);
        EXPECT_EQ(sm.Apply(tex, 1).pixels, narrow.pixels) << model;
        SamplingMap::UseWideVectors(wasWide);
        for (int threads : {1, 2, 3}) {
            RgbaImage out = sm.Apply(tex, threads);
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x) {
                    const std::uint8_t* o = out.At(x, y);
                    if (!map.Covered(x, y)) {
                        ASSERT_EQ(o[0] + o[1] + o[2], 0);
                        ASSERT_EQ(o[3], 255);
                        continue;
                    }
                    std::uint8_t e[4];
                    SampleBilinear(tex.pixels.data(), tex.width, tex.height, map.U(x, y), map.V(x, y), e);
                    for (int ch = 0; ch < 4; ++ch) ASSERT_NEAR(o[ch], e[ch], 1) << model << " " << x << "," << y;
                }
        }
        // One 8-bit plane with padded rows (as a decoder gives them) samples like one channel.
        const int stride = tex.width + 27;
        std::vector<std::uint8_t> plane(std::size_t(stride) * tex.height, 0xEE);
        for (int y = 0; y < tex.height; ++y)
            for (int x = 0; x < tex.width; ++x) plane[std::size_t(y) * stride + x] = tex.At(x, y)[1];
        SamplingMap pm = SamplingMap::Compile(map, tex.width, tex.height, stride);
        std::vector<std::uint8_t> out(std::size_t(160) * 110, 0), narrowOut(out.size(), 0);
        pm.ApplyPlane(plane.data(), out.data(), 160, 16, 2);
        wasWide = SamplingMap::UseWideVectors(false);
        pm.ApplyPlane(plane.data(), narrowOut.data(), 160, 16, 2);
        SamplingMap::UseWideVectors(wasWide);
        EXPECT_EQ(out, narrowOut) << model;
        // The bottom-right texel of an unpadded plane is sampled without reading past the
        // plane's end: the plane ends right at a page that may not be read.
        {
            const std::size_t size = std::size_t(tex.width) * tex.height;
            const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
            const std::size_t pages = (size + page - 1) / page + 1;
            void* mem = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            ASSERT_NE(mem, MAP_FAILED);
            auto* guard = static_cast<std::uint8_t*>(mem) + (pages - 1) * page;
            ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
            std::uint8_t* tight = guard - size;
            std::memset(tight, 77, size);
            CoordinateMap corner;
            corner.width = 16;
            corner.height = 1;
            corner.uv.assign(32, 1.0f);
            std::vector<std::uint8_t> row(16, 0);
            SamplingMap::Compile(corner, tex.width, tex.height).ApplyPlane(tight, row.data(), 16, 0, 1);
            for (auto b : row) ASSERT_EQ(b, 77);
            munmap(mem, pages * page);
        }
        for (int y = 0; y < 110; ++y)
            for (int x = 0; x < 150; ++x) {
                std::uint8_t e[4] = {16, 16, 16, 16};
                if (map.Covered(x, y))
                    SampleBilinear(tex.pixels.data(), tex.width, tex.height, map.U(x, y), map.V(x, y), e);
                ASSERT_NEAR(out[std::size_t(y) * 160 + x], e[1], 1) << model << " " << x << "," << y;
            }
    }
}

TEST(CpuRenderer, BilinearSamplingClampsAndBlends) {
    // 2 × 1 texture: black, white. Texel centres at u = 0.25 and 0.75.
    std::uint8_t tex[8] = {0, 0, 0, 255, 200, 100, 40, 255};
    struct Case {
        float u, v;
        int r;
    } cases[] = {
        {0.25f, 0.5f, 0}, {0.75f, 0.5f, 200}, {0.5f, 0.5f, 100}, {-3.0f, 9.0f, 0}, {1.7f, -2.0f, 200}, {0.375f, 0.5f, 50},
        {1e30f, 0.5f, 200}, {-1e30f, 1e30f, 0}, {std::nanf(""), 0.5f, 0},
    };
    for (const Case& c : cases) {
        std::uint8_t out[4];
        SampleBilinear(tex, 2, 1, c.u, c.v, out);
        EXPECT_EQ(out[0], c.r) << c.u;
        EXPECT_EQ(out[3], 255);
    }
}

TEST(CpuRenderer, DepthTestKeepsTheNearerTriangle) {
    // Two overlapping quads, drawn far first then near, and near first then far.
    auto quad = [](float z, float u) {
        Mesh m;
        m.vertices = {MakeVertex(-1, -1, z, u, u), MakeVertex(-1, 1, z, u, u), MakeVertex(1, -1, z, u, u),
                      MakeVertex(1, 1, z, u, u)};
        m.indices = {0, 1, 3, 0, 2, 3};
        return m;
    };
    ModelConstants c;  // identity: clip = position, so z is the depth
    for (bool nearFirst : {false, true}) {
        Mesh a = quad(0.7f, 0.1f), b = quad(0.2f, 0.9f);
        Mesh m = nearFirst ? b : a;
        const Mesh& second = nearFirst ? a : b;
        auto base = std::uint16_t(m.vertices.size());
        m.vertices.insert(m.vertices.end(), second.vertices.begin(), second.vertices.end());
        for (auto i : second.indices) m.indices.push_back(std::uint16_t(base + i));
        CoordinateMap map = RasterizeCoordinates(m, c, Viewport{0, 0, 8, 8, 0, 1}, 8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_FLOAT_EQ(map.U(x, y), 0.9f);
    }
}

// Hands out every item exactly once, in chunks no larger than asked for, on the caller alone
// for one thread; also when several threads start jobs at once and a job starts one of its own
// (those cannot use the kept workers and must still finish).
TEST(ParallelChunks, CoversEveryItemOnceAlsoWhenCallsOverlapOrNest) {
    auto check = [](int count, int chunk, int threads) {
        std::vector<std::atomic<int>> hits(std::size_t(std::max(count, 0)));
        std::atomic<bool> tooBig{false}, otherThread{false};
        const std::thread::id caller = std::this_thread::get_id();
        ParallelChunks(count, chunk, threads, [&](int first, int last) {
            if (threads != 1 && last - first > std::max(chunk, 1)) tooBig = true;
            if (std::this_thread::get_id() != caller) otherThread = true;
            for (int i = first; i < last; ++i) ++hits[std::size_t(i)];
        });
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(hits[std::size_t(i)].load(), 1)
                << count << "/" << chunk << "/" << threads << " item " << i;
        }
        EXPECT_FALSE(tooBig) << count << "/" << chunk << "/" << threads;
        if (threads == 1) {
            EXPECT_FALSE(otherThread) << count << "/" << chunk;
        }
    };
    const struct {
        int count, chunk, threads;
    } cases[] = {{0, 16, 0},  {1, 16, 0},   {15, 1, 2}, {17, 16, 2},
                 {100, 7, 5}, {960, 16, 0}, {50, 3, 1}, {33, 0, 3}};
    for (const auto& c : cases) check(c.count, c.chunk, c.threads);

    std::vector<std::thread> callers;
    std::atomic<long> total{0};
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&] {
            for (int round = 0; round < 40; ++round)
                ParallelChunks(64, 4, 3, [&](int first, int last) {
                    total += last - first;
                    ParallelRows(20, 2, [&](int a, int b) { total += b - a; });
                });
        });
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(total.load(), 3L * 40 * (64 + 16 * 20));
}

}  // namespace
}  // namespace quillar
