#pragma once
// Layout scale and font scale, worked out once at start-up from the work area of the screen the
// main window opens on. Every window size and position the program computes is multiplied by the
// layout scale and truncated; every font size by the font scale. Pure functions, any thread.
#include <array>

namespace quillar {

struct DisplayScale {
    float layoutScale = 0.0f;
    float fontScale = 0.0f;  // layoutScale * 96 / dpi
    int dpi = 0;             // the DPI the font scale was taken from
    bool landscape = false;
};

// Landscape work area (W > H): layout scale = H / 48 / 22, from the horizontal DPI.
// Otherwise: layout scale = W / 48 / 22 * 7 * 0.125, from the vertical DPI.
// A DPI that is not positive gives a font scale of 0 (no fonts are made then).
DisplayScale ComputeDisplayScale(int workWidth, int workHeight, int dpiX, int dpiY);

// A computed pixel size: value * layout scale, truncated.
int ScaledSize(double value, float layoutScale);

// The seven shared fonts, in the order they are made, by point size.
inline constexpr std::array<int, 7> kSharedFontPoints = {9, 10, 13, 17, 22, 12, 15};

// a * b / c rounded half away from zero, in 64-bit arithmetic; -1 when c is 0.
int MulDivRound(int a, int b, int c);

// Character height in pixels for a shared font (negative: a character height, not a cell
// height): -MulDivRound(trunc(fontScale * points), dpiY, 72).
int SharedFontHeight(int points, float fontScale, int dpiY);

// The seven heights in kSharedFontPoints order.
std::array<int, 7> SharedFontHeights(float fontScale, int dpiY);

}  // namespace quillar
