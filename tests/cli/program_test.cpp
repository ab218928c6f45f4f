// quillar-cli run on written cards: its listings, measurements, telemetry and exports compared
// with what the card writer put in, its file operations checked on disk, its failures and usage
// errors checked for status and text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "cli/CardFixture.h"
#include "cli/MiniJson.h"
#include "common/TempDir.h"
#include "text/UiText.h"
#include "tools/mkcard/MkCard.h"

namespace quillar {
namespace {

namespace fs = std::filesystem;

// The program quotes the viewer's texts in the language its environment and settings choose;
// this process, which runs it with the same environment, expects them in that same row.
const int kRowLikeTheProgram = ChooseUiRow(ReadSetting(setting::kDisplay, setting::kLanguage));
using mkcard::CardManifest;
using mkcard::Family;
using mkcard::MovieInfo;
using test::Cli;
using test::CliResult;
using test::JsonValue;
using test::ParseJson;
using test::ProbeFrames;
using ProgramTest = test::CardTest;

// "YYYY-MM-DDThh:mm:ss" of a record's clock plus its correction, computed here by the C library.
std::string RecordTime(const mkcard::TelemetryRecord& r) {
    // Fills a broken-down UTC time from the record's clock fields; tm_year counts from 1900 and
    // tm_mon from 0.
    std::tm tm{};
    tm.tm_year = r.clock.year - 1900;
    tm.tm_mon = r.clock.month - 1;
    tm.tm_mday = r.clock.day;
    tm.tm_hour = r.clock.hour;
    tm.tm_min = r.clock.minute;
    // Only a positive correction is added; zero or negative leaves the clock as written. Seconds
    // may pass 59 here on purpose.
    tm.tm_sec = r.clock.second + (r.correction > 0 ? r.correction : 0);
    // timegm carries overflowing seconds into minutes, hours and days, so 23:59:58 with a
    // correction of 3 comes back from gmtime_r as 00:00:01 of the next day.
    const std::time_t t = timegm(&tm);
    std::tm out{};
    gmtime_r(&t, &out);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &out);
    return buf;
}

// Counts occurrences of what in text; the search resumes one character after each hit, so
// overlapping hits count too: "aa" occurs twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Fixes and runs of fixes of a movie's records.
struct FixCount {
    // fixes counts records with a fix; runs counts unbroken stretches of them.
    std::size_t fixes = 0, runs = 0;
};
// A run begins at each fix whose previous record had none, and previous starts false, so a fix in
// the first record also opens a run. Fix flags 1,1,0,1 give three fixes in two runs.
FixCount Fixes(const MovieInfo& m) {
    FixCount c;
    bool previous = false;
    for (const auto& r : m.records) {
        if (r.fix) {
            ++c.fixes;
            if (!previous) ++c.runs;
        }
        previous = r.fix;
    }
    return c;
}

// With --all every listed movie must appear exactly once with its written frames and size, and the
// two unlisted roles must appear only under "skipped".
TEST_F(ProgramTest, ScanAllListsEveryRecordingWithTheWrittenMeasures) {
    // Movies the catalogue does not list: no end marker, and a name outside the patterns.
    const std::set<std::string> unlisted = {"no end marker",
                                            "speed-camera flag R, outside the name patterns"};
    for (const CardManifest* card : {kv21_, kv20_}) {
        SCOPED_TRACE(card->root.string());
        const JsonValue v = Json({"scan", "--json", "--all", card->root.string()});
        EXPECT_EQ(v["kind"].string, "card");
        EXPECT_EQ(v["family"].string, card->family == Family::KV20 ? "kv20" : "kv21");
        std::set<std::string> seen;
        for (const JsonValue& rec : v["recordings"].array) {
            // camera counts both sides, null ones included, so 0 means the front side is being
            // checked.
            int camera = 0;
            for (const char* side : {"front", "rear"}) {
                const JsonValue& cam = rec[side];
                if (cam.IsNull()) {
                    ++camera;
                    continue;
                }
                const MovieInfo* mi = ByPath(*card, cam["path"].string);
                ASSERT_NE(mi, nullptr) << cam["path"].string;
                seen.insert(mi->path.string());
                const bool combined = mi->camera == "combined";
                EXPECT_EQ(cam["frames"].number, mi->video[0].frameCount) << mi->fileName;
                // A combined movie's size is not compared, since it carries both cameras.
                if (!combined) {
                    EXPECT_EQ(cam["size"].number, static_cast<double>(mi->fileSize));
                }
                if (combined) {
                    EXPECT_TRUE(rec["combined"].boolean);
                    EXPECT_TRUE(rec["rear"].IsNull());
                }
                // The start time comes from the front movie's first record, or from the rear's
                // when the recording has no front.
                if (camera == 0 || rec["front"].IsNull()) {
                    EXPECT_EQ(rec["startTime"].string, RecordTime(mi->records.at(0)))
                        << mi->fileName;
                }
                ++camera;
            }
            // index must equal the recording's position in the array, found by pointer difference
            // from the array's start.
            EXPECT_EQ(rec["index"].number, &rec - v["recordings"].array.data());
        }
        // Each written movie is seen once, except those whose role is in unlisted, which are seen
        // never.
        for (const MovieInfo& mi : card->movies)
            EXPECT_EQ(seen.count(mi.path.string()), unlisted.count(mi.role) ? 0u : 1u)
                << mi.fileName << " (" << mi.role << ")";
        // The movies left out are named with why: exactly the unlisted ones.
        std::map<std::string, std::string> skipped;
        for (const JsonValue& s : v["skipped"].array) skipped[s["path"].string] = s["reason"].string;
        for (const MovieInfo& mi : card->movies) {
            if (!unlisted.count(mi.role)) {
                EXPECT_EQ(skipped.count(mi.path.string()), 0u) << mi.fileName;
                continue;
            }
            ASSERT_EQ(skipped.count(mi.path.string()), 1u) << mi.fileName;
            // The reason has to mention the cause: "end marker" for the movie without one, "name"
            // for the misnamed one.
            EXPECT_NE(skipped[mi.path.string()].find(mi.role == "no end marker" ? "end marker" : "name"),
                      std::string::npos)
                << skipped[mi.path.string()];
        }
    }
    // The text form of the same scan reports skipped movies on a "Skipped: " line.
    const CliResult text = Cli({"scan", "--all", kv20_->root.string()});
    EXPECT_NE(text.out.find("Skipped: "), std::string::npos) << text.out;
}

// Standard base64 back to bytes (the test's own decoder).
std::string FromBase64(const std::string& text) {
    // Decodes six bits per digit into acc and emits a byte whenever eight or more bits are held;
    // four digits give 24 bits and three bytes. Decoding stops at the first '=', and any leftover
    // bits under eight are dropped.
    static const std::string digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        acc = (acc << 6) | static_cast<std::uint32_t>(digits.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

TEST_F(ProgramTest, PathsThatAreNotUtf8CanBeReopenedFromTheJson) {
    test::TempDir dir("quillar-bytes");
    // The folder name ends in the bytes 0xFF 0xFE, which are not valid UTF-8, while the movie
    // names copied into it are.
    const fs::path folder = dir.path() / "trip\xFF\xFE";
    fs::create_directories(folder);
    const MovieInfo& front = Movie(*kv20_, "pair", "front");
    const MovieInfo& rear = Movie(*kv20_, "pair", "rear");
    fs::copy_file(front.path, folder / front.fileName);
    fs::copy_file(rear.path, folder / rear.fileName);

    const JsonValue v = Json({"scan", "--json", "--family", "kv20", "--all", folder.string()});
    ASSERT_EQ(v["recordings"].array.size(), 1u);
    const JsonValue& cam = v["recordings"][0]["front"];
    // The readable "path" shows the bad bytes escaped as the text \xFF\xFE, and pathBytes carries
    // the raw path in base64.
    EXPECT_NE(cam["path"].string.find("trip\\xFF\\xFE/"), std::string::npos) << cam["path"].string;
    ASSERT_TRUE(cam.Has("pathBytes"));
    // Decoding pathBytes gives back the exact path on disk, so the file can be reopened from the
    // JSON.
    EXPECT_EQ(FromBase64(cam["pathBytes"].string), (folder / front.fileName).string());
    EXPECT_TRUE(fs::exists(FromBase64(cam["pathBytes"].string)));
    EXPECT_FALSE(cam.Has("nameBytes"));  // the file name itself is UTF-8
    // The scanned source folder gets the same base64 form under sourceBytes.
    EXPECT_EQ(FromBase64(v["sourceBytes"].string), folder.string());

    const CliResult text = Cli({"scan", "--family", "kv20", "--all", folder.string()});
    ASSERT_EQ(text.status, 0) << text.err;
    // The text listing escapes the bad bytes the same way as the JSON path.
    EXPECT_NE(text.out.find("front: " + (dir.path() / "trip").string() + "\\xFF\\xFE/"), std::string::npos)
        << text.out;
}

TEST_F(ProgramTest, ScanShowsTheTreeTheFirstFolderAndTheTriggerFilter) {
    const JsonValue v = Json({"scan", "--json", kv21_->root.string()});
    ASSERT_FALSE(v["folders"].array.empty());
    EXPECT_EQ(v["folders"][0]["name"].string, "20240517_001");
    // The first date folder holds continuous, impact, manual, parking, parking-impact and
    // speed-camera-flag recordings.
    EXPECT_EQ(v["folders"][0]["triggers"].string, "AMGPSO");
    // Without --all only the first date folder is listed, so every recording's file sits directly
    // in it.
    EXPECT_EQ(v["folder"].string, (kv21_->root / "20240517_001").string());
    for (const JsonValue& rec : v["recordings"].array) {
        const std::string key =
            rec["front"].IsNull() ? rec["rear"]["path"].string : rec["front"]["path"].string;
        EXPECT_EQ(fs::path(key).parent_path(), kv21_->root / "20240517_001");
    }

    // The filter takes a trigger word and a letter together; total stays the unfiltered count.
    const JsonValue g = Json({"scan", "--json", "--triggers", "impact,M", kv21_->root.string()});
    ASSERT_FALSE(g["recordings"].array.empty());
    EXPECT_EQ(g["total"].number, v["total"].number);
    // Recordings without a trigger letter pass every filter, as in the viewer's list.
    std::set<std::string> triggers;
    for (const JsonValue& rec : g["recordings"].array)
        triggers.insert(rec["trigger"].IsNull() ? "-" : rec["trigger"].string);
    // Only G and M recordings remain, plus those without a trigger, shown here as "-".
    EXPECT_EQ(triggers, (std::set<std::string>{"G", "M", "-"}));

    // --folder lists a nested date folder (the tree shows only its parent at the top).
    const fs::path deep = kv21_->root / "20240518_002" / "20240518_002";
    // --folder takes a path relative to the card root, reaching the nested date folder.
    const JsonValue d = Json(
        {"scan", "--json", "--folder", "20240518_002/20240518_002", kv21_->root.string()});
    EXPECT_EQ(d["folder"].string, deep.string());
    std::set<std::string> fronts;
    for (const JsonValue& rec : d["recordings"].array) fronts.insert(rec["front"]["name"].string);
    std::set<std::string> written;
    for (const MovieInfo& mi : kv21_->movies)
        if (mi.path.parent_path() == deep && mi.camera == "front") written.insert(mi.fileName);
    EXPECT_EQ(fronts, written);
    // An unknown folder is a failure, status 1, not a usage error.
    EXPECT_EQ(Cli({"scan", "--folder", "no-such-folder", kv21_->root.string()}).status, 1);

    // The text form names the recordings too; a movie file is a source of one recording.
    const CliResult text = Cli({"scan", kv21_->root.string()});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("001_093000ANN"), std::string::npos);
    const MovieInfo& pair = Movie(*kv21_, "pair", "front");
    // A single movie path scans as one recording, and its rear partner is found beside it.
    const JsonValue one = Json({"scan", "--json", pair.path.string()});
    ASSERT_EQ(one["recordings"].array.size(), 1u);
    EXPECT_EQ(one["recordings"][0]["rear"]["path"].string,
              Movie(*kv21_, "pair", "rear").path.string());
}

TEST_F(ProgramTest, InfoReportsTracksFramesAndTelemetryBlock) {
    for (const MovieInfo* mi : {&Movie(*kv21_, "pair", "front"),
                                &Movie(*kv21_, "pair, fixed 1000-slot telemetry", "rear"),
                                &Movie(*kv20_, "combined", "combined")}) {
        SCOPED_TRACE(mi->fileName);
        const JsonValue v = Json({"info", "--json", "--boxes", mi->path.string()});
        EXPECT_EQ(v["fileSize"].number, static_cast<double>(mi->fileSize));
        EXPECT_EQ(v["frames"].number, mi->video[0].frameCount);
        EXPECT_EQ(v["width"].number, mi->video[0].width);
        EXPECT_EQ(v["height"].number, mi->video[0].height);
        // The expected rate is a million divided by the written sample delta, so a delta of 33333
        // gives about 30.0003.
        EXPECT_NEAR(v["frameRate"].number, 1e6 / mi->video[0].sttsDelta, 0.01);
        ASSERT_EQ(v["tracks"].array.size(), static_cast<std::size_t>(mi->trackCount));
        // Video tracks come first in written order; the sound track follows at index video.size().
        for (std::size_t t = 0; t < mi->video.size(); ++t) {
            EXPECT_EQ(v["tracks"][t]["handler"].string, "vide");
            EXPECT_EQ(v["tracks"][t]["samples"].number, mi->video[t].frameCount);
        }
        EXPECT_EQ(v["tracks"][mi->video.size()]["handler"].string, "soun");
        EXPECT_EQ(v["tracks"][mi->video.size()]["samples"].number, mi->audio.sampleCount);
        EXPECT_EQ(v["telemetry"]["records"].number, mi->telemetry.recordCount);
        EXPECT_EQ(v["telemetry"]["offset"].number, static_cast<double>(mi->telemetry.offset));
        EXPECT_EQ(v["telemetry"]["version"].string, mi->telemetry.version);
        EXPECT_EQ(v["boxes"][0]["type"].string, "ftyp");
        EXPECT_EQ(v["boxes"][1]["type"].string, "mdat");
        // The mdat box size counts its 8-byte header on top of the payload the writer recorded.
        EXPECT_EQ(v["boxes"][1]["size"].number, static_cast<double>(mi->mdatPayloadSize + 8));
    }
}

TEST_F(ProgramTest, TelemetryGivesEveryRecordAndItsEvents) {
    for (const MovieInfo* mi : {&Movie(*kv21_, "pair, rear trigger differs, GPS gap", "front"),
                                &Movie(*kv20_, "pair, rear trigger differs, GPS gap", "front")}) {
        SCOPED_TRACE(mi->fileName);
        const JsonValue v = Json({"telemetry", "--json", mi->path.string()});
        const auto& points = v["points"].array;
        // One point and one sample per written record, in record order.
        ASSERT_EQ(points.size(), mi->records.size());
        ASSERT_EQ(v["samples"].array.size(), mi->records.size());
        std::size_t withoutFix = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto& r = mi->records[i];
            EXPECT_EQ(points[i]["fix"].boolean, r.fix) << i;
            withoutFix += r.fix ? 0 : 1;
            // Position and speed are compared only for records with a fix.
            if (r.fix) {
                EXPECT_NEAR(points[i]["latitude"].number, r.latitude, 1e-6) << i;
                EXPECT_NEAR(points[i]["longitude"].number, r.longitude, 1e-6) << i;
                EXPECT_EQ(points[i]["speed"].number, r.speedKmh) << i;
            }
            EXPECT_EQ(points[i]["time"].string, RecordTime(r)) << i;
        }
        EXPECT_GT(withoutFix, 0u);  // the card writer leaves a stretch without fix here
        // Every onset of an impact on the fore-aft axis written into the records is an event
        // of kind 2 (X axis) at that record.
        std::set<int> impactX;
        for (const JsonValue& e : v["events"].array)
            if (e["kind"].number == 2) impactX.insert(static_cast<int>(e["record"].number));
        std::set<int> written;
        for (std::size_t i = 0; i < mi->records.size(); ++i)
            if (mi->records[i].impactAxis == 'X' &&
                (i == 0 || mi->records[i - 1].impactAxis != 'X'))
                written.insert(static_cast<int>(i));
        EXPECT_FALSE(written.empty());
        EXPECT_EQ(impactX, written);

        const CliResult csv = Cli({"telemetry", mi->path.string()});
        EXPECT_EQ(csv.status, 0);
        // Without --json the output is CSV: one line per record plus the header line.
        EXPECT_EQ(Count(csv.out, "\n"), mi->records.size() + 1);
        EXPECT_EQ(csv.out.rfind("record,frame,time,fix,latitude,longitude,speed_kmh", 0), 0u);
    }
}

TEST_F(ProgramTest, RouteExportsValidateAndMatchTheFixes) {
    test::TempDir out("quillar-cli-route");
    const JsonValue all = Json({"scan", "--json", "--all", kv21_->root.string()});
    FixCount expected;
    // Each recording's fixes are counted from its front movie, or its rear movie when it has no
    // front.
    for (const JsonValue& rec : all["recordings"].array) {
        const std::string key =
            rec["front"].IsNull() ? rec["rear"]["path"].string : rec["front"]["path"].string;
        const FixCount c = Fixes(*ByPath(*kv21_, key));
        expected.fixes += c.fixes;
        expected.runs += c.runs;
    }
    // More runs than recordings means at least one recording holds a gap, so the run checks below
    // are not trivial.
    ASSERT_GT(expected.runs, all["recordings"].array.size());  // some recording has a gap

    const fs::path gpx = out / "route.gpx";
    ASSERT_EQ(Cli({"gpx", kv21_->root.string(), gpx.string()}).status, 0);
    // xmllint with --noout prints nothing and exits 0 only for well-formed XML.
    EXPECT_EQ(std::system(("xmllint --noout '" + gpx.string() + "'").c_str()), 0);
    const std::string g = test::ReadWholeFile(gpx);
    EXPECT_NE(
        g.find(
            "<gpx version=\"1.1\" creator=\"Quillar\" xmlns=\"http://www.topografix.com/GPX/1/1\""),
        std::string::npos);
    EXPECT_EQ(Count(g, "<trkpt "), expected.fixes);
    // Each run of fixes is its own track segment, and each fix its own track point.
    EXPECT_EQ(Count(g, "<trkseg>"), expected.runs);
    EXPECT_GT(Count(g, "<wpt "), 0u);
    // The last waypoint comes before the first track.
    EXPECT_LT(g.rfind("<wpt "), g.find("<trk>"));  // waypoints precede tracks
    // Each track point: lat/lon attributes, then the time, then the extensions.
    const std::regex trkpt(
        R"(<trkpt lat="-?\d+(\.\d+)?" lon="-?\d+(\.\d+)?"><time>\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d</time><extensions>)");
    // Every track point must match the full pattern, so attribute order and element order are
    // checked as well as the count.
    EXPECT_EQ(static_cast<std::size_t>(std::distance(
                  std::sregex_iterator(g.begin(), g.end(), trkpt), std::sregex_iterator())),
              expected.fixes);

    const fs::path kml = out / "route.kml";
    ASSERT_EQ(Cli({"kml", kv21_->root.string(), kml.string()}).status, 0);
    EXPECT_EQ(std::system(("xmllint --noout '" + kml.string() + "'").c_str()), 0);
    const std::string k = test::ReadWholeFile(kml);
    // The KML likewise has one gx:Track per run and one gx:coord per fix.
    EXPECT_EQ(Count(k, "<gx:Track>"), expected.runs);
    EXPECT_EQ(Count(k, "<gx:coord>"), expected.fixes);

    const fs::path geo = out / "route.geojson";
    ASSERT_EQ(Cli({"geojson", "--utc-offset", "+09:00", kv21_->root.string(), geo.string()}).status,
              0);
    const JsonValue v = ParseJson(test::ReadWholeFile(geo));
    std::size_t coords = 0, lines = 0;
    for (const JsonValue& f : v["features"].array) {
        // Only MultiLineString features carry the route; each of their lines is one run.
        if (f["geometry"]["type"].string != "MultiLineString") continue;
        for (const JsonValue& line : f["geometry"]["coordinates"].array) {
            ++lines;
            coords += line.array.size();
        }
    }
    EXPECT_EQ(coords, expected.fixes);
    EXPECT_EQ(lines, expected.runs);
    // Times stay in UTC with a trailing Z even though --utc-offset is given.
    EXPECT_EQ(v["features"][0]["properties"]["times"][0][0].string.back(), 'Z');

    // An existing output is replaced only with --yes.
    EXPECT_EQ(Cli({"gpx", kv21_->root.string(), gpx.string()}).status, 3);
    EXPECT_EQ(Cli({"gpx", "--yes", kv21_->root.string(), gpx.string()}).status, 0);
}

TEST_F(ProgramTest, CsvWritesOneRowPerRecordingAndAsksBeforeOverwriting) {
    test::TempDir out("quillar-cli-csv");
    const JsonValue all = Json({"scan", "--json", "--all", kv20_->root.string()});
    const CliResult r = Cli({"csv", kv20_->root.string(), out.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The first line of standard output is the written file's path.
    const fs::path file = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(file.parent_path(), out.path());
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex(R"(Dv_\d{8}_\d{6}\.csv)")));
    const std::string text = test::ReadWholeFile(file);
    // The default encoding starts the file with the UTF-8 byte-order mark.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    // Lines end in CRLF: one per recording of the --all scan plus the header.
    EXPECT_EQ(Count(text, "\r\n"), all["recordings"].array.size() + 1);

    const CliResult again = Cli({"csv", kv20_->root.string(), out.path().string()});
    EXPECT_EQ(again.status, 3);
    // The refusal carries the viewer's text 94 in the row the program chose.
    EXPECT_NE(again.err.find(UiTextInRow(kRowLikeTheProgram, 94)), std::string::npos);
    const CliResult sjis =
        Cli({"csv", "--yes", "--encoding", "cp932", kv20_->root.string(), out.path().string()});
    EXPECT_EQ(sjis.status, 0) << sjis.err;
    // "ファイル名" in Shift-JIS, no byte-order mark.
    EXPECT_EQ(test::ReadWholeFile(file).rfind("\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC", 0), 0u);
}

TEST_F(ProgramTest, DeleteRecyclesOnACardAndTrashesElsewhereOnlyWhenConfirmed) {
    test::TempDir work("quillar-cli-delete");
    const fs::path card = work / "card";
    fs::copy(kv21_->root, card, fs::copy_options::recursive);
    // QUILLAR_CARD_ROOTS marks the copy as a card; XDG_DATA_HOME sends the desktop trash into the
    // work folder.
    const std::map<std::string, std::string> env = {{"QUILLAR_CARD_ROOTS", card.string()},
                                                    {"XDG_DATA_HOME", (work / "data").string()}};
    const fs::path front = card / "20240517_001" / "001_093000ANN_F.MP4";
    const fs::path rear = card / "20240517_001" / "001_093002ANN_R.MP4";
    ASSERT_TRUE(fs::exists(front) && fs::exists(rear));

    // Without --yes delete refuses with status 3, names --yes, and leaves both files in place.
    const CliResult refused = Cli({"delete", card.string(), "001_093000ANN"}, env);
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("--yes"), std::string::npos);
    EXPECT_TRUE(fs::exists(front) && fs::exists(rear));

    const std::size_t recycledBefore =
        std::distance(fs::directory_iterator(card / "Delete Folder"), fs::directory_iterator());
    const CliResult done =
        Cli({"delete", "--yes", card.string(), "20240517_001/001_093000ANN"}, env);
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, "001_093000ANN\n");
    EXPECT_FALSE(fs::exists(front) || fs::exists(rear));
    EXPECT_EQ(
        std::distance(fs::directory_iterator(card / "Delete Folder"), fs::directory_iterator()),
        static_cast<std::ptrdiff_t>(recycledBefore + 2));
    // The deleted recording no longer appears even in an --all scan.
    EXPECT_EQ(Cli({"scan", "--json", "--all", card.string()}, env).out.find("001_093000ANN"),
              std::string::npos);

    // Outside a card: the desktop trash.
    const fs::path folder = work / "plain";
    fs::create_directories(folder);
    fs::copy(kv21_->root / "20240517_001" / "003_093011MNN_F.MP4", folder);
    fs::copy(kv21_->root / "20240517_001" / "003_093012MNN_R.MP4", folder);
    const CliResult trashed =
        Cli({"delete", "--yes", "--family", "kv21", folder.string(), "0"}, env);
    ASSERT_EQ(trashed.status, 0) << trashed.err;
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(work / "data" / "Trash" / "files" / "003_093011MNN_F.MP4"));
    EXPECT_TRUE(fs::exists(work / "data" / "Trash" / "info" / "003_093012MNN_R.MP4.trashinfo"));
}

TEST_F(ProgramTest, JoinWritesOneMoviePerCameraAndKeepsNoSplitFiles) {
    test::TempDir out("quillar-cli-join");
    const MovieInfo& first = Movie(*kv20_, "combined", "combined");
    const MovieInfo& second = Movie(*kv20_, "combined, parked", "combined");
    const std::vector<std::string> args = {
        "join",         "--camera",     "both", "-o", out.path().string(), kv20_->root.string(),
        first.fileName, second.fileName};
    const CliResult r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Outputs take the first movie's name with a "JB02_" prefix and _M or _R; each holds the
    // frames of both movies on that camera.
    const fs::path front = out / "JB02_003_093011M_M.MP4", rear = out / "JB02_003_093011M_R.MP4";
    EXPECT_EQ(r.out, front.string() + "\n" + rear.string() + "\n");
    EXPECT_EQ(ProbeFrames(front), first.video[0].frameCount + second.video[0].frameCount);
    EXPECT_EQ(ProbeFrames(rear), first.video[1].frameCount + second.video[1].frameCount);
    // Exactly two files: no per-camera split of a combined input is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 2);

    // The outputs exist now: replaced only when the question is answered.
    std::vector<std::string> again = args;
    EXPECT_EQ(Cli(again).status, 3);
    // --yes goes right after the command name, before the other options.
    again.insert(again.begin() + 1, "--yes");
    EXPECT_EQ(Cli(again).status, 0);

    // The selection rules: one run of the list, a movie for every chosen camera.
    const std::string card21 = kv21_->root.string();
    // The chosen recordings must be one unbroken stretch of the list; a gap is a usage error
    // naming the recording in between.
    const CliResult gap =
        Cli({"join", "-o", out.path().string(), card21, "001_093000ANN", "003_093011MNN"});
    EXPECT_EQ(gap.status, 2);
    EXPECT_NE(gap.err.find("002_093005GNN lies between"), std::string::npos);
    // Asking for a camera that some chosen recording lacks is a usage error carrying the viewer's
    // text 181.
    const CliResult noRear = Cli({"join", "--camera", "rear", "-o", out.path().string(), card21,
                                  "JB02_009_093042ANN", "JM01_010_093047MNN"});
    EXPECT_EQ(noRear.status, 2);
    EXPECT_NE(noRear.err.find(UiTextInRow(kRowLikeTheProgram, 181)), std::string::npos);
    EXPECT_EQ(Cli({"join", card21, "0", "1"}).status, 2);  // no -o
}

TEST_F(ProgramTest, SaveCopiesRecordingsAndSplitsCombinedMovies) {
    test::TempDir out("quillar-cli-save");
    const MovieInfo& combined = Movie(*kv20_, "combined", "combined");
    const MovieInfo& pairFront = Movie(*kv20_, "pair", "front");
    const MovieInfo& pairRear = Movie(*kv20_, "pair", "rear");
    // One recording is named by file name, one by full path; the pair's rear comes along, and the
    // combined movie is split into _M and _R files.
    const CliResult r = Cli({"save", "-o", out.path().string(), kv20_->root.string(),
                             combined.fileName, pairFront.path.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<fs::path> expected = {out / pairFront.fileName, out / pairRear.fileName,
                                            out / "003_093011M_M.MP4", out / "003_093011M_R.MP4"};
    for (const fs::path& p : expected) {
        EXPECT_TRUE(fs::exists(p)) << p;
        EXPECT_NE(r.out.find(p.string() + "\n"), std::string::npos) << p;
    }
    // A plain recording is copied byte for byte.
    EXPECT_EQ(test::ReadWholeFile(out / pairFront.fileName), test::ReadWholeFile(pairFront.path));
    EXPECT_EQ(ProbeFrames(out / "003_093011M_R.MP4"), combined.video[1].frameCount);
    // Exactly four files: the two pair movies and the two halves of the split.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 4);

    // Front camera only: the rear files are not written.
    test::TempDir frontOnly("quillar-cli-save-front");
    ASSERT_EQ(Cli({"save", "--camera", "front", "-o", frontOnly.path().string(),
                   kv20_->root.string(), pairFront.fileName})
                  .status,
              0);
    EXPECT_TRUE(fs::exists(frontOnly / pairFront.fileName));
    EXPECT_FALSE(fs::exists(frontOnly / pairRear.fileName));
}

TEST_F(ProgramTest, ViewerMessagesFollowTheLanguageSettingThenTheEnvironment) {
    test::TempDir work("quillar-cli-language");
    const fs::path text = work / "notes.txt";
    std::ofstream(text) << "not a movie";
    const fs::path settings = work / "settings";
    fs::create_directory(settings);
    struct Case {
        const char* setting;  // DISPLAY/LANGUAGE, "" for none
        const char* lcAll;
        const char* language;
        int row;
    };
    // Row 0 goes with "ja" and row 1 with "en"; a setting overrides LC_ALL, and LANGUAGE "de:en"
    // picks row 1 for a German locale.
    const Case cases[] = {
        {"", "en_US.UTF-8", "", 1}, {"", "ja_JP.UTF-8", "", 0}, {"", "de_DE.UTF-8", "de:en", 1},
        {"", "C.UTF-8", "", 0},     {"ja", "en_US.UTF-8", "", 0}, {"en", "ja_JP.UTF-8", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + "|" + c.lcAll + "|" + c.language);
        // The settings file is rewritten each case; an empty setting leaves LANGUAGE= blank, so
        // the environment decides.
        std::ofstream(settings / "Default_Folder.ini") << "[DISPLAY]\nLANGUAGE=" << c.setting << "\n";
        const CliResult r = Cli({"info", "--family", "kv21", text.string()},
                                {{"QUILLAR_SETTINGS_DIR", settings.string()},
                                 {"LC_ALL", c.lcAll},
                                 {"LANGUAGE", c.language}});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(UiTextInRow(c.row, 100)), std::string::npos) << r.err;
        // The same text in the other row, 1 - row, must not appear, so exactly one language is
        // used.
        EXPECT_EQ(r.err.find(UiTextInRow(1 - c.row, 100)), std::string::npos) << r.err;
    }
}

TEST_F(ProgramTest, FailuresAndUsageErrorsSayWhatAndExitNonZero) {
    test::TempDir work("quillar-cli-errors");
    const fs::path loose = work / "loose.MP4";  // a movie away from any card: no marker file
    fs::copy(Movie(*kv21_, "pair", "front").path, loose);
    const fs::path text = work / "notes.txt";
    std::ofstream(text) << "not a movie";
    const std::string card = kv21_->root.string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string inErr;
    };
    // Status 2 is a usage error caught before work, status 1 a failure while working; each case
    // names the text stderr must contain.
    const std::vector<Case> cases = {
        {{}, 2, "Usage: quillar-cli"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"scan", "--bogus", card}, 2, "unknown option '--bogus'"},
        {{"scan"}, 2, "Usage: quillar-cli scan"},
        {{"scan", card, card}, 2, "too many arguments"},
        {{"scan", "--family", "kv99", card}, 2, "--family must be kv20 or kv21"},
        {{"scan", "--all", "--folder", "x", card}, 2, "cannot be given together"},
        {{"scan", "--triggers", "GX", card}, 2, "unknown trigger"},
        {{"scan", (work / "missing").string()}, 1, "No such file or directory"},
        {{"info", loose.string()}, 2, "--family kv20 or --family kv21"},
        {{"info", "--family", "kv21", text.string()}, 1, UiTextInRow(kRowLikeTheProgram, 100)},
        {{"info", card}, 2, "info takes one movie file"},
        {{"telemetry", "--family", "kv21", text.string()}, 1, UiTextInRow(kRowLikeTheProgram, 100)},
        {{"csv", card, (work / "missing").string()}, 1, UiTextInRow(kRowLikeTheProgram, 97)},
        {{"gpx", "--utc-offset", "9", card, (work / "x.gpx").string()}, 2, "--utc-offset"},
        {{"delete", "--yes", card, "999_999999ANN"}, 2, "no recording '999_999999ANN'"},
        {{"delete", "--yes", card, "4000"}, 2, "no recording number 4000"},
        {{"join", "--upload", "--camera", "both", "-o", work.path().string(), card, "0"},
         2,
         "--upload converts the front"},
        {{"join", "--flip", "-o", work.path().string(), card, "0", "1"}, 2, "belong to --upload"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        const CliResult r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << joined << "\n" << r.err;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << joined << "\n" << r.err;
        // Nothing goes to standard output on any of these errors.
        EXPECT_TRUE(r.out.empty()) << joined;
    }
    // With --family the loose movie opens.
    EXPECT_EQ(Cli({"info", "--family", "kv21", loose.string()}).status, 0);
    // Every command's --help exits 0, starts its output with its own usage line and documents
    // --family.
    for (const char* command : {"scan", "info", "telemetry", "csv", "gpx", "kml", "geojson", "join",
                                "save", "convert", "still", "delete"}) {
        const CliResult h = Cli({command, "--help"});
        EXPECT_EQ(h.status, 0) << command;
        EXPECT_EQ(h.out.rfind(std::string("Usage: quillar-cli ") + command, 0), 0u) << command;
        EXPECT_NE(h.out.find("--family"), std::string::npos) << command;
    }
}

TEST_F(ProgramTest, OnlyTheCommandsThatDecodeLoadTheCodecLibraries) {
    // The dynamic loader names every library it loads (LD_DEBUG=libs); the codec libraries
    // show up only for a command that draws or encodes pictures, run by the media program.
    test::TempDir out("quillar-cli-libs");
    // The card path is built from the fixture's directory rather than taken from kv21_.
    const std::string card = (*dir_ / "kv21").string();
    const std::string movie = Movie(*kv21_, "pair", "front").path.string();
    const struct {
        std::vector<std::string> args;
        bool codecs;
    } cases[] = {
        {{"--help"}, false},
        {{"still", "--help"}, false},
        {{"scan", "--json", "--all", card}, false},
        {{"info", "--json", movie}, false},
        {{"telemetry", "--csv", movie}, false},
        {{"still", "--yes", movie, (out / "still.jpg").string()}, true},
    };
    for (const auto& c : cases) {
        // LD_DEBUG=libs makes the dynamic loader report each library it loads on standard error.
        const CliResult r = Cli(c.args, {{"LD_DEBUG", "libs"}});
        // The loader output is long, so only the last 2000 characters of stderr are shown on
        // failure.
        EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
        // libavcodec must be named exactly when the case expects codec libraries.
        EXPECT_EQ(r.err.find("libavcodec") != std::string::npos, c.codecs) << c.args[0] << " " << c.args[1];
    }
    // The still command, which loaded the codecs, wrote its picture.
    EXPECT_TRUE(fs::is_regular_file(out / "still.jpg"));
}

}  // namespace
}  // namespace quillar
