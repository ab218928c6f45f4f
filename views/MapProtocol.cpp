/*
 * Builds what the map page is given: script statement strings, event pins, the flat route array,
 * route pieces split at position jumps, the marker's point for a frame and the JSON state message.
 * The functions are stateless and independent of each other. Every number placed in a statement
 * goes through Format, so it takes printf's "%d" or "%f" form.
 */
#include "views/MapProtocol.h"

#include <cmath>
#include <cstdio>

#include "text/TextEscape.h"

namespace quillar::mapview {

namespace {

// Two snprintf passes: the first, with a null buffer, returns the length needed, and the second
// writes into a string of that size. A negative return (a format error) gives an empty string.
std::string Format(const char* format, auto... args) {
    const int n = std::snprintf(nullptr, 0, format, args...);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) std::snprintf(out.data(), out.size() + 1, format, args...);
    return out;
}

}  // namespace

std::vector<std::string> RouteResetStatements(int listIndex) {
    return {"cplist.ClearCrashPos()", "orbitgrplist.RemoveLineList()", "orbitgrplist.CreateLine()",
            Format("orbitgrplist.CreateGridLine(%d)", listIndex)};
}

std::string MoveMarkerStatement() { return "orbitgrplist.MoveMarker()"; }

std::string AddCrashPosStatement(const CrashPin& p) {
    // A NaN or infinity would print as text the page cannot read as a number, so the whole
    // statement is dropped. The integer fields need no check.
    for (double v : {p.x, p.y, p.z, p.latitude, p.longitude, p.speed, p.direction}) {
        if (!std::isfinite(v)) return {};
    }
    return Format("cplist.AddCrashPos(%d,%f,%f,%f,%d,%d,%d,%f,%f,%d,%f,%f)", p.kind, p.x, p.y, p.z,
                  p.fileIndex, p.listIndex, p.frame, p.latitude, p.longitude, p.valid, p.speed,
                  p.direction);
}

// Walks the list backwards, so the pins come out last event first. A point whose fix flag is 0
// still gives a pin. fileIndex and direction keep their default 0.
std::vector<CrashPin> EventPins(const std::vector<MapEvent>& events, int listIndex) {
    std::vector<CrashPin> pins;
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (!it->showOnMap || !it->sample) continue;
        const sGSAMPLE& s = *it->sample;
        const sGPSPOINT* point = s.point;
        if (!point || (point->latitude == 0.0 && point->longitude == 0.0)) continue;
        CrashPin pin;
        pin.kind = it->kind;
        pin.x = s.x;
        pin.y = s.y;
        pin.z = s.z;
        pin.listIndex = listIndex;
        pin.frame = s.frameIndex;
        pin.latitude = point->latitude;
        pin.longitude = point->longitude;
        pin.valid = point->valid;
        pin.speed = point->speed;
        pins.push_back(pin);
    }
    return pins;
}

// Example: three points with the middle one not valid give lat0, lng0, f0, lat2, lng2, f2 and then
// 6. Input with no valid point gives just [0].
std::vector<double> GpsPointArray(const std::vector<sGPSPOINT>& points) {
    std::vector<double> out;
    out.reserve(points.size() * 3 + 1);
    for (const sGPSPOINT& p : points) {
        if (p.valid == 0) continue;
        out.push_back(p.latitude);
        out.push_back(p.longitude);
        out.push_back(double(p.frameIndex));
    }
    out.push_back(double(out.size()));
    return out;
}

// Example at latitude 0: longitudes 0, 0.0005 and 0.01 give the pieces {0,1} and {2,2}, because
// only the second step exceeds 0.001385 degrees. A single point gives {0,0}.
std::vector<RoutePiece> SplitRoute(const std::vector<LatLng>& points) {
    std::vector<RoutePiece> pieces;
    if (points.empty()) return pieces;
    constexpr double kPi = 3.14159265358979323846;
    int start = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        const double dlat = points[i].lat - points[i - 1].lat;
        const double dlng =
            (points[i].lng - points[i - 1].lng) * std::cos(points[i].lat * kPi / 180.0);
        if (std::sqrt(dlat * dlat + dlng * dlng) > kRouteSplitDegrees) {
            pieces.push_back({start, int(i) - 1});
            start = int(i);
        }
    }
    pieces.push_back({start, int(points.size()) - 1});
    return pieces;
}

// Example with frames {0,30,60}: frame 45 stops at index 2 and returns 1, and frame 30 stops at
// index 1 and returns 0. Frame 90 passes every point and returns 2. The scan relies on the frames
// being in route order.
int MarkerIndex(const std::vector<int>& pointFrames, int frame) {
    if (frame == -1 || pointFrames.empty()) return -1;
    const int last = int(pointFrames.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        if (pointFrames[size_t(i)] >= frame) return i > 0 ? std::min(i - 1, last) : 0;
    }
    return last;
}

// kNone, and any value outside the enum, gives the empty text.
std::string_view MapStatusText(MapStatus status) {
    switch (status) {
        case MapStatus::kPause:
            return "pause";
        case MapStatus::kStop:
            return "stop";
        case MapStatus::kNone:
            break;
    }
    return "";
}

std::vector<std::pair<std::string, std::string>> StateMessageMembers(double lat, double lng,
                                                                     MapStatus status) {
    // With kNoPosition, map_lat and map_lng read "1000.000000".
    return {{"map_lat", Format("%f", lat)},
            {"map_lng", Format("%f", lng)},
            {"map_status", std::string(MapStatusText(status))},
            {"val_command", "update"},
            {"val_end", ""}};
}

// Numbers arrive already formatted, so every value goes out as a JSON string. An empty list gives
// "{}".
std::string WriteJsonObject(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out = "{";
    for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out += ',';
        out += JsonQuote(members[i].first);
        out += ':';
        out += JsonQuote(members[i].second);
    }
    out += '}';
    return out;
}

int LogoPicture(bool mapShown, bool reachable, bool startedOnce) {
    return mapShown && !reachable && startedOnce ? kLogoOfflinePicture : kLogoPicture;
}

}  // namespace quillar::mapview
