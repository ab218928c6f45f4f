// csv, gpx, kml, geojson: the recording list and the routes as files for other programs.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "catalogue/CsvExport.h"
#include "cli/Commands.h"
#include "cli/RouteExport.h"
#include "mp4/Mp4Reader.h"
#include "mp4/Telemetry.h"
#include "text/UiText.h"

namespace fs = std::filesystem;

namespace quillar::cli {

namespace {


}  // namespace

int RunCsv(Context& ctx) {
    int status = kExitOk;
    const auto source = OpenSource(ctx, ctx.args.operands[0], status);
    if (!source) return status;
    // UTF-8 with a byte order mark is the default. "utf8" and "utf-8" select it, and "cp932",
    // "shift-jis" and "sjis" all select Cp932.
    CsvEncoding encoding = CsvEncoding::Utf8WithBom;
    if (const auto e = ctx.args.Value("encoding")) {
        if (*e == "utf-8" || *e == "utf8")
            encoding = CsvEncoding::Utf8WithBom;
        else if (*e == "cp932" || *e == "shift-jis" || *e == "sjis")
            encoding = CsvEncoding::Cp932;
        else
            return UsageError(ctx, "--encoding must be utf-8 or cp932, not '" + *e + "'");
    }
    const fs::path outDir = ctx.args.operands[1];
    std::error_code ec;
    // The output folder is checked before the recordings are collected, so a bad folder fails
    // without scanning the source.
    if (!fs::is_directory(outDir, ec))
        return Fail(ctx, uitext::kCsvCannotCreate,
                    outDir.string() + ": " + (ec ? ec.message() : std::string("not a folder")));

    EntryVector entries;
    if (!CollectAllRecordings(ctx, *source, entries, status)) return status;

    ProgressBar bar(ctx.io, "CSV");
    CsvExportCallbacks callbacks;
    BindJobCallbacks(ctx, bar, callbacks);
    // The lambda looks up interface texts in the context's text row, so the CSV text follows the
    // same row as the other messages.
    const CsvExportResult r =
        ExportCsvList(entries, outDir, source->family, [&ctx](int n) { return UiTextInRow(ctx.uiRow, n); }, Running(),
                      callbacks, encoding);
    bar.Finish();
    // An interrupted export reports how many rows reached the file before it stopped.
    if (const int status = JobExitStatus(
            ctx, r, uitext::kCsvCannotCreate,
            "interrupted; " + std::to_string(r.rows) + " rows written to " + r.file.string());
        status != kExitOk)
        return status;
    std::fprintf(ctx.io.out, "%s\n", r.file.string().c_str());
    return kExitOk;
}

int RunRoute(Context& ctx) {
    int status = kExitOk;
    // The command name picks the format: "gpx" and "kml" by name, and any other route command
    // GeoJSON.
    const std::string format = ctx.command->name;
    const auto source = OpenSource(ctx, ctx.args.operands[0], status);
    if (!source) return status;
    RouteOptions options;
    if (const auto off = ctx.args.Value("utc-offset")) {
        options.utcOffsetMinutes = ParseUtcOffset(*off);
        // An empty result from ParseUtcOffset means the text was not an offset.
        if (!options.utcOffsetMinutes)
            return UsageError(ctx,
                              "--utc-offset must look like +09:00 or -05:30, not '" + *off + "'");
    }
    const bool kv20 = source->family == Family::KV20;
    const std::string out = ctx.args.operands[1];

    // The movies whose routes go out: the file given, or every recording of the source.
    struct Item {
        std::string name;
        std::string movie;
    };
    std::vector<Item> items;
    if (source->kind == SourceKind::kFile) {
        // A single file is named by its stem unless AddFile yields an entry, in which case that
        // entry's display name is used.
        items.push_back({source->path.stem().string(), source->path.string()});
        EntryVector one;
        if (AddFile(source->path, one, source->family, ctx.serials) && !one.empty())
            items.back().name = DisplayName(one.front());
    } else {
        EntryVector entries;
        if (!CollectAllRecordings(ctx, *source, entries, status)) return status;
        for (const sMOVIEENTRY& e : entries)
            items.push_back({DisplayName(e), e.frontPath.empty() ? e.rearPath : e.frontPath});
        options.title = source->path.filename().string();
    }

    std::vector<RouteTrack> tracks;
    {
        ProgressBar bar(ctx.io, "Route");
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Interruption is checked before each movie; since the file is written only after the
            // loop, stopping here leaves nothing behind.
            if (!Running().load()) return FailText(ctx, "interrupted; nothing written");
            // A recording that cannot be read fails the export before anything is written: a
            // route with a recording silently missing would pass for the whole drive.
            std::string why;
            MoviePtr movie = OpenMovie(items[i].movie, source->family, &why);
            sSENSORSET set;
            // A movie that opens but whose telemetry fails to parse is reported with this reason.
            if (movie && !ParseTelemetry(set, *movie)) why = "the telemetry block cannot be read";
            if (!movie || !set.loaded) {
                // The bar is finished before the failure message so the two do not share a line.
                bar.Finish();
                return Fail(ctx, uitext::kOpenMovieFailed,
                            items[i].movie + ": " + why + "; nothing written");
            }
            // The frame map is built from the movie's sample count before the track is made from
            // the telemetry.
            BuildFrameMap(set, MovieSampleCount(*movie));
            RouteTrack t = TrackFromTelemetry(set, items[i].name, kv20);
            // A recording with no route points is left out without an error, so the export can
            // hold fewer tracks than recordings.
            if (!t.points.empty()) tracks.push_back(std::move(t));
            // Progress counts finished movies: after the third of ten it shows 3 of 10.
            bar.Update(static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(items.size()));
        }
    }

    // The whole text is built before the output is checked, so the overwrite question comes only
    // once every movie has been read.
    std::string text;
    if (format == "gpx")
        text = WriteGpx(tracks, options);
    else if (format == "kml")
        text = WriteKml(tracks, options);
    else
        text = WriteGeoJson(tracks, options);

    struct stat st {};
    // "-" is not checked for existence or overwrite.
    if (out != "-" && ::stat(out.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return FailText(ctx, out + ": is a folder");
        if (!Confirm(ctx, UiTextInRow(ctx.uiRow, uitext::kFileExistsQuestion) + " (" + out + ")"))
            return kExitDeclined;
    }
    std::string error;
    if (!WriteOutputFile(ctx, out, text, error)) return FailText(ctx, out + ": " + error);
    return kExitOk;
}

}  // namespace quillar::cli
