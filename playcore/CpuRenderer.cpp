/*
 * Turns a textured mesh into pixels entirely on the CPU, in two stages. RasterizeCoordinates
 * projects the mesh and records, per target pixel, the nearest texture coordinate or NaN.
 * SamplingMap::Compile reduces that map to precomputed bilinear taps and 8-bit weights, and
 * Apply/ApplyPlane replay it on any RGBA picture or 8-bit plane of the compiled size. Rows are
 * split into 16-row chunks, handed out by ParallelChunks to a process-wide worker pool, and run
 * through AVX2, SSE2 or portable code that all round the same way. The wide-vector switch and the
 * pool are shared by every caller in the process.
 */
#include "playcore/CpuRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__)
// Only says the AVX2 functions are compiled in; whether they run is decided at run time by
// DetectAvx2 through WideVectorsFlag.
#define QUILLAR_HAVE_AVX2_PATH 1
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace quillar {

// Writes whole 4-byte pixels only: an empty vector is left alone, and a trailing remainder of
// fewer than 4 bytes is never touched.
void RgbaImage::Fill(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = a;
    }
}

namespace {

// A vertex in clip space, before the divide by w, with its texture coordinate; clipping
// interpolates every field linearly.
struct ClipVertex {
    double x, y, z, w, u, v;
};

// t = 0 gives a, t = 1 gives b; used only for points where an edge crosses a clip plane.
ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
            a.w + (b.w - a.w) * t, a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
}

// Clips a polygon against the plane dist(v) >= 0 (Sutherland-Hodgman).
template <typename Dist>
int ClipPolygon(const ClipVertex* in, int n, ClipVertex* out, Dist dist) {
    // Keeps the vertices on the non-negative side and inserts a crossing point on each edge whose
    // ends differ in side, so an edge adds at most two outputs. A triangle grows to at most 4
    // vertices after one plane and 5 after two, within the 9-slot buffers the rasterizer uses.
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const ClipVertex& a = in[i];
        const ClipVertex& b = in[(i + 1) % n];
        double da = dist(a), db = dist(b);
        if (da >= 0) out[m++] = a;
        // t = da / (da − db) is where the distance reaches zero, e.g. da = 2, db = −2 gives t =
        // 0.5; the signs differ here, so the divisor is never zero.
        if ((da >= 0) != (db >= 0)) out[m++] = Lerp(a, b, da / (da - db));
    }
    return m;
}

// Storing 1/w and u/w, v/w lets the rasterizer interpolate them linearly across the screen and
// divide by the interpolated 1/w, which gives perspective-correct texture coordinates.
struct ScreenVertex {
    double x, y;      // snapped to 1/256 pixel
    double z;         // depth 0..1
    double iw;        // 1 / w
    double uw, vw;    // u / w, v / w
};

// Edge function of a → b at p.
inline double Edge(const ScreenVertex& a, const ScreenVertex& b, double px, double py) {
    // Twice the signed area of triangle a, b, p: zero on the line through a and b, opposite signs
    // on its two sides.
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Tie rule for pixel centres lying exactly on an edge. The neighbour sharing the edge walks it the
// other way and gets the opposite answer, so such a centre goes to one of the two triangles only.
// Without this, a shared edge would be drawn twice when blending.
inline bool TopLeft(const ScreenVertex& a, const ScreenVertex& b) {
    return (a.y == b.y && b.x > a.x) || (b.y < a.y);
}

// Rasterizes every triangle of the mesh and calls frag(x, y, depth, u, v) for each covered
// pixel centre inside the viewport and the target.
template <typename Frag>
void Rasterize(const Mesh& mesh, const ModelConstants& c, const Viewport& vp, int width, int height, Frag frag) {
    // world × view × projection in double precision.
    double M[4][4];
    {
        // Composes acc = world × view × projection, starting from the identity. Vertices are row
        // vectors multiplied on the left (p × M), so this order applies world first.
        const Mat4* ms[3] = {&c.world, &c.view, &c.projection};
        double acc[4][4];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) acc[i][j] = (i == j) ? 1 : 0;
        for (const Mat4* mat : ms) {
            double r[4][4];
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    double s = 0;
                    for (int k = 0; k < 4; ++k) s += acc[i][k] * mat->m[k][j];
                    r[i][j] = s;
                }
            std::copy(&r[0][0], &r[0][0] + 16, &acc[0][0]);
        }
        std::copy(&acc[0][0], &acc[0][0] + 16, &M[0][0]);
    }
    // Every vertex is transformed once up front; triangles that share a vertex through the index
    // list reuse the result.
    std::vector<ClipVertex> clip(mesh.vertices.size());
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const Vertex& v = mesh.vertices[i];
        double p[3] = {v.position[0], v.position[1], v.position[2]};
        double o[4];
        // Treats the position as (x, y, z, 1) and multiplies it by the composed matrix.
        for (int j = 0; j < 4; ++j) o[j] = p[0] * M[0][j] + p[1] * M[1][j] + p[2] * M[2][j] + M[3][j];
        clip[i] = {o[0], o[1], o[2], o[3], v.texcoord[0], v.texcoord[1]};
    }
    // Pixel range written: the viewport rounded outwards and clamped to the target. An empty or
    // fully off-target viewport draws nothing.
    const int xMin = std::max(0, int(std::floor(vp.x)));
    const int yMin = std::max(0, int(std::floor(vp.y)));
    const int xMax = std::min(width, int(std::ceil(vp.x + vp.width)));
    const int yMax = std::min(height, int(std::ceil(vp.y + vp.height)));
    if (xMin >= xMax || yMin >= yMax) return;

    auto toScreen = [&](const ClipVertex& cv) {
        ScreenVertex s;
        double iw = 1.0 / cv.w;
        double nx = cv.x * iw, ny = cv.y * iw;
        // Screen positions are snapped to 1/256 pixel, so the same vertex gives identical edge
        // tests in every triangle that uses it. For example, x = 10.3017 → round(2637.2352) = 2637
        // → 10.30078125. y is flipped so that ny = 1 lands on the viewport's top row.
        s.x = std::round((vp.x + (nx + 1) * 0.5 * vp.width) * 256.0) / 256.0;
        s.y = std::round((vp.y + (1 - ny) * 0.5 * vp.height) * 256.0) / 256.0;
        // z/w, which lies in 0..1 after clipping, is mapped onto the viewport's depth range.
        s.z = vp.minDepth + cv.z * iw * (vp.maxDepth - vp.minDepth);
        s.iw = iw;
        s.uw = cv.u * iw;
        s.vw = cv.v * iw;
        return s;
    };

    // Up to two indices left over after the last full triple are ignored.
    const std::size_t triCount = mesh.indices.size() / 3;
    for (std::size_t t = 0; t < triCount; ++t) {
        ClipVertex poly[2][9];
        int n = 3;
        for (int k = 0; k < 3; ++k) {
            std::size_t idx = mesh.indices[t * 3 + k];
            // A triangle with an index past the vertex list is skipped whole rather than read out
            // of range.
            if (idx >= clip.size()) {
                n = 0;
                break;
            }
            poly[0][k] = clip[idx];
        }
        if (n == 0) continue;
        // Depth clipping: 0 <= z <= w (this also keeps w > 0 for perspective cameras).
        n = ClipPolygon(poly[0], n, poly[1], [](const ClipVertex& v) { return v.z; });
        if (n < 3) continue;
        n = ClipPolygon(poly[1], n, poly[0], [](const ClipVertex& v) { return v.w - v.z; });
        if (n < 3) continue;
        // `!(w > 0)` also catches NaN; such a polygon cannot be divided by w, so it is dropped.
        bool behind = false;
        for (int k = 0; k < n; ++k)
            if (!(poly[0][k].w > 0)) behind = true;
        if (behind) continue;
        ScreenVertex sv[9];
        for (int k = 0; k < n; ++k) sv[k] = toScreen(poly[0][k]);
        // The clipped convex polygon is split into a fan of triangles around its first vertex.
        for (int k = 1; k + 1 < n; ++k) {
            ScreenVertex a = sv[0], b = sv[k], d = sv[k + 1];
            double area = Edge(a, b, d.x, d.y);
            // Zero-area or non-finite triangles cover no pixel centre reliably and are skipped.
            if (area == 0 || !std::isfinite(area)) continue;
            // Both windings are drawn: a clockwise triangle is reordered so that all three edge
            // values are non-negative inside it. No back faces are culled.
            if (area < 0) {
                std::swap(b, d);
                area = -area;
            }
            // Bounding box in pixels, clamped in floating point first (vertices close to the
            // camera can project far outside the target).
            auto lo = [](double v, int minimum) { return int(std::max(double(minimum), std::floor(v - 0.5))); };
            // Pixel x has its centre at x + 0.5, hence the −0.5. For example, a right edge at 20.7
            // gives ceil(20.2) = 21; that column's centre at 21.5 lies outside and is rejected by
            // the edge tests.
            auto hi = [](double v, int maximum) { return int(std::min(double(maximum), std::ceil(v - 0.5))); };
            int bx0 = lo(std::min({a.x, b.x, d.x}), xMin);
            int bx1 = hi(std::max({a.x, b.x, d.x}), xMax - 1);
            int by0 = lo(std::min({a.y, b.y, d.y}), yMin);
            int by1 = hi(std::max({a.y, b.y, d.y}), yMax - 1);
            if (bx0 > bx1 || by0 > by1) continue;
            // Each flag belongs to the edge opposite the named vertex, matching ea, eb and ed
            // below.
            bool tlA = TopLeft(b, d), tlB = TopLeft(d, a), tlD = TopLeft(a, b);
            double inv = 1.0 / area;
            for (int y = by0; y <= by1; ++y) {
                double py = y + 0.5;
                for (int x = bx0; x <= bx1; ++x) {
                    double px = x + 0.5;
                    double ea = Edge(b, d, px, py);  // weight of a
                    double eb = Edge(d, a, px, py);  // weight of b
                    double ed = Edge(a, b, px, py);  // weight of d
                    // A centre is inside when it lies on the inner side of all three edges.
                    if (ea < 0 || eb < 0 || ed < 0) continue;
                    if ((ea == 0 && !tlA) || (eb == 0 && !tlB) || (ed == 0 && !tlD)) continue;
                    // ea + eb + ed equals area, so these weights sum to 1.
                    double la = ea * inv, lb = eb * inv, ld = ed * inv;
                    double z = la * a.z + lb * b.z + ld * d.z;
                    double iw = la * a.iw + lb * b.iw + ld * d.iw;
                    // Dividing by the interpolated 1/w undoes the division done in toScreen.
                    double u = (la * a.uw + lb * b.uw + ld * d.uw) / iw;
                    double v = (la * a.vw + lb * b.vw + ld * d.vw) / iw;
                    frag(x, y, z, u, v);
                }
            }
        }
    }
}

// Texel i has its centre at (i + 0.5) / size. For example, coord 0.5 on 100 texels gives t = 49.5,
// taps 49 and 50, and f = 128. Coord 0 gives t = −0.5, and both taps clamp to texel 0. When f
// rounds to 256, e.g. t = 3.999 gives round(255.744) = 256, the sample moves fully onto the next
// texel as i = 4, f = 0.
inline void Taps(float coord, int size, int* i0, int* i1, int* f8) {
    double t = double(coord) * size - 0.5;
    // Beyond the edges the taps clamp anyway; keeping t near the texture also keeps the integer
    // conversions below defined for any input (a NaN lands on the first texel).
    if (!(t > -2.0)) t = -2.0;
    if (!(t < size + 1.0)) t = size + 1.0;
    double fl = std::floor(t);
    int f = int(std::lround((t - fl) * 256.0));
    long long i = (long long)fl;
    if (f >= 256) {
        f = 0;
        ++i;
    }
    long long a = std::clamp<long long>(i, 0, size - 1);
    long long b = std::clamp<long long>(i + 1, 0, size - 1);
    *i0 = int(a);
    *i1 = int(b);
    *f8 = f;
}

}  // namespace

// NaN marks a pixel no triangle covered. Depth starts at 1.0 and a fragment is kept only if
// strictly nearer, so the first triangle drawn wins a tie, and a fragment at depth 1 or beyond is
// never stored. Negative sizes give an empty map.
CoordinateMap RasterizeCoordinates(const Mesh& mesh, const ModelConstants& constants, const Viewport& viewport,
                                   int width, int height) {
    CoordinateMap map;
    map.width = std::max(0, width);
    map.height = std::max(0, height);
    map.uv.assign(std::size_t(map.width) * map.height * 2, std::numeric_limits<float>::quiet_NaN());
    std::vector<double> depth(std::size_t(map.width) * map.height, 1.0);
    Rasterize(mesh, constants, viewport, map.width, map.height, [&](int x, int y, double z, double u, double v) {
        std::size_t i = std::size_t(y) * map.width + x;
        if (!(z < depth[i])) return;
        depth[i] = z;
        map.uv[i * 2] = float(u);
        map.uv[i * 2 + 1] = float(v);
    });
    return map;
}

// Blends horizontally, then vertically, with weights whose products total 65536, and rounds once
// at the end, as ApplyPlaneRows does. For example, taps 100 and 200 with fx = 128 and fy = 0: top
// = 38400, and (38400 × 256 + 32768) >> 16 = 150.
void SampleBilinear(const std::uint8_t* texture, int tw, int th, float u, float v, std::uint8_t out[4]) {
    int x0, x1, fx, y0, y1, fy;
    Taps(u, tw, &x0, &x1, &fx);
    Taps(v, th, &y0, &y1, &fy);
    const std::uint8_t* p00 = texture + (std::size_t(y0) * tw + x0) * 4;
    const std::uint8_t* p01 = texture + (std::size_t(y0) * tw + x1) * 4;
    const std::uint8_t* p10 = texture + (std::size_t(y1) * tw + x0) * 4;
    const std::uint8_t* p11 = texture + (std::size_t(y1) * tw + x1) * 4;
    for (int c = 0; c < 4; ++c) {
        int top = p00[c] * (256 - fx) + p01[c] * fx;
        int bottom = p10[c] * (256 - fx) + p11[c] * fx;
        out[c] = std::uint8_t((top * (256 - fy) + bottom * fy + 32768) >> 16);
    }
}

// Taps are resolved once, so applying the map needs no floating point. Offsets count texels, or
// bytes for a plane, in rows of `stride` units. A stride below the texture width is raised to it.
// rowCovered_ lets a row with no covered pixel be filled without reading its entries.
SamplingMap SamplingMap::Compile(const CoordinateMap& map, int tw, int th, int stride) {
    SamplingMap s;
    if (stride < tw) stride = tw;
    s.textureStride_ = stride;
    s.width_ = map.width;
    s.height_ = map.height;
    s.textureWidth_ = tw;
    s.textureHeight_ = th;
    s.entries_.resize(std::size_t(map.width) * map.height);
    s.rowCovered_.assign(std::size_t(std::max(0, map.height)), 0);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            Entry& e = s.entries_[std::size_t(y) * map.width + x];
            if (!map.Covered(x, y) || tw <= 0 || th <= 0 || !std::isfinite(map.U(x, y)) ||
                !std::isfinite(map.V(x, y))) {
                // Flag 0x80 marks a pixel drawn with the fill value. Its offset and weights are
                // zero, so a vector path that still reads it stays at the start of the texture.
                e = Entry{0, 0, 0, 0x80, 0};
                continue;
            }
            s.rowCovered_[std::size_t(y)] = 1;
            int x0, x1, fx, y0, y1, fy;
            Taps(map.U(x, y), tw, &x0, &x1, &fx);
            Taps(map.V(x, y), th, &y0, &y1, &fy);
            // The map stores the top-left tap and whether the other taps are the next texel or
            // the same one (clamped at the edge); a weight of 256 is moved onto the other tap.
            e.offset = std::uint32_t(y0) * std::uint32_t(stride) + std::uint32_t(x0);
            e.fx = std::uint8_t(fx);
            e.fy = std::uint8_t(fy);
            // Bit 1 means the right tap is the next texel, bit 2 that the lower tap is the next
            // row. At a clamped edge both taps are the same texel. For example, coord 1.0 on 100
            // texels gives taps 99 and 99, bit 1 clear, so no read passes the row's end.
            e.flags = std::uint8_t((x1 != x0 ? 1 : 0) | (y1 != y0 ? 2 : 0));
            e.pad = 0;
        }
    return s;
}

// Rows are handled in bands of a few rows, column block by column block, so that the texels a
// block reads (an arc of the source picture) stay in the cache while the next rows need them.
namespace {
// Equal to the 16-row chunks of ParallelRows, so each chunk a thread takes is exactly one band.
constexpr int kBandRows = 16;
constexpr int kBlockColumns = 64;
// Distance in pixels for the SSE2 path's prefetch.
constexpr int kPrefetchAhead = 8;
}  // namespace

#if defined(QUILLAR_HAVE_AVX2_PATH)
namespace {

// Allows AVX2 instructions in these functions only. They are reached only when WideVectorsFlag is
// set, which requires DetectAvx2.
#define QUILLAR_AVX2 __attribute__((target("avx2")))

// (l × wl + r × wr + 128) >> 8 in 16-bit lanes.
QUILLAR_AVX2 inline __m256i Lerp16(__m256i l, __m256i r, __m256i wl, __m256i wr) {
    // Channels are at most 255 and the weights sum to 256, so sum + 128 ≤ 65408 fits an unsigned
    // 16-bit lane. The logical shift therefore gives the exact rounded blend.
    const __m256i half = _mm256_set1_epi16(128);
    __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(l, wl), _mm256_mullo_epi16(r, wr));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, half), 8);
}

// Each lane's low byte and the byte picked by `shift` (0 or 8 bits up) as two 16-bit values.
QUILLAR_AVX2 inline __m256i TapPair(__m256i v, __m256i shift) {
    // With shift 8 the pair is (byte at the tap, byte after it), i.e. left and right texels. With
    // shift 0 at a clamped edge it is the same byte twice.
    const __m256i byte = _mm256_set1_epi32(0xFF);
    return _mm256_or_si256(_mm256_and_si256(v, byte),
                           _mm256_slli_epi32(_mm256_and_si256(_mm256_srlv_epi32(v, shift), byte), 16));
}

// Eight pixels at a time with AVX2 gathers. Each map entry is two 32-bit words: the texel
// index of the top-left tap, then fx | fy << 8 | flags << 16 (see SamplingMap::Entry). The
// arithmetic is the one of the per-pixel code (horizontal, then vertical, each rounded with
// +128 >> 8), two channels per 32-bit lane, so the results are identical.
QUILLAR_AVX2 int SpanRgbaAvx2(const std::uint32_t* entry, const std::uint32_t* tex,
                                                 std::uint32_t* out, int count, int stride) {
    // Handles whole groups of eight and returns how many pixels it did, a multiple of 8. The
    // caller finishes the rest with per-pixel code. `empty` below is the 0x80 uncovered flag.
    const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF);
    const __m256i full = _mm256_set1_epi16(256);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i two = _mm256_set1_epi32(2);
    const __m256i covered = _mm256_set1_epi32(0x80);
    const __m256i strideV = _mm256_set1_epi32(stride);
    const __m256i black = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    int done = 0;
    // Each entry is two 32-bit words, so eight pixels advance the entries by 16 words.
    for (; done + 8 <= count; done += 8, entry += 16) {
        // The taps wander over the source picture: fetch the next group's rows early.
        if (done + 16 <= count) {
            for (int i = 0; i < 8; ++i) {
                const std::uint32_t* ahead = tex + entry[16 + 2 * i];
                _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(ahead + stride), _MM_HINT_T0);
            }
        }
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entry));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entry + 8));
        // Even words are offsets, odd words the weights and flags; restore pixel order.
        __m256i off = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
        __m256i meta = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
        // shuffle_ps works within each 128-bit half, leaving pixel order 0 1 4 5 2 3 6 7. Swapping
        // the middle 64-bit quarters (0xD8) restores 0..7.
        off = _mm256_permute4x64_epi64(off, 0xD8);
        meta = _mm256_permute4x64_epi64(meta, 0xD8);
        __m256i flags = _mm256_srli_epi32(meta, 16);
        __m256i dx = _mm256_and_si256(flags, one);
        // dx is 0 or 1 texel; dy is the stride where flag 2 is set, else 0.
        __m256i dy = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_and_si256(flags, two), two), strideV);
        __m256i offR = _mm256_add_epi32(off, dx);
        __m256i offD = _mm256_add_epi32(off, dy);
        __m256i offDR = _mm256_add_epi32(offD, dx);
        const int* base = reinterpret_cast<const int*>(tex);
        // Scale 4 because offsets count 32-bit texels.
        __m256i p00 = _mm256_i32gather_epi32(base, off, 4);
        __m256i p01 = _mm256_i32gather_epi32(base, offR, 4);
        __m256i p10 = _mm256_i32gather_epi32(base, offD, 4);
        __m256i p11 = _mm256_i32gather_epi32(base, offDR, 4);
        __m256i fx = _mm256_and_si256(meta, byte);
        __m256i fy = _mm256_and_si256(_mm256_srli_epi32(meta, 8), byte);
        // Each weight sits in both 16-bit halves of a lane, matching the R/B and G/A pairs split
        // out with lowBytes.
        __m256i wx = _mm256_or_si256(fx, _mm256_slli_epi32(fx, 16));
        __m256i wy = _mm256_or_si256(fy, _mm256_slli_epi32(fy, 16));
        __m256i wxi = _mm256_sub_epi16(full, wx);
        __m256i wyi = _mm256_sub_epi16(full, wy);
        __m256i topRB = Lerp16(_mm256_and_si256(p00, lowBytes), _mm256_and_si256(p01, lowBytes), wxi, wx);
        __m256i topGA = Lerp16(_mm256_and_si256(_mm256_srli_epi32(p00, 8), lowBytes),
                             _mm256_and_si256(_mm256_srli_epi32(p01, 8), lowBytes), wxi, wx);
        __m256i botRB = Lerp16(_mm256_and_si256(p10, lowBytes), _mm256_and_si256(p11, lowBytes), wxi, wx);
        __m256i botGA = Lerp16(_mm256_and_si256(_mm256_srli_epi32(p10, 8), lowBytes),
                             _mm256_and_si256(_mm256_srli_epi32(p11, 8), lowBytes), wxi, wx);
        __m256i rb = Lerp16(topRB, botRB, wyi, wy);
        __m256i ga = Lerp16(topGA, botGA, wyi, wy);
        // Results are at most 255, so shifting the G/A lanes up 8 bits interleaves them back into
        // R, G, B, A byte order.
        __m256i px = _mm256_or_si256(rb, _mm256_slli_epi32(ga, 8));
        // Uncovered pixels become 0xFF000000, which little-endian memory holds as bytes 0, 0, 0,
        // 255.
        __m256i empty = _mm256_cmpeq_epi32(_mm256_and_si256(flags, covered), covered);
        px = _mm256_blendv_epi8(px, black, empty);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), px);
    }
    return done;
}

// The same for one 8-bit plane: a 32-bit gather at each tap's byte address brings the tap and
// its right neighbour together. Groups whose reads could pass the end of the plane are left to
// the per-pixel code (the caller checks `limit`, the plane's size in bytes).
QUILLAR_AVX2 int SpanPlaneAvx2(const std::uint32_t* entry, const std::uint8_t* plane,
                                                  std::uint8_t* out, int count, int stride, std::uint8_t fill,
                                                  std::int64_t limit) {
    // Offsets count bytes here, and each 32-bit gather reads four bytes from the tap. A read must
    // end at or before `limit`. For example, a 100-row plane with stride 128 and width 100 has
    // limit 99 × 128 + 100 = 12772, so a lower tap at byte 12770 stops the loop.
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i two = _mm256_set1_epi32(2);
    const __m256i covered = _mm256_set1_epi32(0x80);
    const __m256i strideV = _mm256_set1_epi32(stride);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i full = _mm256_set1_epi32(256);
    const __m256i round = _mm256_set1_epi32(32768);
    const __m256i fillV = _mm256_set1_epi32(fill);
    int done = 0;
    for (; done + 8 <= count; done += 8, entry += 16) {
        if (done + 16 <= count) {
            for (int i = 0; i < 8; ++i) {
                const std::uint8_t* ahead = plane + entry[16 + 2 * i];
                _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(ahead + stride), _MM_HINT_T0);
            }
        }
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entry));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entry + 8));
        __m256i off = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
        __m256i meta = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
        off = _mm256_permute4x64_epi64(off, 0xD8);
        meta = _mm256_permute4x64_epi64(meta, 0xD8);
        __m256i flags = _mm256_srli_epi32(meta, 16);
        __m256i empty = _mm256_cmpeq_epi32(_mm256_and_si256(flags, covered), covered);
        __m256i dy = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_and_si256(flags, two), two), strideV);
        // Uncovered pixels read at offset 0.
        off = _mm256_andnot_si256(empty, off);
        dy = _mm256_andnot_si256(empty, dy);
        __m256i offD = _mm256_add_epi32(off, dy);
        alignas(32) std::int32_t last[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(last), offD);
        std::int32_t far = 0;
        // offD = off + dy is never below off, so its maximum bounds every read in the group.
        for (int i = 0; i < 8; ++i) far = std::max(far, last[i]);
        // Stops rather than skips: all later pixels of the span go to the per-pixel code.
        if (far + 4 > limit) break;
        const int* base = reinterpret_cast<const int*>(plane);
        __m256i top = _mm256_i32gather_epi32(base, off, 1);
        __m256i bot = _mm256_i32gather_epi32(base, offD, 1);
        // 8 selects the right neighbour's byte; 0 repeats the left byte at a clamped edge.
        __m256i shift = _mm256_slli_epi32(_mm256_and_si256(flags, one), 3);
        __m256i fx = _mm256_and_si256(meta, byte);
        __m256i fy = _mm256_and_si256(_mm256_srli_epi32(meta, 8), byte);
        // (left, right) as two 16-bit values per lane, weights (256 − fx, fx): one madd each.
        __m256i w = _mm256_or_si256(_mm256_sub_epi32(full, fx), _mm256_slli_epi32(fx, 16));
        __m256i t = _mm256_madd_epi16(TapPair(top, shift), w);
        __m256i d = _mm256_madd_epi16(TapPair(bot, shift), w);
        __m256i v = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(t, _mm256_sub_epi32(full, fy)),
                                                      _mm256_mullo_epi32(d, fy)),
                                     round);
        v = _mm256_srli_epi32(v, 16);
        v = _mm256_blendv_epi8(v, fillV, empty);
        // The packs work within 128-bit halves: the low half holds pixels 0–3 and the high half
        // 4–7 as bytes. Words 0 and 4 are therefore the eight results in order.
        __m256i p16 = _mm256_packus_epi32(v, v);      // lanes: 0-3 0-3 | 4-7 4-7
        __m256i p8 = _mm256_packus_epi16(p16, p16);
        std::uint32_t lo = std::uint32_t(_mm256_extract_epi32(p8, 0));
        std::uint32_t hi = std::uint32_t(_mm256_extract_epi32(p8, 4));
        std::memcpy(out + done, &lo, 4);
        std::memcpy(out + done + 4, &hi, 4);
    }
    return done;
}

#undef QUILLAR_AVX2

// Uses the GCC/Clang built-ins that query the running CPU.
bool DetectAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace
#endif

namespace {
// Initialised once, on first use. It is a single plain bool shared by every SamplingMap in the
// process.
bool& WideVectorsFlag() {
#if defined(QUILLAR_HAVE_AVX2_PATH)
    static bool on = DetectAvx2();
#else
    static bool on = false;
#endif
    return on;
}
}  // namespace

// Returns the previous setting so a caller can restore it. Asking for wide vectors on a CPU or
// build without AVX2 leaves them off.
bool SamplingMap::UseWideVectors(bool enable) {
    bool& flag = WideVectorsFlag();
    bool before = flag;
#if defined(QUILLAR_HAVE_AVX2_PATH)
    flag = enable && DetectAvx2();
#else
    (void)enable;
#endif
    return before;
}

// Fills output rows y0..y1 − 1, width_ pixels each, tightly packed. The texture is read as 32-bit
// texels in rows of textureStride_.
void SamplingMap::ApplyRows(const std::uint32_t* tex, std::uint32_t* out, int y0, int y1) const {
    const std::size_t stride = std::size_t(textureStride_);
    [[maybe_unused]] const bool wide = WideVectorsFlag();
#if !defined(__SSE2__)
    // expand spreads four bytes into 16-bit lanes, e.g. 0xAABBCCDD → 0x00AA00BB00CC00DD. A weight
    // of at most 256 then cannot carry one lane into the next.
    const std::uint64_t kMask = 0x00FF00FF00FF00FFull;
    const std::uint64_t kHalf = 0x0080008000800080ull;
    auto expand = [](std::uint32_t p) -> std::uint64_t {
        std::uint64_t q = p;
        q = (q | (q << 16)) & 0x0000FFFF0000FFFFull;
        q = (q | (q << 8)) & 0x00FF00FF00FF00FFull;
        return q;
    };
#endif
    for (int band = y0; band < y1; band += kBandRows) {
        const int bandEnd = std::min(y1, band + kBandRows);
        for (int x0 = 0; x0 < width_; x0 += kBlockColumns) {
            const int x1 = std::min(width_, x0 + kBlockColumns);
            for (int y = band; y < bandEnd; ++y) {
                const Entry* e = entries_.data() + std::size_t(y) * width_ + x0;
                std::uint32_t* o = out + std::size_t(y) * width_;
                // A row with no covered pixel becomes opaque black without reading its entries.
                if (!rowCovered_[std::size_t(y)]) {
                    std::fill(o + x0, o + x1, 0xFF000000u);
                    continue;
                }
                // The AVX2 span covers whole groups of eight; the loop below finishes from
                // wherever it stopped.
                int x = x0;
#if defined(QUILLAR_HAVE_AVX2_PATH)
                if (wide) {
                    int n = SpanRgbaAvx2(reinterpret_cast<const std::uint32_t*>(e), tex, o + x0, x1 - x0,
                                         textureStride_);
                    x += n;
                    e += n;
                }
#endif
                for (; x < x1; ++x, ++e) {
                    if (e->flags & 0x80) {
                        o[x] = 0xFF000000u;  // opaque black (bytes 0, 0, 0, 255)
                        continue;
                    }
                    const std::uint32_t* p = tex + e->offset;
                    std::size_t dx = e->flags & 1;
                    // Where the lower or right tap is clamped, it re-reads the same texel at
                    // offset 0 or 1 row.
                    std::size_t dy = (e->flags & 2) ? stride : 0;
#if defined(__SSE2__)
                    // The taps wander over the source picture: fetch those a few pixels ahead.
                    if (x + kPrefetchAhead < x1) {
                        const std::uint32_t* ahead = tex + e[kPrefetchAhead].offset;
                        _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
                        _mm_prefetch(reinterpret_cast<const char*>(ahead + stride), _MM_HINT_T0);
                    }
                    // Both rows' taps in one register, 16 bits per channel: the same
                    // arithmetic as the portable branch below, two taps per multiply.
                    const __m128i zero = _mm_setzero_si128();
                    const __m128i half = _mm_set1_epi16(128);
                    // Lanes from low to high: top-left, top-right, bottom-left, bottom-right. Each
                    // unpack yields one row's two taps as 16-bit channels. Adding the register to
                    // itself shifted by 8 bytes sums left × (256 − fx) + right × fx.
                    __m128i taps = _mm_set_epi32(int(p[dy + dx]), int(p[dy]), int(p[dx]), int(p[0]));
                    __m128i wx = _mm_unpacklo_epi64(_mm_set1_epi16(short(256 - e->fx)), _mm_set1_epi16(short(e->fx)));
                    __m128i wy = _mm_unpacklo_epi64(_mm_set1_epi16(short(256 - e->fy)), _mm_set1_epi16(short(e->fy)));
                    __m128i upper = _mm_mullo_epi16(_mm_unpacklo_epi8(taps, zero), wx);
                    __m128i lower = _mm_mullo_epi16(_mm_unpackhi_epi8(taps, zero), wx);
                    upper = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(upper, _mm_srli_si128(upper, 8)), half), 8);
                    lower = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lower, _mm_srli_si128(lower, 8)), half), 8);
                    __m128i both = _mm_mullo_epi16(_mm_unpacklo_epi64(upper, lower), wy);
                    both = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(both, _mm_srli_si128(both, 8)), half), 8);
                    o[x] = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(both, both)));
#else
                    std::uint64_t fx = e->fx, fy = e->fy;
                    std::uint64_t top = (expand(p[0]) * (256 - fx) + expand(p[dx]) * fx + kHalf) >> 8 & kMask;
                    std::uint64_t bot = (expand(p[dy]) * (256 - fx) + expand(p[dy + dx]) * fx + kHalf) >> 8 & kMask;
                    std::uint64_t r = (top * (256 - fy) + bot * fy + kHalf) >> 8 & kMask;
                    // Inverse of expand: gathers the four 16-bit lanes back into bytes.
                    r = (r | (r >> 8)) & 0x0000FFFF0000FFFFull;
                    r = (r | (r >> 16)) & 0xFFFFFFFFull;
                    o[x] = std::uint32_t(r);
#endif
                }
            }
        }
    }
}

// Like ApplyRows for one 8-bit plane, such as the luma or a chroma plane. The output has its own
// row stride, uncovered pixels get `fill`, and each pixel is rounded once.
void SamplingMap::ApplyPlaneRows(const std::uint8_t* plane, std::uint8_t* out, int outStride, std::uint8_t fill,
                                 int y0, int y1) const {
    const std::size_t stride = std::size_t(textureStride_);
    [[maybe_unused]] const bool wide = WideVectorsFlag();
    // Bytes of the plane: the last row need only hold the texture's width.
    [[maybe_unused]] const std::int64_t limit =
        std::int64_t(textureHeight_ - 1) * textureStride_ + textureWidth_;
    // The same band and block order as ApplyRows.
    for (int band = y0; band < y1; band += kBandRows) {
        const int bandEnd = std::min(y1, band + kBandRows);
        for (int x0 = 0; x0 < width_; x0 += kBlockColumns) {
            const int x1 = std::min(width_, x0 + kBlockColumns);
            for (int y = band; y < bandEnd; ++y) {
                const Entry* e = entries_.data() + std::size_t(y) * width_ + x0;
                std::uint8_t* o = out + std::size_t(y) * std::size_t(outStride);
                if (!rowCovered_[std::size_t(y)]) {
                    std::fill(o + x0, o + x1, fill);
                    continue;
                }
                int x = x0;
#if defined(QUILLAR_HAVE_AVX2_PATH)
                if (wide) {
                    int n = SpanPlaneAvx2(reinterpret_cast<const std::uint32_t*>(e), plane, o + x0, x1 - x0,
                                          textureStride_, fill, limit);
                    x += n;
                    e += n;
                }
#endif
                // Per-pixel code for what the AVX2 span left, including groups that could read
                // past `limit`.
                for (; x < x1; ++x, ++e) {
                    if (e->flags & 0x80) {
                        o[x] = fill;
                        continue;
                    }
                    const std::uint8_t* p = plane + e->offset;
                    std::size_t dx = e->flags & 1;
                    std::size_t dy = (e->flags & 2) ? stride : 0;
                    unsigned fx = e->fx, fy = e->fy;
                    unsigned top = p[0] * (256 - fx) + p[dx] * fx;
                    unsigned bot = p[dy] * (256 - fx) + p[dy + dx] * fx;
                    o[x] = std::uint8_t((top * (256 - fy) + bot * fy + 32768) >> 16);
                }
            }
        }
    }
}

namespace {

// Worker threads kept between calls, asleep until a job comes: starting threads for every
// frame costs more than some of the jobs themselves. One job at a time; a caller that finds the
// pool busy (another thread's job, or a job started from inside a job) starts threads of its
// own as before.
class WorkerPool {
  public:
    // A function-local static: created on first use and destroyed at exit, when its destructor
    // joins the workers.
    static WorkerPool& Instance() {
        static WorkerPool pool;
        return pool;
    }

    // Workers between jobs see stop_ and return, so every join completes.
    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    // Runs work() on the calling thread and on up to `helpers` workers; every call of work()
    // takes items until none is left. False (and nothing run) when the pool is busy.
    bool Run(int helpers, const std::function<void()>& work) {
        // busy_ is held until the job ends; a second caller from another thread gets false and
        // uses its own threads.
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock()) return false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (int(workers_.size()) < helpers) workers_.emplace_back([this] { Serve(); });
            work_ = &work;
            seats_ = helpers;
            // A new generation lets each worker take at most one seat per job, since it records
            // the generation it served in `seen`.
            ++generation_;
        }
        wake_.notify_all();
        work();
        std::unique_lock<std::mutex> lock(mutex_);
        // The caller's work() returns only when no item is left. Still, work_ points at the
        // caller's function object, so Run waits until every worker that took a seat has left it.
        seats_ = 0;  // workers that wake from now on have nothing to do
        done_.wait(lock, [this] { return active_ == 0; });
        work_ = nullptr;
        return true;
    }

  private:
    WorkerPool() = default;

    void Serve() {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || (generation_ != seen && seats_ > 0); });
            if (stop_) return;
            seen = generation_;
            // Taken under the lock, so no more than `helpers` workers enter one job.
            --seats_;
            ++active_;
            const std::function<void()>* work = work_;
            lock.unlock();
            (*work)();
            lock.lock();
            if (--active_ == 0) done_.notify_all();
        }
    }

    std::mutex busy_;   // held by the caller for the whole job
    std::mutex mutex_;  // guards what follows
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    const std::function<void()>* work_ = nullptr;
    std::uint64_t generation_ = 0;
    int seats_ = 0, active_ = 0;
    bool stop_ = false;
};

}  // namespace

// chunks = ceil(count / chunk). For example, 960 rows in chunks of 16 give 60 chunks, and 100 rows
// give 7, the last being 96..100. At most one thread per chunk, and a single thread runs fn
// inline. Chunks are claimed through an atomic counter, so a faster thread takes more of them.
void ParallelChunks(int count, int chunk, int threads, const std::function<void(int, int)>& fn) {
    if (count <= 0) return;
    chunk = std::max(1, chunk);
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    const int chunks = (count - 1) / chunk + 1;
    threads = std::min(threads, chunks);
    if (threads == 1) {
        fn(0, count);
        return;
    }
    std::atomic<int> next{0};
    const std::function<void()> work = [&] {
        for (int c = next.fetch_add(1); c < chunks; c = next.fetch_add(1))
            fn(c * chunk, int(std::min<std::int64_t>(count, std::int64_t(c + 1) * chunk)));
    };
    if (WorkerPool::Instance().Run(threads - 1, work)) return;
    // When the pool is busy, the job runs on threads made for this call and joined before
    // returning.
    std::vector<std::thread> pool;
    pool.reserve(std::size_t(threads - 1));
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& th : pool) th.join();
}

void ParallelRows(int rows, int threads, const std::function<void(int, int)>& fn) {
    // Rows are handed out in small chunks as threads become free: parts of a picture can be
    // much cheaper than others (a black band), so equal halves would leave one thread idle.
    ParallelChunks(rows, 16, threads, fn);
}

// out must hold width_ × height_ pixels of 4 bytes. texture must have the size and stride the map
// was compiled for, since no read is range-checked here.
void SamplingMap::Apply(const std::uint8_t* texture, std::uint8_t* out, int threads) const {
    // Pixels are handled as 32-bit words; byte order in memory is kept as is.
    const auto* tex = reinterpret_cast<const std::uint32_t*>(texture);
    auto* dst = reinterpret_cast<std::uint32_t*>(out);
    ParallelRows(height_, threads, [&](int a, int b) { ApplyRows(tex, dst, a, b); });
}

// plane is addressed with the compiled stride in bytes; out rows are outStride bytes apart.
void SamplingMap::ApplyPlane(const std::uint8_t* plane, std::uint8_t* out, int outStride, std::uint8_t fill,
                             int threads) const {
    ParallelRows(height_, threads, [&](int a, int b) { ApplyPlaneRows(plane, out, outStride, fill, a, b); });
}

// A texture of another size than the compiled one yields an all-black picture instead of reading
// at wrong offsets.
RgbaImage SamplingMap::Apply(const RgbaImage& texture, int threads) const {
    RgbaImage out(width_, height_);
    if (texture.width != textureWidth_ || texture.height != textureHeight_) {
        out.Fill(0, 0, 0, 255);
        return out;
    }
    Apply(texture.pixels.data(), out.pixels.data(), threads);
    return out;
}

// One-shot drawing: rasterize, compile for this texture, apply once. Pixels no triangle covers
// come out opaque black.
RgbaImage RenderModel(const Mesh& mesh, const ModelConstants& constants, const Viewport& viewport, int width,
                      int height, const RgbaImage& texture) {
    CoordinateMap map = RasterizeCoordinates(mesh, constants, viewport, width, height);
    return SamplingMap::Compile(map, texture.width, texture.height).Apply(texture);
}

// Blends straight onto the target with no depth test, so later triangles cover earlier ones.
// Colour is s × a + d × (255 − a), divided by 255 and rounded. For example, s = 200, d = 100, a =
// 128 gives 38427 / 255 = 150. Alpha over an opaque target stays 255.
void DrawTexturedMeshOver(RgbaImage& target, const Mesh& mesh, const ModelConstants& constants,
                          const Viewport& viewport, const RgbaImage& texture) {
    if (texture.width <= 0 || texture.height <= 0) return;
    Rasterize(mesh, constants, viewport, target.width, target.height,
              [&](int x, int y, double, double u, double v) {
                  std::uint8_t s[4];
                  SampleBilinear(texture.pixels.data(), texture.width, texture.height, float(u), float(v), s);
                  std::uint8_t* d = target.At(x, y);
                  int a = s[3];
                  for (int ch = 0; ch < 3; ++ch) d[ch] = std::uint8_t((s[ch] * a + d[ch] * (255 - a) + 127) / 255);
                  d[3] = std::uint8_t(a + (d[3] * (255 - a) + 127) / 255);
              });
}

}  // namespace quillar
