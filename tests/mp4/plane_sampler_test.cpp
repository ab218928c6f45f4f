// The conversion panorama's plane sampler on hand-made maps: what it draws against bilinear
// sampling done in double precision, the 8- and 16-pixel vector paths against the per-pixel path,
// and planes that end right before a page that may not be read.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "mp4/convert/YuvPanorama.h"

namespace quillar {
namespace {

// An 8-bit plane of w x h texels with `stride` bytes per row, whose last byte is the last one
// before an unreadable page (so that any read past the plane's end crashes the test).
class GuardedPlane {
  public:
    GuardedPlane(int w, int h, int stride) : stride_(stride) {
        const std::size_t size = std::size_t(stride) * std::size_t(h - 1) + std::size_t(w);
        page_ = std::size_t(sysconf(_SC_PAGESIZE));
        pages_ = (size + page_ - 1) / page_ + 1;
        mem_ = mmap(nullptr, pages_ * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                    -1, 0);
        if (mem_ == MAP_FAILED) return;
        auto* guard = static_cast<std::uint8_t*>(mem_) + (pages_ - 1) * page_;
        mprotect(guard, page_, PROT_NONE);
        data_ = guard - size;
    }
    ~GuardedPlane() {
        if (mem_ != MAP_FAILED) munmap(mem_, pages_ * page_);
    }
    GuardedPlane(const GuardedPlane&) = delete;
    GuardedPlane& operator=(const GuardedPlane&) = delete;
    bool Ok() const { return data_ != nullptr; }
    std::uint8_t* Data() const { return data_; }
    std::uint8_t& At(int x, int y) { return data_[std::size_t(y) * stride_ + x]; }
    int Stride() const { return stride_; }

  private:
    int stride_;
    std::size_t page_ = 0, pages_ = 0;
    void* mem_ = MAP_FAILED;
    std::uint8_t* data_ = nullptr;
};

// Bilinear sample at texture coordinate (u, v), texel centres at (i + 0.5) / size, clamped, in
// double precision.
double Bilinear(GuardedPlane& p, int w, int h, double u, double v) {
    auto tap = [](double c, int size, int* i0, int* i1, double* f) {
        const double t = std::fmin(std::fmax(c * size - 0.5, 0.0), double(size - 1));
        *i0 = int(std::floor(t));
        *i1 = std::min(*i0 + 1, size - 1);
        *f = t - *i0;
    };
    int x0, x1, y0, y1;
    double fx, fy;
    tap(u, w, &x0, &x1, &fx);
    tap(v, h, &y0, &y1, &fy);
    const double top = p.At(x0, y0) * (1 - fx) + p.At(x1, y0) * fx;
    const double bottom = p.At(x0, y1) * (1 - fx) + p.At(x1, y1) * fx;
    return top * (1 - fy) + bottom * fy;
}

TEST(PlaneSampler, SamplesLikeBilinearOnBothPathsAndStaysInThePlane) {
    // zoom: the map covers a tenth of the texture instead of all of it, in the middle or
    // (kCorner) at the bottom right, past both edges. tiled: the vector paths can draw it (the
    // others go pixel by pixel whatever the processor has).
    enum Zoom { kWhole, kMiddle, kCorner };
    const struct {
        int w, h, stride;
        Zoom zoom;
        bool tiled;
    } sizes[] = {
        {1, 1, 1, kWhole, false},           // one texel: both taps are that texel
        {2, 3, 2, kWhole, false},           // 8 bits of fraction: too fine for the tiles
        {97, 61, 124, kWhole, false},       // padded rows, as a decoder gives them
        {300, 300, 320, kWhole, true},      // padded rows, 7 bits of fraction
        {1856, 1856, 1856, kWhole, false},  // a tile would read too much of the texture
        {1856, 1856, 1856, kMiddle, true},  // the recorder's front picture: 5 bits of fraction
        {928, 928, 960, kMiddle, true},     // and its chroma: 6 bits
        {928, 928, 960, kCorner, true},     // the far taps at the edges, weighed whole
    };
    // Not a multiple of the vector width, of the column blocks or of the tiles' rows.
    const int W = 203, H = 150;
    for (const auto& s : sizes) {
        GuardedPlane plane(s.w, s.h, s.stride);
        ASSERT_TRUE(plane.Ok());
        // Smooth (at most 4 levels per texel), so that the map's rounding of positions stays
        // well below one level.
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                plane.At(x, y) = std::uint8_t(128 + 90 * std::sin(x * 0.04) * std::cos(y * 0.03));
        // Coordinates past both edges, and a few pixels the mesh leaves uncovered (NaN) or
        // that have no finite position.
        CoordinateMap map;
        map.width = W;
        map.height = H;
        map.uv.resize(std::size_t(W) * H * 2);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                float* uv = &map.uv[(std::size_t(y) * W + x) * 2];
                uv[0] = -0.05f + 1.1f * float(x) / float(W - 1) + 0.001f * float(y % 7);
                uv[1] = -0.05f + 1.1f * float(y) / float(H - 1) + 0.0013f * float(x % 5);
                if (s.zoom != kWhole) {
                    const float at = s.zoom == kMiddle ? 0.45f : 0.91f;
                    uv[0] = at + uv[0] / 10;
                    uv[1] = at + uv[1] / 10;
                } else if (y == H - 1) {
                    uv[0] = uv[1] = 1.0f;  // the bottom-right texel, read at the end
                }
                if ((x * 7 + y * 3) % 41 == 0) uv[0] = uv[1] = std::nanf("");
                if (x == 100 && y == 5) uv[0] = std::numeric_limits<float>::infinity();
            }
        const PlaneSampler sampler = PlaneSampler::Compile(map, s.w, s.h);
        EXPECT_EQ(sampler.Tiled(), s.tiled) << s.w << "x" << s.h;
        std::vector<std::uint8_t> narrow(std::size_t(W + 5) * H, 0);
        const int was = PlaneSampler::UseVectorLanes(1);
        sampler.ApplyRows(plane.Data(), s.stride, narrow.data(), W + 5, 16, 0, H);
        // Every vector width the processor has (a wider one than it has falls back to the
        // widest), by rows (in two parts, the second from inside a tile) and by columns, the
        // latter in parts that are not whole blocks.
        for (int lanes : {8, 16}) {
            PlaneSampler::UseVectorLanes(lanes);
            std::vector<std::uint8_t> rows(narrow.size(), 0), columns(narrow.size(), 0);
            sampler.ApplyRows(plane.Data(), s.stride, rows.data(), W + 5, 16, 0, 50);
            sampler.ApplyRows(plane.Data(), s.stride, rows.data(), W + 5, 16, 50, H);
            for (int x = 0; x < W; x += 77)
                sampler.ApplyColumns(plane.Data(), s.stride, columns.data(), W + 5, 16, x,
                                     std::min(W, x + 77));
            EXPECT_TRUE(rows == narrow)
                << lanes << " lanes and the per-pixel path differ on " << s.w << "x" << s.h;
            EXPECT_TRUE(columns == narrow)
                << lanes << " lanes by columns differ on " << s.w << "x" << s.h;
        }
        PlaneSampler::UseVectorLanes(was);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float* uv = &map.uv[(std::size_t(y) * W + x) * 2];
                const std::uint8_t got = narrow[std::size_t(y) * (W + 5) + x];
                if (!std::isfinite(uv[0]) || !std::isfinite(uv[1])) {
                    ASSERT_EQ(got, 16) << s.w << "x" << s.h << " at " << x << "," << y;
                    continue;
                }
                ASSERT_NEAR(got, Bilinear(plane, s.w, s.h, uv[0], uv[1]), 1.0)
                    << s.w << "x" << s.h << " at " << x << "," << y;
            }
    }
}

// The conversion's panorama of the recorder's front picture, either way up, takes the vector
// paths: were its tiles to grow past what their words can hold, it would silently draw pixel by
// pixel at a fraction of the speed.
TEST(PlaneSampler, TheRecordersPanoramaIsDrawnByTiles) {
    for (bool flip : {false, true}) {
        YuvPanorama panorama;
        ASSERT_TRUE(panorama.SetUp(1856, 1856, flip));
        EXPECT_TRUE(panorama.Tiled()) << "flip " << flip;
    }
}

}  // namespace
}  // namespace quillar
