#pragma once
// Routes for other map programs: the driven route of one or more recordings as GPX 1.1, KML 2.2
// or GeoJSON (RFC 7946), with the record times and speeds, a separate segment for every stretch
// with a position fix (records without a fix split the route), and the recording's events as
// waypoints.
//
// Events are those of the acceleration graph's event list (see DetectEvents).
//
// Record times are the recorder's clock, local time of an unknown zone. They are written without
// a zone designator unless the caller gives the zone's offset, in which case they are converted
// to UTC and marked "Z".
//
// Pure functions on plain values; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mp4/Telemetry.h"

namespace quillar::cli {

struct RoutePoint {
    double latitude = 0.0;   // degrees, negative south
    double longitude = 0.0;  // degrees, negative west
    double speedKmh = 0.0;
    SystemTime time{};
    bool fix = false;  // a usable position: fix status "A" and coordinates in range
    int record = 0;
    int frame = 0;
};

struct RouteEvent {
    int kind = 0;      // event kind 0-13 (EventKindName)
    int detector = 0;  // detector 0-9 that found it
    bool hasPosition = false;
    double latitude = 0.0;
    double longitude = 0.0;
    double speedKmh = 0.0;
    SystemTime time{};
    int record = 0;
    int frame = 0;
};

// One recording's route.
struct RouteTrack {
    std::string name;       // display name of the recording
    std::string moviePath;  // the movie the telemetry came from
    std::vector<RoutePoint> points;
    std::vector<RouteEvent> events;
};

struct RouteOptions {
    // Offset of the recorder clock's zone from UTC in minutes (+540 for UTC+09:00); when given,
    // times are written in UTC with "Z".
    std::optional<int> utcOffsetMinutes;
    std::string title;  // document name; empty for none
};

// An event found on a sample: the sample's index in the set, its kind and the detector.
struct DetectedEvent {
    std::size_t sample = 0;
    int kind = 0;
    int detector = 0;
};

// The events of a telemetry set as the acceleration graph lists them (views/EventDetectors.h),
// every detector shown: in frame order when the frame map is built, else in sample order. Per
// step the over-speed detector comes first without ending the search, then detectors 0-9
// except 6 in order until one matches; a sample claimed by an impact axis (0-2) or a warning
// (6-8) no longer counts for the event-code detectors (3-5, 9). An event is reported where a
// detector matches and its result on the step before differed. `kv20` selects the family.
std::vector<DetectedEvent> DetectEvents(const sSENSORSET& set, bool kv20);

// English name of an event kind ("manual recording"), and a short identifier for it
// ("manual-recording"); "event" / "event" for numbers outside 0-13.
std::string_view EventKindName(int kind);
std::string_view EventKindId(int kind);

// Builds a track from a parsed set whose frame map has been built (BuildFrameMap). An event
// takes the position of its sample's point when that has a fix, else the last fix before it in
// the recording; an event before the first fix has no position.
RouteTrack TrackFromTelemetry(const sSENSORSET& set, std::string name, bool kv20);

// The runs of consecutive points with a fix, as index ranges [first, end).
struct Segment {
    std::size_t first = 0;
    std::size_t end = 0;
};
std::vector<Segment> FixSegments(const std::vector<RoutePoint>& points);

// "YYYY-MM-DDThh:mm:ss" of a record time, with ".mmm" when it has milliseconds; converted to UTC
// and followed by "Z" when an offset is given. Empty for a zero (unconverted) time.
std::string IsoTime(const SystemTime& time, std::optional<int> utcOffsetMinutes = std::nullopt);

// Parses "+09:00", "-0530", "+9", "Z" or "0" into minutes; empty on anything else or beyond
// +-14:00.
std::optional<int> ParseUtcOffset(std::string_view text);

std::string WriteGpx(const std::vector<RouteTrack>& tracks, const RouteOptions& options);
std::string WriteKml(const std::vector<RouteTrack>& tracks, const RouteOptions& options);
std::string WriteGeoJson(const std::vector<RouteTrack>& tracks, const RouteOptions& options);

}  // namespace quillar::cli
