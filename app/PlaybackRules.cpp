/*
 * Implements the playback rules as stateless functions over catalogue entries, rate codes, play
 * states and frame positions. The recording flow calls them with values it reads from the camera
 * pair. The two kind predicates feed the normal rate and the shorter-movie margin. The end-guard
 * margin feeds both the end guard and the slider limit.
 */
#include "app/PlaybackRules.h"

#include <cmath>
#include <cstdlib>

#include "text/UiTextId.h"

namespace quillar::flow {

// The time-lapse flag alone also makes a parking recording, so every time-lapse recording counts
// as a parking one.
bool IsParkingRecording(const sMOVIEENTRY& entry) { return entry.parkingFlag != 0 || entry.timeLapseFlag != 0; }

bool IsTimeLapseRecording(const sMOVIEENTRY& entry) { return entry.timeLapseFlag != 0; }

int NormalRate(const sMOVIEENTRY& entry) { return IsTimeLapseRecording(entry) ? -2 : 1; }

// The faster step from −2 reaches −1 only when the engine can play backwards, and otherwise jumps
// straight to 1. Any code not listed in a switch falls back to 1.
int NextRateCode(int c, bool faster, int playState, bool canPlayBackwards) {
  if (playState != kPlaying) return 1;
  if (faster) {
    switch (c) {
      case 4:
      case 2: return 4;
      case 1: return 2;
      case -1: return 1;
      case -2: return canPlayBackwards ? -1 : 1;
      case -4: return -2;
      default: return 1;
    }
  }
  // Slower, with the player (which cannot play backwards): ×4 ⇄ ×2 ⇄ ×1 ⇄ ×0.5.
  switch (c) {
    // Repeated slower steps settle at −2. Any other code, −4 included, goes back to 1.
    case 4: return 2;
    case 2: return 1;
    case 1: return -1;
    case -1:
    case -2: return -2;
    default: return 1;
  }
}

int RateLabelText(int rateCode, bool engineActive) {
  if (!engineActive) return 0;
  switch (rateCode) {
    case 1: return uitext::kSpeedX1;
    case 2: return uitext::kSpeedX2;
    case 4: return uitext::kSpeedX4;
    case -2: return uitext::kSpeedHalf;
    case -4: return uitext::kSpeedQuarter;
    default: return 0;
  }
}

// Example: the remembered rate is 1 and this recording is time-lapse, so normal is −2. If the
// engine is at 1, current equals remembered and −2 is chosen. If the engine is at 2, then 2 ≥ −2
// and ×2 is kept.
int ChooseStartRate(int current, int remembered, int normal) {
  if (normal == remembered) return current;
  if (current == remembered) return normal;
  return current >= normal ? current : normal;
}

std::int64_t EndGuardMargin(int rateCode, double frameIntervalMs) {
  // Example at ×2 with a 33 ms interval: 40 × 1000 / 29.1 / 33 ≈ 41.65, which truncates to a
  // margin of 41 frames. At ×1 the same interval gives 20.
  const double c = rateCode == 2 ? 40.0 : rateCode == 4 ? 80.0 : 20.0;
  const double f = frameIntervalMs > 0.0 ? frameIntervalMs : 34.36426;
  return static_cast<std::int64_t>(c * 1000.0 / 29.1 / f);
}

bool EndGuardTriggers(std::int64_t position, std::int64_t duration, std::int64_t margin) {
  // A zero duration means nothing is open and never triggers. The comparison is inclusive, so
  // reaching exactly duration − margin already counts as near the end.
  return duration != 0 && position + margin >= duration;
}

bool FullScreenRefused(std::int64_t position, std::int64_t duration) {
  // Example: with duration 1000 and position 991, only 9 frames remain, so full screen is refused.
  // An unreadable position (−1) never refuses.
  return duration > 0 && position >= 0 && duration - position < 10;
}

std::int64_t SliderLimit(std::int64_t duration, std::int64_t margin) {
  // Example: duration 1800 with margin 20 gives 1760. A margin of at least half the duration gives
  // 0.
  const std::int64_t l = duration - 2 * margin;
  return l > 0 ? l : 0;
}

bool PollReachesSeekTarget(std::int64_t position, std::int64_t seekTarget, std::int64_t duration) {
  if (seekTarget < 0) return true;
  // A negative target means no seek is pending. The tolerance grows with length: 30000 frames
  // allow a gap of up to 130.
  return std::llabs(position - seekTarget) <= duration / 1000 + 100;
}

// Example: 1800 samples at 30 fps are 60000 ms, which at a 33 ms interval is floor(1818.18) = 1818
// engine frames.
std::int64_t CatalogueFramesToEngine(std::int64_t samples, double frameRate, double intervalMs) {
  if (frameRate <= 0.0 || intervalMs <= 0.0) return samples;
  // Milliseconds of the samples, then whole ticks of the interval; a hair of tolerance keeps an
  // exact multiple from truncating one tick short.
  const double ms = static_cast<double>(samples) * 1000.0 / frameRate;
  return static_cast<std::int64_t>(std::floor(ms / intervalMs + 1e-6));
}

ShorterMovieMarks ShorterMovieCheck(const sMOVIEENTRY& entry, std::int64_t frontFrames, std::int64_t rearFrames,
                                    std::int64_t p) {
  // The allowed length difference is 60 frames, or 5 for parking and 8 for time-lapse. Example
  // with front 1800, rear 1700 and margin 60: the difference of 100 exceeds the margin. At p =
  // 1761 the rear is gone (1761 > 1760) and the front is not.
  std::int64_t m = 60;
  if (IsParkingRecording(entry)) m = IsTimeLapseRecording(entry) ? 8 : 5;
  ShorterMovieMarks marks;
  if (std::llabs(frontFrames - rearFrames) <= m) return marks;
  marks.changes = true;
  marks.frontGone = p > frontFrames + m;
  marks.rearGone = p > rearFrames + m;
  return marks;
}

int StreamsToOpen(const sMOVIEENTRY& entry, bool combined) {
  if (combined) return 1;
  // A combined file is always one stream. Separate files count as two only when both paths are
  // set.
  return (!entry.frontPath.empty() && !entry.rearPath.empty()) ? 2 : 1;
}

int StreamsToEnd(const sMOVIEENTRY& entry, bool combined, int mode, bool frontLongerBy2s) {
  // Only full mode with two separate streams waits for both ends. When the front is longer by more
  // than 2 s, its end alone is enough.
  if (StreamsToOpen(entry, combined) == 1 || mode != kModeFullPlay || frontLongerBy2s) return 1;
  return 2;
}

std::array<bool, 19> ToolbarEnableWithRecording(const ToolbarInputs& in) {
  // All 19 buttons start enabled, and only the listed indices get a rule. Buttons 6, 9, 13, 14 and
  // 16 therefore stay enabled whenever a recording is open.
  std::array<bool, 19> e{};
  e.fill(true);
  const bool playing = in.playState == kPlaying;
  const bool running = playing || in.playState == kPaused;
  const bool full = in.mode == kModeFullPlay;
  const bool light = in.mode == kModeLightPlay;
  e[0] = running;
  e[1] = in.listCount > 1 && in.currentItem > 0;
  e[2] = playing || in.hasFront || in.hasRear;
  // The slower button stays usable down to code −1, matching NextRateCode, whose slower step stops
  // at −2. An inactive engine (code 0) also leaves it enabled.
  e[3] = playing && (in.rateCode >= -1 || !in.engineActive);
  // In light mode the faster button works only below ×1, that is, for negative codes. Other modes
  // allow it up to ×2.
  e[4] = playing && (light ? in.rateCode < 1 : in.rateCode < 4);
  // This button is disabled on a one-item list and on the list's last item.
  e[5] = !(in.listCount == 1 || in.currentItem == in.listCount - 1);
  if (in.source == SourceType::kCard) {
    e[7] = in.hasFront || in.hasRear;
  } else {
    e[7] = in.hasFront && (full || in.frontInMain);
  }
  e[8] = in.source == SourceType::kCard;
  e[10] = in.frontInMain;
  e[11] = in.hasFront && (full || in.frontInMain);
  e[12] = in.hasRear && (full || !in.frontInMain);
  e[15] = in.source != SourceType::kFile;
  // CSV exports the list: it needs one with recordings in it.
  e[17] = in.listCount > 0;
  e[18] = !full && in.hasFront && in.hasRear;
  return e;
}

std::array<bool, 5> ControlPanelEnable(int displayModel) {
  // Model 3 enables all five buttons and model 4 only left and right. Any other model enables
  // none.
  if (displayModel == 3) return {true, true, true, true, true};
  if (displayModel == 4) return {false, true, true, false, false};
  return {false, false, false, false, false};
}

std::array<std::array<int, 2>, 5> ControlPanelButtons(int width, int height, double scale) {
  const int e = static_cast<int>(32 * scale);
  const int w = width, h = height;
  const int cx = (w - e) / 2, cy = (h - e) / 2;
  const int l = (w + e - static_cast<int>(20 * scale)) / 2;
  // Example with a 200 × 200 panel at scale 1: e = 32 and l = 106. Up is at (84, 26), left at (31,
  // 84), right at (137, 84), down at (84, 142) and centre at (84, 84).
  return {{{cx, (h - e - (e + h) / 2) / 2},
           {(w - e - l) / 2, cy},
           {(w - e + l) / 2, cy},
           {cx, (h - e + (e + h) / 2) / 2},
           {cx, cy}}};
}

std::array<int, 2> PanStep(int command) {
  // Each held command moves 30 units along one axis: 29 and 32 change y, and 30 and 31 change x.
  switch (command) {
    case 29: return {0, 30};
    case 30: return {30, 0};
    case 31: return {-30, 0};
    case 32: return {0, -30};
    default: return {0, 0};
  }
}

int ExchangeTarget(int mainCamera, bool hasFront, bool hasRear) {
  // Only front and rear can swap, and only when the other camera's picture exists. A main camera
  // of 2 always gives −1.
  if (mainCamera == 0 && hasRear) return 1;
  if (mainCamera == 1 && hasFront) return 0;
  return -1;
}

}  // namespace quillar::flow
