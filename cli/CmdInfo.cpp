// info: what the box reader measures in one movie.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/Commands.h"
#include "cli/Json.h"
#include "mp4/Mp4Reader.h"
#include "mp4/Telemetry.h"

namespace quillar::cli {

namespace {

// Out-of-range reads give 0 instead of failing, so a short or truncated box leaves its fields at
// zero.
std::uint32_t Be32(const std::vector<std::uint8_t>& d, std::size_t at) {
    if (at + 4 > d.size()) return 0;
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) |
           (std::uint32_t{d[at + 2]} << 8) | std::uint32_t{d[at + 3]};
}

std::uint64_t Be64(const std::vector<std::uint8_t>& d, std::size_t at) {
    // Each half goes through Be32, so a half past the end reads as 0.
    return (std::uint64_t{Be32(d, at)} << 32) | Be32(d, at + 4);
}

// A read past the end gives an empty string, and bytes outside printable ASCII become '?'.
std::string FourCc(const std::vector<std::uint8_t>& d, std::size_t at) {
    if (at + 4 > d.size()) return {};
    std::string s;
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = static_cast<char>(d[at + i]);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

const sTAGNODE* FindChild(const sTAGNODE& node, std::string_view type) {
    // Only direct children are searched, and the first match wins.
    for (const sTAGNODE& c : node.children)
        if (c.IsType(type)) return &c;
    return nullptr;
}

// Follows a path of types below `node` ("mdia/minf/stbl/stsd").
const sTAGNODE* FindPath(const sTAGNODE& node, std::initializer_list<std::string_view> types) {
    // Each step searches only the children of the box found by the step before, and a missing step
    // ends the search with null.
    const sTAGNODE* n = &node;
    for (std::string_view t : types) {
        n = FindChild(*n, t);
        if (!n) return nullptr;
    }
    return n;
}

// Each field stays zero or empty when its box is missing or too short, since ReadTrack only fills
// what it finds.
struct TrackInfo {
    std::uint32_t id = 0;
    std::string handler;  // "vide", "soun", ...
    std::string codec;    // first sample description's format
    double width = 0, height = 0;
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;  // in the track's timescale
    std::uint32_t samples = 0;
    std::uint64_t bytes = 0;
};

TrackInfo ReadTrack(const sTAGNODE& trak) {
    TrackInfo t;
    if (const sTAGNODE* tkhd = FindChild(trak, "tkhd")) {
        const auto& d = tkhd->data;
        // Version 1 of the header uses 64-bit times, which moves the track id from byte 12 to byte
        // 20 and the size from byte 76 to byte 88.
        const bool v1 = !d.empty() && d[0] == 1;
        t.id = Be32(d, v1 ? 20 : 12);
        const std::size_t wAt = v1 ? 88 : 76;
        // Sizes are 16.16 fixed point and keep their fraction: 0x07800000 / 65536 gives 1920.0.
        t.width = Be32(d, wAt) / 65536.0;
        t.height = Be32(d, wAt + 4) / 65536.0;
    }
    if (const sTAGNODE* mdhd = FindPath(trak, {"mdia", "mdhd"})) {
        const auto& d = mdhd->data;
        const bool v1 = !d.empty() && d[0] == 1;
        t.timescale = Be32(d, v1 ? 20 : 12);
        // Version 1 holds a 64-bit duration at byte 24, and version 0 a 32-bit one at byte 16,
        // both after the timescale.
        t.duration = v1 ? Be64(d, 24) : Be32(d, 16);
    }
    // The handler type sits after the 4 version and flag bytes and 4 more bytes.
    if (const sTAGNODE* hdlr = FindPath(trak, {"mdia", "hdlr"})) t.handler = FourCc(hdlr->data, 8);
    const sTAGNODE* stbl = FindPath(trak, {"mdia", "minf", "stbl"});
    if (stbl) {
        if (const sTAGNODE* stsd = FindChild(*stbl, "stsd")) {
            // The first entry's format follows the version and flags, the entry count and that
            // entry's size, at byte 12.
            if (!stsd->data.empty()) t.codec = FourCc(stsd->data, 12);
            // A sample description parsed as a container keeps its entries as children.
            if (t.codec.empty() && !stsd->children.empty()) t.codec = stsd->children[0].Type();
        }
        if (const sTAGNODE* stsz = FindChild(*stbl, "stsz")) {
            const auto& d = stsz->data;
            // A nonzero common size means every sample has that size, so 30 samples of 1000 bytes
            // give 30000. A zero size means a table of sizes follows from byte 12.
            const std::uint32_t fixed = Be32(d, 4);
            t.samples = Be32(d, 8);
            if (fixed != 0) {
                t.bytes = std::uint64_t{fixed} * t.samples;
            } else {
                // Only table entries actually present are summed, so a count larger than the box
                // holds cannot read past its data.
                const std::size_t n = std::min<std::size_t>(
                    t.samples, (d.size() - std::min<std::size_t>(d.size(), 12)) / 4);
                for (std::size_t i = 0; i < n; ++i) t.bytes += Be32(d, 12 + 4 * i);
            }
        }
    }
    return t;
}

// Depth first, in file order, without looking inside a track; the order found becomes the index
// shown in the output.
void CollectTracks(const sTAGNODE& node, std::vector<TrackInfo>& out) {
    for (const sTAGNODE& c : node.children) {
        if (c.IsType("trak"))
            out.push_back(ReadTrack(c));
        else
            CollectTracks(c, out);
    }
}

void BoxJson(JsonWriter& w, const sTAGNODE& n) {
    w.BeginObject();
    w.Key("type").String(n.Type());
    // Offset and size are shown for the whole box, assuming an 8-byte header, by moving the
    // payload start back 8 and adding 8 to the payload size.
    w.Key("offset").Int(static_cast<std::int64_t>(n.payloadOffset - 8));
    w.Key("size").Int(static_cast<std::int64_t>(n.payloadSize + 8));
    if (!n.children.empty()) {
        w.Key("children").BeginArray();
        for (const sTAGNODE& c : n.children) BoxJson(w, c);
        w.EndArray();
    }
    w.EndObject();
}

void BoxText(std::FILE* f, const sTAGNODE& n, int level) {
    // Nesting is shown by level * 2 spaces after two leading ones, so a box at level 2 starts 6
    // spaces in.
    std::fprintf(f, "  %*s%s  offset %llu  size %llu\n", level * 2, "", n.Type().data(),
                 static_cast<unsigned long long>(n.payloadOffset - 8),
                 static_cast<unsigned long long>(n.payloadSize + 8));
    for (const sTAGNODE& c : n.children) BoxText(f, c, level + 1);
}

// Exactly n bytes are copied, without stopping at a zero byte, which becomes '?'. With n of 0 the
// result is empty.
std::string Chars(const char* p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += (p[i] >= 0x20 && p[i] < 0x7F) ? p[i] : '?';
    return s;
}

}  // namespace

int RunInfo(Context& ctx) {
    int status = kExitOk;
    const auto source = OpenSource(ctx, ctx.args.operands[0], status);
    if (!source) return status;
    if (source->kind != SourceKind::kFile)
        return UsageError(ctx, ctx.args.operands[0] + " is a folder; info takes one movie file");
    const std::string path = source->path.string();
    MoviePtr movie = OpenMovieOrFail(ctx, path, source->family, status);
    if (!movie) return status;

    std::vector<TrackInfo> tracks;
    CollectTracks(movie->root, tracks);
    const sTAGNODE* mvhd = movie->First(kListMvhd);
    std::uint32_t movieTimescale = 0;
    if (mvhd)
        movieTimescale = Be32(mvhd->data, (!mvhd->data.empty() && mvhd->data[0] == 1) ? 20 : 12);
    const double duration =
        movieTimescale ? static_cast<double>(movie->movieDuration) / movieTimescale : 0.0;
    const std::int64_t size = MovieVideoSize(*movie);
    // The width is in the low 32 bits and the height in the high 32. A negative value means no
    // picture size, shown as -1 for both.
    const int width = size < 0 ? -1 : static_cast<int>(size & 0xFFFFFFFF);
    const int height = size < 0 ? -1 : static_cast<int>(size >> 32);
    const std::int64_t frames = MovieSampleCount(*movie);
    const float rate = MovieFrameRate(*movie);

    // The telemetry block and its header.
    std::optional<TelemetryBlock> block;
    // KV20 movies are searched with FindTelemetryBlock, and other families by a block trailing the
    // boxes.
    if (source->family == Family::KV20)
        block = FindTelemetryBlock(*movie);
    else
        block = FindTrailingBlock(*movie->file, movie->root);
    sSENSORHEADER header{};
    // The header is read only when a block was found, so haveHeader is false without one.
    const bool haveHeader = block && ReadTelemetryHeaderFile(path, source->family, header);
    const bool recorder = IsRecorderMovie(path, source->family);

    // With --json, everything goes out as one JSON object, and the text report below is skipped.
    if (ctx.args.Has("json")) {
        JsonWriter w;
        w.BeginObject();
        w.Path("path", path);
        w.Key("family").String(std::string(FamilyName(source->family)));
        w.Key("fileSize").Int(static_cast<std::int64_t>(movie->fileSize));
        w.Key("recorderMovie").Bool(recorder);
        w.Key("movieTimescale").Int(movieTimescale);
        w.Key("movieDuration").Int(movie->movieDuration);
        w.Key("duration").Number(duration, 3);
        w.Key("frames").Int(frames);
        w.Key("frameRate");
        // A rate of zero or less is written as null, not as a number.
        if (rate > 0)
            w.Number(rate, 3);
        else
            w.Null();
        w.Key("width").Int(width);
        w.Key("height").Int(height);
        w.Key("tracks").BeginArray();
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            const TrackInfo& t = tracks[i];
            w.BeginObject();
            w.Key("index").Int(static_cast<std::int64_t>(i));
            w.Key("id").Int(t.id);
            w.Key("handler").String(t.handler);
            w.Key("codec").String(t.codec);
            w.Key("width").Number(t.width, 2);
            w.Key("height").Number(t.height, 2);
            w.Key("timescale").Int(t.timescale);
            w.Key("duration").Int(static_cast<std::int64_t>(t.duration));
            w.Key("samples").Int(t.samples);
            w.Key("bytes").Int(static_cast<std::int64_t>(t.bytes));
            w.EndObject();
        }
        w.EndArray();
        w.Key("telemetry");
        if (!block) {
            w.Null();
        } else {
            w.BeginObject();
            w.Key("offset").Int(static_cast<std::int64_t>(block->offset));
            w.Key("size").Int(static_cast<std::int64_t>(block->size));
            w.Key("records").Int(block->recordCount);
            if (haveHeader) {
                w.Key("version").String(Chars(header.version4, 4) + Chars(header.version2, 2));
                w.Key("values").BeginInlineArray();
                for (float v : header.values) w.Number(v, 3);
                w.EndArray();
                // KV20 reports the mode byte and other families the quality byte. A zero byte
                // gives an empty string, not a '?'.
                if (source->family == Family::KV20)
                    w.Key("mode").String(Chars(&header.mode, header.mode ? 1 : 0));
                else
                    w.Key("quality").String(Chars(&header.quality, header.quality ? 1 : 0));
                w.Key("settings")
                    .BeginInlineArray()
                    .Int(header.settings[0])
                    .Int(header.settings[1])
                    .EndArray();
            }
            w.EndObject();
        }
        // The box tree is added only with --boxes; it starts from the root's children, so the root
        // itself is not listed.
        if (ctx.args.Has("boxes")) {
            w.Key("boxes").BeginArray();
            for (const sTAGNODE& c : movie->root.children) BoxJson(w, c);
            w.EndArray();
        }
        w.EndObject();
        std::fputs(w.Text().c_str(), ctx.io.out);
        return kExitOk;
    }

    std::FILE* f = ctx.io.out;
    std::fprintf(f, "File:        %s\n", EscapeInvalidUtf8(path).c_str());
    // A movie that is not a recorder movie is still described; only this note marks it.
    std::fprintf(f, "Family:      %s%s\n", std::string(FamilyName(source->family)).c_str(),
                 recorder ? "" : " (no telemetry end marker: not a recorder movie)");
    std::fprintf(f, "Size:        %llu bytes\n", static_cast<unsigned long long>(movie->fileSize));
    std::fprintf(f, "Duration:    %.3f s\n", duration);
    std::fprintf(f, "Frames:      %lld\n", static_cast<long long>(frames));
    if (rate > 0) std::fprintf(f, "Frame rate:  %.3f fps\n", static_cast<double>(rate));
    if (width >= 0) std::fprintf(f, "Picture:     %d x %d\n", width, height);
    std::fprintf(f, "Tracks:      %zu\n", tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const TrackInfo& t = tracks[i];
        std::fprintf(f, "  %zu: id %u %s %s", i, t.id, t.handler.c_str(), t.codec.c_str());
        // Only tracks with a nonzero width get a size, so sound tracks show none.
        if (t.width > 0) std::fprintf(f, " %gx%g", t.width, t.height);
        std::fprintf(f, ", %u samples, %llu bytes, %.3f s\n", t.samples,
                     static_cast<unsigned long long>(t.bytes),
                     t.timescale ? static_cast<double>(t.duration) / t.timescale : 0.0);
    }
    if (block) {
        std::fprintf(f, "Telemetry:   %u records at offset %llu (%llu bytes)\n", block->recordCount,
                     static_cast<unsigned long long>(block->offset),
                     static_cast<unsigned long long>(block->size));
        // The text report shows only the first three header values, while JSON lists all of them.
        if (haveHeader)
            std::fprintf(f, "  version %s, values %g %g %g\n",
                         (Chars(header.version4, 4) + Chars(header.version2, 2)).c_str(),
                         static_cast<double>(header.values[0]),
                         static_cast<double>(header.values[1]),
                         static_cast<double>(header.values[2]));
    } else {
        std::fprintf(f, "Telemetry:   none\n");
    }
    if (ctx.args.Has("boxes")) {
        std::fprintf(f, "Boxes:\n");
        for (const sTAGNODE& c : movie->root.children) BoxText(f, c, 0);
    }
    return kExitOk;
}

}  // namespace quillar::cli
