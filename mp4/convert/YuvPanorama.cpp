#include "mp4/convert/YuvPanorama.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#define QUILLAR_HAVE_AVX2_PATH 1
#include <immintrin.h>
#endif

#include "playcore/ConversionRenderer.h"

namespace quillar {
namespace {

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

// Fractional bits of a position on an axis of `size` texels: what the integer part leaves of
// 16 bits, at most 8 (the weights' precision).
int FractionBits(int size) {
    int bits = 0;
    while (bits < 16 && ((size - 1) >> bits) != 0) ++bits;
    return std::min(8, 16 - bits);
}

// A texture coordinate as a position in texels (texel centres at (i + 0.5) / size), clamped
// to [0, size - 1], in fixed point with `shift` fractional bits.
std::uint32_t FixedPosition(float coord, int size, int shift) {
    const double t = std::clamp(double(coord) * size - 0.5, 0.0, double(size - 1));
    const long long q = std::llround(std::ldexp(t, shift));
    return std::uint32_t(std::min<long long>(q, static_cast<long long>(size - 1) << shift));
}

// The top-left tap and the weight of the right (lower) tap, /256, of a fixed-point position:
// the tap stays at most at `lastTap` so that the other tap is in the plane; at the far edge the
// weight is then 256.
inline void TapOf(std::uint32_t position, int shift, std::uint32_t lastTap, std::uint32_t* tap,
                  std::uint32_t* weight) {
    *tap = std::min(position >> shift, lastTap);
    *weight = (position - (*tap << shift)) << (8 - shift);
}

#if defined(QUILLAR_HAVE_AVX2_PATH)
#define QUILLAR_AVX2 __attribute__((target("avx2")))

// Eight pixels at a time with AVX2 gathers, for one or two planes of one layout: a 32-bit
// gather at each tap's byte address brings the tap and its right neighbour together. The
// arithmetic is the one of the per-pixel code, so the results are identical. The caller makes
// sure that no 4-byte read passes the end of the plane (see Span::nearEnd). Returns the pixels
// done (a multiple of 8).
struct WideSpan {
    int stride;
    int shiftX, shiftY;
    std::uint32_t lastColumn, lastRow;
    std::uint8_t fill;
};

QUILLAR_AVX2 inline __m256i SampleEight(const std::uint8_t* plane, __m256i off, __m256i offDown,
                                        __m256i wx, __m256i fy, __m256i fyInverse, __m256i empty,
                                        __m256i fill) {
    // Bytes 0 and 1 of each lane as two 16-bit values, for one multiply-add with the weights.
    const __m256i pair = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1,
                                          0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
    const int* base = reinterpret_cast<const int*>(plane);
    const __m256i top = _mm256_shuffle_epi8(_mm256_i32gather_epi32(base, off, 1), pair);
    const __m256i bottom = _mm256_shuffle_epi8(_mm256_i32gather_epi32(base, offDown, 1), pair);
    const __m256i t = _mm256_madd_epi16(top, wx);
    const __m256i d = _mm256_madd_epi16(bottom, wx);
    __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(t, fyInverse), _mm256_mullo_epi32(d, fy));
    v = _mm256_srli_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(32768)), 16);
    return _mm256_blendv_epi8(v, fill, empty);
}

QUILLAR_AVX2 inline void StoreEight(std::uint8_t* out, __m256i v) {
    const __m256i p16 = _mm256_packus_epi32(v, v);  // lanes: 0-3 0-3 | 4-7 4-7
    const __m256i p8 = _mm256_packus_epi16(p16, p16);
    const std::uint32_t lo = std::uint32_t(_mm256_extract_epi32(p8, 0));
    const std::uint32_t hi = std::uint32_t(_mm256_extract_epi32(p8, 4));
    std::memcpy(out, &lo, 4);
    std::memcpy(out + 4, &hi, 4);
}

QUILLAR_AVX2 int SpanAvx2(const std::uint32_t* entry, const std::uint8_t* a, const std::uint8_t* b,
                          std::uint8_t* outA, std::uint8_t* outB, int count, const WideSpan& k) {
    const __m128i shiftX = _mm_cvtsi32_si128(k.shiftX), shiftY = _mm_cvtsi32_si128(k.shiftY);
    const __m128i weightX = _mm_cvtsi32_si128(8 - k.shiftX),
                  weightY = _mm_cvtsi32_si128(8 - k.shiftY);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i lastColumn = _mm256_set1_epi32(int(k.lastColumn));
    const __m256i lastRow = _mm256_set1_epi32(int(k.lastRow));
    const __m256i stride = _mm256_set1_epi32(k.stride);
    const __m256i full = _mm256_set1_epi32(256);
    const __m256i fill = _mm256_set1_epi32(k.fill);
    int done = 0;
    for (; done + 8 <= count; done += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entry + done));
        const __m256i u = _mm256_and_si256(w, low16);
        const __m256i v = _mm256_srli_epi32(w, 16);
        const __m256i empty = _mm256_cmpeq_epi32(u, low16);
        const __m256i ix = _mm256_min_epu32(_mm256_srl_epi32(u, shiftX), lastColumn);
        const __m256i iy = _mm256_min_epu32(_mm256_srl_epi32(v, shiftY), lastRow);
        const __m256i fx =
            _mm256_sll_epi32(_mm256_sub_epi32(u, _mm256_sll_epi32(ix, shiftX)), weightX);
        const __m256i fy =
            _mm256_sll_epi32(_mm256_sub_epi32(v, _mm256_sll_epi32(iy, shiftY)), weightY);
        const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(iy, stride), ix);
        const __m256i offDown = _mm256_add_epi32(off, stride);
        // (256 - fx, fx) as two 16-bit weights per lane.
        const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(full, fx), _mm256_slli_epi32(fx, 16));
        const __m256i fyInverse = _mm256_sub_epi32(full, fy);
        StoreEight(outA + done, SampleEight(a, off, offDown, wx, fy, fyInverse, empty, fill));
        if (b)
            StoreEight(outB + done, SampleEight(b, off, offDown, wx, fy, fyInverse, empty, fill));
    }
    return done;
}

#undef QUILLAR_AVX2

bool DetectAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

bool& WideVectorsFlag() {
#if defined(QUILLAR_HAVE_AVX2_PATH)
    static bool on = DetectAvx2();
#else
    static bool on = false;
#endif
    return on;
}

}  // namespace

bool PlaneSampler::UseWideVectors(bool enable) {
    bool& flag = WideVectorsFlag();
    const bool before = flag;
#if defined(QUILLAR_HAVE_AVX2_PATH)
    flag = enable && DetectAvx2();
#else
    (void)enable;
#endif
    return before;
}

PlaneSampler PlaneSampler::Compile(const CoordinateMap& map, int tw, int th) {
    PlaneSampler s;
    s.width_ = map.width;
    s.height_ = map.height;
    s.textureWidth_ = tw;
    s.textureHeight_ = th;
    const bool empty = tw <= 0 || th <= 0;
    s.shiftX_ = empty ? 8 : FractionBits(tw);
    s.shiftY_ = empty ? 8 : FractionBits(th);
    s.lastColumn_ = std::max(0, tw - 2);
    s.lastRow_ = std::max(0, th - 2);
    s.entries_.resize(std::size_t(map.width) * map.height);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            std::uint32_t& e = s.entries_[std::size_t(y) * map.width + x];
            if (empty || !map.Covered(x, y) || !std::isfinite(map.U(x, y)) ||
                !std::isfinite(map.V(x, y))) {
                e = kUncovered;  // row 0, so that the vector path's reads stay in the plane
                continue;
            }
            e = FixedPosition(map.U(x, y), tw, s.shiftX_) |
                FixedPosition(map.V(x, y), th, s.shiftY_) << 16;
        }
    s.spans_.resize(std::size_t(map.height));
    for (int y = 0; y < map.height; ++y) {
        Span& span = s.spans_[std::size_t(y)];
        const std::uint32_t* row = s.entries_.data() + std::size_t(y) * map.width;
        int first = 0, last = map.width;
        while (first < last && row[first] == kUncovered) ++first;
        while (last > first && row[last - 1] == kUncovered) --last;
        span.first = first;
        span.last = last;
        for (int x = first; x < last; ++x) {
            std::uint32_t ix, iy, weight;
            TapOf(row[x] & 0xFFFF, s.shiftX_, std::uint32_t(s.lastColumn_), &ix, &weight);
            TapOf(row[x] >> 16, s.shiftY_, std::uint32_t(s.lastRow_), &iy, &weight);
            span.holes = span.holes || row[x] == kUncovered;
            span.nearEnd = span.nearEnd || (static_cast<long long>(iy) + 1 >= th - 1 &&
                                            static_cast<long long>(ix) + 4 > tw);
        }
    }
    return s;
}

void PlaneSampler::ApplyRows(const std::uint8_t* plane, int stride, std::uint8_t* out,
                             int outStride, std::uint8_t fill, int first, int last) const {
    Rows(plane, nullptr, stride, out, nullptr, outStride, fill, first, last, WideVectorsFlag());
}

void PlaneSampler::ApplyRows(const std::uint8_t* a, const std::uint8_t* b, int stride,
                             std::uint8_t* outA, std::uint8_t* outB, int outStride,
                             std::uint8_t fill, int first, int last) const {
    Rows(a, b, stride, outA, outB, outStride, fill, first, last, WideVectorsFlag());
}

void PlaneSampler::Prefetch(const std::uint8_t* a, const std::uint8_t* b, int stride, int y, int x0,
                            int x1) const {
    const Span& span = spans_[std::size_t(y)];
    const std::uint32_t* row = entries_.data() + std::size_t(y) * width_;
    for (int x = std::max(x0, span.first); x < std::min(x1, span.last); x += 8) {
        const std::uint32_t e = row[x];
        const std::size_t at =
            std::size_t(std::min((e >> 16) >> shiftY_, std::uint32_t(lastRow_))) *
                std::size_t(stride) +
            std::min((e & 0xFFFF) >> shiftX_, std::uint32_t(lastColumn_));
        __builtin_prefetch(a + at);
        __builtin_prefetch(a + at + std::size_t(stride));
        if (b) {
            __builtin_prefetch(b + at);
            __builtin_prefetch(b + at + std::size_t(stride));
        }
    }
}

void PlaneSampler::Rows(const std::uint8_t* a, const std::uint8_t* b, int stride,
                        std::uint8_t* outA, std::uint8_t* outB, int outStride, std::uint8_t fill,
                        int first, int last, [[maybe_unused]] bool wide) const {
    for (int y = first; y < last; ++y) {
        const Span& span = spans_[std::size_t(y)];
        for (std::uint8_t* out : {outA, outB}) {
            if (!out) continue;
            std::uint8_t* o = out + std::size_t(y) * outStride;
            std::fill(o, o + span.first, fill);
            std::fill(o + span.last, o + width_, fill);
        }
    }
    const std::size_t dx = textureWidth_ > 1 ? 1 : 0;
    const std::size_t dy = textureHeight_ > 1 ? std::size_t(stride) : 0;
    auto sample = [dx, dy](const std::uint8_t* p, unsigned fx, unsigned fy) {
        const unsigned top = p[0] * (256 - fx) + p[dx] * fx;
        const unsigned bottom = p[dy] * (256 - fx) + p[dy + dx] * fx;
        return std::uint8_t((top * (256 - fy) + bottom * fy + 32768) >> 16);
    };
#if defined(QUILLAR_HAVE_AVX2_PATH)
    // The vector path reads 4 bytes from each tap's row and needs offsets in 32 bits.
    wide = wide && textureWidth_ > 1 && textureHeight_ > 1 && stride >= textureWidth_ &&
           std::int64_t(textureHeight_) * stride < (std::int64_t(1) << 31) - 8;
    const WideSpan k{stride, shiftX_, shiftY_, std::uint32_t(lastColumn_), std::uint32_t(lastRow_),
                     fill};
#endif
    // A row of the panorama runs once around the circular picture; a narrow column of it stays
    // within a small wedge. Going column block by column block keeps the source in the cache.
    constexpr int kBlock = 64;
    constexpr int kAhead = 3;
    for (int bx = 0; bx < width_; bx += kBlock) {
        const int bend = std::min(width_, bx + kBlock);
        for (int y = first; y < last; ++y) {
            const Span& span = spans_[std::size_t(y)];
            int x = std::max(bx, span.first);
            const int x1 = std::min(bend, span.last);
            if (x >= x1) continue;
            const std::uint32_t* row = entries_.data() + std::size_t(y) * width_;
            if (y + kAhead < last) Prefetch(a, b, stride, y + kAhead, bx, bend);
            std::uint8_t* oa = outA + std::size_t(y) * outStride;
            std::uint8_t* ob = outB ? outB + std::size_t(y) * outStride : nullptr;
#if defined(QUILLAR_HAVE_AVX2_PATH)
            if (wide && !span.nearEnd)
                x += SpanAvx2(row + x, a, b, oa + x, ob ? ob + x : nullptr, x1 - x, k);
#endif
            for (; x < x1; ++x) {
                const std::uint32_t e = row[x];
                if (span.holes && e == kUncovered) {
                    oa[x] = fill;
                    if (ob) ob[x] = fill;
                    continue;
                }
                std::uint32_t ix, iy, fx, fy;
                TapOf(e & 0xFFFF, shiftX_, std::uint32_t(lastColumn_), &ix, &fx);
                TapOf(e >> 16, shiftY_, std::uint32_t(lastRow_), &iy, &fy);
                const std::size_t at = std::size_t(iy) * std::size_t(stride) + ix;
                oa[x] = sample(a + at, fx, fy);
                if (ob) ob[x] = sample(b + at, fx, fy);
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
