// telemetry: the points and samples of one movie as CSV or JSON.
#include <cstdio>

#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/RouteExport.h"
#include "mp4/Mp4Reader.h"
#include "mp4/Telemetry.h"

namespace quillar::cli {

namespace {

// Formats through FormatNumber with the given decimals. The CSV rows use 7 for coordinates, 2 for
// speed and 3 for accelerations.
std::string CsvNumber(double v, int decimals) { return FormatNumber(v, decimals); }

}  // namespace

int RunTelemetry(Context& ctx) {
    int status = kExitOk;
    const auto source = OpenSource(ctx, ctx.args.operands[0], status);
    if (!source) return status;
    // A card or folder source is refused here, since the command reads exactly one movie.
    if (source->kind != SourceKind::kFile)
        return UsageError(ctx,
                          ctx.args.operands[0] + " is a folder; telemetry takes one movie file");
    if (ctx.args.Has("json") && ctx.args.Has("csv"))
        return UsageError(ctx, "--json and --csv cannot be given together");
    const std::string path = source->path.string();
    MoviePtr movie = OpenMovieOrFail(ctx, path, source->family, status);
    if (!movie) return status;
    sSENSORSET set;
    // A telemetry block that cannot be parsed fails with the open-movie text.
    if (!ParseTelemetry(set, *movie))
        return Fail(ctx, uitext::kOpenMovieFailed, path + ": the telemetry block cannot be read");
    const std::int64_t frames = MovieSampleCount(*movie);
    // The frame map is built from the movie's sample count before events are detected and before
    // any frame index is written.
    BuildFrameMap(set, frames);
    const bool kv20 = source->family == Family::KV20;
    // The KV20 family switches DetectEvents to its own rules.
    const auto events = DetectEvents(set, kv20);
    // -1 marks a sample with no event. When several events fall on one sample, the first in events
    // keeps its kind. Every event's sample index is used as an index into set.samples.
    std::vector<int> eventOf(set.samples.size(), -1);
    for (const DetectedEvent& e : events)
        if (eventOf[e.sample] < 0) eventOf[e.sample] = e.kind;
    // The CSV pairs points and samples by index, so it stops at the shorter list: 100 points and
    // 98 samples give 98 rows. JSON writes both lists whole.
    const std::size_t n = std::min(set.points.size(), set.samples.size());
    // Missing telemetry only warns, so the CSV header is still written.
    if (set.points.empty() && set.samples.empty()) Warn(ctx, path + ": the movie has no telemetry");

    if (ctx.args.Has("json")) {
        JsonWriter w;
        w.BeginObject();
        w.Path("path", path);
        w.Key("family").String(std::string(FamilyName(source->family)));
        w.Key("frames").Int(frames);
        w.Key("maxAcceleration").Number(set.maxAcceleration, 3);
        w.Key("points").BeginArray();
        for (const sGPSPOINT& p : set.points) {
            w.BeginObject();
            w.Key("record").Int(p.recordIndex);
            w.Key("frame").Int(p.frameIndex);
            w.Key("time");
            const std::string t = IsoTime(p.time);
            // An empty IsoTime result is written as null.
            if (t.empty())
                w.Null();
            else
                w.String(t);
            // A fix is true only when valid equals 1.
            w.Key("fix").Bool(p.valid == 1);
            w.Key("latitude").Number(p.latitude, 7);
            w.Key("longitude").Number(p.longitude, 7);
            w.Key("speed").Number(p.speed, 2);
            w.Key("warning").BeginInlineArray().Int(p.warning[0]).Int(p.warning[1]).EndArray();
            w.EndObject();
        }
        w.EndArray();
        w.Key("samples").BeginArray();
        for (std::size_t i = 0; i < set.samples.size(); ++i) {
            const sGSAMPLE& s = set.samples[i];
            w.BeginObject();
            w.Key("record").Int(s.recordIndex);
            w.Key("frame").Int(s.frameIndex);
            w.Key("x").Number(s.x, 3);
            w.Key("y").Number(s.y, 3);
            w.Key("z").Number(s.z, 3);
            w.Key("eventCode").Int(s.eventCode);
            w.Key("overSpeedCode").Int(s.overSpeedCode);
            w.Key("impactAxis").Int(s.impactAxis);
            w.Key("soundCode").Int(s.soundCode);
            w.Key("voltage").Int(s.voltage);
            w.EndObject();
        }
        w.EndArray();
        w.Key("events").BeginArray();
        for (const DetectedEvent& e : events) {
            const sGSAMPLE& s = set.samples[e.sample];
            w.BeginObject();
            w.Key("kind").Int(e.kind);
            w.Key("name").String(EventKindName(e.kind));
            w.Key("detector").Int(e.detector);
            w.Key("record").Int(s.recordIndex);
            w.Key("frame").Int(s.frameIndex);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
        std::fputs(w.Text().c_str(), ctx.io.out);
        return kExitOk;
    }

    std::FILE* f = ctx.io.out;
    std::fputs(
        "record,frame,time,fix,latitude,longitude,speed_kmh,x_g,y_g,z_g,event_code,"
        "over_speed_code,impact_axis,warning_high,warning_low,sound_code,voltage,event_kind\n",
        f);
    // Record and frame come from the sample; time, position, speed and warnings come from the
    // point of the same index. event_kind stays empty when eventOf is -1.
    for (std::size_t i = 0; i < n; ++i) {
        const sGPSPOINT& p = set.points[i];
        const sGSAMPLE& s = set.samples[i];
        std::fprintf(f, "%d,%d,%s,%d,%s,%s,%s,%s,%s,%s,%d,%d,%d,%d,%d,%d,%d,%s\n", s.recordIndex,
                     s.frameIndex, IsoTime(p.time).c_str(), p.valid == 1 ? 1 : 0,
                     CsvNumber(p.latitude, 7).c_str(), CsvNumber(p.longitude, 7).c_str(),
                     CsvNumber(p.speed, 2).c_str(), CsvNumber(s.x, 3).c_str(),
                     CsvNumber(s.y, 3).c_str(), CsvNumber(s.z, 3).c_str(), s.eventCode,
                     s.overSpeedCode, s.impactAxis, p.warning[0], p.warning[1], s.soundCode,
                     s.voltage, eventOf[i] < 0 ? "" : std::to_string(eventOf[i]).c_str());
    }
    return kExitOk;
}

}  // namespace quillar::cli
