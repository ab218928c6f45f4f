#pragma once
// Numbers of the skinned controls, kept free of any window type so that they can be tested
// without a display: scaled bitmap sizes, slider mechanics, progress text, message box sizing,
// hit zones of resizable windows and the clamping of a resize drag.
//
// Every "pixel" value of the skin is multiplied by the layout scale s and truncated; Sc() is that
// rule and every function here applies it the same way.

#include <string>

namespace quillar::skin {

// trunc(v × s), the scaling rule of every skin size.
int Sc(double v, double s);

struct Size {
  int w = 0;
  int h = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  bool operator==(const Rect&) const = default;
};

// Size a skin picture of w × h is stretched to: a strip of square frames (w a multiple of h)
// keeps whole square frames of trunc(h × s); any other picture becomes trunc((w + 1) × s) by
// trunc(h × s). Empty for an empty picture.
Size ScaledBitmapSize(int w, int h, double s);

// ---- Slider -------------------------------------------------------------------------------

// Value for a mouse x (relative to the slider's left edge): x / (width / (max − min + 1)),
// truncated and clamped to [min, max]. Returns false (and leaves *value alone) when the width per
// unit is not positive.
bool SliderValueFromX(int x, int width, int minimum, int maximum, int* value);

// Whether a press at x counts: within the width extended by trunc(10 × s) on both sides.
bool SliderPressCounts(int x, int width, double s);

// Left edge of the thumb: value × (width − thumbWidth) / (max − min + 1).
int SliderThumbX(int value, int width, int thumbWidth, int minimum, int maximum);

// Width of the played part: value / (max − min + 1) of the width.
int SliderPlayedWidth(int value, int width, int minimum, int maximum);

// Thumb width on screen: (thumb image width + 2) × s.
int SliderThumbWidth(int thumbImageWidth, double s);

// ---- Progress strip -----------------------------------------------------------------------

// Filled width W × position / (max − min), 0 when the range is below 1; never beyond [0, W].
int ProgressFilledWidth(int width, int minimum, int maximum, int position);
// "%d %%" of the position.
std::string ProgressText(int position);

// ---- Message box --------------------------------------------------------------------------

struct MsgBoxGeometry {
  Size window;
  Rect text;
  Rect leftButton;
  Rect rightButton;
};

// Window and control places of the message box for a message whose widest line is textW pixels
// and whose lines add up to textH pixels. The text extent is scaled by s as the box always did,
// but never below its measured size, so a layout scale below 1 cannot clip the message.
MsgBoxGeometry MsgBoxLayout(int textW, int textH, double s);

// ---- Hit zones and resize drags -----------------------------------------------------------

enum HitZone : int {
  kZoneNone = 0,
  kZoneClient = 1,
  kZoneCaption = 2,
  kZoneLeft = 10,
  kZoneRight = 11,
  kZoneTop = 12,
  kZoneTopLeft = 13,
  kZoneTopRight = 14,
  kZoneBottom = 15,
  kZoneBottomLeft = 16,
  kZoneBottomRight = 17,
};

// Zone of a point in window coordinates of a resizable window of w × h.
int ResizeHitZone(int x, int y, int w, int h, double s, bool fullScreen);

enum Anchor : int {
  kAnchorNone = 0,
  kAnchorLeft = 1,
  kAnchorTop = 2,
  kAnchorRight = 3,
  kAnchorBottom = 4,
  kAnchorTopLeft = 5,
  kAnchorBottomRight = 6,
  kAnchorBottomLeft = 7,
  kAnchorTopRight = 8,
};

int AnchorForZone(int zone);

// The cursor shape a zone shows.
enum class ZoneCursor { kArrow, kLeftRight, kUpDown, kNwSe, kNeSw };
ZoneCursor CursorForZone(int zone);

struct ResizeResult {
  Rect rect;
  double factorX = 1.0;
  double factorY = 1.0;
};

// Candidate rectangle of a resize drag: the window rectangle `start` with the edges of `anchor`
// moved to the cursor (cx, cy), its width limited to [baseW, monitorW] and its height to
// [baseH, monitorH], the opposite edges kept in place; and the resulting scale factors.
ResizeResult ClampResize(const Rect& start, int anchor, int cx, int cy, Size base, Size monitor);

}  // namespace quillar::skin
