/*
 * Turns the version texts found on the card and fetched from the server into a list of items that
 * differ, and then into the update window's text. CompareVersions asks the caller's fetch callback
 * for each source in turn. It reshapes the firmware and GPS data versions so both sides have the
 * same form, and keeps an item only when the two texts differ. BuildUpdateText escapes every piece
 * and links each item's download page on the given host. The helpers hold no state.
 */
#include "maintenance/UpdateCheck.h"

#include <cstdio>

#include "text/TextEscape.h"
#include "text/UiTextId.h"

namespace quillar {

namespace {

// Plain ASCII ranges, so the result does not depend on the locale.
bool AsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view FirstLine(std::string_view text) {
    // Either CR or LF ends the line, so a reply ending in CR LF and one ending in LF give the same
    // version.
    const std::size_t end = text.find_first_of("\r\n");
    return end == std::string_view::npos ? text : text.substr(0, end);
}

}  // namespace

const VersionSource* FirmwareSource(std::string_view productWord) {
    if (productWord == kKv20ProductWord) return &kKv20Firmware;
    if (productWord == kKv21ProductWord) return &kKv21Firmware;
    return nullptr;
}

std::string NormaliseFirmwareVersion(std::string_view text) {
    std::string out;
    int stops = 0;
    for (char c : text) {
        // The third stop is neither kept nor passed; a text with fewer than three stops is kept
        // whole apart from its letters.
        if (c == '.' && ++stops == 3) break;
        if (!AsciiLetter(c)) out.push_back(c);
    }
    return out;
}

std::string FormatDataVersion(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        // Positions 1 and 3 get a slash and 5 does not; a text longer than six characters gets one
        // again after 7, 9 and so on.
        if (i % 2 == 1 && i != 5) out.push_back('/');
    }
    return out;
}

bool ExtractVersion(std::string_view reply, std::string_view marker, std::string* version,
                    std::size_t markerWindow) {
    std::string_view text = reply;
    if (!marker.empty()) {
        // The marker must lie wholly inside the window, but the version after it is taken from the
        // full reply and may run past the window.
        const std::string_view window = reply.substr(0, markerWindow);
        const std::size_t at = window.find(marker);
        if (at == std::string_view::npos) return false;
        text = reply.substr(at + marker.size());
    }
    text = FirstLine(text);
    // An empty first line passes this test and gives an empty version.
    if (text.size() > kMaxVersionChars) return false;
    version->assign(text);
    return true;
}

std::string UpdateAddress(std::string_view host, std::string_view path) {
    std::string out = "https://";
    out.append(host);
    out.append(path);
    return out;
}

std::vector<UpdateItem> CompareVersions(const UpdateInputs& inputs, const VersionFetch& fetch) {
    std::vector<UpdateItem> items;
    std::string fetched;
    // Short-circuiting means fetch is never called for an unknown product word or for a card
    // without a firmware version.
    if (const VersionSource* firmware = FirmwareSource(inputs.productWord);
        firmware && !inputs.firmwareVersion.empty() && fetch(*firmware, &fetched)) {
        const std::string current = NormaliseFirmwareVersion(inputs.firmwareVersion);
        const std::string available = NormaliseFirmwareVersion(fetched);
        if (current != available)
            items.push_back({uitext::kRecorderUnit, current, available, firmware->page});
    }
    // The viewer is checked on every call, against its compiled-in version as a raw text without
    // reshaping.
    if (fetch(kViewerSource, &fetched) && fetched != kViewerVersion) {
        items.push_back(
            {uitext::kViewerSoftware, std::string(kViewerVersion), fetched, kViewerSource.page});
    }
    if (!inputs.dataVersion.empty() && fetch(kGpsDataSource, &fetched)) {
        const std::string current = FormatDataVersion(inputs.dataVersion);
        const std::string available = FormatDataVersion(fetched);
        if (current != available)
            items.push_back({uitext::kGpsDataInfo, current, available, kGpsDataSource.page});
    }
    return items;
}

std::string BuildUpdateText(const std::vector<UpdateItem>& items, std::string_view host,
                            const TextLookup& ui) {
    if (items.empty()) return {};
    // Every piece is escaped; the texts of the table hold no markup, the versions come from
    // the server and the card.
    std::string text = HtmlEscape(ui(uitext::kUpdateAvailable));
    const std::string now = HtmlEscape(ui(uitext::kCurrentVersion));
    const std::string next = HtmlEscape(ui(uitext::kUpdateVersion));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const UpdateItem& item = items[i];
        const std::string address = HtmlEscape(UpdateAddress(host, item.page));
        // One blank line comes before the first item and two before each later one.
        text += i == 0 ? "\r\n\r\n" : "\r\n\r\n\r\n";
        text += HtmlEscape(ui(item.nameText)) + ":\r\n";
        text += now + HtmlEscape(item.current) + "   →   " + next + HtmlEscape(item.available);
        text += "\r\n\r\nURL : <a href=\"" + address + "\">" + address + "</a>";
    }
    if (items.size() > 1) text += "\r\n";
    return text;
}

std::vector<std::string> UpdateLinkAddresses(std::string_view host) {
    std::vector<std::string> out;
    for (const VersionSource* s :
         {&kKv20Firmware, &kKv21Firmware, &kViewerSource, &kGpsDataSource}) {
        out.push_back(UpdateAddress(host, s->page));
    }
    return out;
}

}  // namespace quillar
