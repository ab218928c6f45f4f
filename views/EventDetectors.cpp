/*
 * Turns telemetry samples into graph events: ReadingOf gathers the fields a sample carries,
 * DetectorMatch tests one detector, Detect applies the show switches and the precedence that
 * blanks the event code, and FindStepEvents compares a step's results with the step before to find
 * onsets. BuildEventList and BuildSampleEventList run that chain over the frame map or the sample
 * list and collect the onsets as entries, which the jump searches then filter by the current
 * switches. Styles, names and identifiers are parallel tables indexed by kind 0-13, and each
 * lookup checks the kind's range first.
 */
#include "views/EventDetectors.h"

namespace quillar::views {

namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{128, 128, 255};

// Entry k is the style of kind k, in the same order as kKindNames and kKindIds; kinds 0 and 1
// share a style, as do 3 and 4.
constexpr std::array<EventKindStyle, kEventKindCount> kStyles = {{
    {"G", 1, kGreen},
    {"G", 1, kGreen},
    {"G", 0, kRed},
    {"G", 2, kBlue},
    {"G", 2, kBlue},
    {"M", 3, kWhite},
    {"\u203B", 3, kWhite},  // reference mark
    {"P", 3, kWhite},
    {"#", 3, kWhite},
    {"O", 3, kWhite},
    {"R", 3, kWhite},
    {"", 4, Rgb{255, 255, 0}},  // the star picture
    {"\u25B2", 5, Rgb{255, 0, 255}},
    {"\u25BC", 6, Rgb{0, 255, 255}},
}};

constexpr std::array<std::string_view, kEventKindCount> kKindNames = {
    "sudden acceleration",
    "sudden braking",
    "sharp steering",
    "sudden descent",
    "sudden rise",
    "manual recording",
    "emergency recording stop",
    "parking monitoring",
    "over speed",
    "speed camera",
    "radar",
    "drive support: sharp steering",
    "drive support: sudden acceleration",
    "drive support: sudden braking",
};
constexpr std::array<std::string_view, kEventKindCount> kKindIds = {
    "sudden-acceleration",
    "sudden-braking",
    "sharp-steering",
    "sudden-descent",
    "sudden-rise",
    "manual-recording",
    "emergency-recording-stop",
    "parking-monitoring",
    "over-speed",
    "speed-camera",
    "radar",
    "drive-support-sharp-steering",
    "drive-support-sudden-acceleration",
    "drive-support-sudden-braking",
};

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// Appends the onsets of one step to the list.
void AppendStep(std::vector<EventEntry>& list, const sSENSORSET& set, std::size_t sample,
                const StepEvents& step) {
    // When both fire on one sample the over-speed entry is appended first; both carry the same
    // record, sample and frame indices.
    const sGSAMPLE& s = set.samples[sample];
    if (step.overSpeedOnset)
        list.push_back(
            {s.recordIndex, step.overSpeedKind, kOverSpeedDetector, sample, s.frameIndex});
    if (step.onset) list.push_back({s.recordIndex, step.kind, step.detector, sample, s.frameIndex});
}

}  // namespace

const EventKindStyle* KindStyle(int kind) {
    return kind >= 0 && kind < kEventKindCount ? &kStyles[U(kind)] : nullptr;
}

Rgb AxisPen(int axis) {
    // Any other axis number, negative ones included, gets the Z pen.
    switch (axis) {
        case 0:
            return kGreen;
        case 1:
            return kRed;
        default:
            return kBlue;
    }
}

std::string_view EventKindName(int kind) {
    return kind >= 0 && kind < kEventKindCount ? kKindNames[U(kind)] : "event";
}

std::string_view EventKindId(int kind) {
    return kind >= 0 && kind < kEventKindCount ? kKindIds[U(kind)] : "event";
}

SampleReading ReadingOf(const sSENSORSET& set, std::size_t sample, bool kv20) {
    SampleReading r;
    // An out-of-range sample gives the default reading (event code -1, other fields 0), which no
    // detector matches.
    if (sample >= set.samples.size()) return r;
    const sGSAMPLE& s = set.samples[sample];
    r.eventCode = s.eventCode;
    r.overSpeedCode = s.overSpeedCode;
    r.impactAxis = s.impactAxis;
    // In the KV20 family the warning pair stays (0, 0), which detectors 7 and 8 never accept.
    if (!kv20) {
        const sGPSPOINT* p = s.point;
        // Falls back to the point at the same index in the set's points when the sample has no
        // point of its own.
        if (!p && sample < set.points.size()) p = &set.points[sample];
        if (p) {
            r.warning0 = p->warning[0];
            r.warning1 = p->warning[1];
        }
    }
    return r;
}

int DetectorMatch(int detector, const SampleReading& r) {
    switch (detector) {
        case 0:
            return r.impactAxis == 1 ? 0 : kNoMatch;
        case 1:
            return r.impactAxis == 2 ? 2 : kNoMatch;
        case 2:
            return r.impactAxis == 3 ? 3 : kNoMatch;
        case 3:
            return r.eventCode == 5 ? 5 : kNoMatch;
        case 4:
            return r.eventCode == 6 ? 6 : kNoMatch;
        case 5:
            return r.eventCode == 7 ? 7 : kNoMatch;
        case 6:
            return r.overSpeedCode == 8 ? kOverSpeedKind : kNoMatch;
        case 7:
            return (r.warning0 == 10 && r.warning1 == 9) ? 9 : kNoMatch;
        case 8:
            return ((r.warning0 == 8 || r.warning0 == 9) && r.warning1 == 8) ? 10 : kNoMatch;
        case 9:
            // Detector 9 passes the event code through, so it alone yields three different kinds.
            return (r.eventCode == 11 || r.eventCode == 12 || r.eventCode == 13) ? r.eventCode
                                                                                 : kNoMatch;
        default:
            return kNoMatch;
    }
}

bool DetectorSwitches::Shown(int detector) const {
    return detector >= 0 && detector < kDetectorCount && shown_[U(detector)];
}

void DetectorSwitches::Set(int detector, bool shown) {
    if (detector >= 0 && detector < kDetectorCount) shown_[U(detector)] = shown;
}

bool DetectorSwitches::ApplyAxisToggle(int axis, int state) {
    // Axis k is detector k, so the toggle hides the curve and the events of that axis together.
    if (axis < 0 || axis > 2) return false;
    Set(axis, state != 0);
    return true;
}

bool DetectorSwitches::ApplySettingsSwitch(int which, int state) {
    static constexpr std::array<int, 6> kDetectorOfSwitch = {9, 4, 5, 6, 7, 8};
    if (which < 0 || which >= static_cast<int>(kDetectorOfSwitch.size())) return false;
    Set(kDetectorOfSwitch[U(which)], state != 0);
    return true;
}

DetectorResults Detect(const SampleReading& reading, const DetectorSwitches& switches) {
    // Which shown detectors claim the sample: over speed (tried first), an impact axis, or a
    // warning pair when none of the shown detectors 0-5 matched before it.
    bool claimed = switches.Shown(6) && DetectorMatch(6, reading) != kNoMatch;
    // With impact axis 2, event code 5 and everything shown, detector 1 matches first and claims
    // the sample, so detector 3 reports nothing; with detector 1 hidden, detector 3 matches first,
    // nothing claims, and it reports kind 5.
    bool earlier = false;
    for (int d = 0; d <= 5 && !earlier; ++d) {
        if (!switches.Shown(d) || DetectorMatch(d, reading) == kNoMatch) continue;
        earlier = true;
        if (d <= 2) claimed = true;
    }
    if (!earlier)
        for (int d = 7; d <= 8; ++d)
            if (switches.Shown(d) && DetectorMatch(d, reading) != kNoMatch) claimed = true;
    SampleReading r = reading;
    // Blanking the code on a copy removes only detectors 3-5 and 9, which read it; the others read
    // other fields and keep their results.
    if (claimed) r.eventCode = -1;
    DetectorResults out{};
    for (int d = 0; d < kDetectorCount; ++d)
        out[U(d)] = switches.Shown(d) ? DetectorMatch(d, r) : kNoMatch;
    return out;
}

StepEvents FindStepEvents(const DetectorResults& now, const DetectorResults* previous) {
    StepEvents e;
    // A detector has an onset on the first step, or when its result differs from the step before,
    // also from one kind to another; a result held across steps is reported once.
    auto onset = [&](int d) { return !previous || (*previous)[U(d)] != now[U(d)]; };
    e.overSpeedKind = now[kOverSpeedDetector];
    e.overSpeedOnset = e.overSpeedKind != kNoMatch && onset(kOverSpeedDetector);
    // Only the first matching detector other than 6 is reported; a later one matching on the same
    // step gives no entry.
    for (int d = 0; d < kDetectorCount; ++d) {
        if (d == kOverSpeedDetector || now[U(d)] == kNoMatch) continue;
        e.detector = d;
        e.kind = now[U(d)];
        e.onset = onset(d);
        break;
    }
    return e;
}

std::optional<std::size_t> SampleIndex(const sSENSORSET& set, const sGSAMPLE* sample) {
    if (!sample || set.samples.empty()) return std::nullopt;
    const sGSAMPLE* first = set.samples.data();
    if (sample < first || sample >= first + set.samples.size()) return std::nullopt;
    return static_cast<std::size_t>(sample - first);
}

std::vector<EventEntry> BuildEventList(const sSENSORSET& set, bool kv20,
                                       const DetectorSwitches& switches) {
    std::vector<EventEntry> list;
    if (set.frameMap.empty() || set.samples.empty()) return list;
    DetectorResults previous{};
    bool havePrevious = false;
    std::optional<std::size_t> previousSample;
    for (const sGSAMPLE* ptr : set.frameMap) {
        const auto sample = SampleIndex(set, ptr);
        // An unresolved frame breaks the chain: the next resolved frame is compared with nothing,
        // so any match there is an onset.
        if (!sample) {
            havePrevious = false;
            continue;
        }
        if (havePrevious && previousSample == sample) continue;  // same sample: no onset
        // A sample held over several frames is detected once, at its first frame; one met again
        // after another sample is detected afresh.
        const DetectorResults now = Detect(ReadingOf(set, *sample, kv20), switches);
        AppendStep(list, set, *sample, FindStepEvents(now, havePrevious ? &previous : nullptr));
        previous = now;
        previousSample = sample;
        havePrevious = true;
    }
    return list;
}

std::vector<EventEntry> BuildSampleEventList(const sSENSORSET& set, bool kv20,
                                             const DetectorSwitches& switches) {
    std::vector<EventEntry> list;
    DetectorResults previous{};
    for (std::size_t i = 0; i < set.samples.size(); ++i) {
        const DetectorResults now = Detect(ReadingOf(set, i, kv20), switches);
        // Each sample is compared with the one before it; entries still take the sample's own
        // frame index.
        AppendStep(list, set, i, FindStepEvents(now, i == 0 ? nullptr : &previous));
        previous = now;
    }
    return list;
}

std::optional<int> PreviousEventFrame(const std::vector<EventEntry>& list,
                                      const DetectorSwitches& switches, int currentFrame) {
    std::optional<int> before, last;
    // The variable before ends as the last shown entry below the current frame and last as the
    // last shown entry: with frames 10, 40, 70, frame 40 gives 10 and frame 5 wraps to 70.
    for (const EventEntry& e : list) {
        if (!switches.Shown(e.detector)) continue;
        if (e.frame < currentFrame) before = e.frame;
        last = e.frame;
    }
    return before ? before : last;
}

std::optional<int> NextEventFrame(const std::vector<EventEntry>& list,
                                  const DetectorSwitches& switches, int currentFrame) {
    std::optional<int> first;
    for (const EventEntry& e : list) {
        if (!switches.Shown(e.detector)) continue;
        // With frames 10, 40, 70, frame 70 finds nothing later and wraps to 10; entries of
        // detectors hidden since the list was built are skipped.
        if (e.frame > currentFrame) return e.frame;
        if (!first) first = e.frame;
    }
    return first;
}

}  // namespace quillar::views
