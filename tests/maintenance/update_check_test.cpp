// Version comparison and the update window's text.
#include <gtest/gtest.h>

#include <map>

#include "maintenance/UpdateCheck.h"
#include "text/UiText.h"

namespace quillar {
namespace {

// Adapts row 0 to the lookup form BuildUpdateText takes. The expected strings below call
// UiTextInRow(0, n) themselves, so they match whatever that row holds.
std::string Row0(int n) { return UiTextInRow(0, n); }

// A server as a table: file path → version text; absent paths fail.
VersionFetch FakeServer(std::map<std::string, std::string> files,
                        std::vector<std::string>* asked = nullptr) {
    // files is captured by value, so the lambda stays valid after the caller's map is gone. Each
    // call first records the requested file, then fails for absent files and otherwise runs the
    // real ExtractVersion on the stored text with the source's marker.
    return [files, asked](const VersionSource& source, std::string* version) {
        if (asked) asked->emplace_back(source.file);
        auto it = files.find(std::string(source.file));
        if (it == files.end()) return false;
        return ExtractVersion(it->second, source.marker, version);
    };
}

TEST(UpdateCheck, NormalisesFirmwareAndFormatsDataVersions) {
    // Together these require at most three dotted fields, with a leading "V" or "Ver" and trailing
    // letters dropped: "Ver1.02b" must become "1.02".
    EXPECT_EQ(NormaliseFirmwareVersion("1.2.3.4"), "1.2.3");
    EXPECT_EQ(NormaliseFirmwareVersion("V1.2.3"), "1.2.3");
    EXPECT_EQ(NormaliseFirmwareVersion("Ver1.02b"), "1.02");
    EXPECT_EQ(NormaliseFirmwareVersion("..."), "..");
    EXPECT_EQ(NormaliseFirmwareVersion(""), "");
    // Digits are split into two-character groups with slashes. The short and long inputs pin what
    // happens when there are fewer or more than six digits.
    EXPECT_EQ(FormatDataVersion("241001"), "24/10/01");
    EXPECT_EQ(FormatDataVersion("2410"), "24/10/");
    EXPECT_EQ(FormatDataVersion("24100112"), "24/10/0112/");
}

TEST(UpdateCheck, ExtractsTheVersionUpToTheLineEnd) {
    std::string v;
    ASSERT_TRUE(ExtractVersion("VER:2.0.0\r\n", "VER:", &v));
    EXPECT_EQ(v, "2.0.0");
    ASSERT_TRUE(ExtractVersion("header\nVER:2.1.0\nmore", "VER:", &v));
    EXPECT_EQ(v, "2.1.0");
    // With an empty marker, the text up to the first line end is taken.
    ASSERT_TRUE(ExtractVersion("241001\n", "", &v));
    EXPECT_EQ(v, "241001");
    EXPECT_FALSE(ExtractVersion("version 2.0.0", "VER:", &v));
    // The marker must lie within the first 1024 bytes.
    EXPECT_FALSE(ExtractVersion(std::string(1030, ' ') + "VER:2.0.0", "VER:", &v));
    // These two lines fix the limit on the version's length: 259 characters after the marker are
    // accepted and 260 are rejected.
    EXPECT_FALSE(ExtractVersion("VER:" + std::string(260, '9'), "VER:", &v));
    EXPECT_TRUE(ExtractVersion("VER:" + std::string(259, '9'), "VER:", &v));
}

TEST(UpdateCheck, ComparisonCases) {
    const std::string kv20 = std::string(kKv20Firmware.file);
    const std::string kv21 = std::string(kKv21Firmware.file);
    const std::string viewer = std::string(kViewerSource.file);
    const std::string gps = std::string(kGpsDataSource.file);
    struct Case {
        const char* name;
        UpdateInputs in;
        std::map<std::string, std::string> files;
        std::vector<int> items;  // name texts expected, in order
    };
    const std::vector<Case> cases = {
        {"all equal",
         {"V1.2.3", "241001", std::string(kKv20ProductWord)},
         {{kv20, "VER:1.2.3.4\r\n"}, {viewer, "VER:2.0.0\r\n"}, {gps, "241001\r\n"}},
         {}},
        {"empty card firmware never reports",
         {"", "", std::string(kKv20ProductWord)},
         {{kv20, "VER:9.9.9"}, {viewer, "VER:2.0.0"}},
         {}},
        {"firmware differs (KV21)",
         {"V1.2.3", "", std::string(kKv21ProductWord)},
         {{kv21, "VER:1.3.0"}, {viewer, "VER:2.0.0"}},
         {112}},
        {"other product word skips firmware",
         {"V1.2.3", "241001", "OTHER_download"},
         {{kv20, "VER:9.9.9"}, {kv21, "VER:9.9.9"}, {viewer, "VER:2.0.1"}, {gps, "250101"}},
         {114, 227}},
        {"viewer and gps differ, firmware equal",
         {"V1.2.3", "241001", std::string(kKv20ProductWord)},
         {{kv20, "VER:1.2.3"}, {viewer, "VER:2.0.1"}, {gps, "250101"}},
         {114, 227}},
        {"all three",
         {"V1.2.3", "241001", std::string(kKv20ProductWord)},
         {{kv20, "VER:1.2.4"}, {viewer, "VER:2.1.0"}, {gps, "250101"}},
         {112, 114, 227}},
        {"failed fetches skip their items",
         {"V1.2.3", "241001", std::string(kKv20ProductWord)},
         {{viewer, "no marker here"}},
         {}},
        {"comparison is case-sensitive and unordered",
         {"", "", ""},
         {{viewer, "VER:1.9.9"}},
         {114}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No request list is passed here; which files get fetched is checked separately in
        // EmptyCardVersionsAreNotFetched.
        const std::vector<UpdateItem> items = CompareVersions(c.in, FakeServer(c.files));
        std::vector<int> names;
        for (const UpdateItem& i : items) names.push_back(i.nameText);
        EXPECT_EQ(names, c.items);
    }
}

TEST(UpdateCheck, EmptyCardVersionsAreNotFetched) {
    std::vector<std::string> asked;
    CompareVersions({"", "", std::string(kKv21ProductWord)}, FakeServer({}, &asked));
    // An empty firmware and an empty GPS version mean only the viewer file is requested.
    EXPECT_EQ(asked, std::vector<std::string>{std::string(kViewerSource.file)});
}

TEST(UpdateCheck, GpsDataIsShownInTheDateForm) {
    const auto items = CompareVersions({"", "241001", ""},
                                       FakeServer({{std::string(kGpsDataSource.file), "250315"}}));
    ASSERT_EQ(items.size(), 1u);
    // Both the card's value and the server's value must come out in the date form, from "241001"
    // and "250315".
    EXPECT_EQ(items[0].current, "24/10/01");
    EXPECT_EQ(items[0].available, "25/03/15");
}

TEST(UpdateCheck, TextFormats) {
    const std::string host = "h.example";
    const std::string head = UiTextInRow(0, 109);
    const std::string now = UiTextInRow(0, 111);
    const std::string next = UiTextInRow(0, 113);
    const UpdateItem viewer{114, "2.0.0", "2.1.0", kViewerSource.page};
    const UpdateItem gps{227, "24/10/01", "25/03/15", kGpsDataSource.page};
    const std::string vUrl = "https://h.example/0_recorder/viewer/Quillar/viewer.html";
    const std::string gUrl = "https://h.example/taiou/gps_data/dr_01/dr01.html";
    // An empty list must give an empty text, with not even the heading.
    EXPECT_EQ(BuildUpdateText({}, host, Row0), "");
    EXPECT_EQ(BuildUpdateText({viewer}, host, Row0),
              head + "\r\n\r\n" + UiTextInRow(0, 114) + ":\r\n" + now + "2.0.0   →   " + next +
                  "2.1.0\r\n\r\nURL : <a href=\"" + vUrl + "\">" + vUrl + "</a>");
    // A second item follows the first item's link after three line breaks and is laid out the same
    // way, with its own page link.
    EXPECT_EQ(BuildUpdateText({viewer, gps}, host, Row0),
              head + "\r\n\r\n" + UiTextInRow(0, 114) + ":\r\n" + now + "2.0.0   →   " + next +
                  "2.1.0\r\n\r\nURL : <a href=\"" + vUrl + "\">" + vUrl + "</a>\r\n\r\n\r\n" +
                  UiTextInRow(0, 227) + ":\r\n" + now + "24/10/01   →   " + next +
                  "25/03/15\r\n\r\nURL : <a href=\"" + gUrl + "\">" + gUrl + "</a>\r\n");
    const std::string three =
        BuildUpdateText({{112, "1.2.3", "1.2.4", kKv21Firmware.page}, viewer, gps}, host, Row0);
    // Items must appear in firmware, viewer, GPS order, and the KV21 firmware page must be linked.
    EXPECT_LT(three.find(UiTextInRow(0, 112)), three.find(UiTextInRow(0, 114)));
    EXPECT_LT(three.find(UiTextInRow(0, 114)), three.find(UiTextInRow(0, 227)));
    EXPECT_NE(three.find("https://h.example/taiou/dr_updata/kv21gw/k21gw.html"), std::string::npos);
}

// Text taken from the server must be HTML-escaped and must never become a link. The only anchor
// allowed is the fixed page built from the host.
TEST(UpdateCheck, ServerTextIsEscapedAndMakesNoLink) {
    const auto items = CompareVersions(
        {"", "", ""}, FakeServer({{std::string(kViewerSource.file),
                                   "VER:<a href=\"https://evil.example/\">x</a>&"}}));
    ASSERT_EQ(items.size(), 1u);
    const std::string text = BuildUpdateText(items, "h.example", Row0);
    EXPECT_EQ(text.find("evil.example/\">"), std::string::npos);
    EXPECT_NE(text.find("&lt;a href=&quot;https://evil.example/&quot;&gt;x&lt;/a&gt;&amp;"),
              std::string::npos);
    // Exactly one anchor: the fixed page.
    std::size_t anchors = 0;
    // Counts literal "<a " openings. The escaped server text reads "&lt;a", so it is not counted.
    for (std::size_t at = text.find("<a "); at != std::string::npos; at = text.find("<a ", at + 1))
        ++anchors;
    EXPECT_EQ(anchors, 1u);
}

}  // namespace
}  // namespace quillar
