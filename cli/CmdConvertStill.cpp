// convert and still: a recording converted for upload, and one picture as a JPEG file.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "cli/Commands.h"
#include "mp4/Mp4Reader.h"
#include "mp4/convert/ConvertJob.h"
#include "playcore/ModelBase.h"
#include "playcore/StillImage.h"
#include "text/UiText.h"

namespace fs = std::filesystem;

namespace quillar::cli {

namespace {

// Parses a non-negative integer; false on anything else.
bool ParseCount(const std::string& s, long long& out) {
    // Accepts only the digits 0 to 9, so a sign, space or empty text fails; "007" gives 7. The
    // 12-digit cap keeps the total at most 999,999,999,999, far inside long long.
    if (s.empty() || s.size() > 12) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// "LEFT,TOP,RIGHT,BOTTOM" in panorama pixels.
bool ParseMask(const std::string& text, MaskArea& out) {
    // The four values, in the order LEFT, TOP, RIGHT, BOTTOM.
    long long v[4] = {};
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', start);
        // Each of the first three fields must end at a comma and the fourth must not. So "1,2,3"
        // fails at the third field, and "1,2,3,4,5" fails when a comma follows the fourth.
        if ((i < 3) != (comma != std::string::npos)) return false;
        if (!ParseCount(
                text.substr(start, comma == std::string::npos ? std::string::npos : comma - start),
                v[i]))
            return false;
        // After the fourth field the comma is npos and start wraps. The loop ends there, so the
        // wrapped value is never used.
        start = comma + 1;
    }
    // Negative values were already refused by ParseCount. Edges equal to the panorama width or
    // height are allowed, so the int casts below only see values up to the panorama size.
    if (v[0] > kConvertedWidth || v[2] > kConvertedWidth || v[1] > kConvertedHeight ||
        v[3] > kConvertedHeight)
        return false;
    out = Normalized(MaskArea{static_cast<int>(v[0]), static_cast<int>(v[1]),
                              static_cast<int>(v[2]), static_cast<int>(v[3])});
    return true;
}

}  // namespace

// With no --mask the list is left untouched and parsing succeeds. Each --mask value is checked in
// order and appended. The first bad one stops parsing with an error naming it, and masks appended
// before it stay in the vector.
bool ParseMaskOptions(const Context& ctx, std::vector<MaskArea>& masks, std::string& error) {
    const auto it = ctx.args.values.find("mask");
    if (it == ctx.args.values.end()) return true;
    for (const std::string& m : it->second) {
        MaskArea a;
        if (!ParseMask(m, a)) {
            error = "--mask must be LEFT,TOP,RIGHT,BOTTOM inside the " +
                    std::to_string(kConvertedWidth) + "x" + std::to_string(kConvertedHeight) +
                    " panorama, not '" + m + "'";
            return false;
        }
        masks.push_back(a);
    }
    return true;
}

int RunConvert(Context& ctx) {
    const auto out = ctx.args.Value("output");
    if (!out) return UsageError(ctx, "give the output folder with -o OUTDIR");
    // The output folder is made absolute and normalised before it is stored in the command. It
    // must already exist; this command does not create it.
    const fs::path folder = fs::absolute(fs::path(*out)).lexically_normal();
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return FailText(ctx, *out + ": " + (ec ? ec.message() : std::string("not a folder")));
    ConvertCommand command;
    std::string error;
    // Options are checked before the source is opened, so a bad --mask is reported without reading
    // any recordings.
    if (!ParseMaskOptions(ctx, command.masks, error)) return UsageError(ctx, error);
    command.removeSound = ctx.args.Has("no-sound");
    command.flip = ctx.args.Has("flip");
    command.folder = folder;
    command.rememberFolder = false;

    int status = kExitOk;
    const auto source = OpenSource(ctx, ctx.args.operands[0], status);
    if (!source) return status;
    EntryVector all, chosen;
    if (!CollectAllRecordings(ctx, *source, all, status)) return status;
    // With only the source operand, the source must be one movie file, and its first collected
    // recording is used. With two operands, the second selects among all recordings, and only the
    // first recording chosen is converted.
    if (ctx.args.operands.size() == 1) {
        if (source->kind != SourceKind::kFile || all.empty())
            return UsageError(ctx, "name the recording to convert");
        chosen.push_back(all.front());
    } else if (!SelectRecordings(all, {ctx.args.operands[1]}, chosen, error)) {
        return UsageError(ctx, error);
    }
    command.entry = chosen.front();
    command.entry.rearPath.clear();  // only the front movie is converted
    // The movie check is run on a copy whose rear path is empty, so a missing or unreadable rear
    // movie does not stop the conversion.
    if (!CheckRecordingMovies(ctx, {command.entry}, status)) return status;
    // The full chosen entry, rear path included, is restored after the check, so ConvertForUpload
    // receives both paths.
    command.entry = chosen.front();

    ProgressBar bar(ctx.io, "Converting");
    ConvertCallbacks callbacks;
    BindJobCallbacks(ctx, bar, callbacks);
    const ConvertResult r = ConvertForUpload(command, Running(), callbacks);
    // The bar is finished before any error or result is printed, so the progress line does not mix
    // with them.
    bar.Finish();
    // The status from JobExitStatus shadows the outer one. The output path is printed only when
    // the job ended without failure or interruption.
    if (const int status =
            JobExitStatus(ctx, r, uitext::kConvertFailed, "interrupted; nothing written");
        status != kExitOk)
        return status;
    std::fprintf(ctx.io.out, "%s\n", r.output.c_str());
    return kExitOk;
}

// Every option is parsed before the movie is opened, so usage errors never touch the file.
int RunStill(Context& ctx) {
    StillOptions options;
    if (const auto m = ctx.args.Value("model")) {
        static const struct {
            const char* name;
            int model;
        } kModels[] = {{"split", kModelDivide},
                       {"square", kModelRawNormal},
                       {"sphere", kModelSphere},
                       {"panorama", kModelWideScreen},
                       {"flat", kModelRawPlain}};
        // Zero marks "no match". A name or the decimal value of its model constant is accepted,
        // and anything else leaves 0 and is refused. Without --model, the StillOptions default
        // stays.
        options.model = 0;
        for (const auto& k : kModels)
            if (*m == k.name || *m == std::to_string(k.model)) options.model = k.model;
        if (options.model == 0)
            return UsageError(
                ctx,
                "--model must be split, square, sphere, panorama or flat (1-5), not '" + *m + "'");
    }
    long long frame = 0;
    // The frame defaults to 0 when --frame is absent.
    if (const auto f = ctx.args.Value("frame"); f && !ParseCount(*f, frame))
        return UsageError(ctx, "--frame needs a frame number from 0, not '" + *f + "'");
    if (const auto q = ctx.args.Value("quality")) {
        long long quality = 0;
        // Without --quality, the StillOptions default is kept.
        if (!ParseCount(*q, quality) || quality < 1 || quality > 100)
            return UsageError(ctx, "--quality must be 1 to 100, not '" + *q + "'");
        options.quality = static_cast<int>(quality);
    }
    long long w = 0, h = 0;
    if (const auto s = ctx.args.Value("size")) {
        // Only the first 'x' splits the text: "1920x1080" gives 1920 and 1080, while "1920x1080x2"
        // fails because "1080x2" is not a number. Without --size, w stays 0, and the size is then
        // taken from the movie below.
        const auto x = s->find('x');
        if (x == std::string::npos || !ParseCount(s->substr(0, x), w) ||
            !ParseCount(s->substr(x + 1), h) || w < 16 || h < 16 || w > 8192 || h > 8192)
            return UsageError(ctx,
                              "--size must be WIDTHxHEIGHT between 16 and 8192, not '" + *s + "'");
    }
    // --rear picks the second video track; the same index selects the track header below.
    options.videoTrack = ctx.args.Has("rear") ? 1 : 0;

    int status = kExitOk;
    const auto source = OpenSource(ctx, ctx.args.operands[0], status);
    if (!source) return status;
    if (source->kind != SourceKind::kFile)
        return UsageError(ctx, ctx.args.operands[0] + " is a folder; still takes one movie file");
    const std::string movie = source->path.string();
    MoviePtr m = OpenMovieOrFail(ctx, movie, source->family, status);
    if (!m) return status;
    if (w == 0) {
        // The capture size of the model for the picture's size (first picture track).
        // Video tracks come first; their track headers give the picture sizes.
        const auto& headers = m->List(kListTkhd);
        const std::size_t track = static_cast<std::size_t>(options.videoTrack);
        // 84 bytes is the least a track header needs here; the exact reach of the size fields is
        // checked at 175.
        if (track >= headers.size() || headers[track]->data.size() < 84)
            return Fail(ctx, uitext::kOpenMovieFailed, movie + ": no such picture track");
        const auto& d = headers[track]->data;
        // Reads a big-endian 32-bit value. It does no bounds check of its own, so every offset
        // passed to it is covered by the size test at 175.
        auto be32 = [&](std::size_t at) {
            return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) |
                   (std::uint32_t{d[at + 2]} << 8) | std::uint32_t{d[at + 3]};
        };
        // A version 1 track header has 64-bit times, which moves the width from byte 76 to byte
        // 88. The height follows 4 bytes later.
        const std::size_t at = d[0] == 1 ? 88 : 76;
        if (d.size() < at + 8)
            return Fail(ctx, uitext::kOpenMovieFailed, movie + ": no picture size");
        int cw = 0, ch = 0;
        // The sizes are 16.16 fixed point, and the shift keeps the whole part, so 0x07800000 gives
        // 1920. StillCaptureSize writes the size into cw and ch.
        StillCaptureSize(options.model, static_cast<int>(be32(at) >> 16),
                         static_cast<int>(be32(at + 4) >> 16), &cw, &ch);
        w = cw;
        h = ch;
    }
    options.width = static_cast<int>(w);
    options.height = static_cast<int>(h);

    const std::string out = ctx.args.operands[1];
    struct stat st {};
    // An existing folder at the output path is refused, and an existing file is replaced only
    // after confirmation. If stat fails, the path is taken as new and writing goes ahead.
    if (::stat(out.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return FailText(ctx, out + ": is a folder");
        if (!Confirm(ctx, UiTextInRow(ctx.uiRow, uitext::kFileExistsQuestion) + " (" + out + ")"))
            return kExitDeclined;
    }
    std::string error;
    if (!WriteStillJpeg(movie, frame, options, out, &error))
        // A failed write names the output and its cause; a failed reading, the movie.
        return FailText(ctx, error.find(out) != std::string::npos ? error : movie + ": " + error);
    // On success, only the written path goes to standard output.
    std::fprintf(ctx.io.out, "%s\n", out.c_str());
    return kExitOk;
}

}  // namespace quillar::cli
