#pragma once
// Numbers of the main window: the rectangles of its children in the normal and panorama
// arrangements and in full screen, the caption buttons, the toolbar slots, the hit test of its
// frame, the toolbar enable rules that hold without an open recording and the display-model
// cycle. No window type appears here; the window applies what these functions compute.

#include <array>

#include "app/ui/geom/SkinGeometry.h"

namespace quillar::mainwin {

using skin::Rect;
using skin::Size;

constexpr int kToolbarButtons = 19;
constexpr int kDisplayModelPanorama = 4;

struct MainLayoutRects {
  Rect movieArea;       // the column of the main camera (normal arrangement)
  Rect movieSurface;    // main camera surface
  Rect movieSlider;
  Rect infoPanel;
  Rect controlPanel;
  Rect graph;
  Rect fileManager;
  Rect volumeSlider;
  Rect progressStrip;
  Rect closeButton;
  Rect maximiseButton;
  Rect minimiseButton;
};

// Children of a main window of w × h at layout scale s, for the display model of the main
// camera surface (4 is the panorama arrangement).
MainLayoutRects ComputeMainLayout(int w, int h, double s, int displayModel);

// Main camera surface in full screen on a monitor of w × h (monitor coordinates from 0, 0).
Rect FullScreenSurface(int monitorW, int monitorH, int displayModel);

// Toolbar: which of the 19 buttons exist in this mode and family, and their rectangles
// (buttons that are not shown get an empty rectangle).
struct ToolbarPlacement {
  std::array<bool, kToolbarButtons> shown{};
  std::array<Rect, kToolbarButtons> rect{};
};
// operatingMode 0 full, 1 single, 2 light; kv20 the product family.
ToolbarPlacement PlaceToolbar(int windowH, double s, int operatingMode, bool kv20);

// Hit test of the main window's frame in window coordinates: the resize zones of the edges
// (skin::kZone* 10–17), the caption strip (skin::kZoneCaption) or client (skin::kZoneClient).
int MainHitTest(int x, int y, int w, int h, double s, bool maximised, bool fullScreen);

// Enable state of the toolbar buttons before a recording is open.
enum class ListState {
  kOpening,      // an open attempt runs: everything disabled
  kNoList,       // no recording list: browse and settings
  kListPresent,  // the open attempt ended: browse, settings, delete and CSV when the list has items
};
std::array<bool, kToolbarButtons> ToolbarEnableWithoutRecording(
    ListState state, bool listHasItems, const std::array<bool, kToolbarButtons>& current);

// Next display model of the main camera surface for the display-mode command.
int NextDisplayModel(int current, bool lightMode);

// Map window frame docked beside the main window (window positions message): left at the
// movie area's right edge, top at the movie area's top (panorama) or the file manager's top,
// 375 wide, a 16:9 view of that width plus its 20-high caption. Relative to the main window.
Rect DockedMapFrame(const MainLayoutRects& layout, double s, int displayModel);
// Second camera window at the bottom of the same column, equally wide (full mode).
Rect DockedSecondCamera(const MainLayoutRects& layout, double s, int windowH);
// Where the second camera window goes on the screen (full mode), so that it does not cover the
// file manager: beside the main window on the right when the work area has room, else on the
// left, else at its docked place (`docked`, screen coordinates). Beside the window it keeps the
// docked top, moved into the work area.
Rect SecondCameraPlacement(const Rect& mainWindow, const Rect& workArea, const Rect& docked);

}  // namespace quillar::mainwin
