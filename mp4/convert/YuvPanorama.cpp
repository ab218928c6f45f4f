#include "mp4/convert/YuvPanorama.h"

#include <algorithm>
#include <atomic>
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

// Eight pixels at a time with AVX2 gathers, for one or two planes of one layout, from the
// tile words of the map: a 32-bit gather at a texel of the tile's row pairs brings the texel,
// its right neighbour and the two texels below them. The arithmetic is the one of the
// per-pixel code, so the results are identical. Returns the pixels done (a multiple of 8).
struct WideSpan {
    int shiftX, shiftY;
    std::uint8_t fill;
};

QUILLAR_AVX2 inline __m256i SampleEight(const std::uint8_t* pairs, __m256i at, __m256i wx,
                                        __m256i fy, __m256i fyInverse, __m256i empty,
                                        __m256i fill) {
    // Bytes 0 and 2 (the upper row's taps) and 1 and 3 (the lower row's) of each lane as two
    // 16-bit values each, for one multiply-add with the weights. Uncovered lanes read nothing.
    const __m256i quad =
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(pairs), at,
                                    _mm256_xor_si256(empty, _mm256_set1_epi32(-1)), 2);
    const __m256i top = _mm256_and_si256(quad, _mm256_set1_epi16(0xFF));
    const __m256i bottom = _mm256_srli_epi16(quad, 8);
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
    const __m128i weightX = _mm_cvtsi32_si128(8 - k.shiftX),
                  weightY = _mm_cvtsi32_si128(8 - k.shiftY);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i low8 = _mm256_set1_epi32(0xFF);
    const __m256i full = _mm256_set1_epi32(256);
    const __m256i fill = _mm256_set1_epi32(k.fill);
    int done = 0;
    for (; done + 8 <= count; done += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entry + done));
        const __m256i at = _mm256_and_si256(w, low16);
        const __m256i empty = _mm256_cmpeq_epi32(at, low16);
        const __m256i fx =
            _mm256_sll_epi32(_mm256_and_si256(_mm256_srli_epi32(w, 16), low8), weightX);
        const __m256i fy = _mm256_sll_epi32(_mm256_srli_epi32(w, 24), weightY);
        // (256 - fx, fx) as two 16-bit weights per lane.
        const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(full, fx), _mm256_slli_epi32(fx, 16));
        const __m256i fyInverse = _mm256_sub_epi32(full, fy);
        StoreEight(outA + done, SampleEight(a, at, wx, fy, fyInverse, empty, fill));
        if (b) StoreEight(outB + done, SampleEight(b, at, wx, fy, fyInverse, empty, fill));
    }
    return done;
}

// Copies the texels [first, last) of each row `row + i` and the row below it, i < rows, from a
// plane into row pairs that begin at texel (column, row), `pairStride` bytes per pair row;
// `runs` gives first and last per row.
template <typename Run>
QUILLAR_AVX2 void PairRuns(const std::uint8_t* plane, std::size_t stride, std::uint8_t* pairs,
                           std::size_t pairStride, int row, int rows, int column, const Run* runs) {
    for (int i = 0; i < rows; ++i) {
        const std::uint8_t* up = plane + std::size_t(row + i) * stride;
        const std::uint8_t* down = up + stride;
        std::uint8_t* out = pairs + std::size_t(i) * pairStride - 2 * std::size_t(column);
        int x = runs[i].first;
        const int end = runs[i].last;
        for (; x + 32 <= end; x += 32) {
            const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(up + x));
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(down + x));
            const __m256i lo = _mm256_unpacklo_epi8(u, d), hi = _mm256_unpackhi_epi8(u, d);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x),
                                _mm256_permute2x128_si256(lo, hi, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x + 32),
                                _mm256_permute2x128_si256(lo, hi, 0x31));
        }
        for (; x < end; ++x) {
            out[2 * x] = up[x];
            out[2 * x + 1] = down[x];
        }
    }
}

#undef QUILLAR_AVX2

// GCC 12 takes the intrinsics' own undefined starting values for uninitialised variables.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define QUILLAR_AVX512 __attribute__((target("avx512f,avx512bw,avx2")))

// The same sixteen pixels at a time with AVX-512.
QUILLAR_AVX512 inline __m512i SampleSixteen(const std::uint8_t* pairs, __m512i at, __m512i wx,
                                            __m512i fy, __m512i fyInverse, __mmask16 empty,
                                            __m512i fill) {
    const __m512i quad =
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), __mmask16(~empty), at, pairs, 2);
    const __m512i top = _mm512_and_si512(quad, _mm512_set1_epi16(0xFF));
    const __m512i bottom = _mm512_srli_epi16(quad, 8);
    const __m512i t = _mm512_madd_epi16(top, wx);
    const __m512i d = _mm512_madd_epi16(bottom, wx);
    __m512i v = _mm512_add_epi32(_mm512_mullo_epi32(t, fyInverse), _mm512_mullo_epi32(d, fy));
    v = _mm512_srli_epi32(_mm512_add_epi32(v, _mm512_set1_epi32(32768)), 16);
    return _mm512_mask_mov_epi32(v, empty, fill);
}

QUILLAR_AVX512 int SpanAvx512(const std::uint32_t* entry, const std::uint8_t* a,
                              const std::uint8_t* b, std::uint8_t* outA, std::uint8_t* outB,
                              int count, const WideSpan& k) {
    const __m128i weightX = _mm_cvtsi32_si128(8 - k.shiftX),
                  weightY = _mm_cvtsi32_si128(8 - k.shiftY);
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    const __m512i low8 = _mm512_set1_epi32(0xFF);
    const __m512i full = _mm512_set1_epi32(256);
    const __m512i fill = _mm512_set1_epi32(k.fill);
    int done = 0;
    for (; done + 16 <= count; done += 16) {
        const __m512i w = _mm512_loadu_si512(entry + done);
        const __m512i at = _mm512_and_si512(w, low16);
        const __mmask16 empty = _mm512_cmpeq_epi32_mask(at, low16);
        const __m512i fx =
            _mm512_sll_epi32(_mm512_and_si512(_mm512_srli_epi32(w, 16), low8), weightX);
        const __m512i fy = _mm512_sll_epi32(_mm512_srli_epi32(w, 24), weightY);
        const __m512i wx = _mm512_or_si512(_mm512_sub_epi32(full, fx), _mm512_slli_epi32(fx, 16));
        const __m512i fyInverse = _mm512_sub_epi32(full, fy);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(outA + done),
            _mm512_cvtepi32_epi8(SampleSixteen(a, at, wx, fy, fyInverse, empty, fill)));
        if (b)
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(outB + done),
                _mm512_cvtepi32_epi8(SampleSixteen(b, at, wx, fy, fyInverse, empty, fill)));
    }
    return done;
}

#undef QUILLAR_AVX512
#pragma GCC diagnostic pop

// The widest vector path the processor can run: 16, 8 or 1 pixel at a time.
int WidestLanes() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return 16;
    return __builtin_cpu_supports("avx2") ? 8 : 1;
}
#else
int WidestLanes() { return 1; }
#endif

std::atomic<int>& LanesSetting() {
    static std::atomic<int> lanes{WidestLanes()};
    return lanes;
}

}  // namespace

int PlaneSampler::UseVectorLanes(int lanes) {
    const int widest = WidestLanes();
    const int chosen = lanes >= 16 ? 16 : lanes >= 8 ? 8 : 1;
    return LanesSetting().exchange(std::min(chosen, widest));
}

bool PlaneSampler::UseWideVectors(bool enable) { return UseVectorLanes(enable ? 16 : 1) > 1; }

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
    std::vector<std::uint32_t> words(std::size_t(map.width) * map.height);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            std::uint32_t& e = words[std::size_t(y) * map.width + x];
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
        const std::uint32_t* row = words.data() + std::size_t(y) * map.width;
        int first = 0, last = map.width;
        while (first < last && row[first] == kUncovered) ++first;
        while (last > first && row[last - 1] == kUncovered) --last;
        span.first = first;
        span.last = last;
        for (int x = first; x < last; ++x) span.holes = span.holes || row[x] == kUncovered;
    }
    // Column block by column block, each block's rows one after the other.
    s.entries_.resize(words.size());
    for (int bx = 0; bx < map.width; bx += kBlock) {
        const int bw = std::min(kBlock, map.width - bx);
        for (int y = 0; y < map.height; ++y)
            std::copy_n(words.data() + std::size_t(y) * map.width + bx, bw,
                        s.entries_.data() + s.BlockRow(bx, y));
    }
    // The tiles, and the pieces of the source each reads: both taps of every covered pixel.
    const int blocks = (map.width + kBlock - 1) / kBlock;
    s.tilesPerBlock_ = (map.height + kTileRows - 1) / kTileRows;
    for (int b = 0; b < blocks && !empty; ++b)
        for (int top = 0; top < map.height; top += kTileRows) {
            // The (pair row, 32-texel piece) of both taps of each pixel of the tile.
            std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;
            for (int y = top; y < std::min(map.height, top + kTileRows); ++y) {
                const Span& span = s.spans_[std::size_t(y)];
                const int x0 = std::max(b * kBlock, span.first);
                const int x1 = std::min({map.width, b * kBlock + kBlock, span.last});
                for (int x = x0; x < x1; ++x) {
                    const std::uint32_t e = words[std::size_t(y) * map.width + x];
                    if (e == kUncovered) continue;
                    std::uint32_t ix, iy, weight;
                    TapOf(e & 0xFFFF, s.shiftX_, std::uint32_t(s.lastColumn_), &ix, &weight);
                    TapOf(e >> 16, s.shiftY_, std::uint32_t(s.lastRow_), &iy, &weight);
                    reads.emplace_back(iy, ix / 32);
                    reads.emplace_back(iy, (ix + 1) / 32);
                }
            }
            Tile tile;
            tile.firstRun = std::uint32_t(s.runs_.size());
            if (!reads.empty()) {
                std::uint32_t minRow = ~0u, maxRow = 0, minPiece = ~0u, maxPiece = 0;
                for (const auto& [row, piece] : reads) {
                    minRow = std::min(minRow, row);
                    maxRow = std::max(maxRow, row);
                    minPiece = std::min(minPiece, piece);
                    maxPiece = std::max(maxPiece, piece);
                }
                tile.row = int(minRow);
                tile.rows = int(maxRow - minRow + 1);
                tile.column = int(minPiece * 32);
                tile.stride = int(maxPiece - minPiece + 1) * 64;
                s.tileBytes_ =
                    std::max(s.tileBytes_, std::size_t(tile.rows) * std::size_t(tile.stride));
                // Per pair row, the first and last piece the tile reads.
                std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces(std::size_t(tile.rows),
                                                                            {~0u, 0});
                for (const auto& [row, piece] : reads) {
                    auto& p = pieces[row - minRow];
                    p = {std::min(p.first, piece), std::max(p.second, piece)};
                }
                for (const auto& [firstPiece, lastPiece] : pieces) {
                    Run run;
                    if (firstPiece <= lastPiece) {
                        run.first = std::uint16_t(firstPiece * 32);
                        run.last = std::uint16_t(std::min<std::uint32_t>(lastPiece * 32 + 32, tw));
                    }
                    s.runs_.push_back(run);
                }
            }
            s.tiles_.push_back(tile);
        }
    // The tiles' words, where each tile's pairs are small enough and the fractions fit.
    s.tiled_ = !s.tiles_.empty() && s.shiftX_ < 8 && s.shiftY_ < 8;
    if (s.tiled_) s.tileEntries_.assign(words.size(), kTileUncovered);
    for (int bx = 0; bx < map.width && s.tiled_; bx += kBlock)
        for (int y = 0; y < map.height && s.tiled_; ++y) {
            const Tile& tile = s.TileAt(bx, y);
            std::uint32_t* out = s.tileEntries_.data() + s.BlockRow(bx, y) - bx;
            for (int x = bx; x < std::min(map.width, bx + kBlock); ++x) {
                const std::uint32_t e = words[std::size_t(y) * map.width + x];
                if (e == kUncovered) continue;
                std::uint32_t ix, iy, fx, fy;
                TapOf(e & 0xFFFF, s.shiftX_, std::uint32_t(s.lastColumn_), &ix, &fx);
                TapOf(e >> 16, s.shiftY_, std::uint32_t(s.lastRow_), &iy, &fy);
                const std::uint64_t at =
                    std::uint64_t(iy - std::uint32_t(tile.row)) * std::uint64_t(tile.stride / 2) +
                    (ix - std::uint32_t(tile.column));
                if (at >= kTileUncovered) {
                    s.tiled_ = false;
                    break;
                }
                // The weights' fractions, at most 1 << shift: shift + 1 bits.
                out[x] = std::uint32_t(at) | (fx >> (8 - s.shiftX_)) << 16 |
                         (fy >> (8 - s.shiftY_)) << 24;
            }
        }
    if (!s.tiled_) {  // the vector paths are off: nothing of the tiles is used
        s.tileEntries_ = {};
        s.tiles_ = {};
        s.runs_ = {};
        s.tileBytes_ = 0;
    }
    return s;
}

void PlaneSampler::ApplyRows(const std::uint8_t* plane, int stride, std::uint8_t* out,
                             int outStride, std::uint8_t fill, int first, int last) const {
    Draw(plane, nullptr, stride, out, nullptr, outStride, fill, first, last, 0, width_,
         LanesSetting().load(std::memory_order_relaxed));
}

void PlaneSampler::ApplyRows(const std::uint8_t* a, const std::uint8_t* b, int stride,
                             std::uint8_t* outA, std::uint8_t* outB, int outStride,
                             std::uint8_t fill, int first, int last) const {
    Draw(a, b, stride, outA, outB, outStride, fill, first, last, 0, width_,
         LanesSetting().load(std::memory_order_relaxed));
}

void PlaneSampler::ApplyColumns(const std::uint8_t* plane, int stride, std::uint8_t* out,
                                int outStride, std::uint8_t fill, int first, int last) const {
    Draw(plane, nullptr, stride, out, nullptr, outStride, fill, 0, height_, first, last,
         LanesSetting().load(std::memory_order_relaxed));
}

void PlaneSampler::ApplyColumns(const std::uint8_t* a, const std::uint8_t* b, int stride,
                                std::uint8_t* outA, std::uint8_t* outB, int outStride,
                                std::uint8_t fill, int first, int last) const {
    Draw(a, b, stride, outA, outB, outStride, fill, 0, height_, first, last,
         LanesSetting().load(std::memory_order_relaxed));
}

void PlaneSampler::PairTile(const std::uint8_t* plane, int stride, std::uint8_t* pairs,
                            const Tile& tile) const {
#if defined(QUILLAR_HAVE_AVX2_PATH)
    PairRuns(plane, std::size_t(stride), pairs, std::size_t(tile.stride), tile.row, tile.rows,
             tile.column, runs_.data() + tile.firstRun);
#else
    (void)plane, (void)stride, (void)pairs, (void)tile;
#endif
}

namespace {

// A thread's row pairs: `which` 0 or 1 (two planes drawn together), at least `size` bytes,
// from a 64-byte boundary. Kept from call to call: the memory is taken once.
std::uint8_t* PairBuffer(int which, std::size_t size) {
    thread_local std::vector<std::uint8_t> buffers[2];
    std::vector<std::uint8_t>& b = buffers[which];
    if (b.size() < size + 64) b.resize(size + 64);
    const auto at = reinterpret_cast<std::uintptr_t>(b.data());
    return b.data() + (64 - at % 64) % 64;
}

}  // namespace

void PlaneSampler::Draw(const std::uint8_t* a, const std::uint8_t* b, int stride,
                        std::uint8_t* outA, std::uint8_t* outB, int outStride, std::uint8_t fill,
                        int first, int last, int left, int right,
                        [[maybe_unused]] int lanes) const {
    left = std::max(left, 0);
    right = std::min(right, width_);
    if (left >= right) return;
    for (int y = first; y < last; ++y) {
        const Span& span = spans_[std::size_t(y)];
        for (std::uint8_t* out : {outA, outB}) {
            if (!out) continue;
            std::uint8_t* o = out + std::size_t(y) * outStride;
            std::fill(o + left, o + std::clamp(span.first, left, right), fill);
            std::fill(o + std::clamp(span.last, left, right), o + right, fill);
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
    // The vector paths gather from the row pairs of a tile.
    const bool wide = lanes > 1 && tiled_ && textureWidth_ > 1 && textureHeight_ > 1;
    std::uint8_t* pa = wide ? PairBuffer(0, tileBytes_) : nullptr;
    std::uint8_t* pb = wide && b ? PairBuffer(1, tileBytes_) : nullptr;
    const WideSpan k{shiftX_, shiftY_, fill};
#endif
    for (int bx = left / kBlock * kBlock; bx < right; bx += kBlock) {
        const int x0 = std::max(bx, left), x1 = std::min({bx + kBlock, right, width_});
#if defined(QUILLAR_HAVE_AVX2_PATH)
        // The source rows of the next tile, asked for a few at each row of this one.
        const Tile* ahead = nullptr;
        int aheadRow = 0, aheadStep = 0;
#endif
        for (int y = first; y < last; ++y) {
#if defined(QUILLAR_HAVE_AVX2_PATH)
            if (wide && (y == first || y % kTileRows == 0)) {
                const Tile& tile = TileAt(bx, y);
                PairTile(a, stride, pa, tile);
                if (pb) PairTile(b, stride, pb, tile);
                const int below = (y / kTileRows + 1) * kTileRows;
                ahead = below < last          ? &TileAt(bx, below)
                        : bx + kBlock < right ? &TileAt(bx + kBlock, first)
                                              : nullptr;
                aheadRow = 0;
                aheadStep = ahead ? (ahead->rows + kTileRows - 1) / kTileRows : 0;
            }
            for (const int stop = ahead ? std::min(ahead->rows, aheadRow + aheadStep) : 0;
                 aheadRow < stop; ++aheadRow) {
                const Run& run = runs_[ahead->firstRun + std::uint32_t(aheadRow)];
                const std::size_t at = std::size_t(ahead->row + aheadRow) * std::size_t(stride);
                // The pair row's lower row is the next pair row's upper one; the last one's
                // is left to the copying.
                for (int x = run.first; x < run.last; x += 64) {
                    __builtin_prefetch(a + at + std::size_t(x), 0, 3);
                    if (b) __builtin_prefetch(b + at + std::size_t(x), 0, 3);
                }
            }
#endif
            const Span& span = spans_[std::size_t(y)];
            int x = std::max(x0, span.first);
            const int xEnd = std::min(x1, span.last);
            if (x >= xEnd) continue;
            const std::uint32_t* row = entries_.data() + BlockRow(bx, y) - bx;
            std::uint8_t* oa = outA + std::size_t(y) * outStride;
            std::uint8_t* ob = outB ? outB + std::size_t(y) * outStride : nullptr;
#if defined(QUILLAR_HAVE_AVX2_PATH)
            if (wide) {
                const std::uint32_t* tiled = tileEntries_.data() + BlockRow(bx, y) - bx;
                if (lanes == 16)
                    x += SpanAvx512(tiled + x, pa, pb, oa + x, ob ? ob + x : nullptr, xEnd - x, k);
                x += SpanAvx2(tiled + x, pa, pb, oa + x, ob ? ob + x : nullptr, xEnd - x, k);
            }
#endif
            for (; x < xEnd; ++x) {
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
    // Jobs of whole columns, top to bottom: a column of the panorama stays within a wedge of
    // the source, so that what a job reads stays in its core's cache. Job j draws luma columns
    // [2jB, 2(j + 1)B) and the chroma columns under them, [jB, (j + 1)B), B the sampler's block.
    // Jobs go two at a time: a thread waits for the source of the first tile it takes, while
    // it is asked for early for the tiles after it.
    constexpr int kB = PlaneSampler::kBlockColumns;
    const int lumaJobs = (luma_.Width() + 2 * kB - 1) / (2 * kB);
    const int chromaJobs = (chroma_.Width() + kB - 1) / kB;
    const bool together = src.stride[1] == src.stride[2] && out.stride[1] == out.stride[2];
    ParallelChunks(std::max(lumaJobs, chromaJobs), 2, threads, [&](int first, int last) {
        luma_.ApplyColumns(src.data[0], src.stride[0], out.data[0], out.stride[0], black,
                           2 * kB * first, 2 * kB * last);
        const int a = kB * first, b = kB * last;
        if (together) {
            chroma_.ApplyColumns(src.data[1], src.data[2], src.stride[1], out.data[1], out.data[2],
                                 out.stride[1], 128, a, b);
        } else {
            chroma_.ApplyColumns(src.data[1], src.stride[1], out.data[1], out.stride[1], 128, a, b);
            chroma_.ApplyColumns(src.data[2], src.stride[2], out.data[2], out.stride[2], 128, a, b);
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
