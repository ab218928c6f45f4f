#pragma once
// The rules of playing a recording from the main window that need no window: which recordings
// are parking and time-lapse recordings, the rate steps and their labels, the normal rate, the
// end guard, the slider limit, the position poll's seek-target rule, the shorter-movie marks, the
// stream counts that finish an open attempt and end a recording, the toolbar's enable table by
// play state, the control panel's buttons by display model, the camera exchange, and the
// conversion between the engine's frame numbers and the catalogue's frame counts.
//
// Pure functions; any thread.
#include <array>
#include <cstdint>

#include "catalogue/Catalogue.h"

namespace quillar::flow {

// Play states reported by the camera pair.
enum PlayState : int { kClosed = 0, kStopped = 1, kPlaying = 2, kPaused = 3 };

// Operating modes.
enum Mode : int { kModeFullPlay = 0, kModeSinglePlay = 1, kModeLightPlay = 2 };

// ---- Kinds of recording --------------------------------------------------------------------
// The catalogue marks each entry from its key name (the front name, else the rear name): a
// parking recording has a parking or time-lapse trigger or the time-lapse flag; a time-lapse
// recording has a time-lapse trigger (7, 8) or flag. Every rule below that depends on the kind
// asks these two.
bool IsParkingRecording(const sMOVIEENTRY& entry);
bool IsTimeLapseRecording(const sMOVIEENTRY& entry);

// ---- Rates -----------------------------------------------------------------------------------
// Normal rate code of a recording: −2 (×0.5) for a time-lapse recording, else 1.
int NormalRate(const sMOVIEENTRY& entry);
// Next rate code from the current code `c` of an engine in `playState`, for the slower or faster
// step. An engine that is not playing always yields 1.
int NextRateCode(int c, bool faster, int playState, bool canPlayBackwards);
// UI text number of the speed label for a rate code; 0 for the empty label (also while the
// engine is not active).
int RateLabelText(int rateCode, bool engineActive);
// The rate chosen when a recording starts playing after next/previous: `current` is the engine's
// rate, `remembered` the normal rate remembered from the last recording, `normal` this one's.
int ChooseStartRate(int current, int remembered, int normal);

// ---- End guard and slider --------------------------------------------------------------------
// Frames before the end at which the end is near: trunc(c × 1000 / 29.1 / f) with c 40 at ×2,
// 80 at ×4, else 20, and f the frame interval in ms (34.36426 when 0).
std::int64_t EndGuardMargin(int rateCode, double frameIntervalMs);
// The end guard triggers.
bool EndGuardTriggers(std::int64_t position, std::int64_t duration, std::int64_t margin);
// Full screen cannot be entered while fewer than 10 frames remain before the end.
bool FullScreenRefused(std::int64_t position, std::int64_t duration);
// Limit of every slider seek: duration − 2 × margin (never below 0).
std::int64_t SliderLimit(std::int64_t duration, std::int64_t margin);
// The poll moves the slider to `position` unless a seek target is pending and the position is
// farther from it than duration / 1000 + 100 units.
bool PollReachesSeekTarget(std::int64_t position, std::int64_t seekTarget, std::int64_t duration);

// ---- Frame units ---------------------------------------------------------------------------
// The engine counts frames in ticks of its integer-millisecond frame interval; the catalogue
// counts samples. Converts a sample count at `frameRate` frames per second into engine frames
// of `intervalMs`; the count unchanged when either is not positive.
std::int64_t CatalogueFramesToEngine(std::int64_t samples, double frameRate, double intervalMs);

// ---- Shorter movie ---------------------------------------------------------------------------
// Which surfaces show "no picture" at engine position `p` when the front and rear movies of a
// recording differ in length (counts already in engine frames); {false, false} when they differ
// by the margin or less (then nothing changes: `changes` is false).
struct ShorterMovieMarks {
  bool changes = false;
  bool frontGone = false;
  bool rearGone = false;
};
ShorterMovieMarks ShorterMovieCheck(const sMOVIEENTRY& entry, std::int64_t frontFrames, std::int64_t rearFrames,
                                    std::int64_t p);

// ---- Stream counts -------------------------------------------------------------------------
// Stream-opened notifications that finish an open attempt: two for separate front and rear
// files that both exist, else one.
int StreamsToOpen(const sMOVIEENTRY& entry, bool combined);
// Stream-ended notifications that end a recording. `frontLongerBy2s`: the front movie is more
// than 2000 ms longer than the rear one (then the rear's notification is discarded).
int StreamsToEnd(const sMOVIEENTRY& entry, bool combined, int mode, bool frontLongerBy2s);

// ---- Toolbar -----------------------------------------------------------------------------------
enum class SourceType { kNone, kCard, kFolder, kFile };
struct ToolbarInputs {
  int playState = kClosed;
  int rateCode = 1;
  bool engineActive = true;
  int mode = kModeFullPlay;
  int listCount = 0;
  int currentItem = -1;
  bool hasFront = false;
  bool hasRear = false;
  bool frontInMain = true;
  SourceType source = SourceType::kNone;
};
// Enable state of the 19 toolbar buttons while a recording is open.
std::array<bool, 19> ToolbarEnableWithRecording(const ToolbarInputs& in);

// ---- Control panel -------------------------------------------------------------------------
// Buttons up, left, right, down, centre (commands 29–33) enabled for the main surface's model.
std::array<bool, 5> ControlPanelEnable(int displayModel);
// Pan step per tick of the held command 29–32 (x, y); {0, 0} for any other.
std::array<int, 2> PanStep(int command);
// Top-left corners (x, y) of the buttons up, left, right, down, centre in a panel of client
// size `width` × `height`; each button is 32 × `scale` square.
std::array<std::array<int, 2>, 5> ControlPanelButtons(int width, int height, double scale);

// ---- Camera exchange -------------------------------------------------------------------------
// The camera that becomes the main one, or −1 when nothing happens.
int ExchangeTarget(int mainCamera, bool hasFront, bool hasRear);

// ---- Fades ---------------------------------------------------------------------------------------
constexpr int kFadeStep = 2000;
constexpr int kFadeTickMs = 10;

}  // namespace quillar::flow
