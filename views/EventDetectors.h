#pragma once
// The ten event detectors of the acceleration graph, the event kinds 0-13 they yield (shared
// with the map pins and the route exports), the switches that hide detectors, the recording's
// event list in frame order and the jumps to the previous and next event.
//
// The detectors never write into the telemetry. A sample claimed by a shown impact-axis
// detector (0-2) or a shown warning detector (6-8) no longer counts for the event-code
// detectors (3-5, 9); that precedence is worked out afresh from the shown detectors for every
// sample, so the marks are always those a freshly opened recording would show, whatever was
// hidden and shown before.
//
// Pure functions and small values; any thread. Callers hold the telemetry locks while they read
// a set.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "mp4/Telemetry.h"

namespace quillar::views {

constexpr int kNoMatch = -1;
constexpr int kDetectorCount = 10;
constexpr int kEventKindCount = 14;
constexpr int kOverSpeedDetector = 6;
constexpr int kOverSpeedKind = 8;
constexpr int kStarKind = 11;

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// How a kind is marked on the graph.
struct EventKindStyle {
    std::string_view label;  // UTF-8; empty for the star picture (kind 11)
    int row = 0;             // label row under the background's bottom edge
    Rgb pen;                 // colour of the mark line
};

// Style of kind 0-13; nullptr for any other number.
const EventKindStyle* KindStyle(int kind);
// Pen of axis 0 (X), 1 (Y) or 2 (Z), which is also the pen of detectors 0-2.
Rgb AxisPen(int axis);
// English name ("manual recording") and short identifier ("manual-recording") of a kind;
// "event" for numbers outside 0-13.
std::string_view EventKindName(int kind);
std::string_view EventKindId(int kind);

// What the detectors look at on one sample.
struct SampleReading {
    int eventCode = -1;
    int overSpeedCode = 0;
    int impactAxis = 0;
    int warning0 = 0;  // speed-camera warning pair: the sample's point in the KV21 family,
    int warning1 = 0;  // always (0, 0) in the KV20 family
};
SampleReading ReadingOf(const sSENSORSET& set, std::size_t sample, bool kv20);

// The match test of one detector alone: its kind, or kNoMatch.
int DetectorMatch(int detector, const SampleReading& reading);

// The show flags of the ten detectors (graph and map flags always change together). Detectors
// 0-2 are also the axis switches of the graph.
class DetectorSwitches {
  public:
    DetectorSwitches() { shown_.fill(true); }
    bool Shown(int detector) const;
    void Set(int detector, bool shown);
    // kMsgAxisToggled: axis 0..2 to `state` (non-zero shown). False, and nothing changes, for
    // another axis number.
    bool ApplyAxisToggle(int axis, int state);
    // kMsgSettingChanged: switch 0..5 (drive support, emergency stop, parking, over speed, speed
    // camera, radar) sets detector 9, 4, 5, 6, 7 or 8. False for another switch number.
    bool ApplySettingsSwitch(int which, int state);
    bool operator==(const DetectorSwitches&) const = default;

  private:
    std::array<bool, kDetectorCount> shown_{};
};

// Every detector's result on one sample with the precedence of the shown detectors applied
// (kNoMatch for hidden ones).
using DetectorResults = std::array<int, kDetectorCount>;
DetectorResults Detect(const SampleReading& reading, const DetectorSwitches& switches);

// One step of the detector search: the over-speed detector first, then the first of 0-9 (not 6)
// that matches. `previous` is the result on the step before, or nullptr at the first step.
struct StepEvents {
    int overSpeedKind = kNoMatch;  // detector 6's result
    bool overSpeedOnset = false;
    int detector = kNoMatch;  // the first other shown detector that matched
    int kind = kNoMatch;
    bool onset = false;
};
StepEvents FindStepEvents(const DetectorResults& now, const DetectorResults* previous);

// One entry of the event list.
struct EventEntry {
    int record = 0;          // record index of the sample
    int kind = 0;            // 0-13
    int detector = 0;        // 0-9
    std::size_t sample = 0;  // index in the set's samples
    int frame = 0;           // the sample's frame index (where a jump seeks to)
    bool operator==(const EventEntry&) const = default;
};

// The event list of a recording, in frame order: for every frame of the frame map, the onsets
// of the shown detectors. Empty when the frame map or the sample list is empty; frames whose
// sample is missing are passed over.
std::vector<EventEntry> BuildEventList(const sSENSORSET& set, bool kv20,
                                       const DetectorSwitches& switches);
// The same over the samples in order (for telemetry without a frame map).
std::vector<EventEntry> BuildSampleEventList(const sSENSORSET& set, bool kv20,
                                             const DetectorSwitches& switches);

// kMsgGraphPrevEvent: the frame of the last shown event before `currentFrame`, else of the last
// shown event (wrapping). kMsgGraphNextEvent: the first shown event after `currentFrame`, else the
// first. Empty when the list has no shown event.
std::optional<int> PreviousEventFrame(const std::vector<EventEntry>& list,
                                      const DetectorSwitches& switches, int currentFrame);
std::optional<int> NextEventFrame(const std::vector<EventEntry>& list,
                                  const DetectorSwitches& switches, int currentFrame);

// Index of a sample pointer in the set's samples, or empty when it points elsewhere.
std::optional<std::size_t> SampleIndex(const sSENSORSET& set, const sGSAMPLE* sample);

}  // namespace quillar::views
