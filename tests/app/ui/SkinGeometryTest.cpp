#include "app/ui/geom/SkinGeometry.h"

#include <gtest/gtest.h>

namespace quillar::skin {
namespace {

TEST(ScaledBitmap, StripsKeepSquareFramesOthersGrowByOne) {
  struct Case { int w, h; double s; Size want; };
  const Case cases[] = {
      {128, 32, 1.25, {160, 40}},  // four 40 × 40 frames
      {100, 30, 1.25, {126, 37}},
      {128, 32, 1.0, {128, 32}},
      {100, 30, 1.0, {101, 30}},
      {48, 12, 0.75, {36, 9}},     // four 9 × 9 frames
      {0, 12, 1.0, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScaledBitmapSize(c.w, c.h, c.s), c.want) << c.w << "x" << c.h << " at " << c.s;
  }
}

TEST(Slider, ValueFromXTruncatesAndClamps) {
  int v = -1;
  // 0..99 over 200 pixels: two pixels per unit.
  ASSERT_TRUE(SliderValueFromX(0, 200, 0, 99, &v));
  EXPECT_EQ(v, 0);
  ASSERT_TRUE(SliderValueFromX(99, 200, 0, 99, &v));
  EXPECT_EQ(v, 49);
  ASSERT_TRUE(SliderValueFromX(199, 200, 0, 99, &v));
  EXPECT_EQ(v, 99);
  ASSERT_TRUE(SliderValueFromX(260, 200, 0, 99, &v));
  EXPECT_EQ(v, 99);
  ASSERT_TRUE(SliderValueFromX(-8, 200, 0, 99, &v));
  EXPECT_EQ(v, 0);
  // Volume range: many units per pixel.
  ASSERT_TRUE(SliderValueFromX(50, 100, 0, 65535, &v));
  EXPECT_EQ(v, 32768);
  // A slider without width does nothing.
  v = 7;
  EXPECT_FALSE(SliderValueFromX(10, 0, 0, 99, &v));
  EXPECT_EQ(v, 7);
}

TEST(Slider, PressZoneAndThumb) {
  EXPECT_TRUE(SliderPressCounts(-10, 300, 1.0));
  EXPECT_FALSE(SliderPressCounts(-11, 300, 1.0));
  EXPECT_TRUE(SliderPressCounts(309, 300, 1.0));
  EXPECT_FALSE(SliderPressCounts(310, 300, 1.0));
  EXPECT_TRUE(SliderPressCounts(-15, 300, 1.5));
  // The thumb travels from 0 to width − thumb width.
  EXPECT_EQ(SliderThumbX(0, 300, 20, 0, 99), 0);
  EXPECT_EQ(SliderThumbX(99, 300, 20, 0, 99), 277);
  EXPECT_EQ(SliderThumbX(50, 300, 20, 0, 99), 140);
  EXPECT_EQ(SliderPlayedWidth(50, 300, 0, 99), 150);
  EXPECT_EQ(SliderThumbWidth(10, 1.5), 18);
  // Large ranges do not overflow.
  EXPECT_EQ(SliderThumbX(65535, 7680, 12, 0, 65535), 7667);
}

TEST(Progress, FilledWidthAndText) {
  EXPECT_EQ(ProgressText(37), "37 %");
  EXPECT_EQ(ProgressText(0), "0 %");
  EXPECT_EQ(ProgressFilledWidth(400, 0, 100, 37), 148);
  EXPECT_EQ(ProgressFilledWidth(400, 0, 100, 100), 400);
  EXPECT_EQ(ProgressFilledWidth(400, 0, 0, 5), 0);      // range below 1
  EXPECT_EQ(ProgressFilledWidth(400, 0, 100, 250), 400);  // never beyond the box
}

TEST(MsgBox, OneAndTwoLineSizes) {
  // One line of 200 × 18 at scale 1: +80 wide, +140 high.
  MsgBoxGeometry one = MsgBoxLayout(200, 18, 1.0);
  EXPECT_EQ(one.window, (Size{280, 158}));
  EXPECT_EQ(one.text, (Rect{40, 30, 240, 48}));
  EXPECT_EQ(one.rightButton, (Rect{165, 113, 100, 30}));
  EXPECT_EQ(one.leftButton, (Rect{50, 113, 100, 30}));
  // Two lines (the longer 310 wide, 2 × 18 high).
  MsgBoxGeometry two = MsgBoxLayout(310, 36, 1.0);
  EXPECT_EQ(two.window, (Size{390, 176}));
  // At 1.5 every margin scales too.
  MsgBoxGeometry big = MsgBoxLayout(200, 18, 1.5);
  EXPECT_EQ(big.window, (Size{300 + 120, 27 + 90 + 90 + 30}));
  EXPECT_EQ(big.rightButton.right(), big.window.w - 22);
  // Below scale 1 the measured text is kept whole rather than clipped.
  MsgBoxGeometry small = MsgBoxLayout(200, 18, 0.5);
  EXPECT_GE(small.text.w, 200);
  EXPECT_GE(small.text.h, 18);
}

TEST(HitZones, EdgesCornersCaptionAndBottomStrip) {
  struct Case { int x, y; int want; };
  const int w = 1100, h = 700;
  const Case cases[] = {
      {0, 0, kZoneTopLeft},       {1099, 0, kZoneTopRight},   {500, 2, kZoneTop},
      {2, 699, kZoneBottomLeft},  {1097, 698, kZoneBottomRight}, {3, 300, kZoneLeft},
      {1096, 300, kZoneRight},    {500, 696, kZoneBottom},    {500, 27, kZoneCaption},
      {4, 10, kZoneCaption},      {500, 28, kZoneNone},       {500, 660, kZoneClient},
      {500, 659, kZoneNone},      {1200, 10, kZoneNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResizeHitZone(c.x, c.y, w, h, 1.0, false), c.want) << c.x << "," << c.y;
  }
  EXPECT_EQ(ResizeHitZone(0, 0, w, h, 1.0, true), kZoneClient);
  // Bands scale: at 2.0 the left band is 8 wide.
  EXPECT_EQ(ResizeHitZone(7, 300, w, h, 2.0, false), kZoneLeft);
  EXPECT_EQ(ResizeHitZone(8, 300, w, h, 2.0, false), kZoneNone);
}

TEST(HitZones, AnchorsAndCursors) {
  const int zones[] = {10, 12, 11, 15, 13, 17, 16, 14, 2, 1, 0};
  const int anchors[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0};
  for (size_t i = 0; i < std::size(zones); ++i) EXPECT_EQ(AnchorForZone(zones[i]), anchors[i]);
  EXPECT_EQ(CursorForZone(kZoneLeft), ZoneCursor::kLeftRight);
  EXPECT_EQ(CursorForZone(kZoneBottom), ZoneCursor::kUpDown);
  EXPECT_EQ(CursorForZone(kZoneBottomRight), ZoneCursor::kNwSe);
  EXPECT_EQ(CursorForZone(kZoneBottomLeft), ZoneCursor::kNeSw);
  EXPECT_EQ(CursorForZone(kZoneCaption), ZoneCursor::kArrow);
}

TEST(Clamp, BaseSizeMonitorAndOppositeEdges) {
  const Rect start{100, 50, 1100, 700};
  const Size base{1100, 700}, monitor{1920, 1080};
  // Right edge dragged below the base width: width stays at the base, factor 1.
  ResizeResult r = ClampResize(start, kAnchorRight, 900, 0, base, monitor);
  EXPECT_EQ(r.rect, (Rect{100, 50, 1100, 700}));
  EXPECT_DOUBLE_EQ(r.factorX, 1.0);
  // Beyond the monitor width: stops at the monitor width.
  r = ClampResize(start, kAnchorRight, 2500, 0, base, monitor);
  EXPECT_EQ(r.rect.w, 1920);
  EXPECT_DOUBLE_EQ(r.factorX, 1920.0 / 1100.0);
  // A plain growth of the bottom edge.
  r = ClampResize(start, kAnchorBottom, 0, 925, base, monitor);
  EXPECT_EQ(r.rect, (Rect{100, 50, 1100, 875}));
  EXPECT_DOUBLE_EQ(r.factorY, 1.25);
  // Top-left: the right and bottom edges stay.
  r = ClampResize(start, kAnchorTopLeft, 0, 40, base, monitor);
  EXPECT_EQ(r.rect.right(), start.right());
  EXPECT_EQ(r.rect.bottom(), start.bottom());
  EXPECT_EQ(r.rect.w, 1200);
  EXPECT_EQ(r.rect.h, 710);
  // Left edge pushed inwards past the base: the right edge stays, width is the base.
  r = ClampResize(start, kAnchorLeft, 600, 0, base, monitor);
  EXPECT_EQ(r.rect, (Rect{100, 50, 1100, 700}));
  // Top-right and bottom-left move their own edges only.
  r = ClampResize(start, kAnchorTopRight, 1400, 0, base, monitor);
  EXPECT_EQ(r.rect, (Rect{100, 0, 1300, 750}));
  r = ClampResize(start, kAnchorBottomLeft, 0, 850, base, monitor);
  EXPECT_EQ(r.rect, (Rect{0, 50, 1200, 800}));
}

}  // namespace
}  // namespace quillar::skin
