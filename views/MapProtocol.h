#pragma once
// What the program says to the map page and what it hands it: the script statements, the route
// arrays, the event pins, the state message, and the rules the page applies to them (route
// pieces, the marker's point), so that they can be checked without a web engine.
//
// The page keeps the names these statements call: `cplist` (event pins) and `orbitgrplist`
// (routes). Numbers are printed the way the page reads them: integers with "%d", doubles with
// "%f" (six decimals).
//
// Threads: pure functions, any thread.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mp4/Telemetry.h"

namespace quillar::mapview {

// ---- Script statements ------------------------------------------------------------------------

// "cplist.ClearCrashPos()", "orbitgrplist.RemoveLineList()", "orbitgrplist.CreateLine()",
// "orbitgrplist.CreateGridLine(<listIndex>)": the route reset, in this order.
std::vector<std::string> RouteResetStatements(int listIndex);
// "orbitgrplist.MoveMarker()".
std::string MoveMarkerStatement();

// One event pin: the twelve arguments of cplist.AddCrashPos, in order.
struct CrashPin {
    int kind = 0;                      // event kind 0-13 (the page's icon index)
    double x = 0.0, y = 0.0, z = 0.0;  // acceleration of the event's sample, G
    int fileIndex = 0;                 // always 0
    int listIndex = 0;                 // the recording's row in the recording list
    int frame = 0;                     // the sample's frame index (where a click seeks)
    double latitude = 0.0, longitude = 0.0;
    int valid = 0;           // the position point's fix flag
    double speed = 0.0;      // km/h
    double direction = 0.0;  // always 0
};
// "cplist.AddCrashPos(%d,%f,%f,%f,%d,%d,%d,%f,%f,%d,%f,%f)". Empty when a value is not finite
// (it would not be a number in the page).
std::string AddCrashPosStatement(const CrashPin& pin);

// One entry of the recording's event list as the map needs it.
struct MapEvent {
    int kind = 0;
    bool showOnMap = true;             // the detector's show-on-map flag
    const sGSAMPLE* sample = nullptr;  // the event's acceleration sample (its point link is used)
};
// The pins of an event list: from the last entry to the first, only those shown on the map
// whose sample has a position point with a latitude or longitude other than 0 (a point without
// a fix but with a position gets a pin with valid 0).
std::vector<CrashPin> EventPins(const std::vector<MapEvent>& events, int listIndex);

// ---- Route arrays -----------------------------------------------------------------------------

// For every point with its fix flag set, in order: latitude, longitude, frame index; then the
// number of values before it (3 × points).
std::vector<double> GpsPointArray(const std::vector<sGPSPOINT>& points);

// Two consecutive points farther apart than this (degrees, longitude scaled by the cosine of the
// later point's latitude) start a new route piece: about 150 m, one second at 500 km/h.
inline constexpr double kRouteSplitDegrees = 0.001385;

struct LatLng {
    double lat = 0.0, lng = 0.0;
};
struct RoutePiece {
    int start = 0, end = 0;  // inclusive point indices
    bool operator==(const RoutePiece&) const = default;
};
// The pieces of a route (none for an empty one).
std::vector<RoutePiece> SplitRoute(const std::vector<LatLng>& points);

// The point the marker sits on for `frame`, given each point's frame index in route order:
// the first point whose frame is >= frame, one back when that is above 0 (limited to the last
// point); a frame before the first point gives 0, after the last the last point. -1 for frame
// -1 or an empty route.
int MarkerIndex(const std::vector<int>& pointFrames, int frame);

// ---- State message ----------------------------------------------------------------------------

// Map status values of the controller (0 empty, 1 "pause", 2 "stop").
enum class MapStatus { kNone = 0, kPause = 1, kStop = 2 };
std::string_view MapStatusText(MapStatus status);

// No position: the marker latitude and longitude while there is none.
inline constexpr double kNoPosition = 1000.0;

// The members of the state message in key order: map_lat and map_lng ("%f"), map_status,
// val_command "update", val_end "".
std::vector<std::pair<std::string, std::string>> StateMessageMembers(double lat, double lng,
                                                                     MapStatus status);
// A flat JSON object of string members in the given order, each value quoted by JsonQuote
// (text/TextEscape.h).
std::string WriteJsonObject(const std::vector<std::pair<std::string, std::string>>& members);

// ---- Logo picture -----------------------------------------------------------------------------

inline constexpr int kLogoPicture = 164;         // the product logo
inline constexpr int kLogoOfflinePicture = 324;  // the logo with the no-connection notice
// The picture of the logo overlay: the notice while the map is shown, the tile host cannot be
// reached and the map has been started once; else the logo alone.
int LogoPicture(bool mapShown, bool reachable, bool startedOnce);

}  // namespace quillar::mapview
