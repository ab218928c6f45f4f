/*
 * Turns a parsed telemetry set into a RouteTrack and writes tracks as GPX, KML or GeoJSON text.
 * TrackFromTelemetry copies each GPS point, marks the ones with a usable fix, and gives each
 * detected event a time, a speed and the last fixed position at or before it. FixSegments splits
 * the points into runs with a fix. Each writer emits one line per run and a point for each event
 * that has a position, dropping points without a fix. IsoTime formats every time, shifted to UTC
 * when RouteOptions carries an offset read by ParseUtcOffset.
 */
#include "cli/RouteExport.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "cli/Json.h"
#include "text/TextEscape.h"
#include "views/EventDetectors.h"

namespace quillar::cli {

namespace {

// Both bounds are inclusive, so 90 and -180 pass, while NaN and infinities fail the finiteness
// test.
bool InRange(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && lat >= -90.0 && lat <= 90.0 &&
           lon >= -180.0 && lon <= 180.0;
}

std::string Coord(double v) { return FormatNumber(v, 7); }
// Seven decimals for coordinates. Speeds in the XML formats get two decimals, and a non-finite
// speed is written as 0, so 12.5 gives "12.5" and NaN gives "0".
std::string Speed(double v) { return FormatNumber(std::isfinite(v) ? v : 0.0, 2); }


}  // namespace

std::vector<DetectedEvent> DetectEvents(const sSENSORSET& set, bool kv20) {
    // The graph's event list when the frames are mapped, else the same search over the samples.
    const views::DetectorSwitches all;
    const auto list = set.frameMap.empty() ? views::BuildSampleEventList(set, kv20, all)
                                           : views::BuildEventList(set, kv20, all);
    std::vector<DetectedEvent> events;
    events.reserve(list.size());
    // Keeps the list's order and only the sample, kind and detector of each entry.
    for (const views::EventEntry& e : list) events.push_back({e.sample, e.kind, e.detector});
    return events;
}

std::string_view EventKindName(int kind) { return views::EventKindName(kind); }

std::string_view EventKindId(int kind) { return views::EventKindId(kind); }

RouteTrack TrackFromTelemetry(const sSENSORSET& set, std::string name, bool kv20) {
    RouteTrack track;
    track.name = std::move(name);
    track.moviePath = set.path;
    track.points.reserve(set.points.size());
    for (const sGPSPOINT& p : set.points) {
        RoutePoint rp;
        rp.latitude = p.latitude;
        rp.longitude = p.longitude;
        rp.speedKmh = p.speed;
        rp.time = p.time;
        // A point with valid == 1 but a latitude of 95 has no fix, so it splits the route like a
        // point without one.
        rp.fix = p.valid == 1 && InRange(p.latitude, p.longitude);
        rp.record = p.recordIndex;
        rp.frame = p.frameIndex;
        track.points.push_back(rp);
    }
    for (const DetectedEvent& d : DetectEvents(set, kv20)) {
        const sGSAMPLE& s = set.samples[d.sample];
        RouteEvent e;
        e.kind = d.kind;
        e.detector = d.detector;
        e.record = s.recordIndex;
        e.frame = s.frameIndex;
        // The sample's own point, else the last point with a fix before it.
        std::size_t pi = d.sample;
        // With a point pointer, the pointer's distance from set.points.data() is its index.
        // track.points holds one entry per set point in the same order, so that index fits both.
        // Without a point pointer, the sample index itself is used.
        if (s.point) pi = static_cast<std::size_t>(s.point - set.points.data());
        // An index past the points leaves the event at its defaults: no time, zero speed and no
        // position.
        if (pi < track.points.size()) {
            e.time = track.points[pi].time;
            e.speedKmh = track.points[pi].speedKmh;
            // k starts at pi + 1 and is decremented before use, so for pi = 3 it checks 3, 2, 1, 0
            // and stops at the first fix.
            for (std::size_t k = pi + 1; k-- > 0;) {
                if (track.points[k].fix) {
                    e.hasPosition = true;
                    e.latitude = track.points[k].latitude;
                    e.longitude = track.points[k].longitude;
                    break;
                }
            }
        }
        // Events without a position stay in the track; each writer skips them.
        track.events.push_back(e);
    }
    return track;
}

// Points whose fix flags are F,T,T,F,T give the segments [1,3) and [4,5). No points, or no fixed
// point, give no segment.
std::vector<Segment> FixSegments(const std::vector<RoutePoint>& points) {
    std::vector<Segment> out;
    std::size_t i = 0;
    while (i < points.size()) {
        while (i < points.size() && !points[i].fix) ++i;
        if (i == points.size()) break;
        Segment s{i, i};
        while (i < points.size() && points[i].fix) ++i;
        s.end = i;
        out.push_back(s);
    }
    return out;
}

std::string IsoTime(const SystemTime& t, std::optional<int> utcOffsetMinutes) {
    // A zero year marks an unset time; every writer then leaves the time out or writes null.
    if (t.year == 0) return {};
    long long y = t.year;
    unsigned mo = t.month, d = t.day;
    int h = t.hour, mi = t.minute;
    if (utcOffsetMinutes) {
        // The recorder's local clock reading less its offset; a day past the month's end (a
        // recorder's slip) counts on into the next month.
        using namespace std::chrono;
        const sys_days date{year{static_cast<int>(y)} / month{mo} / day{d}};
        // For example, 2024-01-01 08:30 local with +540 gives 2023-12-31 23:30 UTC. floor<days>
        // picks the earlier day for times before midnight.
        const sys_time<minutes> utc = date + hours{h} + minutes{mi} - minutes{*utcOffsetMinutes};
        const sys_days day0 = floor<days>(utc);
        const year_month_day ymd{day0};
        const hh_mm_ss clock{utc - day0};
        y = int{ymd.year()};
        mo = unsigned{ymd.month()};
        d = unsigned{ymd.day()};
        h = static_cast<int>(clock.hours().count());
        mi = static_cast<int>(clock.minutes().count());
    }
    char buf[48];
    // Seconds come straight from the record, since a whole-minute offset never changes them.
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02u", y, mo, d, h, mi,
                  static_cast<unsigned>(t.second));
    std::string s = buf;
    // Zero milliseconds print no fraction, so whole seconds end at ss.
    if (t.milliseconds != 0) {
        std::snprintf(buf, sizeof buf, ".%03u", static_cast<unsigned>(t.milliseconds));
        s += buf;
    }
    // Without an offset the time carries no zone designator.
    if (utcOffsetMinutes) s += 'Z';
    return s;
}

// "+9" gives 540, "-0530" gives -330, "+09:00" gives 540 and "+9:30" gives 570. Minutes after a
// colon must be exactly two digits. A bare number of three digits, such as "+123", fails because a
// part may be at most two digits.
std::optional<int> ParseUtcOffset(std::string_view text) {
    if (text == "Z" || text == "z" || text == "0") return 0;
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
    const int sign = text[0] == '-' ? -1 : 1;
    std::string_view rest = text.substr(1);
    std::string digits;
    std::size_t colon = rest.find(':');
    int hours = 0, minutes = 0;
    auto number = [](std::string_view s, int& out) {
        if (s.empty() || s.size() > 2) return false;
        out = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return true;
    };
    if (colon != std::string_view::npos) {
        if (!number(rest.substr(0, colon), hours) || !number(rest.substr(colon + 1), minutes) ||
            rest.size() - colon - 1 != 2)
            return std::nullopt;
    } else if (rest.size() == 4) {
        if (!number(rest.substr(0, 2), hours) || !number(rest.substr(2), minutes))
            return std::nullopt;
    } else if (!number(rest, hours)) {
        return std::nullopt;
    }
    // Rejects inputs such as "+0960".
    if (minutes >= 60) return std::nullopt;
    const int total = hours * 60 + minutes;
    // The limit is 14 hours, 840 minutes, so "+14:30" (870) is refused.
    if (total > 14 * 60) return std::nullopt;
    return sign * total;
}

namespace {

// For example, "Drive A, record 12, frame 340".
std::string EventDescription(const RouteTrack& t, const RouteEvent& e) {
    return t.name + ", record " + std::to_string(e.record) + ", frame " + std::to_string(e.frame);
}

}  // namespace

// Waypoints for the positioned events of all tracks come first. Then each track gets one trk with
// a trkseg for each fix segment. A track without any fix still gets a trk holding only its name
// and source.
std::string WriteGpx(const std::vector<RouteTrack>& tracks, const RouteOptions& options) {
    const auto& off = options.utcOffsetMinutes;
    std::string o;
    o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    o += "<gpx version=\"1.1\" creator=\"Quillar\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:quillar=\"urn:quillar:gpx:1\" "
         "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
         "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n";
    if (!options.title.empty())
        o += "  <metadata>\n    <name>" + XmlEscape(options.title) + "</name>\n  </metadata>\n";
    // Waypoints come before tracks in a GPX document.
    for (const RouteTrack& t : tracks) {
        for (const RouteEvent& e : t.events) {
            if (!e.hasPosition) continue;
            o += "  <wpt lat=\"" + Coord(e.latitude) + "\" lon=\"" + Coord(e.longitude) + "\">\n";
            const std::string time = IsoTime(e.time, off);
            if (!time.empty()) o += "    <time>" + time + "</time>\n";
            o += "    <name>" + XmlEscape(EventKindName(e.kind)) + "</name>\n";
            o += "    <desc>" + XmlEscape(EventDescription(t, e)) + "</desc>\n";
            o += "    <type>" + std::string(EventKindId(e.kind)) + "</type>\n";
            // The kind number and speed go in elements of the quillar namespace declared on the
            // gpx element.
            o += "    <extensions><quillar:kind>" + std::to_string(e.kind) +
                 "</quillar:kind><quillar:speed>" + Speed(e.speedKmh) +
                 "</quillar:speed></extensions>\n";
            o += "  </wpt>\n";
        }
    }
    for (const RouteTrack& t : tracks) {
        o += "  <trk>\n    <name>" + XmlEscape(t.name) + "</name>\n";
        if (!t.moviePath.empty()) o += "    <src>" + XmlEscape(t.moviePath) + "</src>\n";
        for (const Segment& s : FixSegments(t.points)) {
            o += "    <trkseg>\n";
            for (std::size_t i = s.first; i < s.end; ++i) {
                const RoutePoint& p = t.points[i];
                o += "      <trkpt lat=\"" + Coord(p.latitude) + "\" lon=\"" + Coord(p.longitude) +
                     "\">";
                const std::string time = IsoTime(p.time, off);
                if (!time.empty()) o += "<time>" + time + "</time>";
                o += "<extensions><quillar:speed>" + Speed(p.speedKmh) +
                     "</quillar:speed></extensions></trkpt>\n";
            }
            o += "    </trkseg>\n";
        }
        o += "  </trk>\n";
    }
    o += "</gpx>\n";
    return o;
}

// Each track becomes a Folder. Each fix segment becomes a Placemark numbered from 1, such as
// "Drive A (2)", whose gx:Track lists all times, then all coordinates, then the speeds, matched by
// position. The track's positioned events follow as point Placemarks in the same Folder.
std::string WriteKml(const std::vector<RouteTrack>& tracks, const RouteOptions& options) {
    const auto& off = options.utcOffsetMinutes;
    std::string o;
    o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    o += "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
         "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n<Document>\n";
    if (!options.title.empty()) o += "  <name>" + XmlEscape(options.title) + "</name>\n";
    // Declares the speed array that each track's SchemaData refers to through "#route".
    o += "  <Schema id=\"route\">\n"
         "    <gx:SimpleArrayField name=\"speed\" type=\"float\">"
         "<displayName>Speed (km/h)</displayName></gx:SimpleArrayField>\n"
         "  </Schema>\n";
    for (const RouteTrack& t : tracks) {
        o += "  <Folder>\n    <name>" + XmlEscape(t.name) + "</name>\n";
        int n = 0;
        for (const Segment& s : FixSegments(t.points)) {
            ++n;
            o += "    <Placemark>\n      <name>" + XmlEscape(t.name) + " (" + std::to_string(n) +
                 ")</name>\n      <gx:Track>\n";
            for (std::size_t i = s.first; i < s.end; ++i)
                o += "        <when>" + IsoTime(t.points[i].time, off) + "</when>\n";
            for (std::size_t i = s.first; i < s.end; ++i)
                o += "        <gx:coord>" + Coord(t.points[i].longitude) + " " +
                     Coord(t.points[i].latitude) + " 0</gx:coord>\n";
            o += "        <ExtendedData>\n          <SchemaData schemaUrl=\"#route\">\n"
                 "            <gx:SimpleArrayData name=\"speed\">\n";
            for (std::size_t i = s.first; i < s.end; ++i)
                o += "              <gx:value>" + Speed(t.points[i].speedKmh) + "</gx:value>\n";
            o += "            </gx:SimpleArrayData>\n          </SchemaData>\n"
                 "        </ExtendedData>\n      </gx:Track>\n    </Placemark>\n";
        }
        for (const RouteEvent& e : t.events) {
            if (!e.hasPosition) continue;
            o += "    <Placemark>\n      <name>" + XmlEscape(EventKindName(e.kind)) + "</name>\n";
            o += "      <description>" + XmlEscape(EventDescription(t, e)) + "</description>\n";
            const std::string time = IsoTime(e.time, off);
            if (!time.empty()) o += "      <TimeStamp><when>" + time + "</when></TimeStamp>\n";
            o += "      <ExtendedData><Data name=\"kind\"><value>" + std::to_string(e.kind) +
                 "</value></Data><Data name=\"speed\"><value>" + Speed(e.speedKmh) +
                 "</value></Data></ExtendedData>\n";
            // KML orders coordinates as longitude, latitude, altitude, with altitude always 0.
            o += "      <Point><coordinates>" + Coord(e.longitude) + "," + Coord(e.latitude) +
                 ",0</coordinates></Point>\n    </Placemark>\n";
        }
        o += "  </Folder>\n";
    }
    o += "</Document>\n</kml>\n";
    return o;
}

// Each track becomes a Feature with a MultiLineString holding one line per fix segment. Its
// properties "times" and "speeds" hold one array per segment, parallel to the coordinates. Each
// positioned event follows as its own Point Feature. Unlike the XML writers, a non-finite speed
// comes out as null here.
std::string WriteGeoJson(const std::vector<RouteTrack>& tracks, const RouteOptions& options) {
    const auto& off = options.utcOffsetMinutes;
    auto timeValue = [&](JsonWriter& w, const SystemTime& t) {
        const std::string s = IsoTime(t, off);
        if (s.empty())
            w.Null();
        else
            w.String(s);
    };
    JsonWriter w;
    w.BeginObject();
    w.Key("type").String("FeatureCollection");
    if (!options.title.empty()) w.Key("name").String(options.title);
    w.Key("features").BeginArray();
    for (const RouteTrack& t : tracks) {
        const auto segments = FixSegments(t.points);
        w.BeginObject();
        w.Key("type").String("Feature");
        w.Key("properties").BeginObject();
        w.Key("kind").String("route");
        w.Key("name").String(t.name);
        w.Key("movie").String(t.moviePath);
        w.Key("times").BeginArray();
        for (const Segment& s : segments) {
            // One-line arrays keep each segment's times, and below its speeds, on a single line.
            w.BeginInlineArray();
            for (std::size_t i = s.first; i < s.end; ++i) timeValue(w, t.points[i].time);
            w.EndArray();
        }
        w.EndArray();
        w.Key("speeds").BeginArray();
        for (const Segment& s : segments) {
            w.BeginInlineArray();
            for (std::size_t i = s.first; i < s.end; ++i) w.Number(t.points[i].speedKmh, 2);
            w.EndArray();
        }
        w.EndArray();
        w.EndObject();
        w.Key("geometry").BeginObject();
        w.Key("type").String("MultiLineString");
        w.Key("coordinates").BeginArray();
        for (const Segment& s : segments) {
            // A segment's array spans lines, while each [longitude, latitude] pair inside it stays
            // on one line.
            w.BeginArray();
            for (std::size_t i = s.first; i < s.end; ++i) {
                w.BeginInlineArray();
                w.Number(t.points[i].longitude, 7).Number(t.points[i].latitude, 7);
                w.EndArray();
            }
            w.EndArray();
        }
        w.EndArray();
        w.EndObject();
        w.EndObject();
        for (const RouteEvent& e : t.events) {
            if (!e.hasPosition) continue;
            w.BeginObject();
            w.Key("type").String("Feature");
            w.Key("properties").BeginObject();
            w.Key("kind").String("event");
            w.Key("event").Int(e.kind);
            w.Key("name").String(EventKindName(e.kind));
            w.Key("id").String(EventKindId(e.kind));
            w.Key("recording").String(t.name);
            w.Key("record").Int(e.record);
            w.Key("frame").Int(e.frame);
            w.Key("time");
            timeValue(w, e.time);
            // Two decimals, as in the route's speeds.
            w.Key("speed").Number(e.speedKmh, 2);
            w.EndObject();
            w.Key("geometry").BeginObject();
            w.Key("type").String("Point");
            w.Key("coordinates")
                .BeginInlineArray()
                .Number(e.longitude, 7)
                .Number(e.latitude, 7)
                .EndArray();
            w.EndObject();
            w.EndObject();
        }
    }
    w.EndArray();
    // Closing the root object also appends the final newline.
    w.EndObject();
    return w.Text();
}

}  // namespace quillar::cli
