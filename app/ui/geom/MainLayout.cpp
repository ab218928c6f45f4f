#include "app/ui/geom/MainLayout.h"

#include <algorithm>
#include <cmath>

namespace quillar::mainwin {

using skin::Sc;

MainLayoutRects ComputeMainLayout(int w, int h, double s, int displayModel) {
  auto T = [s](double v) { return Sc(v, s); };
  const bool panorama = displayModel == kDisplayModelPanorama;
  MainLayoutRects L;
  // The file manager's column is 375 wide at the base width; a wider window (maximised on a
  // large screen) gives it a quarter of the extra width, up to 200 more, so that its list shows
  // whole names.
  const int column = T(375) + std::clamp((w - T(1100)) / 4, 0, T(200));
  L.movieArea = {T(8), T(28), w - T(16) - column, h - T(294)};
  const Rect& area = L.movieArea;

  if (panorama) {
    const double inner = w - T(16);
    const int sh = static_cast<int>(std::trunc(std::min(0.8 * inner / 2.85, 0.8 * area.h)));
    L.movieSurface = {T(8), area.y + (area.h - sh) / 2, w - T(16) + T(1), sh};
  } else {
    L.movieSurface = area;
  }
  const Rect& surf = L.movieSurface;

  // Below the surface the panels keep to the movie column; in the panorama arrangement the
  // surface is wider than that column and the file manager sits beside the panels.
  L.movieSlider = {surf.x, surf.bottom(), panorama ? area.w : surf.w, T(10)};
  L.infoPanel = {area.x, surf.bottom() + T(10), area.w - T(140), T(120)};
  L.controlPanel = {L.infoPanel.right(), L.infoPanel.y, T(140), T(120)};
  const int graphTop = surf.bottom() + T(130);
  L.graph = {area.x, graphTop, area.w, std::max(0, (h - T(42) - 1) - graphTop)};
  const int fmTop = panorama ? surf.bottom() : surf.y - T(1);
  L.fileManager = {area.right(), fmTop, column + T(1), std::max(0, (h - T(42)) - fmTop)};
  L.volumeSlider = {w - T(120), h - T(5) - (T(38) + T(12)) / 2, T(100), T(20)};
  L.progressStrip = {area.x, area.bottom() - T(22), area.w, T(22)};

  L.closeButton = {w - T(12) - T(46), 0, T(46), T(18)};
  L.maximiseButton = {L.closeButton.x - T(26), 0, T(26), T(18)};
  L.minimiseButton = {L.maximiseButton.x - T(26), 0, T(26), T(18)};
  return L;
}

Rect FullScreenSurface(int monitorW, int monitorH, int displayModel) {
  if (displayModel == kDisplayModelPanorama) {
    const int h = static_cast<int>(std::trunc(monitorW / 3.43));
    return {0, (monitorH - h) / 2, monitorW, h};
  }
  return {0, 0, monitorW, monitorH};
}

ToolbarPlacement PlaceToolbar(int windowH, double s, int operatingMode, bool kv20) {
  auto T = [s](double v) { return Sc(v, s); };
  ToolbarPlacement p;
  const int count = operatingMode == 0 ? 18 : 19;
  const int size = T(32);
  const int y = windowH - T(38) + (T(38) - size) / 2;
  int slot = 0;
  for (int i = 0; i < kToolbarButtons; ++i) {
    const bool shown = i < count && !(i == 8 && !kv20);
    p.shown[i] = shown;
    if (!shown) continue;
    int x = T(20) + slot * (size + T(11));
    if (i >= 14) x += T(32) - T(2);  // the file buttons form their own group
    p.rect[i] = {x, y, size, size};
    ++slot;
  }
  return p;
}

int MainHitTest(int x, int y, int w, int h, double s, bool maximised, bool fullScreen) {
  if (fullScreen || maximised) return skin::kZoneClient;
  const int zone = skin::ResizeHitZone(x, y, w, h, s, false);
  if (zone >= skin::kZoneLeft) return zone;
  if (y >= 0 && y < Sc(28, s) && x >= Sc(8, s) && x < w - Sc(8, s)) return skin::kZoneCaption;
  return skin::kZoneClient;
}

std::array<bool, kToolbarButtons> ToolbarEnableWithoutRecording(
    ListState state, bool listHasItems, const std::array<bool, kToolbarButtons>& /*current*/) {
  std::array<bool, kToolbarButtons> e{};
  if (state == ListState::kOpening) return e;
  e[14] = true;
  e[16] = true;
  // The CSV export needs recordings to list; without a list it could only say there are none.
  if (state == ListState::kListPresent) {
    e[15] = listHasItems;
    e[17] = listHasItems;
  }
  return e;
}

int NextDisplayModel(int current, bool lightMode) {
  if (lightMode) return current == 2 ? 3 : 2;
  switch (current) {
    case 4: return 1;
    case 1: return 3;
    case 3: return 2;
    case 2: return 4;
    default: return 1;
  }
}

Rect DockedMapFrame(const MainLayoutRects& layout, double s, int displayModel) {
  const int w = Sc(375, s);
  const int h = Sc(375.0 * 9.0 / 16.0, s) + Sc(20, s);
  const int top = displayModel == kDisplayModelPanorama ? layout.movieArea.y : layout.fileManager.y;
  return {layout.movieArea.right(), top, w, h};
}

Rect DockedSecondCamera(const MainLayoutRects& layout, double s, int windowH) {
  const int w = Sc(375, s);
  const int h = Sc(375.0 * 9.0 / 16.0, s) + Sc(20, s);
  return {layout.movieArea.right(), windowH - Sc(42, s) - h, w, h};
}

Rect SecondCameraPlacement(const Rect& mainWindow, const Rect& workArea, const Rect& docked) {
  Rect r = docked;
  int x;
  if (mainWindow.right() + docked.w <= workArea.right())
    x = mainWindow.right();
  else if (mainWindow.x - docked.w >= workArea.x)
    x = mainWindow.x - docked.w;
  else
    return docked;
  r.x = x;
  r.y = std::max(workArea.y, std::min(docked.y, workArea.bottom() - docked.h));
  return r;
}

}  // namespace quillar::mainwin
