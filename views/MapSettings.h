#pragma once
// The map's settings (section "MAPDISPLAY" of the settings file) and the checks on them: where
// the tiles come from, the text and link credited under the map, and the proxy for the tile host.
//
//   TILEURL          tile address template with {z}, {x} and {y} (and optionally {s}); https,
//                    or http only for a tile server on this machine (127.0.0.1, ::1, localhost)
//   TILEATTRIBUTION  plain text shown under the map
//   TILEATTRIBUTIONURL  https address the credit links to (empty: no link)
//   PROXY            host:port (or a proxy URL) for the connection test; empty: the usual
//                    proxy environment variables
//
// Threads: pure functions; reading goes through the settings store the caller hands in (any
// thread).
#include <string>
#include <string_view>

namespace quillar::mapview {

inline constexpr std::string_view kDefaultTileUrl =
    "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr std::string_view kDefaultAttribution = "\u00a9 OpenStreetMap contributors";
inline constexpr std::string_view kDefaultAttributionUrl =
    "https://www.openstreetmap.org/copyright";

namespace key {
inline constexpr std::string_view kTileUrl = "TILEURL";
inline constexpr std::string_view kAttribution = "TILEATTRIBUTION";
inline constexpr std::string_view kAttributionUrl = "TILEATTRIBUTIONURL";
inline constexpr std::string_view kProxy = "PROXY";
}  // namespace key

struct MapSettings {
    std::string tileUrl{kDefaultTileUrl};
    std::string attribution{kDefaultAttribution};
    std::string attributionUrl{kDefaultAttributionUrl};
    std::string proxy;
};

inline constexpr std::string_view kSection = "MAPDISPLAY";

// The stored settings; a key that is absent keeps its default. The values are not checked here.
// Store: the program's settings store (Read(section, key, fallback), Write(section, key, value)).
template <class Store>
MapSettings ReadMapSettings(const Store& store) {
    MapSettings s;
    s.tileUrl = store.Read(kSection, key::kTileUrl, kDefaultTileUrl);
    s.attribution = store.Read(kSection, key::kAttribution, kDefaultAttribution);
    s.attributionUrl = store.Read(kSection, key::kAttributionUrl, kDefaultAttributionUrl);
    s.proxy = store.Read(kSection, key::kProxy, "");
    return s;
}
template <class Store>
bool WriteMapSettings(const Store& store, const MapSettings& s) {
    return store.Write(kSection, key::kTileUrl, s.tileUrl) &&
           store.Write(kSection, key::kAttribution, s.attribution) &&
           store.Write(kSection, key::kAttributionUrl, s.attributionUrl) &&
           store.Write(kSection, key::kProxy, s.proxy);
}

// What a tile address template allows.
struct TileUrlCheck {
    bool ok = false;
    std::string error;     // why it is refused (for the message and the log)
    std::string origin;    // "scheme://host[:port]", lower case, for the page's policy
    std::string probeUrl;  // origin + "/": what the connection test asks for
};
// Accepts an absolute https template (or http to this machine) whose host is a plain name or
// address, with {z}, {x} and {y}, and no quote, blank, backslash, angle bracket or control
// character anywhere.
TileUrlCheck CheckTileUrl(std::string_view urlTemplate);

// The credit line as HTML for the map's attribution box: the text escaped, linked to the
// address when that is an https address without characters that would need quoting.
std::string AttributionHtml(std::string_view text, std::string_view url);

// True for an address the program may hand to the desktop browser: https, with a host.
bool IsExternalLinkAllowed(std::string_view url);

}  // namespace quillar::mapview
