// The command-line program lists the same events as the graph: for movies with marks of a
// written card of each family, the events of `telemetry --json` and the event points of `geojson` are
// the graph's event list for that movie.
#include <gtest/gtest.h>

#include "cli/CliRunner.h"
#include "cli/MiniJson.h"
#include "common/TempDir.h"
#include "mp4/Telemetry.h"
#include "tools/mkcard/MkCard.h"
#include "views/EventDetectors.h"

namespace quillar::views {
namespace {

using Events = std::vector<std::tuple<int, int, int>>;  // kind, record, frame

TEST(CliEvents, RouteExportsListTheGraphsEvents) {
    test::TempDir dir("quillar-views-cli");
    int moviesWithEvents = 0;
    for (bool kv20 : {true, false}) {
        mkcard::CardOptions o;
        o.family = kv20 ? mkcard::Family::KV20 : mkcard::Family::KV21;
        const auto card = mkcard::WriteCard(o, dir / (kv20 ? "kv20" : "kv21"));
        int checked = 0;
        for (const mkcard::MovieInfo& mi : card.movies) {
            if (mi.records.empty() || mi.video.empty() || checked == 4) continue;
            // Movies with marks (the program is run twice for each: keep the run short).
            bool marked = false;
            for (const auto& r : mi.records)
                marked |= r.manualMark || r.impactAxis != ' ' || r.parkingMark || r.overSpeed ||
                          r.emergencyStop || r.driveSupport != 'N';
            if (!marked) continue;
            ++checked;
            const std::string path = mi.path.string();
            SCOPED_TRACE(path);
            const test::CliResult t =
                test::RunProgram(QUILLAR_CLI_PATH, {"telemetry", "--json", path});
            ASSERT_EQ(t.status, 0) << path << t.err;
            const test::JsonValue tj = test::ParseJson(t.out);

            sSENSORSET set;
            ASSERT_TRUE(ParseTelemetry(set, path, kv20 ? Family::KV20 : Family::KV21));
            BuildFrameMap(set, static_cast<int64_t>(tj["frames"].number));
            Events graph;
            for (const EventEntry& e : BuildEventList(set, kv20, {}))
                graph.push_back({e.kind, e.record, e.frame});

            Events cli;
            for (const auto& e : tj["events"].array)
                cli.push_back({static_cast<int>(e["kind"].number),
                               static_cast<int>(e["record"].number),
                               static_cast<int>(e["frame"].number)});
            EXPECT_EQ(cli, graph) << path;
            moviesWithEvents += !graph.empty();

            // GeoJSON: one point per event that has a position, in the same order.
            const test::CliResult g = test::RunProgram(QUILLAR_CLI_PATH, {"geojson", path, "-"});
            ASSERT_EQ(g.status, 0) << path << g.err;
            Events points;
            const test::JsonValue gj = test::ParseJson(g.out);
            for (const auto& f : gj["features"].array) {
                const auto& p = f["properties"];
                if (p["kind"].string != "event") continue;
                points.push_back({static_cast<int>(p["event"].number),
                                  static_cast<int>(p["record"].number),
                                  static_cast<int>(p["frame"].number)});
            }
            std::size_t k = 0;
            for (const auto& e : graph)
                if (k < points.size() && points[k] == e) ++k;
            EXPECT_EQ(k, points.size()) << path << ": an exported event is not in the graph's list";
            EXPECT_GE(points.size() * 2, graph.size()) << path;  // most events have a position
        }
    }
    EXPECT_GE(moviesWithEvents, 4);
}

}  // namespace
}  // namespace quillar::views
