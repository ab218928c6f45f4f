// The route and JSON writers: gap segments, event onsets, times, escaping.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/Json.h"
#include "cli/MiniJson.h"
#include "cli/RouteExport.h"

namespace quillar::cli {
namespace {

using test::ParseJson;

// Pt builds a point at the given place and fix state, with a speed of 42.5 km/h and local time
// 2024-05-17 09:30 plus `second` seconds. The writer tests count that speed and derive their
// expected times from this clock.
RoutePoint Pt(double lat, double lon, bool fix, int second = 0) {
    RoutePoint p;
    p.latitude = lat;
    p.longitude = lon;
    p.fix = fix;
    p.speedKmh = 42.5;
    // With an offset of 540 minutes this local 09:30:00 becomes 00:30:00Z, as the GPX test
    // expects.
    p.time = SystemTime{2024, 5, 0, 17, 9, 30, static_cast<uint16_t>(second), 0};
    return p;
}

TEST(JsonWriterTest, EscapesAndReplacesWhatJsonCannotCarry) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The invalid-byte input is split into two literals because 'b' is a hex digit and would
    // otherwise extend the \xFF escape.
    const std::vector<Case> cases = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nnext\ttab", "\"line\\nnext\\ttab\""},
        {std::string("nul\x01", 4), "\"nul\\u0001\""},
        {"\xE5\xB8\xB8\xE6\x99\x82", "\"\xE5\xB8\xB8\xE6\x99\x82\""},  // valid UTF-8 kept
        {"bad\xFF"
         "byte",
         "\"bad\xEF\xBF\xBD"
         "byte\""},                                                    // invalid byte
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong form
        {"cut\xE5\xB8", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},            // truncated sequence
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
    };
    // Streaming the input names the failing case.
    for (const Case& c : cases) EXPECT_EQ(JsonQuote(c.in), c.out) << c.in;
}

// The document is read back with the test parser, so these checks are on values rather than
// layout; only the last check looks at the text itself.
TEST(JsonWriterTest, NestedDocumentParsesBackWithNullForNonFiniteNumbers) {
    JsonWriter w;
    w.BeginObject();
    w.Key("name").String("x\"y");
    w.Key("n").Number(1.2500, 3);
    // NaN has no JSON number form, so the parsed value must be null.
    w.Key("nan").Number(std::nan(""));
    w.Key("empty").BeginArray().EndArray();
    w.Key("pairs").BeginArray();
    // An inline array is closed by the ordinary EndArray and prints on one line. 0.1234567891 at 7
    // digits becomes 0.1234568, as the text search at the end shows.
    w.BeginInlineArray().Int(-3).Number(0.1234567891, 7).EndArray();
    w.BeginObject().Key("b").Bool(false).Key("z").Null().EndObject();
    w.EndArray();
    w.EndObject();
    const auto v = ParseJson(w.Text());
    EXPECT_EQ(v["name"].string, "x\"y");
    EXPECT_DOUBLE_EQ(v["n"].number, 1.25);
    EXPECT_TRUE(v["nan"].IsNull());
    EXPECT_TRUE(v["empty"].array.empty());
    EXPECT_DOUBLE_EQ(v["pairs"][0][0].number, -3);
    EXPECT_DOUBLE_EQ(v["pairs"][0][1].number, 0.1234568);
    EXPECT_FALSE(v["pairs"][1]["b"].boolean);
    EXPECT_NE(w.Text().find("[-3, 0.1234568]"), std::string::npos);
}

// FixSegments returns half-open ranges [first, end) of consecutive fixed points. For "0110011" the
// fixes at 1-2 and 5-6 give {1,3} and {5,7}. A no-fix run of any length only splits, and empty or
// all-no-fix input gives no segments.
TEST(RouteExportTest, FixSegmentsSplitAtEveryStretchWithoutFix) {
    struct Case {
        std::string fixes;  // 1 fix, 0 none
        std::vector<std::pair<std::size_t, std::size_t>> segments;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"000", {}},
        {"111", {{0, 3}}},
        {"0110011", {{1, 3}, {5, 7}}},
        {"1010", {{0, 1}, {2, 3}}},
        {"10001", {{0, 1}, {4, 5}}},
    };
    for (const Case& c : cases) {
        std::vector<RoutePoint> pts;
        // Only the fix flag matters here, so every point shares one position.
        for (char f : c.fixes) pts.push_back(Pt(35, 139, f == '1'));
        const auto segs = FixSegments(pts);
        // ASSERT stops the case before segs could be indexed past its end.
        ASSERT_EQ(segs.size(), c.segments.size()) << c.fixes;
        for (std::size_t i = 0; i < segs.size(); ++i) {
            EXPECT_EQ(segs[i].first, c.segments[i].first) << c.fixes;
            EXPECT_EQ(segs[i].end, c.segments[i].second) << c.fixes;
        }
    }
}

// Without an offset IsoTime prints local time with no zone suffix. With an offset it subtracts
// that many minutes and appends Z: 2024-01-01 08:30:05 minus 540 minutes is 2023-12-31 23:30:05Z,
// and minus -330 it is 14:00:05Z.
TEST(RouteExportTest, TimesConvertToUtcAcrossDayMonthAndYear) {
    const SystemTime t{2024, 1, 1, 1, 8, 30, 5, 0};
    EXPECT_EQ(IsoTime(t), "2024-01-01T08:30:05");
    EXPECT_EQ(IsoTime(t, 540), "2023-12-31T23:30:05Z");
    EXPECT_EQ(IsoTime(t, -330), "2024-01-01T14:00:05Z");
    // 23:59 on 2024-02-28 plus 60 minutes lands on the leap day at 00:59, and the 250 milliseconds
    // print as .250.
    EXPECT_EQ(IsoTime(SystemTime{2024, 2, 0, 28, 23, 59, 0, 250}, -60), "2024-02-29T00:59:00.250Z");
    // A default-constructed time gives an empty string.
    EXPECT_EQ(IsoTime(SystemTime{}), "");
    // Month ends and leap days on the way to UTC (the recorder's clock runs ahead of it).
    struct Shift {
        SystemTime local;
        int offset;
        const char* utc;
    };
    // Stepping back from March 1 lands on Feb 29 in 2024 and 2000, but on Feb 28 in 2023 and in
    // 2100, a century year not divisible by 400. The last two cases cross into a new year and back
    // into April 30.
    for (const Shift& c : {
             Shift{{2024, 3, 0, 1, 0, 30, 0, 0}, 540, "2024-02-29T15:30:00Z"},
             Shift{{2023, 3, 0, 1, 0, 30, 0, 0}, 540, "2023-02-28T15:30:00Z"},
             Shift{{2100, 3, 0, 1, 0, 10, 0, 0}, 60, "2100-02-28T23:10:00Z"},
             Shift{{2000, 3, 0, 1, 0, 10, 0, 0}, 60, "2000-02-29T23:10:00Z"},
             Shift{{2024, 12, 0, 31, 23, 30, 0, 0}, -60, "2025-01-01T00:30:00Z"},
             Shift{{2024, 5, 0, 1, 8, 0, 0, 0}, 540, "2024-04-30T23:00:00Z"},
         })
        EXPECT_EQ(IsoTime(c.local, c.offset), c.utc) << c.utc;

    // Accepted forms are a signed hh:mm, hhmm or single-digit hour, and "Z" or "0" for zero. An
    // unsigned value, one-digit minutes, minutes of 60, letters, empty text and anything past
    // +14:00 (840 minutes) give nullopt.
    struct Case {
        const char* text;
        std::optional<int> minutes;
    };
    const std::vector<Case> cases = {
        {"+09:00", 540},
        {"-05:30", -330},
        {"+0930", 570},
        {"+9", 540},
        {"Z", 0},
        {"0", 0},
        {"+14:00", 840},
        {"+14:30", std::nullopt},
        {"09:00", std::nullopt},
        {"+9:5", std::nullopt},
        {"+09:60", std::nullopt},
        {"+ab", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseUtcOffset(c.text), c.minutes) << c.text;
}

// A telemetry set with one point and one sample per record.
struct SetBuilder {
    sSENSORSET set;
    // Add appends one sample and one valid point sharing record index i, with frameIndex 3*i.
    // Latitude rises 0.001 per record, so an event's latitude tells its record: 35.002 is record
    // 2.
    void Add(int eventCode, int impactAxis = 0, int overSpeed = 0, int w0 = 0, int w1 = 0) {
        const int i = static_cast<int>(set.samples.size());
        sGSAMPLE s;
        s.recordIndex = i;
        s.frameIndex = i * 3;
        s.eventCode = eventCode;
        s.impactAxis = impactAxis;
        s.overSpeedCode = overSpeed;
        set.samples.push_back(s);
        sGPSPOINT p;
        p.recordIndex = i;
        p.valid = 1;
        p.latitude = 35.0 + i * 0.001;
        p.longitude = 139.0;
        p.warning[0] = w0;
        p.warning[1] = w1;
        set.points.push_back(p);
    }
    // Events reduces DetectEvents output to (kind, sample) pairs. kv20 selects the family checked
    // without warning pairs.
    std::vector<std::pair<int, std::size_t>> Events(bool kv20) const {
        std::vector<std::pair<int, std::size_t>> out;
        for (const auto& e : DetectEvents(set, kv20)) out.push_back({e.kind, e.sample});
        return out;
    }
};

using Events = std::vector<std::pair<int, std::size_t>>;

// An event is reported only where a match starts. Samples 1-3 with code 5 give one event at 1, and
// samples 4-5 on axis 2 one at 4. The axis change at 6 and the code change from 13 to 12 at 8 each
// start a new event.
TEST(RouteExportTest, EventsAreOnsetsOfDetectorMatches) {
    SetBuilder b;
    b.Add(-1);
    b.Add(5);  // manual mark lasting three records: one event
    b.Add(5);
    b.Add(5);
    b.Add(-1, 2);  // impact on the second axis: kind 2
    b.Add(-1, 2);
    b.Add(-1, 1);  // another axis right after: a new event, kind 0
    b.Add(13);     // drive support, sudden braking
    b.Add(12);     // a different code of the same detector is a new onset
    EXPECT_EQ(b.Events(false), (Events{{5, 1}, {2, 4}, {0, 6}, {13, 7}, {12, 8}}));
}

// A sample matched by an impact or over speed gives no event for its code as well. The manual 5
// therefore first starts at sample 3, after the over speed at 1-2 ends. The warning pairs at 4 and
// 5 give kinds 9 and 10.
TEST(RouteExportTest, ImpactAndWarningsClaimTheEventCode) {
    SetBuilder b;
    b.Add(5, 3);             // impact Z and manual on one sample: only the impact (kind 3)
    b.Add(5, 0, 8);          // over speed with manual: over speed, the manual mark is claimed
    b.Add(5, 0, 8);          // the over speed goes on: no new event
    b.Add(5);                // over speed over: the manual mark now starts
    b.Add(-1, 0, 0, 10, 9);  // KV21 warning pair (10, 9): speed camera
    b.Add(-1, 0, 0, 9, 8);   // (9, 8): radar
    EXPECT_EQ(b.Events(false), (Events{{3, 0}, {8, 1}, {5, 3}, {9, 4}, {10, 5}}));
    // The KV20 family has no warning pair.
    EXPECT_EQ(b.Events(true), (Events{{3, 0}, {8, 1}, {5, 3}}));
}

// An event takes its own record's position when that record has a fix, else the nearest earlier
// fix, else none. The event at 0 has nothing earlier, so it has no position. The event at 3 falls
// back to record 2, at latitude 35.002.
TEST(RouteExportTest, EventWithoutFixTakesTheLastFixOrHasNoPosition) {
    SetBuilder b;
    b.Add(5);
    b.Add(-1);
    b.Add(-1);
    b.Add(7);
    b.set.points[0].valid = 0;  // no fix before the first event
    b.set.points[3].valid = 0;  // the second event's record has no fix: the one before counts
    const RouteTrack t = TrackFromTelemetry(b.set, "001_000000M", false);
    ASSERT_EQ(t.events.size(), 2u);
    EXPECT_FALSE(t.events[0].hasPosition);
    EXPECT_TRUE(t.events[1].hasPosition);
    EXPECT_DOUBLE_EQ(t.events[1].latitude, 35.002);
    // Out-of-range coordinates never count as a fix.
    b.set.points[1].latitude = 95.0;
    // Latitude 95 is beyond 90, so point 1 loses its fix although valid is still 1.
    EXPECT_FALSE(TrackFromTelemetry(b.set, "x", false).points[1].fix);
}

// The name holds every XML special character. The fix pattern 1,1,0,1 gives two segments, [0,2)
// and [3,4). Of the two events, the kind 7 one has no position.
std::vector<RouteTrack> SampleTracks() {
    RouteTrack t;
    t.name = "001_<&>\"'";
    t.moviePath = "/card/001.MP4";
    t.points = {Pt(35.1, 139.1, true, 0), Pt(35.2, 139.2, true, 1), Pt(0, 0, false, 2),
                Pt(35.3, 139.3, true, 3)};
    RouteEvent e;
    e.kind = 5;
    e.hasPosition = true;
    e.latitude = 35.2;
    e.longitude = 139.2;
    e.time = t.points[1].time;
    t.events.push_back(e);
    RouteEvent noFix;
    noFix.kind = 7;
    t.events.push_back(noFix);
    return {t};
}

// Searching again one past each match also counts overlapping occurrences.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(RouteExportTest, GpxHasWaypointsBeforeTracksAndEscapedNames) {
    RouteOptions o;
    o.utcOffsetMinutes = 540;
    const std::string gpx = WriteGpx(SampleTracks(), o);
    EXPECT_NE(gpx.find("xmlns=\"http://www.topografix.com/GPX/1/1\""), std::string::npos);
    EXPECT_EQ(Count(gpx, "<wpt "), 1u);  // the event without a position is left out
    EXPECT_LT(gpx.find("<wpt "), gpx.find("<trk>"));
    // Two segments hold the three fixed points; the point without a fix is not written.
    EXPECT_EQ(Count(gpx, "<trkseg>"), 2u);
    EXPECT_EQ(Count(gpx, "<trkpt "), 3u);
    EXPECT_NE(gpx.find("<name>001_&lt;&amp;&gt;&quot;&apos;</name>"), std::string::npos);
    EXPECT_NE(gpx.find("<trkpt lat=\"35.1\" lon=\"139.1\"><time>2024-05-17T00:30:00Z</time>"),
              std::string::npos);
    // "<>" would appear only if the name's characters were written unescaped.
    EXPECT_EQ(gpx.find("<>"), std::string::npos);
}

// KML writes one gx:Track per segment, a when and a speed value per fixed point, and coordinates
// as lon lat 0.
TEST(RouteExportTest, KmlAndGeoJsonCarrySegmentsTimesAndSpeeds) {
    const auto tracks = SampleTracks();
    const std::string kml = WriteKml(tracks, {});
    EXPECT_EQ(Count(kml, "<gx:Track>"), 2u);
    EXPECT_EQ(Count(kml, "<when>"), 3u + 1u);  // track times plus the event's time stamp
    EXPECT_EQ(Count(kml, "<gx:value>42.5</gx:value>"), 3u);
    EXPECT_NE(kml.find("<gx:coord>139.1 35.1 0</gx:coord>"), std::string::npos);

    // The features are the route plus the positioned event only.
    const auto v = ParseJson(WriteGeoJson(tracks, {}));
    EXPECT_EQ(v["type"].string, "FeatureCollection");
    ASSERT_EQ(v["features"].array.size(), 2u);  // the route and the positioned event
    const auto& route = v["features"][0];
    EXPECT_EQ(route["properties"]["name"].string, "001_<&>\"'");
    EXPECT_EQ(route["geometry"]["type"].string, "MultiLineString");
    ASSERT_EQ(route["geometry"]["coordinates"].array.size(), 2u);
    EXPECT_DOUBLE_EQ(route["geometry"]["coordinates"][1][0][0].number, 139.3);  // lon first
    EXPECT_DOUBLE_EQ(route["geometry"]["coordinates"][1][0][1].number, 35.3);
    // Times are grouped per segment like the coordinates. With no offset given, point 1 prints as
    // local 09:30:01 without Z.
    EXPECT_EQ(route["properties"]["times"][0][1].string, "2024-05-17T09:30:01");
    EXPECT_DOUBLE_EQ(route["properties"]["speeds"][1][0].number, 42.5);
    const auto& ev = v["features"][1];
    EXPECT_EQ(ev["geometry"]["type"].string, "Point");
    EXPECT_EQ(ev["properties"]["event"].number, 5);
}

}  // namespace
}  // namespace quillar::cli
