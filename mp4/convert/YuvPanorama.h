#pragma once
// The conversion picture drawn straight on 4:2:0 planes: the circular front picture unrolled
// into the 1920 x 960 panorama, the black band over a third of it and the mask areas
// pixelated, without a round trip through RGB.
//
// The panorama is the display models' conversion mesh (BuildPanoramaMesh) rasterised once per
// run into a map of texture positions for the luma plane (1920 x 960) and one for the chroma
// planes (960 x 480); each frame is then sampled bilinearly through those maps. Pixels under
// the band or outside the mesh are black.
//
// Pixelation follows the 9 x 9 block grid of PixelateArea on the luma plane: every block of an
// area gets the block's integer average luma; the chroma samples under a block get the average
// of those samples, so each block shows one colour.
//
// Threads: one YuvPanorama per conversion; Render uses several threads of its own.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "playcore/CpuRenderer.h"
#include "playcore/Masks.h"

namespace quillar {

// One 8-bit plane sampled through a map of texture positions.
//
// The map keeps one 32-bit word per pixel: the position in texels along each axis as a 16-bit
// fixed-point number (the integer part in as few bits as the plane's size needs, the rest for
// the fraction, at most 8 bits). A 1856-texel plane keeps 5 bits of fraction: the bilinear
// weights are then multiples of 1/32 instead of 1/256, well below what a picture shows, and
// the map, read whole for every frame, is half the size of one with 8-bit weights and 16-bit
// columns and rows. Planes of up to 256 texels keep full 8-bit weights.
//
// What a frame costs is mostly the vector gathers of the source's texels. The output is drawn
// in tiles (64 x 64 pixels); before it draws one, the sampler copies the runs of the source
// the tile reads into row pairs: row r of the pairs holds rows r and r + 1 interleaved byte by
// byte, so that one 4-byte gather brings all four texels of a sample instead of two gathers of
// two. A tile reads a small part of the source, so its pairs stay in the cache from their
// copying to their drawing. The vector paths read a second map of each pixel's texel in its
// tile's pairs and its weights, so that little is left to work out per pixel.
class PlaneSampler {
  public:
    // Compiles `map` for a plane of textureWidth x textureHeight (each at most 65 535).
    static PlaneSampler Compile(const CoordinateMap& map, int textureWidth, int textureHeight);
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Whether the map is kept in tiles for the vector paths (every tile's part of the source
    // small enough, at most 7 fractional bits of position); otherwise it is drawn pixel by
    // pixel.
    bool Tiled() const { return tiled_; }
    // Rows [first, last) of the output; uncovered pixels get `fill`.
    void ApplyRows(const std::uint8_t* plane, int stride, std::uint8_t* out, int outStride,
                   std::uint8_t fill, int first, int last) const;
    // The same for two planes of one layout at once (U and V), reading the map once.
    void ApplyRows(const std::uint8_t* a, const std::uint8_t* b, int stride, std::uint8_t* outA,
                   std::uint8_t* outB, int outStride, std::uint8_t fill, int first, int last) const;
    // Columns [first, last) of every row, one plane or two; the quickest way through a part of
    // the output when first and last are multiples of kBlockColumns.
    void ApplyColumns(const std::uint8_t* plane, int stride, std::uint8_t* out, int outStride,
                      std::uint8_t fill, int first, int last) const;
    void ApplyColumns(const std::uint8_t* a, const std::uint8_t* b, int stride, std::uint8_t* outA,
                      std::uint8_t* outB, int outStride, std::uint8_t fill, int first,
                      int last) const;
    static constexpr int kBlockColumns = 64;

    // Pixels sampled at a time: 16 with AVX-512, 8 with AVX2, 1 without vectors; by default the
    // most the processor can, and never more. The results are the same either way. Returns the
    // previous setting; meant for tests and benchmarks.
    static int UseVectorLanes(int lanes);
    // The most lanes the processor has (true) or one (false); returns whether it used more.
    static bool UseWideVectors(bool enable);

  private:
    // A map word: u | v << 16, each a position in texels with shiftX_ (shiftY_) fractional
    // bits, clamped to [0, size - 1]. kUncovered marks a pixel the mesh does not cover.
    static constexpr std::uint32_t kUncovered = 0xFFFFu;
    // Per row: the first and one past the last covered pixel, and whether any pixel between
    // them is uncovered. Rows of the band have an empty span.
    struct Span {
        int first = 0, last = 0;
        bool holes = false;
    };
    // A row of the panorama runs once around the circular picture; a narrow column of it stays
    // within a small wedge. Going column block by column block keeps the source in the cache,
    // and the map keeps its words in that order: block after block, each block row by row.
    static constexpr int kBlock = kBlockColumns;
    // Where the words of row y of the block starting at column bx begin.
    std::size_t BlockRow(int bx, int y) const {
        return std::size_t(bx) * std::size_t(height_) +
               std::size_t(y) * std::size_t(std::min(kBlock, width_ - bx));
    }
    // Rows [first, last), columns [left, right) of one or two planes.
    void Draw(const std::uint8_t* a, const std::uint8_t* b, int stride, std::uint8_t* outA,
              std::uint8_t* outB, int outStride, std::uint8_t fill, int first, int last, int left,
              int right, int lanes) const;
    // A tile: kTileRows rows of a column block. Its row pairs cover the rows [row, row +
    // rows) and columns [column, column + stride / 2) of the source; a texel (x, y) of the
    // pairs' upper row is at byte (y - row) * stride + 2 * (x - column). Of the pair row
    // row + i it reads the texels [first, last) of runs_[firstRun + i] (empty when first ==
    // last), whole runs of 32 texels but for the plane's last.
    struct Tile {
        int row = 0, rows = 0, column = 0, stride = 0;
        std::uint32_t firstRun = 0;
    };
    struct Run {
        std::uint16_t first = 0, last = 0;
    };
    static constexpr int kTileRows = 64;
    const Tile& TileAt(int bx, int y) const {
        return tiles_[std::size_t(bx / kBlock) * std::size_t(tilesPerBlock_) +
                      std::size_t(y / kTileRows)];
    }
    // Copies the runs of `plane` that a tile reads into `pairs`.
    void PairTile(const std::uint8_t* plane, int stride, std::uint8_t* pairs,
                  const Tile& tile) const;
    int width_ = 0, height_ = 0, textureWidth_ = 0, textureHeight_ = 0;
    int shiftX_ = 8, shiftY_ = 8;
    // Largest column (row) of a top-left tap: the right (lower) tap must stay in the plane.
    int lastColumn_ = 0, lastRow_ = 0;
    std::vector<std::uint32_t> entries_;
    std::vector<Span> spans_;
    // For the vector paths, the map once more with each word as a tile's texel: its index in
    // the tile's pairs, at 2 bytes per texel (0xFFFF: uncovered), | the fraction of the right
    // tap's weight << 16 | that of the lower tap's << 24 (fractions of shiftX_ and shiftY_
    // bits). Only where every index fits (tiled_); otherwise the vector paths are off.
    static constexpr std::uint32_t kTileUncovered = 0xFFFFu;
    bool tiled_ = false;
    std::vector<std::uint32_t> tileEntries_;
    // Tiles block by block, each block's top to bottom, their runs, and the largest tile's
    // pairs in bytes.
    int tilesPerBlock_ = 0;
    std::vector<Tile> tiles_;
    std::vector<Run> runs_;
    std::size_t tileBytes_ = 0;
};

// Planes of a 4:2:0 picture (pointers and strides of Y, U, V).
struct YuvPlanes {
    std::uint8_t* data[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};
};
struct ConstYuvPlanes {
    const std::uint8_t* data[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};
};

class YuvPanorama {
  public:
    // Builds the maps for a source picture of sourceWidth x sourceHeight. flip: the camera was
    // mounted upside down (the band moves to the bottom). False for an empty source.
    bool SetUp(int sourceWidth, int sourceHeight, bool flip, int width = 1920, int height = 960);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Whether both maps are kept in tiles for the vector paths (see PlaneSampler::Tiled).
    bool Tiled() const { return luma_.Tiled() && chroma_.Tiled(); }
    int BandTop() const { return flip_ ? height_ - height_ / 3 : 0; }
    int BandHeight() const { return height_ / 3; }

    // Draws one source picture into `out` (width x height, 4:2:0) and pixelates the masks.
    // black: the luma of black (16 for limited range, 0 for full range).
    void Render(const ConstYuvPlanes& source, const YuvPlanes& out, std::uint8_t black,
                const std::vector<MaskArea>& masks, int threads = 0) const;

  private:
    int width_ = 0, height_ = 0, sourceWidth_ = 0, sourceHeight_ = 0;
    bool flip_ = false;
    PlaneSampler luma_, chroma_;
};

// Pixelates an area of a 4:2:0 picture of width x height (luma pixels, row 0 at the top) on
// the 9 x 9 grid of PixelateArea, blocks clipped to the picture.
void PixelateAreaYuv(const YuvPlanes& picture, int width, int height, const MaskArea& area);

}  // namespace quillar
