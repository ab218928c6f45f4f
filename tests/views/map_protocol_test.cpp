// The map page protocol: statements, arrays, pins, the state message, route pieces, the marker
// rule, the tile address checks and the map settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/TempDir.h"
#include "text/TextEscape.h"
#include "views/MapProtocol.h"
#include "views/MapSettings.h"
#include "app/Settings.h"

namespace quillar::mapview {
namespace {

// The reset is four statements in a fixed order: pins cleared, old lines removed, a new line
// created, then the grid line for the given number.
TEST(MapStatements, RouteResetAndMoveMarker) {
    EXPECT_EQ(
        RouteResetStatements(7),
        (std::vector<std::string>{"cplist.ClearCrashPos()", "orbitgrplist.RemoveLineList()",
                                  "orbitgrplist.CreateLine()", "orbitgrplist.CreateGridLine(7)"}));
    // A negative number is printed as it is, not clamped or refused.
    EXPECT_EQ(RouteResetStatements(-1).back(), "orbitgrplist.CreateGridLine(-1)");
    EXPECT_EQ(MoveMarkerStatement(), "orbitgrplist.MoveMarker()");
}

TEST(MapStatements, AddCrashPosPrintsTwelveArguments) {
    struct Case {
        CrashPin pin;
        std::string text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Fields are printed in the pin's member order, doubles with six decimals: 35.6812344 rounds
    // to 35.681234, and -0.0000004 keeps its sign as -0.000000.
    const Case cases[] = {
        {{5, 0.125, -1.5, 0.0, 0, 3, 120, 35.6812344, 139.7671234, 1, 42.0, 0.0},
         "cplist.AddCrashPos(5,0.125000,-1.500000,0.000000,0,3,120,35.681234,139.767123,1,42."
         "000000,0.000000)"},
        {{13, 2.0, 0.0, -0.0000004, 0, 0, 0, -33.8688, -151.2093, 0, 0.0, 0.0},
         "cplist.AddCrashPos(13,2.000000,0.000000,-0.000000,0,0,0,-33.868800,-151.209300,0,0."
         "000000,0.000000)"},
        // Not a number would be a script error in the page: no statement.
        {{0, nan, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0}, ""},
        {{0, 0, 0, 0, 0, 0, 0, std::numeric_limits<double>::infinity(), 1, 1, 0, 0}, ""},
    };
    // An empty string means no statement: a NaN in the second field and an infinite latitude each
    // give one.
    for (const Case& c : cases) EXPECT_EQ(AddCrashPosStatement(c.pin), c.text);
}

// EventPins walks the events from last to first and keeps only those whose sample has a point with
// a position. Kind 0 is dropped because its point sits at 0,0 despite a fix, kind 7 because its
// point is null, and kind 11 because its second member is false. Kind 2 stays with valid 0 because
// its longitude is non-zero.
TEST(MapPins, LastToFirstOnlyShownWithPosition) {
    sGPSPOINT fix{.recordIndex = 0,
                  .frameIndex = 0,
                  .valid = 1,
                  .latitude = 35.5,
                  .longitude = 139.25,
                  .speed = 40};
    sGPSPOINT noFixButPos{.valid = 0, .latitude = 0.0, .longitude = 139.0, .speed = 0};
    sGPSPOINT zero{.valid = 1, .latitude = 0.0, .longitude = 0.0};
    sGSAMPLE a{.frameIndex = 10, .point = &fix, .x = 0.5, .y = 0.25, .z = -1.0};
    sGSAMPLE b{.frameIndex = 20, .point = &noFixButPos};
    sGSAMPLE c{.frameIndex = 30, .point = &zero};
    sGSAMPLE d{.frameIndex = 40, .point = nullptr};
    sGSAMPLE e{.frameIndex = 50, .point = &fix};
    const std::vector<MapEvent> events = {{5, true, &a}, {2, true, &b},   {0, true, &c},
                                          {7, true, &d}, {11, false, &e}, {12, true, &e}};
    // The 4 passed here becomes the sixth printed field of every pin. The frame comes from the
    // sample, so pin 0 gets 50 from sample e.
    const std::vector<CrashPin> pins = EventPins(events, 4);
    ASSERT_EQ(pins.size(), 3u);
    EXPECT_EQ(pins[0].kind, 12);
    EXPECT_EQ(pins[0].frame, 50);
    EXPECT_EQ(pins[1].kind, 2);
    EXPECT_EQ(pins[1].valid, 0);
    EXPECT_EQ(pins[2].kind, 5);
    EXPECT_EQ(AddCrashPosStatement(pins[2]),
              "cplist.AddCrashPos(5,0.500000,0.250000,-1.000000,0,4,10,35.500000,139.250000,1,40."
              "000000,0.000000)");
}

// Each valid point adds its latitude, longitude and frame, and the invalid point at index 1 is
// skipped. A last element follows with the count of values before it: three points give 9, and no
// points give a lone 0.
TEST(MapArrays, ValidPointsThenCount) {
    std::vector<sGPSPOINT> points(4);
    points[0] = {.frameIndex = 0, .valid = 1, .latitude = 35.1, .longitude = 139.1};
    points[1] = {.frameIndex = 3, .valid = 0, .latitude = 0, .longitude = 0};
    points[2] = {.frameIndex = 6, .valid = 1, .latitude = -35.2, .longitude = -139.2};
    points[3] = {.frameIndex = 9, .valid = 1, .latitude = 35.3, .longitude = 139.3};
    EXPECT_EQ(GpsPointArray(points),
              (std::vector<double>{35.1, 139.1, 0, -35.2, -139.2, 6, 35.3, 139.3, 9, 9}));
    EXPECT_EQ(GpsPointArray({}), (std::vector<double>{0}));
}

// RoutePiece holds inclusive start and end indices. A new piece starts where the distance between
// neighbours exceeds the threshold, so the equator case splits between points 0 and 1, while the
// 0.0005 step after that stays joined.
TEST(MapRoute, SplitsAtTheDistanceWithLatitudeCorrection) {
    // At 60 degrees latitude a longitude step counts half: 0.0025 degrees of longitude is
    // 0.00125 (< 0.001385) there, but 0.0025 on the equator.
    const std::vector<LatLng> north = {{60, 10}, {60, 10.0025}, {60, 10.005}};
    EXPECT_EQ(SplitRoute(north), (std::vector<RoutePiece>{{0, 2}}));
    const std::vector<LatLng> equator = {{0, 10}, {0, 10.0025}, {0, 10.003}};
    EXPECT_EQ(SplitRoute(equator), (std::vector<RoutePiece>{{0, 0}, {1, 2}}));
    // A gap in reception: no line across it.
    const std::vector<LatLng> gap = {
        {35, 139}, {35.0001, 139}, {35.01, 139}, {35.0101, 139}, {35.0102, 139}};
    // The steps are 0.0001, 0.0099, 0.0001 and 0.0001 degrees, so only the second one breaks the
    // route.
    EXPECT_EQ(SplitRoute(gap), (std::vector<RoutePiece>{{0, 1}, {2, 4}}));
    // Exactly at the threshold stays joined.
    EXPECT_EQ(SplitRoute({{0, 0}, {kRouteSplitDegrees, 0}}), (std::vector<RoutePiece>{{0, 1}}));
    // Empty input gives no pieces, while a single point still gives one piece covering just
    // itself.
    EXPECT_TRUE(SplitRoute({}).empty());
    EXPECT_EQ(SplitRoute({{1, 1}}), (std::vector<RoutePiece>{{0, 0}}));
}

// MarkerIndex finds the first point whose frame is at or above the given one, steps back one when
// that index is above 0, and gives the last index when no frame reaches it. For 14 the first such
// frame is 16 at index 2, so the marker sits on index 1.
TEST(MapRoute, MarkerIndexRule) {
    const std::vector<int> frames = {10, 13, 16, 19};
    struct Case {
        int frame, index;
    };
    const Case cases[] = {
        {-1, -1},  // no frame yet
        {0, 0},    // before the first point: the first point
        {10, 0},   // on the first point
        {11, 0},   // between two points: the earlier one
        {13, 0},   // on a later point: one back (the rule steps back when the match is above 0)
        {14, 1},     {19, 2}, {20, 3},  // after the last: the last
        {100000, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(MarkerIndex(frames, c.frame), c.index) << c.frame;
    // An empty frame list gives -1, as a missing frame does.
    EXPECT_EQ(MarkerIndex({}, 5), -1);
}

// Latitude and longitude go out as strings with six decimals, kNoPosition as 1000.000000, and the
// status as pause, stop or an empty string. Member 2 of the list is the status, matching its place
// in the written object.
TEST(MapMessage, StateMessageInKeyOrderWithEscaping) {
    EXPECT_EQ(
        WriteJsonObject(StateMessageMembers(35.5, -139.25, MapStatus::kPause)),
        R"({"map_lat":"35.500000","map_lng":"-139.250000","map_status":"pause","val_command":"update","val_end":""})");
    EXPECT_EQ(
        WriteJsonObject(StateMessageMembers(kNoPosition, kNoPosition, MapStatus::kNone)),
        R"({"map_lat":"1000.000000","map_lng":"1000.000000","map_status":"","val_command":"update","val_end":""})");
    EXPECT_EQ(StateMessageMembers(0, 0, MapStatus::kStop)[2].second, "stop");
    EXPECT_EQ(JsonQuote("a\"b\\c\n\x01</script>"), R"("a\"b\\c\n\u0001</script>")");
}

// 324 comes only with the first and third arguments true and the second false; changing any one of
// them alone gives 164.
TEST(MapLogo, NoticeOnlyWhenShownOfflineAndStarted) {
    EXPECT_EQ(LogoPicture(true, false, true), 324);
    EXPECT_EQ(LogoPicture(true, true, true), 164);
    EXPECT_EQ(LogoPicture(false, false, true), 164);
    EXPECT_EQ(LogoPicture(true, false, false), 164);
}

// Plain http is accepted only for a loopback host. The origin keeps the scheme, the lower-cased
// host and the port, and drops path and query. A {s} label becomes a wildcard in the origin and
// the letter a in the probe, which is the origin plus a slash.
TEST(MapTiles, TileAddressChecks) {
    struct Case {
        const char* url;
        bool ok;
        const char* origin;
        const char* probe;
    };
    const Case cases[] = {
        {"https://tile.openstreetmap.org/{z}/{x}/{y}.png", true, "https://tile.openstreetmap.org",
         "https://tile.openstreetmap.org/"},
        {"https://{s}.Tiles.Example.org:8443/a/{z}/{x}/{y}@2x.png?k=1", true,
         "https://*.tiles.example.org:8443", "https://a.tiles.example.org:8443/"},
        {"http://127.0.0.1:5000/{z}/{x}/{y}.png", true, "http://127.0.0.1:5000",
         "http://127.0.0.1:5000/"},
        {"http://localhost/{z}/{x}/{y}.png", true, "http://localhost", "http://localhost/"},
        {"http://[::1]:81/{z}/{x}/{y}", true, "http://[::1]:81", "http://[::1]:81/"},
        // Refused.
        {"http://tile.openstreetmap.org/{z}/{x}/{y}.png", false, "", ""},
        {"http://{s}.localhost/{z}/{x}/{y}.png", false, "", ""},
        {"ftp://example.org/{z}/{x}/{y}", false, "", ""},
        {"javascript:alert(1)//{z}{x}{y}", false, "", ""},
        {"https://example.org/{z}/{x}.png", false, "", ""},
        {"https://user@example.org/{z}/{x}/{y}", false, "", ""},
        {"https://exa mple.org/{z}/{x}/{y}", false, "", ""},
        {"https://example.org/{z}/{x}/{y}'; script-src *", false, "", ""},
        {"https://example.org:0/{z}/{x}/{y}", false, "", ""},
        {"https://example.org:99999/{z}/{x}/{y}", false, "", ""},
        {"https://exa_mple.org/{z}/{x}/{y}", false, "", ""},
        {"https:///{z}/{x}/{y}", false, "", ""},
        {"", false, "", ""},
    };
    // The refusals cover a missing {y}, user info, a space, an underscore, quote or semicolon
    // characters, port 0 or above 65535, and an empty host; each leaves origin and probe empty.
    for (const Case& c : cases) {
        const TileUrlCheck r = CheckTileUrl(c.url);
        EXPECT_EQ(r.ok, c.ok) << c.url;
        EXPECT_EQ(r.origin, c.origin) << c.url;
        EXPECT_EQ(r.probeUrl, c.probe) << c.url;
        // An error message is present exactly when the address is refused.
        EXPECT_EQ(r.error.empty(), c.ok) << c.url;
    }
    EXPECT_NE(CheckTileUrl("http://tile.openstreetmap.org/{z}/{x}/{y}.png").error.find("http"),
              std::string::npos);
}

// An https address turns the credit into a link. With an empty address the text comes back alone
// with HTML entities escaped, and a non-https address or one holding a quote also gives just the
// escaped text.
TEST(MapTiles, AttributionAndExternalLinks) {
    EXPECT_EQ(AttributionHtml(kDefaultAttribution, kDefaultAttributionUrl),
              "<a href=\"https://www.openstreetmap.org/copyright\">\u00a9 OpenStreetMap "
              "contributors</a>");
    EXPECT_EQ(AttributionHtml("<b>Tiles & \"co\"</b>", ""),
              "&lt;b&gt;Tiles &amp; &quot;co&quot;&lt;/b&gt;");
    EXPECT_EQ(AttributionHtml("x", "javascript:alert(1)"), "x");
    EXPECT_EQ(AttributionHtml("x", "http://example.org/"), "x");
    EXPECT_EQ(AttributionHtml("x", "https://example.org/\"onmouseover=\"a"), "x");
    // Only https addresses with a host pass; plain http, file and a bare https scheme are refused.
    EXPECT_TRUE(IsExternalLinkAllowed("https://www.openstreetmap.org/copyright"));
    EXPECT_FALSE(IsExternalLinkAllowed("http://www.openstreetmap.org/copyright"));
    EXPECT_FALSE(IsExternalLinkAllowed("file:///etc/passwd"));
    EXPECT_FALSE(IsExternalLinkAllowed("https://"));
}

// A fresh temporary folder holds no stored values, so the first read gives the built-in defaults:
// a template that passes CheckTileUrl and an empty proxy.
TEST(MapSettingsStore, DefaultsAndStoredValues) {
    test::TempDir dir("map-settings");
    const SettingsStore store(dir.path());
    const MapSettings defaults = ReadMapSettings(store);
    EXPECT_EQ(defaults.tileUrl, "https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    EXPECT_TRUE(CheckTileUrl(defaults.tileUrl).ok);
    EXPECT_EQ(defaults.proxy, "");
    MapSettings s;
    s.tileUrl = "https://tiles.example.org/{z}/{x}/{y}.png";
    s.attribution = "Example";
    s.attributionUrl = "";
    s.proxy = "proxy.example.org:3128";
    // Every field reads back as written, and the empty credit address stays empty instead of
    // taking the default.
    ASSERT_TRUE(WriteMapSettings(store, s));
    const MapSettings back = ReadMapSettings(store);
    EXPECT_EQ(back.tileUrl, s.tileUrl);
    EXPECT_EQ(back.attribution, "Example");
    EXPECT_EQ(back.attributionUrl, "");
    EXPECT_EQ(back.proxy, "proxy.example.org:3128");
    // The template is stored under section MAPDISPLAY, key TILEURL.
    EXPECT_EQ(store.Read("MAPDISPLAY", "TILEURL"), s.tileUrl);
}

}  // namespace
}  // namespace quillar::mapview
