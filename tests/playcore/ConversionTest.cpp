// The conversion picture: panorama with its black band, mask editing, pixelation and the
// preview outlines.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "playcore/ConversionRenderer.h"

namespace quillar {
namespace {

// A frame with every pixel a different colour (so blocks and bands are visible).
RgbaImage Gradient(int w, int h) {
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.At(x, y);
            p[0] = std::uint8_t(x * 7 + y);
            p[1] = std::uint8_t(y * 5 + 3 * x);
            p[2] = std::uint8_t(40 + (x ^ y));
            p[3] = std::uint8_t(200 + x % 13);
        }
    return img;
}

TEST(Conversion, BandCoversATopOrBottomThird) {
    RgbaImage frame = Gradient(240, 240);
    for (bool flip : {false, true}) {
        ConversionRenderer r;
        r.SetUp(kConversionWidth, kConversionHeight, flip, true);
        std::vector<std::uint8_t> top;
        ASSERT_TRUE(r.RenderConversionFrame(frame.pixels.data(), frame.width, frame.height, nullptr, &top,
                                            RowOrder::kTopDown));
        ASSERT_EQ(top.size(), std::size_t(1920) * 960 * 4);
        int bandFirst = flip ? 640 : 0;
        for (int y = 0; y < 960; ++y) {
            bool inBand = y >= bandFirst && y < bandFirst + 320;
            int lit = 0;
            for (int x = 0; x < 1920; ++x) {
                const std::uint8_t* p = &top[(std::size_t(y) * 1920 + x) * 4];
                if (inBand) {
                    ASSERT_EQ(p[0] | p[1] | p[2], 0) << "row " << y << " col " << x;
                    ASSERT_EQ(p[3], 255);
                }
                lit += (p[0] | p[1] | p[2]) != 0;
            }
            if (!inBand) {
                ASSERT_GT(lit, 1800) << "row " << y;
            }
        }
        // The bottom-up read-back holds the same picture with its rows reversed.
        std::vector<std::uint8_t> bottomUp;
        r.RenderConversionFrame(frame.pixels.data(), frame.width, frame.height, nullptr, &bottomUp);
        for (int y : {0, 319, 320, 500, 959})
            ASSERT_EQ(0, std::memcmp(&bottomUp[std::size_t(959 - y) * 1920 * 4], &top[std::size_t(y) * 1920 * 4], 1920 * 4));
    }
}

TEST(Conversion, HalfSizeMapsKeepTheBandAndTheGeometry) {
    // The chroma planes of a 4:2:0 picture use a half-size map of the same panorama.
    for (bool flip : {false, true}) {
        CoordinateMap full = PanoramaCoordinates(384, 192, flip);
        CoordinateMap half = PanoramaCoordinates(192, 96, flip);
        for (int y = 0; y < 96; ++y) {
            bool band = flip ? y >= 64 : y < 32;
            for (int x = 0; x < 192; ++x) {
                ASSERT_EQ(half.Covered(x, y), !band) << x << "," << y;
                if (band || !full.Covered(2 * x, 2 * y) || !full.Covered(2 * x + 1, 2 * y + 1)) continue;
                // The half-size pixel centre lies between full-size pixels (2x, 2y) and (2x+1, 2y+1).
                ASSERT_NEAR(half.U(x, y), (full.U(2 * x, 2 * y) + full.U(2 * x + 1, 2 * y + 1)) / 2, 6e-3);
                ASSERT_NEAR(half.V(x, y), (full.V(2 * x, 2 * y) + full.V(2 * x + 1, 2 * y + 1)) / 2, 6e-3);
            }
        }
    }
}

TEST(Conversion, EmptyOrUnpreparedFramesAreRefused) {
    ConversionRenderer r;
    std::vector<std::uint8_t> out;
    std::uint8_t px[4] = {1, 2, 3, 4};
    EXPECT_FALSE(r.RenderConversionFrame(px, 1, 1, nullptr, &out));
    r.SetUp(64, 32, false, true);
    EXPECT_FALSE(r.RenderConversionFrame(nullptr, 1, 1, nullptr, &out));
    EXPECT_FALSE(r.RenderConversionFrame(px, 0, 1, nullptr, &out));
    EXPECT_TRUE(r.RenderConversionFrame(px, 1, 1, nullptr, &out));
    EXPECT_EQ(out.size(), 64u * 32 * 4);
}

TEST(Conversion, MaskEditingScalesPreviewPixels) {
    MaskEditor m;
    m.EditMasks(kMaskStart, 100, 50, 1.0);
    m.EditMasks(kMaskDrag, 150, 90, 1.0);
    auto s = m.Snapshot();
    EXPECT_TRUE(s.dragging);
    EXPECT_EQ(s.rect, (MaskArea{192, 96, 288, 172}));
    m.EditMasks(kMaskEnd, 200, 150, 1.0);
    s = m.Snapshot();
    EXPECT_FALSE(s.dragging);
    ASSERT_EQ(s.areas.size(), 1u);
    EXPECT_EQ(s.areas[0], (MaskArea{192, 96, 384, 288}));
    EXPECT_EQ(s.rect, MaskArea{});

    // Drawn up and to the left: normalised. k = 1920 / 1500 at layout scale 1.5.
    m.EditMasks(kMaskStart, 300, 200, 1.5);
    m.EditMasks(kMaskEnd, 100, 50, 1.5);
    // Without area: dropped. Drag and end without a start: ignored.
    m.EditMasks(kMaskStart, 10, 10, 1.0);
    m.EditMasks(kMaskEnd, 10, 80, 1.0);
    m.EditMasks(kMaskDrag, 500, 500, 1.0);
    m.EditMasks(kMaskEnd, 500, 500, 1.0);
    m.EditMasks(99, 1, 1, 1.0);
    m.EditMasks(kMaskStart, 1, 1, 0.0);  // no preview width: ignored
    s = m.Snapshot();
    ASSERT_EQ(s.areas.size(), 2u);
    EXPECT_EQ(s.areas[1], (MaskArea{128, 64, 384, 256}));
    EXPECT_FALSE(s.dragging);

    m.EditMasks(kMaskRemoveLast, 0, 0, 1.0);
    EXPECT_EQ(m.Snapshot().areas.size(), 1u);
    m.EditMasks(kMaskStart, 5, 5, 1.0);
    m.EditMasks(kMaskRemoveAll, 0, 0, 1.0);
    s = m.Snapshot();
    EXPECT_TRUE(s.areas.empty());
    EXPECT_EQ(s.rect, MaskArea{});
    m.EditMasks(kMaskRemoveLast, 0, 0, 1.0);  // nothing left to remove
    EXPECT_TRUE(m.Snapshot().areas.empty());
}

// Distinct colours of the first three bytes among the pixels of a rectangle (inclusive).
std::set<std::uint32_t> Colours(const std::vector<std::uint8_t>& buf, int w, int x0, int y0, int x1, int y1) {
    std::set<std::uint32_t> c;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const std::uint8_t* p = &buf[(std::size_t(y) * w + x) * 4];
            c.insert(p[0] | p[1] << 8 | p[2] << 16);
        }
    return c;
}

TEST(Conversion, PixelateAreaBlocks) {
    const int W = 40, H = 30;
    RgbaImage src = Gradient(W, H);

    // A 9 × 9 area is one block of one colour: the integer average of each channel.
    std::vector<std::uint8_t> buf = src.pixels;
    PixelateArea(buf.data(), W, H, false, MaskArea{3, 4, 11, 12});
    EXPECT_EQ(Colours(buf, W, 3, 4, 11, 12).size(), 1u);
    int sum[3] = {0, 0, 0};
    for (int y = 4; y <= 12; ++y)
        for (int x = 3; x <= 11; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += src.At(x, y)[c];
    const std::uint8_t* p = &buf[(std::size_t(4) * W + 3) * 4];
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p[c], sum[c] / 81) << c;
    // The fourth byte and the pixels around stay.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool inside = x >= 3 && x <= 11 && y >= 4 && y <= 12;
            const std::uint8_t* a = &buf[(std::size_t(y) * W + x) * 4];
            const std::uint8_t* b = src.At(x, y);
            ASSERT_EQ(a[3], b[3]);
            if (!inside) {
                ASSERT_EQ(0, std::memcmp(a, b, 4)) << x << "," << y;
            }
        }

    // A 10-wide area gives two blocks across; the second reaches 8 pixels beyond the area and
    // is clipped at the picture's edge.
    buf = src.pixels;
    PixelateArea(buf.data(), W, H, false, MaskArea{25, 0, 34, 8});
    EXPECT_EQ(Colours(buf, W, 25, 0, 33, 8).size(), 1u);
    EXPECT_EQ(Colours(buf, W, 34, 0, 39, 8).size(), 1u);  // 34..42 clipped to 34..39
    EXPECT_NE(*Colours(buf, W, 25, 0, 25, 0).begin(), *Colours(buf, W, 34, 0, 34, 0).begin());
    EXPECT_EQ(0, std::memcmp(&buf[(std::size_t(9) * W + 30) * 4], src.At(30, 9), 4));

    // Areas partly or wholly outside the picture, huge and inverted areas.
    buf = src.pixels;
    PixelateArea(buf.data(), W, H, false, MaskArea{-20, -5, 2, 1});
    EXPECT_EQ(Colours(buf, W, 0, 0, 6, 3).size(), 1u);  // block −2..6 × −5..3 clipped
    PixelateArea(buf.data(), W, H, false, MaskArea{1000, 1000, 2000, 2000});
    PixelateArea(buf.data(), W, H, false, MaskArea{30, 20, 10, 5});
    PixelateArea(buf.data(), W, H, false, MaskArea{-2000000000, 25, 2000000000, 29});
    EXPECT_EQ(0, std::memcmp(&buf[(std::size_t(10) * W + 20) * 4], src.At(20, 10), 4));

    // Bottom-up buffers: picture row y is buffer row H − 1 − y.
    std::vector<std::uint8_t> up(src.pixels.size());
    for (int y = 0; y < H; ++y) std::memcpy(&up[std::size_t(H - 1 - y) * W * 4], src.At(0, y), std::size_t(W) * 4);
    std::vector<std::uint8_t> down = src.pixels;
    PixelateArea(down.data(), W, H, false, MaskArea{5, 2, 20, 14});
    PixelateArea(up.data(), W, H, true, MaskArea{5, 2, 20, 14});
    for (int y = 0; y < H; ++y)
        ASSERT_EQ(0, std::memcmp(&up[std::size_t(H - 1 - y) * W * 4], &down[std::size_t(y) * W * 4], std::size_t(W) * 4));
}

TEST(Conversion, MasksArePixelatedWhenWritingAndOutlinedInThePreview) {
    RgbaImage frame = Gradient(200, 200);
    MaskEditor masks;
    masks.EditMasks(kMaskStart, 500, 400, 1.0);
    masks.EditMasks(kMaskEnd, 600, 450, 1.0);  // (960, 768)–(1152, 864)
    masks.EditMasks(kMaskStart, 200, 300, 1.0);
    masks.EditMasks(kMaskDrag, 150, 250, 1.0);  // being drawn: (288, 480)–(384, 576)

    ConversionRenderer writer;
    writer.SetUp(1920, 960, false, true);
    std::vector<std::uint8_t> plain, masked;
    writer.RenderConversionFrame(frame.pixels.data(), 200, 200, nullptr, &plain, RowOrder::kTopDown);
    writer.RenderConversionFrame(frame.pixels.data(), 200, 200, &masks, &masked, RowOrder::kTopDown);
    // Inside each mask every 9 × 9 block is one colour; outside nothing changed.
    EXPECT_EQ(Colours(masked, 1920, 960, 768, 968, 776).size(), 1u);
    EXPECT_GT(Colours(plain, 1920, 960, 768, 968, 776).size(), 1u);
    EXPECT_EQ(Colours(masked, 1920, 288, 480, 296, 488).size(), 1u);
    EXPECT_EQ(0, std::memcmp(&masked[(std::size_t(700) * 1920 + 100) * 4], &plain[(std::size_t(700) * 1920 + 100) * 4], 4));

    ConversionRenderer preview;
    preview.SetUp(1920, 960, false, false);
    preview.RenderConversionFrame(frame.pixels.data(), 200, 200, &masks, nullptr);
    const RgbaImage& s = preview.Surface();
    // The outline picture is 400 px for the whole quad with a 5 px border: for a 192 × 96 mask
    // the border is about 2 px wide on the left and 1 px on top; the inside is untouched.
    const std::uint8_t* edge = s.At(960, 800);
    EXPECT_EQ(edge[0], 255);
    EXPECT_LT(edge[1], 60);
    const std::uint8_t* inside = s.At(1050, 820);
    EXPECT_EQ(0, std::memcmp(inside, &plain[(std::size_t(820) * 1920 + 1050) * 4], 3));
    // The rectangle being drawn (dragged up-left) is outlined too.
    EXPECT_EQ(s.At(288, 530)[0], 255);
}

}  // namespace
}  // namespace quillar
