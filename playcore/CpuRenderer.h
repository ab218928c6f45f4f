#pragma once
// The reference drawing of a display model on the CPU, done as the GPU pipeline does it:
// clear to black, depth test (less, cleared to 1), no culling, clipping to the depth range,
// perspective-correct texture coordinates, bilinear sampling with clamped addressing, pixel
// centres at (x + 0.5, y + 0.5) and the top-left fill rule. Rows run top to bottom.
//
// Because the geometry of a model is fixed for a given view and output size, the drawing is
// split in two: RasterizeCoordinates finds the texture coordinate each pixel shows (once), and
// a SamplingMap compiled from it for one texture size turns every frame into a picture.
// All functions are safe to call from any thread on distinct objects; SamplingMap::Apply uses
// several threads of its own.
#include <cstdint>
#include <functional>
#include <vector>

#include "playcore/ModelBase.h"

namespace quillar {

// 8-bit RGBA picture, rows top to bottom, 4 × width bytes per row.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    RgbaImage() = default;
    RgbaImage(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h) * 4, 0) {}
    std::uint8_t* At(int x, int y) { return pixels.data() + (std::size_t(y) * width + x) * 4; }
    const std::uint8_t* At(int x, int y) const { return pixels.data() + (std::size_t(y) * width + x) * 4; }
    void Fill(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
};

// The texture coordinate each pixel of the target shows; pixels the mesh does not cover have
// covered() false and stay black.
struct CoordinateMap {
    int width = 0;
    int height = 0;
    std::vector<float> uv;  // 2 floats per pixel, NaN where nothing was drawn

    bool Covered(int x, int y) const { return uv[(std::size_t(y) * width + x) * 2] == uv[(std::size_t(y) * width + x) * 2]; }
    float U(int x, int y) const { return uv[(std::size_t(y) * width + x) * 2]; }
    float V(int x, int y) const { return uv[(std::size_t(y) * width + x) * 2 + 1]; }
};

CoordinateMap RasterizeCoordinates(const Mesh& mesh, const ModelConstants& constants, const Viewport& viewport,
                                   int width, int height);

// Bilinear sample of an RGBA texture at (u, v) with clamped addressing, as the sampler does it
// (texel centres at (i + 0.5) / size, 8-bit weights).
void SampleBilinear(const std::uint8_t* texture, int textureWidth, int textureHeight, float u, float v,
                    std::uint8_t out[4]);

class SamplingMap {
public:
    // Compiles a coordinate map for textures of the given size whose rows are textureStride
    // texels apart (0: tightly packed, stride = width).
    static SamplingMap Compile(const CoordinateMap& map, int textureWidth, int textureHeight, int textureStride = 0);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int TextureWidth() const { return textureWidth_; }
    int TextureHeight() const { return textureHeight_; }

    // Draws a texture of the compiled size into out (RGBA, width × height, tightly packed);
    // uncovered pixels become opaque black. threads = 0 uses every core.
    void Apply(const std::uint8_t* texture, std::uint8_t* out, int threads = 0) const;
    RgbaImage Apply(const RgbaImage& texture, int threads = 0) const;
    // The same for one 8-bit plane (for example the luma or a chroma plane of a 4:2:0 picture,
    // with a map compiled at that plane's size): out has outStride bytes per row, uncovered
    // pixels get `fill`.
    void ApplyPlane(const std::uint8_t* plane, std::uint8_t* out, int outStride, std::uint8_t fill,
                    int threads = 0) const;

    // Eight pixels at a time with AVX2 where the processor has it (the default); the results
    // are the same either way. Returns the previous setting; meant for tests and benchmarks.
    static bool UseWideVectors(bool enable);

private:
    struct Entry {
        std::uint32_t offset;  // texel index of the top-left tap
        std::uint8_t fx, fy;   // weights of the right and lower taps, /256
        std::uint8_t flags;    // bit 0: right tap is the next texel, bit 1: lower tap is the next row,
                               // bit 7: pixel not covered
        std::uint8_t pad;
    };
    static_assert(sizeof(Entry) == 8, "the vector paths read entries as pairs of 32-bit words");
    void ApplyRows(const std::uint32_t* texture, std::uint32_t* out, int y0, int y1) const;
    void ApplyPlaneRows(const std::uint8_t* plane, std::uint8_t* out, int outStride, std::uint8_t fill, int y0,
                        int y1) const;

    int width_ = 0, height_ = 0, textureWidth_ = 0, textureHeight_ = 0, textureStride_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::uint8_t> rowCovered_;  // 0: no pixel of the row is covered (filled at once)
};

// Draws a model into a new picture of the given size (clears to opaque black first).
RgbaImage RenderModel(const Mesh& mesh, const ModelConstants& constants, const Viewport& viewport, int width,
                      int height, const RgbaImage& texture);

// Draws a mesh over an existing picture without depth test, blending the texture's alpha over
// the picture (source-over). Used for the band and the mask outlines drawn on a panorama.
void DrawTexturedMeshOver(RgbaImage& target, const Mesh& mesh, const ModelConstants& constants,
                          const Viewport& viewport, const RgbaImage& texture);

// Runs fn(first, last) on row ranges [first, last) of [0, rows) on up to threads threads
// (0: every core), handing out 16 rows at a time as threads become free.
void ParallelRows(int rows, int threads, const std::function<void(int, int)>& fn);

// The same for items [0, count) handed out `chunk` at a time. The threads beside the caller's
// are kept asleep between calls.
void ParallelChunks(int count, int chunk, int threads, const std::function<void(int, int)>& fn);

}  // namespace quillar
