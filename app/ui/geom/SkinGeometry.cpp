/*
 * Implements the skin's size rules as pure functions with no shared state. Each pixel constant
 * goes through Sc, so one scale factor drives bitmaps, sliders, the message box and the resize
 * borders. Slider positions divide the width into max − min + 1 units, while the progress strip
 * divides it by max − min. For a window resize, ResizeHitZone classifies the cursor, AnchorForZone
 * and CursorForZone turn that zone into the edges to drag and the cursor shape, and ClampResize
 * turns the drag into a bounded rectangle and scale factors.
 */
#include "app/ui/geom/SkinGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillar::skin {

// Truncates toward zero, so Sc(7, 1.5) is 10 (from 10.5) and Sc(-3, 1.5) is -4 (from -4.5).
int Sc(double v, double s) { return static_cast<int>(std::trunc(v * s)); }

Size ScaledBitmapSize(int w, int h, double s) {
  if (w <= 0 || h <= 0) return {};
  const int sh = Sc(h, s);
  // Example, s = 1.5: a 96 × 32 strip gives sh = 48 and three frames, so 144 × 48; a 100 × 32
  // picture gives Sc(101, 1.5) = 151, so 151 × 48.
  if (w % h == 0) return {(w / h) * sh, sh};
  return {Sc(w + 1, s), sh};
}

bool SliderValueFromX(int x, int width, int minimum, int maximum, int* value) {
  // Computed in double so that max − min + 1 cannot overflow int for extreme bounds.
  const double units = static_cast<double>(maximum) - minimum + 1.0;
  if (units <= 0) return false;
  const double perUnit = width / units;
  // Written as a negated comparison so that zero and negative widths also return false.
  if (!(perUnit > 0)) return false;
  // The quotient counts units from x = 0, and the clamp then keeps it in [minimum, maximum].
  // Example: width 200, range 0..99 gives 2 pixels per unit, so x = 51 becomes trunc(25.5) = 25,
  // and a negative x becomes minimum.
  const double raw = std::trunc(x / perUnit);
  const double clamped = std::clamp(raw, static_cast<double>(minimum), static_cast<double>(maximum));
  *value = static_cast<int>(clamped);
  return true;
}

bool SliderPressCounts(int x, int width, double s) {
  const int margin = Sc(10, s);
  // Example: s = 1.5 and width 200 give a margin of 15, so presses from x = -15 to x = 214 count.
  return x >= -margin && x < width + margin;
}

int SliderThumbX(int value, int width, int thumbWidth, int minimum, int maximum) {
  const long long units = static_cast<long long>(maximum) - minimum + 1;
  if (units <= 0) return 0;
  // The product is taken in long long before the division so it cannot overflow. Example: value
  // 50, width 200, thumb 20, range 0..99 gives 50 × 180 / 100 = 90.
  return static_cast<int>(static_cast<long long>(value) * (width - thumbWidth) / units);
}

int SliderPlayedWidth(int value, int width, int minimum, int maximum) {
  const long long units = static_cast<long long>(maximum) - minimum + 1;
  if (units <= 0) return 0;
  // Example: value 50, width 200, range 0..99 gives 100.
  return static_cast<int>(static_cast<long long>(value) * width / units);
}

// Example: a 16-pixel thumb image at s = 1.5 gives Sc(18, 1.5) = 27.
int SliderThumbWidth(int thumbImageWidth, double s) { return Sc(thumbImageWidth + 2, s); }

int ProgressFilledWidth(int width, int minimum, int maximum, int position) {
  const long long range = static_cast<long long>(maximum) - minimum;
  // Catches both max == min and reversed bounds, which would otherwise divide by zero or by a
  // negative range.
  if (range < 1 || width <= 0) return 0;
  // Example: width 300, range 0..200, position 50 gives 75. The clamp keeps positions outside the
  // range within [0, width].
  const long long filled = static_cast<long long>(width) * position / range;
  return static_cast<int>(std::clamp<long long>(filled, 0, width));
}

std::string ProgressText(int position) {
  char buf[32];
  // The 32-byte buffer holds any int, and "%%" prints a literal percent sign, so 42 becomes "42
  // %".
  std::snprintf(buf, sizeof buf, "%d %%", position);
  return buf;
}

MsgBoxGeometry MsgBoxLayout(int textW, int textH, double s) {
  // Example: with textW 200, s = 1.5 gives 300, but s = 0.8 gives 160, so 200 is kept.
  const int tw = std::max(Sc(textW, s), textW);
  const int th = std::max(Sc(textH, s), textH);
  const int marginX = Sc(40, s);
  const int marginY = Sc(30, s);
  MsgBoxGeometry g;
  // Example at s = 1 with 200 × 40 text: the window is 280 × (40 + 60 + 60 + 20) = 280 × 180.
  g.window = {tw + 2 * marginX, th + 2 * marginY + Sc(60, s) + Sc(20, s)};
  g.text = {marginX, marginY, g.window.w - marginX, th + marginY};
  const int bw = Sc(100, s), bh = Sc(30, s), gap = Sc(15, s);
  // The buttons hang from the bottom-right corner. In the 280 × 180 example, the right button is
  // at (165, 135) and the left one at (50, 135), both 100 × 30.
  g.rightButton = {g.window.w - gap - bw, g.window.h - gap - bh, bw, bh};
  g.leftButton = {g.rightButton.x - gap - bw, g.rightButton.y, bw, bh};
  return g;
}

int ResizeHitZone(int x, int y, int w, int h, double s, bool fullScreen) {
  if (fullScreen) return kZoneClient;
  if (x < 0 || y < 0 || x >= w || y >= h) return kZoneNone;
  const int b = Sc(4, s);
  const bool left = x < b, right = x >= w - b, top = y < b, bottom = y >= h - b;
  // Corners are tested before single edges so the corner squares win, and top is tested before
  // bottom.
  if (top && left) return kZoneTopLeft;
  if (top && right) return kZoneTopRight;
  if (top) return kZoneTop;
  if (bottom && left) return kZoneBottomLeft;
  if (bottom && right) return kZoneBottomRight;
  if (left) return kZoneLeft;
  if (right) return kZoneRight;
  if (bottom) return kZoneBottom;
  // Example at s = 1 in an 800 × 600 window: (100, 10) is caption, (100, 570) is client because it
  // lies within the 40-pixel strip above the bottom edge, and (100, 300) is none.
  if (y < Sc(28, s) && x >= b && x < w - b) return kZoneCaption;
  if (y >= h - (Sc(38, s) + Sc(2, s))) return kZoneClient;
  return kZoneNone;
}

// Only the eight edge and corner zones map to an anchor; client, caption and none all give
// kAnchorNone.
int AnchorForZone(int zone) {
  switch (zone) {
    case kZoneLeft: return kAnchorLeft;
    case kZoneTop: return kAnchorTop;
    case kZoneRight: return kAnchorRight;
    case kZoneBottom: return kAnchorBottom;
    case kZoneTopLeft: return kAnchorTopLeft;
    case kZoneBottomRight: return kAnchorBottomRight;
    case kZoneBottomLeft: return kAnchorBottomLeft;
    case kZoneTopRight: return kAnchorTopRight;
    default: return kAnchorNone;
  }
}

ZoneCursor CursorForZone(int zone) {
  switch (zone) {
    case kZoneLeft:
    case kZoneRight: return ZoneCursor::kLeftRight;
    case kZoneTop:
    case kZoneBottom: return ZoneCursor::kUpDown;
    case kZoneTopLeft:
    case kZoneBottomRight: return ZoneCursor::kNwSe;
    case kZoneTopRight:
    case kZoneBottomLeft: return ZoneCursor::kNeSw;
    default: return ZoneCursor::kArrow;
  }
}

namespace {
// When lo exceeds hi the result is lo, because max is applied last. ClampResize passes hi =
// max(base, monitor) so that lo never exceeds hi.
int Limit(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }
}  // namespace

ResizeResult ClampResize(const Rect& start, int anchor, int cx, int cy, Size base, Size monitor) {
  int l = start.x, t = start.y, r = start.right(), b = start.bottom();
  // The anchor decides which edges follow the cursor; kAnchorNone moves none of them.
  const bool moveL = anchor == kAnchorLeft || anchor == kAnchorTopLeft || anchor == kAnchorBottomLeft;
  const bool moveR = anchor == kAnchorRight || anchor == kAnchorBottomRight || anchor == kAnchorTopRight;
  const bool moveT = anchor == kAnchorTop || anchor == kAnchorTopLeft || anchor == kAnchorTopRight;
  const bool moveB = anchor == kAnchorBottom || anchor == kAnchorBottomRight || anchor == kAnchorBottomLeft;
  if (moveL) l = cx;
  if (moveR) r = cx;
  if (moveT) t = cy;
  if (moveB) b = cy;
  // Example: base 640 × 360, start {100, 100, 800, 450}, left anchor, cx = 500. That gives r − l =
  // 400, which is raised to 640, so l becomes 900 − 640 = 260.
  const int w = Limit(r - l, base.w, std::max(base.w, monitor.w));
  const int h = Limit(b - t, base.h, std::max(base.h, monitor.h));
  // The edges opposite to the dragged ones stay where they were.
  if (moveL) l = r - w; else r = l + w;
  if (moveT) t = b - h; else b = t + h;
  ResizeResult out;
  out.rect = {l, t, r - l, b - t};
  // A zero base leaves the factor at 1 instead of dividing by zero.
  out.factorX = base.w > 0 ? static_cast<double>(w) / base.w : 1.0;
  out.factorY = base.h > 0 ? static_cast<double>(h) / base.h : 1.0;
  return out;
}

}  // namespace quillar::skin
