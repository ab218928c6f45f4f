/*
 * Checks the pure geometry functions of the main window against fixed numbers: the child
 * rectangles from `ComputeMainLayout` for window size, scale and display model, the full-screen
 * surface, toolbar slots per mode and family, caption hit zones, toolbar enable rules, the
 * display-model cycle and where the second camera window goes. Nothing here creates a widget, so
 * each expectation follows from the arguments alone.
 */
#include "app/ui/geom/MainLayout.h"

#include <gtest/gtest.h>

namespace quillar::mainwin {
namespace {

TEST(MainLayout, NormalArrangementAtScaleOne) {
  const MainLayoutRects L = ComputeMainLayout(1100, 700, 1.0, 1);
  // Width 709 is 1100 − 16 − 375 and height 406 is 700 − 294, the same form the scale 1.5 test
  // writes as 1650 − 24 − 562 and 1050 − 441.
  EXPECT_EQ(L.movieArea, (Rect{8, 28, 709, 406}));
  EXPECT_EQ(L.movieSurface, L.movieArea);
  EXPECT_EQ(L.movieSlider, (Rect{8, 434, 709, 10}));
  // The panels stack under the slider: 444 = 434 + 10, and the info panel gives 140 units to the
  // control panel, so 569 + 140 = 709 and 8 + 569 = 577.
  EXPECT_EQ(L.infoPanel, (Rect{8, 444, 569, 120}));
  EXPECT_EQ(L.controlPanel, (Rect{577, 444, 140, 120}));
  EXPECT_EQ(L.graph, (Rect{8, 564, 709, 93}));  // bottom at 700 − 42 − 1
  // The file manager starts at the movie column's right edge, 8 + 709 = 717, and ends at 27 + 631
  // = 658.
  EXPECT_EQ(L.fileManager, (Rect{717, 27, 376, 631}));
  EXPECT_EQ(L.volumeSlider, (Rect{980, 670, 100, 20}));
  EXPECT_EQ(L.progressStrip, (Rect{8, 412, 709, 22}));
  // The caption buttons run leftwards from 1100 − 12: close 46 wide at 1042, then 26-wide maximise
  // and minimise at 1016 and 990.
  EXPECT_EQ(L.closeButton, (Rect{1042, 0, 46, 18}));
  EXPECT_EQ(L.maximiseButton, (Rect{1016, 0, 26, 18}));
  EXPECT_EQ(L.minimiseButton, (Rect{990, 0, 26, 18}));
}

TEST(MainLayout, NormalArrangementAtScaleOneAndAHalf) {
  const MainLayoutRects L = ComputeMainLayout(1650, 1050, 1.5, 2);
  EXPECT_EQ(L.movieArea, (Rect{12, 42, 1650 - 24 - 562, 1050 - 441}));
  EXPECT_EQ(L.movieSlider.h, 15);
  // 15 is the scaled slider height and 210 the scaled control-panel width, so the info panel
  // starts right under the slider.
  EXPECT_EQ(L.infoPanel, (Rect{12, 42 + 609 + 15, 1064 - 210, 180}));
  EXPECT_EQ(L.controlPanel.x, L.infoPanel.right());
  EXPECT_EQ(L.graph.y, 42 + 609 + 195);
  EXPECT_EQ(L.graph.bottom(), 1050 - 63 - 1);
  EXPECT_EQ(L.fileManager, (Rect{12 + 1064, 41, 562 + 1, 1050 - 63 - 41}));
  EXPECT_EQ(L.volumeSlider, (Rect{1650 - 180, 1050 - 7 - (57 + 18) / 2, 150, 30}));
  EXPECT_EQ(L.closeButton, (Rect{1650 - 18 - 69, 0, 69, 27}));
  EXPECT_EQ(L.minimiseButton.x, L.closeButton.x - 78);
}

TEST(MainLayout, PanoramaArrangement) {
  const MainLayoutRects L = ComputeMainLayout(1100, 700, 1.0, 4);
  // Inner width plus one; height min(0.8 × 1084 / 2.85, 0.8 × 406) = 304, centred in the area.
  EXPECT_EQ(L.movieSurface, (Rect{8, 28 + (406 - 304) / 2, 1085, 304}));
  EXPECT_EQ(L.movieSlider, (Rect{8, 383, 709, 10}));
  EXPECT_EQ(L.infoPanel.y, 393);
  EXPECT_EQ(L.graph.y, 513);
  // The file manager starts below the panorama, beside the panels, inside the window.
  EXPECT_EQ(L.fileManager, (Rect{717, 383, 376, 658 - 383}));
  EXPECT_LE(L.fileManager.right(), 1100);
  EXPECT_LE(L.controlPanel.right(), L.fileManager.x);
  // A tall window: the area height limits the panorama.
  const MainLayoutRects T = ComputeMainLayout(2000, 700, 1.0, 4);
  // At 2000 wide, 0.8 × 1984 / 2.85 ≈ 557 exceeds 0.8 × 406 = 324.8, so the height cap wins and
  // truncates to 324.
  EXPECT_EQ(T.movieSurface.h, static_cast<int>(0.8 * 406));
}

TEST(MainLayout, FullScreenSurface) {
  EXPECT_EQ(FullScreenSurface(1920, 1080, 1), (Rect{0, 0, 1920, 1080}));
  // Model 4 keeps the full width and centres a 559-high band: y = (1080 − 559) / 2 = 260.
  EXPECT_EQ(FullScreenSurface(1920, 1080, 4), (Rect{0, (1080 - 559) / 2, 1920, 559}));
}

TEST(Toolbar, PositionsPerModeAndFamily) {
  struct Case { int mode; bool kv20; double s; int button; int wantX; };
  const Case cases[] = {
      {0, true, 1.0, 0, 20},     {0, true, 1.0, 1, 63},    {0, true, 1.0, 13, 579},
      {0, true, 1.0, 14, 652},   // the file group is 30 further right
      {0, true, 1.0, 17, 781},   {1, true, 1.0, 18, 824},
      {0, false, 1.0, 9, 364},   // KV21: button 8 missing, 9 takes its slot
      {2, false, 1.0, 18, 781},  {1, true, 1.5, 14, 30 + 14 * 64 + 45},
  };
  for (const auto& c : cases) {
    const ToolbarPlacement p = PlaceToolbar(700, c.s, c.mode, c.kv20);
    EXPECT_EQ(p.rect[c.button].x, c.wantX) << "mode " << c.mode << " kv20 " << c.kv20 << " button " << c.button;
  }
  const ToolbarPlacement full = PlaceToolbar(700, 1.0, 0, true);
  EXPECT_FALSE(full.shown[18]);
  EXPECT_EQ(full.rect[0], (Rect{20, 665, 32, 32}));
  const ToolbarPlacement single21 = PlaceToolbar(700, 1.0, 1, false);
  EXPECT_FALSE(single21.shown[8]);
  EXPECT_TRUE(single21.shown[18]);
  int shownCount = 0;
  for (bool b : single21.shown) shownCount += b;
  EXPECT_EQ(shownCount, 18);
  int shownFull = 0;
  for (bool b : full.shown) shownFull += b;
  EXPECT_EQ(shownFull, 18);
  int shownSingle = 0;
  // Mode 2 with the KV20 family shows 19 buttons, one more than the other two cases checked here.
  for (bool b : PlaceToolbar(700, 1.0, 2, true).shown) shownSingle += b;
  EXPECT_EQ(shownSingle, 19);
}

TEST(MainHit, CaptionEdgesAndMaximised) {
  EXPECT_EQ(MainHitTest(500, 10, 1100, 700, 1.0, false, false), skin::kZoneCaption);
  EXPECT_EQ(MainHitTest(6, 10, 1100, 700, 1.0, false, false), skin::kZoneClient);  // inset 8
  // An x below the 8-unit inset in the caption row is client, while x = 2 lower down is the left
  // resize edge.
  EXPECT_EQ(MainHitTest(2, 300, 1100, 700, 1.0, false, false), skin::kZoneLeft);
  EXPECT_EQ(MainHitTest(1099, 699, 1100, 700, 1.0, false, false), skin::kZoneBottomRight);
  EXPECT_EQ(MainHitTest(500, 30, 1100, 700, 1.0, false, false), skin::kZoneClient);
  // With the first flag set, caption and edges all read as client; the second flag does the same
  // for the caption.
  EXPECT_EQ(MainHitTest(500, 10, 1100, 700, 1.0, true, false), skin::kZoneClient);
  EXPECT_EQ(MainHitTest(2, 300, 1100, 700, 1.0, true, false), skin::kZoneClient);
  EXPECT_EQ(MainHitTest(500, 10, 1100, 700, 1.0, false, true), skin::kZoneClient);
}

TEST(EnableRules, WithoutARecording) {
  std::array<bool, kToolbarButtons> current{};
  current.fill(true);
  auto e = ToolbarEnableWithoutRecording(ListState::kOpening, true, current);
  // While opening, every button is off whatever `current` holds.
  for (bool b : e) EXPECT_FALSE(b);
  // Without a list only browse and settings: the CSV export has nothing to list.
  e = ToolbarEnableWithoutRecording(ListState::kNoList, false, current);
  for (int i = 0; i < kToolbarButtons; ++i) EXPECT_EQ(e[i], i == 14 || i == 16) << i;
  e = ToolbarEnableWithoutRecording(ListState::kListPresent, true, current);
  for (int i = 0; i < kToolbarButtons; ++i) EXPECT_EQ(e[i], i == 14 || i == 15 || i == 16 || i == 17) << i;
  e = ToolbarEnableWithoutRecording(ListState::kListPresent, false, current);
  EXPECT_FALSE(e[15]);
  EXPECT_FALSE(e[17]);
}

TEST(DisplayModel, CycleOutsideAndInLightMode) {
  EXPECT_EQ(NextDisplayModel(4, false), 1);
  EXPECT_EQ(NextDisplayModel(1, false), 3);
  EXPECT_EQ(NextDisplayModel(3, false), 2);
  EXPECT_EQ(NextDisplayModel(2, false), 4);
  // A model outside the cycle starts it again at 1.
  EXPECT_EQ(NextDisplayModel(5, false), 1);
  // Light mode swaps 2 and 3 only and sends 4 to 2.
  EXPECT_EQ(NextDisplayModel(2, true), 3);
  EXPECT_EQ(NextDisplayModel(3, true), 2);
  EXPECT_EQ(NextDisplayModel(4, true), 2);
}

TEST(SecondCamera, PlacedBesideTheMainWindowWhereTheScreenHasRoom) {
  const Rect area{0, 0, 1920, 1040};
  const Rect docked{900, 500, 375, 231};  // over the main window's right column
  struct Case {
    Rect main;
    Rect expected;
  } cases[] = {
      {{100, 100, 1100, 700}, {1200, 500, 375, 231}},   // room on the right
      {{700, 100, 1100, 700}, {325, 500, 375, 231}},    // room on the left only
      {{0, 0, 1920, 1040}, {900, 500, 375, 231}},       // no room: the docked place
      {{100, 300, 1100, 700}, {1200, 809, 375, 231}},   // kept inside the work area
  };
  for (const Case& c : cases) {
    Rect d = docked;
    // Only the fourth case moves the docked rectangle down; y 900 + 231 passes 1040, so the result
    // is pulled up to 1040 − 231 = 809.
    if (c.main.y == 300) d.y = 900;
    EXPECT_EQ(SecondCameraPlacement(c.main, area, d), c.expected);
  }
}

}  // namespace
}  // namespace quillar::mainwin
