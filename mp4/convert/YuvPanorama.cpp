#include "mp4/convert/YuvPanorama.h"

#include <algorithm>
#include <cmath>

#include "playcore/ConversionRenderer.h"

namespace quillar {
namespace {

// Texel taps of a texture coordinate, as the sampler places them (texel centres at
// (i + 0.5) / size, clamped addressing, 8-bit weights).
void Taps(float coord, int size, int* i0, int* i1, int* f8) {
    double t = double(coord) * size - 0.5;
    double fl = std::floor(t);
    int f = int(std::lround((t - fl) * 256.0));
    long long i = static_cast<long long>(fl);
    if (f >= 256) {
        f = 0;
        ++i;
    }
    *i0 = int(std::clamp<long long>(i, 0, size - 1));
    *i1 = int(std::clamp<long long>(i + 1, 0, size - 1));
    *f8 = f;
}

// Texture positions of every pixel of a width x height surface, the band's pixels uncovered.
CoordinateMap PanoramaMap(bool flip, int width, int height, int bandTop, int bandHeight) {
    Viewport vp{0, 0, float(width), float(height), 0, 1};
    CoordinateMap coords =
        RasterizeCoordinates(BuildPanoramaMesh(flip), PanoramaConstants(), vp, width, height);
    CoordinateMap band =
        RasterizeCoordinates(PlaneQuadMesh(0, bandTop, width, bandHeight, width, height),
                             PanoramaConstants(), vp, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (band.Covered(x, y)) {
                std::size_t i = (std::size_t(y) * width + x) * 2;
                coords.uv[i] = coords.uv[i + 1] = std::nanf("");
            }
    return coords;
}

}  // namespace

PlaneSampler PlaneSampler::Compile(const CoordinateMap& map, int tw, int th) {
    PlaneSampler s;
    s.width_ = map.width;
    s.height_ = map.height;
    s.textureWidth_ = tw;
    s.textureHeight_ = th;
    s.entries_.resize(std::size_t(map.width) * map.height);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            Entry& e = s.entries_[std::size_t(y) * map.width + x];
            if (!map.Covered(x, y) || tw <= 0 || th <= 0) {
                e = Entry{0, 0, 0, 0, 0x80, 0};
                continue;
            }
            int x0, x1, fx, y0, y1, fy;
            Taps(map.U(x, y), tw, &x0, &x1, &fx);
            Taps(map.V(x, y), th, &y0, &y1, &fy);
            e.col = std::uint16_t(x0);
            e.row = std::uint16_t(y0);
            e.fx = std::uint8_t(fx);
            e.fy = std::uint8_t(fy);
            e.flags = std::uint8_t((x1 != x0 ? 1 : 0) | (y1 != y0 ? 2 : 0));
            e.pad = 0;
        }
    s.spans_.resize(std::size_t(map.height));
    for (int y = 0; y < map.height; ++y) {
        Span& span = s.spans_[std::size_t(y)];
        const Entry* row = s.entries_.data() + std::size_t(y) * map.width;
        int first = 0, last = map.width;
        while (first < last && (row[first].flags & 0x80)) ++first;
        while (last > first && (row[last - 1].flags & 0x80)) --last;
        span.first = first;
        span.last = last;
        for (int x = first; x < last && !span.holes; ++x) span.holes = (row[x].flags & 0x80) != 0;
    }
    return s;
}

void PlaneSampler::ApplyRows(const std::uint8_t* plane, int stride, std::uint8_t* out,
                             int outStride, std::uint8_t fill, int first, int last) const {
    ApplyRows(plane, nullptr, stride, out, nullptr, outStride, fill, first, last);
}

void PlaneSampler::ApplyRows(const std::uint8_t* a, const std::uint8_t* b, int stride,
                             std::uint8_t* outA, std::uint8_t* outB, int outStride,
                             std::uint8_t fill, int first, int last) const {
    for (int y = first; y < last; ++y) {
        const Span& span = spans_[std::size_t(y)];
        for (std::uint8_t* out : {outA, outB}) {
            if (!out) continue;
            std::uint8_t* o = out + std::size_t(y) * outStride;
            std::fill(o, o + span.first, fill);
            std::fill(o + span.last, o + width_, fill);
        }
    }
    auto sample = [](const std::uint8_t* p, std::size_t dx, std::size_t dy, unsigned fx,
                     unsigned fy) {
        const unsigned top = p[0] * (256 - fx) + p[dx] * fx;
        const unsigned bottom = p[dy] * (256 - fx) + p[dy + dx] * fx;
        return std::uint8_t((top * (256 - fy) + bottom * fy + 32768) >> 16);
    };
    // A row of the panorama runs once around the circular picture; a narrow column of it stays
    // within a small wedge. Going column block by column block keeps the source in the cache.
    constexpr int kBlock = 64;
    for (int bx = 0; bx < width_; bx += kBlock) {
        const int bend = std::min(width_, bx + kBlock);
        for (int y = first; y < last; ++y) {
            const Span& span = spans_[std::size_t(y)];
            const int x0 = std::max(bx, span.first), x1 = std::min(bend, span.last);
            const Entry* row = entries_.data() + std::size_t(y) * width_;
            std::uint8_t* oa = outA + std::size_t(y) * outStride;
            std::uint8_t* ob = outB ? outB + std::size_t(y) * outStride : nullptr;
            for (int x = x0; x < x1; ++x) {
                const Entry* e = row + x;
                if (span.holes && (e->flags & 0x80)) {
                    oa[x] = fill;
                    if (ob) ob[x] = fill;
                    continue;
                }
                const std::size_t at = std::size_t(e->row) * std::size_t(stride) + e->col;
                const std::size_t dx = e->flags & 1;
                const std::size_t dy = std::size_t((e->flags >> 1) & 1) * std::size_t(stride);
                oa[x] = sample(a + at, dx, dy, e->fx, e->fy);
                if (ob) ob[x] = sample(b + at, dx, dy, e->fx, e->fy);
            }
        }
    }
}

bool YuvPanorama::SetUp(int sourceWidth, int sourceHeight, bool flip, int width, int height) {
    if (sourceWidth <= 0 || sourceHeight <= 0 || sourceWidth > 65535 || sourceHeight > 65535 ||
        width <= 1 || height <= 1)
        return false;
    width_ = width;
    height_ = height;
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    flip_ = flip;
    luma_ = PlaneSampler::Compile(PanoramaMap(flip, width, height, BandTop(), BandHeight()),
                                  sourceWidth, sourceHeight);
    chroma_ = PlaneSampler::Compile(
        PanoramaMap(flip, width / 2, height / 2, BandTop() / 2, BandHeight() / 2),
        (sourceWidth + 1) / 2, (sourceHeight + 1) / 2);
    return true;
}

void YuvPanorama::Render(const ConstYuvPlanes& src, const YuvPlanes& out, std::uint8_t black,
                         const std::vector<MaskArea>& masks, int threads) const {
    const int lumaRows = luma_.Height(), chromaRows = chroma_.Height();
    // Luma rows and chroma rows are cut into the same number of stripes, one job each.
    ParallelRows(lumaRows, threads, [&](int a, int b) {
        luma_.ApplyRows(src.data[0], src.stride[0], out.data[0], out.stride[0], black, a, b);
        const int ca = int(std::int64_t(a) * chromaRows / lumaRows);
        const int cb = int(std::int64_t(b) * chromaRows / lumaRows);
        if (src.stride[1] == src.stride[2] && out.stride[1] == out.stride[2]) {
            chroma_.ApplyRows(src.data[1], src.data[2], src.stride[1], out.data[1], out.data[2],
                              out.stride[1], 128, ca, cb);
        } else {
            chroma_.ApplyRows(src.data[1], src.stride[1], out.data[1], out.stride[1], 128, ca, cb);
            chroma_.ApplyRows(src.data[2], src.stride[2], out.data[2], out.stride[2], 128, ca, cb);
        }
    });
    for (const MaskArea& m : masks) PixelateAreaYuv(out, width_, height_, Normalized(m));
}

void PixelateAreaYuv(const YuvPlanes& pic, int width, int height, const MaskArea& a) {
    if (width <= 0 || height <= 0) return;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const long long lastY = std::min<long long>(a.bottom, height - 1);
    const long long lastX = std::min<long long>(a.right, width - 1);
    auto firstStart = [](long long start) {
        if (start + 8 < 0) start += (-start) / 9 * 9;  // skip whole blocks before pixel 0
        return start;
    };
    // Averages a rectangle of one plane and fills it with the average.
    auto flatten = [](std::uint8_t* plane, int stride, long long x0, long long x1, long long y0,
                      long long y1) {
        unsigned long sum = 0, count = 0;
        for (long long y = y0; y <= y1; ++y) {
            const std::uint8_t* p = plane + y * stride;
            for (long long x = x0; x <= x1; ++x) sum += p[x];
            count += static_cast<unsigned long>(x1 - x0 + 1);
        }
        const std::uint8_t avg = std::uint8_t(sum / count);
        for (long long y = y0; y <= y1; ++y) {
            std::uint8_t* p = plane + y * stride;
            for (long long x = x0; x <= x1; ++x) p[x] = avg;
        }
    };
    for (long long by = firstStart(a.top); by <= lastY; by += 9) {
        const long long y0 = std::max<long long>(by, 0),
                        y1 = std::min<long long>(by + 8, height - 1);
        if (y0 > y1) continue;
        for (long long bx = firstStart(a.left); bx <= lastX; bx += 9) {
            const long long x0 = std::max<long long>(bx, 0),
                            x1 = std::min<long long>(bx + 8, width - 1);
            if (x0 > x1) continue;
            flatten(pic.data[0], pic.stride[0], x0, x1, y0, y1);
            const long long cx0 = x0 / 2, cx1 = std::min<long long>(x1 / 2, cw - 1);
            const long long cy0 = y0 / 2, cy1 = std::min<long long>(y1 / 2, ch - 1);
            flatten(pic.data[1], pic.stride[1], cx0, cx1, cy0, cy1);
            flatten(pic.data[2], pic.stride[2], cx0, cx1, cy0, cy1);
        }
    }
}

}  // namespace quillar
