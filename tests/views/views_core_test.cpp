// The graph's detectors, event list, jumps and draw list, and the panel's texts, on hand-built
// sample sets and on telemetry read from movies written by mkcard.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "common/TempDir.h"
#include "mp4/Telemetry.h"
#include "tools/mkcard/MkCard.h"
#include "views/EventDetectors.h"
#include "views/GraphDraw.h"
#include "views/PanelFormat.h"

namespace quillar::views {
namespace {

namespace fs = std::filesystem;

// A set with one sample and one point per record and `framesPerSample` frames per sample.
struct SetBuilder {
    // The set under construction; Add fills samples and points, and Map links them and fills
    // frameMap.
    sSENSORSET set;
    // Field order matters: cases build rows by position, so R{5, 3} is event code 5 with impact
    // axis 3, and R{} is an event code of -1 with everything else zero.
    struct Row {
        int eventCode = -1;
        int impactAxis = 0;
        int overSpeed = 0;
        int w0 = 0, w1 = 0;
        double x = 0, y = 0, z = 0;
    };
    // Appends one sample and one point for the same record, numbered by the sample's position. The
    // two are not linked here because later push_back calls may reallocate either vector and leave
    // stored pointers dangling, so Map must run after the last Add.
    void Add(const Row& r) {
        sGSAMPLE s;
        s.recordIndex = static_cast<int>(set.samples.size());
        s.eventCode = r.eventCode;
        s.impactAxis = r.impactAxis;
        s.overSpeedCode = r.overSpeed;
        s.x = r.x, s.y = r.y, s.z = r.z;
        set.samples.push_back(s);
        sGPSPOINT p;
        p.recordIndex = s.recordIndex;
        p.warning[0] = r.w0;
        p.warning[1] = r.w1;
        set.points.push_back(p);
    }
    void Add(int eventCode, int impactAxis = 0, int overSpeed = 0, int w0 = 0, int w1 = 0) {
        Add(Row{eventCode, impactAxis, overSpeed, w0, w1});
    }
    // Links each sample and its point both ways and gives sample i the frames i*framesPerSample
    // onward. For example, 3 samples with 3 frames each give a frameMap of 9 entries, and sample 1
    // starts at frame 3.
    sSENSORSET& Map(int framesPerSample) {
        // Clearing first lets Map be called again on the same set without doubling frameMap.
        set.frameMap.clear();
        for (std::size_t i = 0; i < set.samples.size(); ++i) {
            set.samples[i].frameIndex = static_cast<int>(i) * framesPerSample;
            set.samples[i].point = &set.points[i];
            set.points[i].sample = &set.samples[i];
            for (int f = 0; f < framesPerSample; ++f) set.frameMap.push_back(&set.samples[i]);
        }
        // Returning the set lets a call pass b.Map(n) straight to the builders under test.
        return set;
    }
};

using KindAt = std::vector<std::pair<int, int>>;  // (kind, record)

// Keeps kind and record in list order, so comparisons also check the order of events; the frame is
// checked separately.
KindAt Kinds(const std::vector<EventEntry>& list) {
    KindAt out;
    for (const EventEntry& e : list) out.push_back({e.kind, e.record});
    return out;
}

// Each case is built with Map(3), so every expected event sits at frame record * 3.
TEST(EventDetectors, EventListTable) {
    struct Case {
        const char* what;
        std::vector<SetBuilder::Row> rows;
        bool kv20;
        std::vector<std::pair<int, bool>> hidden;  // detectors switched off
        KindAt expected;
    };
    using R = SetBuilder::Row;
    const std::vector<Case> cases = {
        {"a manual mark over three records is one event; a new code of detector 9 is a new one",
         {R{}, R{5}, R{5}, R{5}, R{13}, R{12}},
         false,
         {},
         {{5, 1}, {13, 4}, {12, 5}}},
        {"impact and manual on one sample: only the impact", {R{5, 3}, R{-1}}, false, {}, {{3, 0}}},
        {"the same with the Z axis hidden: the manual mark, as a fresh recording shows it",
         {R{5, 3}, R{-1}},
         false,
         {{2, false}},
         {{5, 0}}},
        {"impact axes: Z is kind 0, X kind 2, Y kind 3",
         {R{-1, 1}, R{-1, 2}, R{-1, 3}},
         true,
         {},
         {{0, 0}, {2, 1}, {3, 2}}},
        {"a speeding stretch is one over-speed event; the manual mark under it starts after it",
         {R{-1, 0, 8}, R{5, 0, 8}, R{5, 0, 8}, R{5}},
         false,
         {},
         {{8, 0}, {5, 3}}},
        {"over speed hidden: the manual mark shows from its first record",
         {R{-1, 0, 8}, R{5, 0, 8}, R{5, 0, 8}, R{5}},
         false,
         {{6, false}},
         {{5, 1}}},
        {"over speed and an impact on one sample: both marks",
         {R{-1, 1, 8}},
         false,
         {},
         {{8, 0}, {0, 0}}},
        {"warning pairs (KV21): speed camera and radar",
         {R{-1, 0, 0, 10, 9}, R{-1, 0, 0, 9, 8}, R{-1, 0, 0, 8, 8}},
         false,
         {},
         {{9, 0}, {10, 1}}},
        {"the KV20 family has no warning pair", {R{-1, 0, 0, 10, 9}, R{5}}, true, {}, {{5, 1}}},
        {"a warning claims the drive-support code of its sample",
         {R{11, 0, 0, 10, 9}, R{11}},
         false,
         {},
         {{9, 0}, {11, 1}}},
        {"hidden emergency-stop and parking switches",
         {R{6}, R{7}, R{5}},
         false,
         {{4, false}, {5, false}},
         {{5, 2}}},
    };
    // A fresh builder and fresh switches per case keep the cases independent.
    for (const Case& c : cases) {
        SetBuilder b;
        for (const auto& r : c.rows) b.Add(r);
        DetectorSwitches sw;
        // Each pair switches off one detector; the cases only pass false.
        for (const auto& [d, on] : c.hidden) sw.Set(d, on);
        // Map(3) runs inside the call, so the set is linked before either list below is built.
        EXPECT_EQ(Kinds(BuildEventList(b.Map(3), c.kv20, sw)), c.expected) << c.what;
        // The same list over the samples, and the frame each event seeks to.
        EXPECT_EQ(Kinds(BuildSampleEventList(b.set, c.kv20, sw)), c.expected) << c.what;
        // With three frames per sample, an event on record 2 must seek to frame 6.
        for (const EventEntry& e : BuildEventList(b.set, c.kv20, sw))
            EXPECT_EQ(e.frame, e.record * 3) << c.what;
    }
}

// Both builders take the set through a pointer or reference. A copy of the samples taken
// beforehand shows that neither rewrites any sample's event code, even where an impact hides a
// manual mark.
TEST(EventDetectors, TelemetryIsNeverWritten) {
    SetBuilder b;
    b.Add(5, 1);
    b.Add(11, 0, 8);
    b.Map(2);
    // A copy of the samples, not a reference, so later changes to the set cannot also change the
    // expected values.
    const auto before = b.set.samples;
    DetectorSwitches sw;
    BuildEventList(b.set, false, sw);
    GraphInput in;
    in.set = &b.set;
    in.curvesOn = true;
    in.frameCount = 4;
    BuildGraphDrawList(in, {800, 120, 1.0, 1.0, 41, 0});
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(b.set.samples[i].eventCode, before[i].eventCode);
}

// Each Apply call reports whether its message was recognised. An axis toggle with value 0 hides
// that axis' detector, and axis 3 is out of range.
TEST(EventDetectors, SwitchesFollowTheMessages) {
    DetectorSwitches sw;
    EXPECT_TRUE(sw.ApplyAxisToggle(1, 0));
    EXPECT_FALSE(sw.Shown(1));
    EXPECT_FALSE(sw.ApplyAxisToggle(3, 0));
    // Settings switches 0..5: detectors 9, 4, 5, 6, 7, 8.
    const int detectorOf[] = {9, 4, 5, 6, 7, 8};
    // A fresh set of switches per settings switch shows that each one hides exactly its own
    // detector and leaves every other detector shown.
    for (int w = 0; w < 6; ++w) {
        DetectorSwitches one;
        EXPECT_TRUE(one.ApplySettingsSwitch(w, 0));
        for (int d = 0; d < kDetectorCount; ++d) EXPECT_EQ(one.Shown(d), d != detectorOf[w]) << w;
    }
    // Settings switches outside 0..5 are refused on either side.
    EXPECT_FALSE(sw.ApplySettingsSwitch(6, 0));
    EXPECT_FALSE(sw.ApplySettingsSwitch(-1, 0));
}

// Events at frames 20, 60 and 120. Jumps never land on the current frame: from 20 the next is 60,
// and the previous wraps to 120. From 21 the previous is 20. Past the last event the next one
// wraps to the first, so from 199 the next is 20.
TEST(EventDetectors, PreviousAndNextWrapAndSkipHiddenDetectors) {
    SetBuilder b;
    for (int i = 0; i < 20; ++i) b.Add(-1);
    b.set.samples[2].impactAxis = 2;   // frame 20, detector 1
    b.set.samples[6].eventCode = 5;    // frame 60, detector 3
    b.set.samples[12].impactAxis = 1;  // frame 120, detector 0
    b.Map(10);
    DetectorSwitches sw;
    const auto list = BuildEventList(b.set, false, sw);
    // Three events show that each of the three marked samples gives its own event.
    ASSERT_EQ(list.size(), 3u);
    struct Case {
        int current;
        std::optional<int> previous, next;
    };
    for (const Case& c : {Case{0, 120, 20}, Case{20, 120, 60}, Case{21, 20, 60}, Case{60, 20, 120},
                          Case{120, 60, 20}, Case{199, 120, 20}}) {
        EXPECT_EQ(PreviousEventFrame(list, sw, c.current), c.previous) << c.current;
        EXPECT_EQ(NextEventFrame(list, sw, c.current), c.next) << c.current;
    }
    // X hidden: its events are skipped, also in a list built before the switch.
    sw.ApplyAxisToggle(0, 0);
    // With detector 0 hidden, the event at 120 is skipped even though it is still in the list, so
    // the next jump from 60 wraps to 20.
    EXPECT_EQ(NextEventFrame(list, sw, 60), 20);
    // Going back from 0 wraps past the hidden event at 120 to 60.
    EXPECT_EQ(PreviousEventFrame(list, sw, 0), 60);
    const auto rebuilt = BuildEventList(b.set, false, sw);
    // Built with the switch off, the list leaves out the hidden event entirely.
    EXPECT_EQ(rebuilt.size(), 2u);
    EXPECT_EQ(PreviousEventFrame(rebuilt, sw, 0), 60);
    // Nothing shown: no jump.
    EXPECT_EQ(NextEventFrame({}, sw, 5), std::nullopt);
}

// Movies written by mkcard, read back with the telemetry reader.
class MkcardTelemetry : public ::testing::TestWithParam<bool> {
  protected:
    // Both movies are written once for the whole suite. 60 frames over 20 records gives three
    // frames per record, which is where the record * 3 frame checks below come from.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir("quillar-views-movies");
        for (bool kv20 : {true, false}) {
            mkcard::MovieSpec m;
            m.family = kv20 ? mkcard::Family::KV20 : mkcard::Family::KV21;
            m.frames = 60;
            m.records = 20;
            m.audio = false;
            m.trigger = 'G';
            using K = mkcard::EventKind;
            m.events = {
                {3, K::Manual, 3}, {8, K::ImpactX, 3}, {8, K::Manual, 2}, {13, K::ImpactZ, 2}};
            // Only the KV21 movie gets the over-speed and sudden-brake marks, so the expected
            // lists differ by family.
            if (!kv20) {
                m.events.push_back({15, K::OverSpeed, 4});
                m.events.push_back({19, K::SuddenBrake, 1});
            }
            mkcard::WriteMovie(m, *dir_ / (kv20 ? "kv20.MP4" : "kv21.MP4"));
        }
    }
    // Deletes the directory object created in SetUpTestSuite; the pointer is used only between
    // these two calls.
    static void TearDownTestSuite() { delete dir_; }

    // Each test reads the movie of its family again into its own set, so no test sees another's
    // changes.
    void SetUp() override {
        kv20_ = GetParam();
        ASSERT_TRUE(ParseTelemetry(set_, (*dir_ / (kv20_ ? "kv20.MP4" : "kv21.MP4")).string(),
                                   kv20_ ? Family::KV20 : Family::KV21));
        // The frame map is built for the 60 frames written; the assert stops the test before any
        // list is built from a short map.
        BuildFrameMap(set_, 60);
        ASSERT_EQ(set_.frameMap.size(), 60u);
    }

    // Static, so every parameter and test of the suite shares the two movies written once.
    static test::TempDir* dir_;
    bool kv20_ = false;
    sSENSORSET set_;
};
test::TempDir* MkcardTelemetry::dir_ = nullptr;

TEST_P(MkcardTelemetry, EventsOfTheWrittenMarks) {
    const auto list = BuildEventList(set_, kv20_, {});
    // Manual from record 3; the impact on X at 8 hides the manual mark written under it; Z
    // impact at 13; (KV21) over speed from 15, drive-support braking at 19.
    KindAt expected = {{5, 3}, {2, 8}, {0, 13}};
    // The KV21 movie adds the over-speed stretch from record 15 and the braking mark at record 19
    // to the three marks both families share.
    if (!kv20_) expected = {{5, 3}, {2, 8}, {0, 13}, {8, 15}, {13, 19}};
    KindAt got = Kinds(list);
    EXPECT_EQ(got, expected);
    for (const EventEntry& e : list) EXPECT_EQ(e.frame, e.record * 3);
}

// Toggling each axis off and back on must restore both the event list and the graph marks exactly
// as they were before any switch was touched.
TEST_P(MkcardTelemetry, HidingAndShowingAnAxisGivesBackTheSameMarks) {
    const auto fresh = BuildEventList(set_, kv20_, {});
    GraphInput in;
    in.kv20 = kv20_;
    in.set = &set_;
    in.curvesOn = true;
    in.frameCount = 60;
    const GraphGeometry g{700, kv20_ ? 90 : 120, 1.0, 1.0, GraphOriginX(kv20_, 1.0), 0};
    // Takes each mark's column and kind from a draw list built with the current switches.
    const auto marksOf = [&] {
        std::vector<std::pair<int, int>> m;
        for (const GraphMark& k : BuildGraphDrawList(in, g).marks) m.push_back({k.x, k.kind});
        return m;
    };
    const auto freshMarks = marksOf();
    for (int axis = 0; axis < 3; ++axis) {
        in.switches.ApplyAxisToggle(axis, 0);
        const auto hidden = BuildEventList(set_, kv20_, in.switches);
        // Axis i's toggle hides detector i, so no listed event may come from it.
        for (const EventEntry& e : hidden) EXPECT_NE(e.detector, axis);
        // The result is dropped; drawing with the axis hidden must leave nothing behind that
        // changes the marks compared after the axis is shown again.
        marksOf();
        in.switches.ApplyAxisToggle(axis, 1);
        EXPECT_EQ(BuildEventList(set_, kv20_, in.switches), fresh) << axis;
        EXPECT_EQ(marksOf(), freshMarks) << axis;
    }
}

// The plot is 600 columns for 60 frames, so each frame gets 10 columns; a mark's column minus the
// origin, divided by 10, is its frame.
TEST_P(MkcardTelemetry, MarksOfTheWholeRecordingAreTheEventList) {
    // 60 frames in a plot wider than that: every frame has its own columns, nothing scrolls.
    GraphInput in;
    in.kv20 = kv20_;
    in.set = &set_;
    in.curvesOn = true;
    in.frameCount = 60;
    in.currentFrame = 45;
    const int origin = GraphOriginX(kv20_, 1.0);
    const int width = origin + 600 + (kv20_ ? 0 : 1);  // KV21 plots one column less
    const GraphDrawList d = BuildGraphDrawList(in, {width, 120, 1.0, 1.0, origin, 0});
    // Multisets, because two events may share a frame and a kind and both must be counted.
    std::multiset<std::pair<int, int>> marks, events;
    for (const GraphMark& m : d.marks) marks.insert({(m.x - origin) / 10, m.kind});
    for (const EventEntry& e : BuildEventList(set_, kv20_, {})) events.insert({e.frame, e.kind});
    EXPECT_EQ(marks, events);
    // The cursor at frame 45 lies 45 x 10 = 450 columns past the origin.
    EXPECT_EQ(d.cursorX, origin + 450);
}

// Names the two instances KV20 and KV21 after the parameter.
INSTANTIATE_TEST_SUITE_P(Families, MkcardTelemetry, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "KV20" : "KV21"; });

// Draw lists.

GraphInput Input(const sSENSORSET& set, bool kv20, int frame = 0) {
    // The frame count comes from the set's frame map, so Map must be called before Input.
    GraphInput in;
    in.kv20 = kv20;
    in.set = &set;
    in.curvesOn = true;
    in.frameCount = static_cast<int>(set.frameMap.size());
    in.currentFrame = frame;
    return in;
}

// Axis 0 swings to +3 G and axis 1 to -3 G, then both fall to 2 G. At scale 3, a 3 G value is
// drawn at the same height as 2 G.
TEST(GraphDrawList, ThreeGIsDrawnAtTheTwoGLevel) {
    for (bool kv20 : {true, false}) {
        for (double scale : {1.0, 1.5}) {
            SetBuilder b;
            b.Add(SetBuilder::Row{-1, 0, 0, 0, 0, 0.0, 0.0, 0.0});
            b.Add(SetBuilder::Row{-1, 0, 0, 0, 0, 3.0, -3.0, 0.0});
            b.Add(SetBuilder::Row{-1, 0, 0, 0, 0, 2.0, -2.0, 0.0});
            b.Add(SetBuilder::Row{-1, 0, 0, 0, 0, 0.0, 0.0, 0.0});
            b.Map(1);
            const int H = static_cast<int>(120 * scale);
            const int origin = GraphOriginX(kv20, scale);
            GraphInput in = Input(b.set, kv20);
            in.scale = 3;  // +-2 G
            const GraphDrawList d =
                BuildGraphDrawList(in, {origin + 400, H, scale, 1.0, origin, 0});
            // The extent of each axis' lines: +3 G and +2 G reach the same height.
            std::map<int, std::pair<int, int>> extent;  // axis -> (min y, max y)
            for (const GraphLine& l : d.curves) {
                // Each axis' extent starts at sentinels far outside the plot, so the first line
                // always replaces them.
                auto& [lo, hi] = extent.try_emplace(l.axis, 1 << 20, -(1 << 20)).first->second;
                lo = std::min({lo, l.y0, l.y1});
                hi = std::max({hi, l.y0, l.y1});
            }
            ASSERT_TRUE(extent.count(0) && extent.count(1)) << kv20 << scale;
            if (kv20) {
                // Bars: 3 G and then 2 G give the same d, so only one bar per axis, limited to
                // the lane.
                const int h = static_cast<int>(35 * scale);
                const int yX = h / 3 + static_cast<int>(2 * scale);
                // yX - (yX - 3) is always 3: for scale 1, h = 35 and yX = 11 + 2 = 13; for scale
                // 1.5, h = 52 and yX = 17 + 3 = 20. Either way the bar's top is at y = 3.
                EXPECT_EQ(extent[0].first, yX - (yX - 3)) << scale;
                const int bars0 =
                    static_cast<int>(std::count_if(d.curves.begin(), d.curves.end(),
                                                   [](const GraphLine& l) { return l.axis == 0; }));
                EXPECT_EQ(bars0, 2) << scale;  // up at 3 G (= 2 G, no new bar) and back to 0
            } else {
                // For H = 120: yc = 99 / 2 = 49, g = (93 / 4) * 0.8 truncated = 18, and two =
                // min(36, 46) = 36. So axis 0 must top out at 13 and axis 1 must bottom out at 85.
                const int yc = (H - static_cast<int>(21.5 * scale)) / 2;
                const int g = static_cast<int>(
                    ((H - static_cast<int>(21.5 * scale) - static_cast<int>(6 * scale)) / 4) * 0.8);
                const int two = std::min(static_cast<int>(2 * g), yc - 3);
                EXPECT_EQ(extent[0].first, yc - two) << scale;
                EXPECT_EQ(extent[1].second, yc + two) << scale;
                // The KV21 draw list also has mergePen set.
                EXPECT_TRUE(d.mergePen);
            }
        }
    }
}

// Records 8..19 are over speed, with three frames each, 90 frames in all, over a 450-column plot,
// which gives 5 columns per frame.
TEST(GraphDrawList, SpeedingGivesOneMarkAndOneContinuousBand) {
    for (bool kv20 : {true, false}) {
        SetBuilder b;
        for (int i = 0; i < 30; ++i) b.Add(-1, 0, (i >= 8 && i < 20) ? 8 : 0);
        b.Map(3);  // 90 frames
        const int origin = GraphOriginX(kv20, 1.0);
        const GraphGeometry g{origin + 450 + (kv20 ? 0 : 1), 120, 1.0, 1.0, origin, 0};
        const GraphDrawList d = BuildGraphDrawList(Input(b.set, kv20), g);
        ASSERT_EQ(d.marks.size(), 1u) << kv20;
        EXPECT_EQ(d.marks[0].kind, kOverSpeedKind);
        // The stretch starts at record 8, which is frame 24, so the mark and the band start 120
        // columns past the origin.
        const int x0 = origin + 8 * 3 * 5;  // 5 pixels per frame
        EXPECT_EQ(d.marks[0].x, x0);
        ASSERT_EQ(d.band.size(), 1u) << kv20;
        EXPECT_EQ(d.band[0].x, x0);
        // To the last step in the over speed: every frame in KV20, every sample in KV21.
        const int lastStep = kv20 ? 20 * 3 - 1 : 19 * 3;
        // KV20: frame 59 gives origin + 297. KV21: frame 57, the first frame of record 19, gives
        // origin + 287.
        EXPECT_EQ(d.band[0].x + d.band[0].w, origin + lastStep * 5 + 2) << kv20;
        // The band is 23 rows high, and its bottom is flush with the bottom of the 120-row plot.
        EXPECT_EQ(d.band[0].y, 120 - (2 + 21));
        EXPECT_EQ(d.band[0].h, 23);
        // Over speed hidden: neither mark nor band.
        GraphInput in = Input(b.set, kv20);
        // Switching off detector 6 removes both the over-speed mark and its band.
        in.switches.Set(6, false);
        const GraphDrawList off = BuildGraphDrawList(in, g);
        EXPECT_TRUE(off.marks.empty());
        EXPECT_TRUE(off.band.empty());
    }
}

// 400 one-frame samples against a 200-column plot: only 200 steps are drawn whatever the current
// frame, so the view has to follow the cursor.
TEST(GraphDrawList, ShortRecordingsStayLongOnesScrollWithTheCursor) {
    SetBuilder b;
    for (int i = 0; i < 400; ++i) b.Add(i == 300 ? 5 : -1);
    b.Map(1);  // 400 frames, 400 samples
    const int origin = GraphOriginX(false, 1.0);
    const int plot = 200;  // W - origin - 1
    const GraphGeometry g{origin + plot + 1, 120, 1.0, 1.0, origin, 0};
    for (int current : {0, 150, 300, 399}) {
        const GraphDrawList d = BuildGraphDrawList(Input(b.set, false, current), g);
        EXPECT_EQ(d.stepsDrawn, plot) << current;
        // The cursor's column shows the current frame: the manual mark at frame 300 sits under
        // the cursor when the cursor is at frame 300.
        if (current == 300) {
            ASSERT_EQ(d.marks.size(), 1u);
            // The mark and the cursor may differ by one column at most.
            EXPECT_NEAR(d.marks[0].x, d.cursorX, 1);
        }
    }
    // A recording shorter than the plot: the first frame at the origin, never scrolled.
    SetBuilder s;
    for (int i = 0; i < 40; ++i) s.Add(i == 10 ? 5 : -1);
    s.Map(1);
    // 40 frames over 200 columns gives 5 columns per frame. The mark at frame 10 stays at origin +
    // 50 whether the cursor is at the start or the end.
    for (int current : {0, 39}) {
        const GraphDrawList d = BuildGraphDrawList(Input(s.set, false, current), g);
        EXPECT_EQ(d.stepsDrawn, 40);
        ASSERT_EQ(d.marks.size(), 1u);
        EXPECT_EQ(d.marks[0].x, origin + 50);  // 5 pixels per frame
    }
}

// With samplePaced set, columns are given per sample rather than per frame, although each sample
// here spans two frames.
TEST(GraphDrawList, SamplePacedGivesEachSampleSixTimesTheWidth) {
    for (bool kv20 : {true, false}) {
        SetBuilder b;
        for (int i = 0; i < 10; ++i) b.Add(i == 4 ? 7 : -1);
        b.Map(2);
        GraphInput in = Input(b.set, kv20, 0);
        in.samplePaced = true;
        const int origin = GraphOriginX(kv20, 1.0);
        const int plot = kv20 ? 120 : 121;  // p = 2 pixels per sample -> 12 per sample
        const GraphDrawList d = BuildGraphDrawList(in, {origin + plot, 120, 1.0, 1.0, origin, 0});
        ASSERT_EQ(d.marks.size(), 1u) << kv20;
        // The marked sample 4 starts 4 x 12 = 48 columns past the origin.
        EXPECT_EQ(d.marks[0].x, origin + 4 * 12) << kv20;
    }
}

// Three ways to have no data: no set, an empty set, and 30 frames that all map to no sample. Each
// must still draw the background tiles and place the cursor, with no curves and no marks.
TEST(GraphDrawList, MissingDataDrawsBackgroundLabelsAndCursorOnly) {
    sSENSORSET empty;
    SetBuilder noSamples;
    noSamples.set.frameMap.assign(30, nullptr);  // frames without samples
    // Pointers to the local sets stay valid for the whole loop below.
    const std::vector<const sSENSORSET*> sets = {nullptr, &empty, &noSamples.set};
    for (const sSENSORSET* set : sets) {
        for (bool kv20 : {true, false}) {
            GraphInput in;
            in.kv20 = kv20;
            in.set = set;
            in.curvesOn = true;
            in.currentFrame = 10;
            in.frameCount = 30;
            const GraphDrawList d = BuildGraphDrawList(in, {641, 120, 1.0, 1.0, 41, 0});
            EXPECT_TRUE(d.curves.empty());
            EXPECT_TRUE(d.marks.empty());
            EXPECT_FALSE(d.tiles.empty());
            // A 641-wide plot with origin 41 has 600 columns. Frame 10 of 30 gives 41 + 200 = 241.
            EXPECT_EQ(d.cursorX, 41 + 10 * 600 / 30);
            // KV21 draws three scale labels even without data; KV20 draws none.
            EXPECT_EQ(d.scaleLabels.size(), kv20 ? 0u : 3u);
        }
    }
    // A frame count of 0 puts the cursor at the origin; no width draws nothing.
    GraphInput in;
    // A default GraphInput has no set and no frame count, and the cursor stays at the origin.
    EXPECT_EQ(BuildGraphDrawList(in, {300, 100, 1.0, 1.0, 41, 0}).cursorX, 41);
    // With a width of zero, not even the background is drawn.
    EXPECT_TRUE(BuildGraphDrawList(in, {0, 100, 1.0, 1.0, 41, 0}).tiles.empty());
}

TEST(GraphDrawList, PacingAndLengthRatio) {
    for (char t : {'P', 'S'}) {
        // 'P' and 'S' are sample paced whatever the second argument; 'T' and 'U' are sample paced
        // only when it is true; the other codes never are.
        EXPECT_TRUE(IsSamplePaced(t, true));
        EXPECT_TRUE(IsSamplePaced(t, false));
    }
    for (char t : {'T', 'U'}) {
        EXPECT_TRUE(IsSamplePaced(t, true));
        EXPECT_FALSE(IsSamplePaced(t, false));
    }
    for (char t : {'A', 'G', 'M', 'O', 'R', '\0'}) EXPECT_FALSE(IsSamplePaced(t, true));
    EXPECT_DOUBLE_EQ(CameraLengthRatio(30.0, 60.0), 0.5);
    // A ratio is only formed from two positive lengths; a zero first length or a negative second
    // length falls back to 1.0, which is the whole recording.
    EXPECT_DOUBLE_EQ(CameraLengthRatio(0.0, 60.0), 1.0);
    EXPECT_DOUBLE_EQ(CameraLengthRatio(30.0, -1.0), 1.0);
    // A displayed camera half as long shows the first half of the frames over the whole plot.
    SetBuilder b;
    for (int i = 0; i < 100; ++i) b.Add(i == 40 ? 5 : -1);
    b.Map(1);
    GraphInput in = Input(b.set, false);
    in.lengthRatio = 0.5;
    const int origin = GraphOriginX(false, 1.0);
    // The plot is 200 columns, one fewer than origin + 201, as KV21 plots. A ratio of 0.5 spreads
    // the first 50 of the 100 frames over it.
    const GraphDrawList d = BuildGraphDrawList(in, {origin + 201, 120, 1.0, 1.0, origin, 0});
    ASSERT_EQ(d.marks.size(), 1u);
    EXPECT_EQ(d.marks[0].x, origin + 40 * 4);  // 200 pixels for 50 frames
}

// Each case checks the scale chosen for a peak acceleration and the two label texts for that
// scale.
TEST(GraphDrawList, ScaleAndItsLabels) {
    struct Case {
        double max;
        int scale;
        const char* positive;
        const char* negative;
    };
    // The thresholds are 0.5, 1.0 and 1.5 G. The scale never goes past 3, so 7 G still shows +-2
    // G. Scale s is labelled (s + 1) x 0.5 G, right-aligned in five characters.
    for (const Case& c : {Case{0.0, 0, " 0.5G", "-0.5G"}, Case{0.49, 0, " 0.5G", "-0.5G"},
                          Case{0.5, 1, "   1G", "  -1G"}, Case{1.0, 2, " 1.5G", "-1.5G"},
                          Case{1.5, 3, "   2G", "  -2G"}, Case{7.0, 3, "   2G", "  -2G"}}) {
        EXPECT_EQ(ScaleForMaxAcceleration(c.max), c.scale) << c.max;
        EXPECT_STREQ(ScaleLabelTexts(c.scale).positive, c.positive);
        EXPECT_STREQ(ScaleLabelTexts(c.scale).negative, c.negative);
    }
    // A scale outside 0..3 gives the same text as scale 1.
    EXPECT_STREQ(ScaleLabelTexts(9).positive, "   1G");
}

// Panel.

TEST(PanelFormat, AccelerationTexts) {
    struct Case {
        double g;
        const char* text;
    };
    // Values are truncated toward zero to two decimals, and a negative result shows no minus sign
    // when it truncates to zero. -5 G and below give an empty text.
    for (const Case& c :
         {Case{-0.009, "0.00G"}, Case{1.239, "1.23G"}, Case{0.29, "0.29G"}, Case{-1.5, "-1.50G"},
          Case{-4.999, "-4.99G"}, Case{-5.0, ""}, Case{-7.0, ""}, Case{2.0, "2.00G"}})
        EXPECT_EQ(FormatAcceleration(c.g), c.text) << c.g;
}

TEST(PanelFormat, DateAndTime) {
    struct Case {
        int year;
        int frame;
        double frameMs;
        bool timeLapse;
        const char* text;
    };
    // The start is 2024/05/17 23:59:58. 90 frames x 33.333 ms is 2999.97 ms, which truncates to 2
    // s. Time lapse multiplies by 15: 4 frames x 15 x 33.333 ms is 1999.98 ms, which truncates to
    // 1 s. Per these cases, 2049 is shown as written, while 2050 and 2057 are shown 35 years
    // earlier.
    for (const Case& c : {
             Case{2024, 0, 33.333, false, "2024/05/17 23:59:58"},
             Case{2024, 90, 33.333, false, "2024/05/18 00:00:00"},  // 2.99997 s on
             Case{2024, 4, 33.333, true,
                  "2024/05/17 23:59:59"},  // 4 x 15 x 33.333 ms, just under 2 s
             Case{2049, 0, 33.333, false, "2049/05/17 23:59:58"},
             Case{2057, 0, 33.333, false, "2022/05/17 23:59:58"},
             Case{2050, 0, 33.333, false, "2015/05/17 23:59:58"},
             Case{0, 0, 33.333, false, ""},      // no start time
             Case{2024, -1, 33.333, false, ""},  // no position
         }) {
        PanelValues v;
        v.recordingOpen = true;
        v.start = {static_cast<uint16_t>(c.year), 5, 5, 17, 23, 59, 58, 0};
        v.currentFrame = c.frame;
        v.frameDurationMs = c.frameMs;
        v.timeLapse = c.timeLapse;
        EXPECT_EQ(FormatPanelDate(v), c.text) << c.year << " " << c.frame;
    }
    // recordingOpen is left unset, and a closed recording shows no date even with a valid start
    // and position.
    PanelValues closed;
    closed.start = {2024, 5, 5, 17, 0, 0, 0, 0};
    closed.currentFrame = 0;
    EXPECT_EQ(FormatPanelDate(closed), "");
}

// Three seconds after 23:59:58 on a month's last day: the next day, over leap days and years.
TEST(PanelFormat, ClockCrossesMonthEndsAndLeapDays) {
    struct Case {
        int year, month, day;
        int nextYear, nextMonth, nextDay, weekday;  // 0 = Sunday; 0 0 0 when refused
    };
    for (const Case& c : {
             Case{2024, 2, 28, 2024, 2, 29, 4},   // leap year
             Case{2023, 2, 28, 2023, 3, 1, 3},    // common year
             Case{2100, 2, 28, 2100, 3, 1, 1},    // century: no leap day
             Case{2000, 2, 28, 2000, 2, 29, 2},   // 400th year: leap day
             Case{2024, 4, 30, 2024, 5, 1, 3},
             Case{2024, 12, 31, 2025, 1, 1, 3},
             Case{2023, 2, 29, 0, 0, 0, 0},       // no such day
             Case{2024, 4, 31, 0, 0, 0, 0},
         }) {
        PanelValues v;
        v.recordingOpen = true;
        v.start = {static_cast<uint16_t>(c.year), static_cast<uint16_t>(c.month), 0,
                   static_cast<uint16_t>(c.day), 23, 59, 58, 0};
        // The frame duration here is 33.3334 ms, so 90 frames are 3000.006 ms, just over 3 s.
        // 23:59:58 then reaches 00:00:01 of the next day.
        v.currentFrame = 90;  // 3 s at 33.333 ms
        v.frameDurationMs = 33.3334;
        const auto t = PanelClock(v);
        const std::string label = std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                                  std::to_string(c.day);
        // Days that do not exist, such as the 29th of February in a common year, make PanelClock
        // return no value instead of rolling over.
        if (c.nextYear == 0) {
            EXPECT_FALSE(t) << label;
            continue;
        }
        ASSERT_TRUE(t) << label;
        // One vector comparison reports every field of a wrong clock at once.
        EXPECT_EQ(std::vector<int>({t->year, t->month, t->day, t->dayOfWeek, t->hour, t->minute, t->second}),
                  std::vector<int>({c.nextYear, c.nextMonth, c.nextDay, c.weekday, 0, 0, 1}))
            << label;
    }
}

TEST(PanelFormat, SpeedVoltageAndStatus) {
    struct Case {
        bool valid;
        double speed;
        bool display;
        const char* value;
        bool unit, off, dash;
    };
    // Speeds of 1000 and above show "999 ". A negative speed, or invalid GPS with the speed
    // display on, shows a dash. Invalid GPS with the display off shows the item off instead. The
    // unit is shown only when the speed display is on.
    for (const Case& c :
         {Case{true, 1234, true, "999 ", true, false, false},
          Case{true, 1000, true, "999 ", true, false, false},
          Case{true, 42.4, false, "42 ", false, false, false},
          Case{true, -1, true, "", true, false, true}, Case{false, 50, true, "", true, false, true},
          Case{false, 50, false, "", false, true, false}}) {
        PanelValues v;
        v.gpsValid = c.valid;
        v.speed = c.speed;
        v.speedDisplay = c.display;
        const SpeedItem s = FormatSpeed(v);
        EXPECT_EQ(s.value, c.value) << c.speed;
        EXPECT_EQ(s.unit, c.unit) << c.speed;
        EXPECT_EQ(s.off, c.off) << c.speed;
        EXPECT_EQ(s.dash, c.dash) << c.speed;
    }
    PanelValues v;
    // With neither voltage flag set, there is no voltage item.
    EXPECT_EQ(FormatVoltage(v, false), std::nullopt);
    v.voltageTrace = v.voltageParking = true;
    // An empty string, not a missing value, stands for the picture drawn when the flags are set
    // but no voltage is known.
    EXPECT_EQ(FormatVoltage(v, false), std::string());  // the "--.-" picture
    EXPECT_EQ(FormatVoltage(v, true), std::nullopt);
    // The voltage is held in tenths: 124 is shown as "12.4".
    v.voltage = 124;
    EXPECT_EQ(FormatVoltage(v, false), std::string("12.4"));
    EXPECT_EQ(SoundPicture('R', true), 332);
    EXPECT_EQ(SoundPicture('R', false), 331);
    EXPECT_EQ(SoundPicture('r', false), 332);
    EXPECT_EQ(SoundPicture('M', false), 333);
    EXPECT_EQ(ResolutionPicture(3), 196);
    EXPECT_EQ(ResolutionPicture(5), 192);
    EXPECT_EQ(ResolutionPicture(0), 0);
    // GpsOff is true only while the setting is off and the fix is invalid; a valid fix is enough
    // to clear it.
    v.gpsSetting = false;
    EXPECT_TRUE(GpsOff(v));
    v.gpsValid = true;
    EXPECT_FALSE(GpsOff(v));
    EXPECT_EQ(GpsPicture(v), kPictureGps);
    EXPECT_EQ(PlaybackSpeedTextNumber(-4), 65);
    EXPECT_EQ(PlaybackSpeedTextNumber(3), -1);
    // Reset clears the per-frame values but keeps recorder settings such as gpsSetting, which was
    // set false above.
    v.Reset();
    EXPECT_EQ(v.acceleration[1], kMissingAcceleration);
    EXPECT_EQ(v.soundCode, 'M');
    EXPECT_FALSE(v.gpsSetting);  // recorder settings stay
}

TEST(PanelFormat, MaximisedSpreadsTheMarkedItems) {
    // The same scale, laid out normal and maximised. Maximising moves items sideways by 1.15,
    // truncated, and leaves rows such as the date's unchanged.
    const PanelLayout a = ComputePanelLayout(1.0, false);
    const PanelLayout b = ComputePanelLayout(1.0, true);
    EXPECT_EQ(a.axisCaption[1].x, 15 + 25 + 130);
    EXPECT_EQ(b.axisCaption[1].x, 17 + 25 + 149);  // 15 x 1.15, 130 x 1.15 truncated
    // 447 x 1.15 = 514.05, which truncates to 514.
    EXPECT_EQ(a.speed.x, 447);
    EXPECT_EQ(b.speed.x, 514);
    EXPECT_EQ(b.date.y, a.date.y);
    EXPECT_EQ(b.checkButton[0].x, 15);  // the first button does not move
    // Scale 1.5 without maximising scales both positions and sizes.
    const PanelLayout c = ComputePanelLayout(1.5, false);
    EXPECT_EQ(c.date.x, 313);
    EXPECT_EQ(c.voltage.w, 90);
}

}  // namespace
}  // namespace quillar::views
