#pragma once
// The once-per-run check for newer recorder firmware, a newer viewer and newer GPS data: which
// version file on the maker's server belongs to which item, how the versions are read, made
// comparable and compared, and the text of the update window.
//
// Versions are compared as text, exactly: any difference counts as an update. Everything that
// comes from the server or the card is shown escaped, never as markup; the only links in the
// text are the fixed download pages on the configured host.
//
// Threads: pure functions; CompareVersions calls `fetch` on the caller's thread.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillar {

// The viewer's own version.
inline constexpr std::string_view kViewerVersion = "2.0.0";
// Host of the version files and download pages when the settings name none.
inline constexpr std::string_view kDefaultUpdateHost = "updates.quillar.example";
// Settings of the check: [UPDATE] HOST (host name, optionally ":port") and PROXY (a proxy
// address for libcurl; empty: the usual proxy environment variables).
inline constexpr std::string_view kUpdateSection = "UPDATE";
inline constexpr std::string_view kUpdateHostKey = "HOST";
inline constexpr std::string_view kUpdateProxyKey = "PROXY";
// A version text longer than this counts as a failed fetch.
inline constexpr std::size_t kMaxVersionChars = 259;

inline constexpr std::string_view kKv20ProductWord = "KV20GW_KV20GS_Viewer_download";
inline constexpr std::string_view kKv21ProductWord = "KV21GW_download";

struct VersionSource {
    std::string_view file;    // path of the version file on the server
    std::string_view marker;  // the version follows this marker; empty: the file is the version
    std::string_view page;    // path of the download page
};

inline constexpr VersionSource kKv20Firmware{"/taiou/dr_updata/kv20gw_gs/kv20gw_gs_sw_version.txt",
                                             "VER:", "/taiou/dr_updata/kv20gw_gs/kv20gw_gs.html"};
inline constexpr VersionSource kKv21Firmware{"/taiou/dr_updata/kv21gw/kv21gw_sw_version.txt",
                                             "VER:", "/taiou/dr_updata/kv21gw/k21gw.html"};
inline constexpr VersionSource kViewerSource{"/0_recorder/viewer/Quillar/Quillar_version.txt",
                                             "VER:", "/0_recorder/viewer/Quillar/viewer.html"};
inline constexpr VersionSource kGpsDataSource{"/gps_data/drgps_01.txt", "",
                                              "/taiou/gps_data/dr_01/dr01.html"};

// The firmware version file of a product word, or null for a word of neither family.
const VersionSource* FirmwareSource(std::string_view productWord);

// Keeps every character but letters and stops before the third full stop: "V1.2.3.4" → "1.2.3".
std::string NormaliseFirmwareVersion(std::string_view text);
// Inserts "/" after every odd position but 5: "241001" → "24/10/01".
std::string FormatDataVersion(std::string_view text);

// The version in a fetched file: with a marker, the text after the marker's first occurrence
// within the first `markerWindow` bytes, without a marker the whole reply; either way only up to
// the first line end. False when the marker is missing or the version is longer than
// kMaxVersionChars.
bool ExtractVersion(std::string_view reply, std::string_view marker, std::string* version,
                    std::size_t markerWindow = 1024);

// Address of a path on the host: "https://" + host + path.
std::string UpdateAddress(std::string_view host, std::string_view path);


struct UpdateInputs {
    std::string firmwareVersion;  // found on the card; empty: no firmware check
    std::string dataVersion;      // found on the card; empty: no GPS data check
    std::string productWord;
};

struct UpdateItem {
    int nameText = 0;       // UI text of the item's name (uitext::kRecorderUnit, ...)
    std::string current;    // as compared
    std::string available;  // as compared
    std::string_view page;  // path of the download page
};

// Fetches the version of a source; false when the fetch failed (the item is then skipped).
using VersionFetch = std::function<bool(const VersionSource& source, std::string* version)>;

// The items that differ, in the order firmware, viewer, GPS data.
std::vector<UpdateItem> CompareVersions(const UpdateInputs& inputs, const VersionFetch& fetch);

// The UI text with a number, in the row the program shows.
using TextLookup = std::function<std::string(int number)>;

// The update window's text for one to three items, lines ended by CR LF; the pages on `host`
// are anchors, all other text is escaped. Empty for no items.
std::string BuildUpdateText(const std::vector<UpdateItem>& items, std::string_view host,
                            const TextLookup& text);

// Addresses the update text may link to on `host`.
std::vector<std::string> UpdateLinkAddresses(std::string_view host);

}  // namespace quillar
