// join and save: the long jobs of the viewer's join and save commands, for chosen recordings.
#include <cstdio>

#include "catalogue/FileNames.h"
#include "cli/Commands.h"
#include "cli/MediaCommands.h"
#include "mp4/JoinJob.h"
#include "mp4/JoinNames.h"
#include "mp4/Save.h"
#include "platform/Folders.h"
#include "text/UiText.h"

namespace fs = std::filesystem;

namespace quillar::cli {

namespace {

// A join refuses a camera whose movies add up to more than this many MiB. Prepare compares the
// total after truncating it to whole MiB.
constexpr std::int64_t kJoinLimitMiB = 1024;
// A join refuses a camera when more than this many chosen recordings have that camera's movie.
constexpr std::size_t kJoinLimitCount = 99;

// A front movie counts only with both a path and a positive size, so an entry with a path but size
// 0 has no front.
bool HasFront(const sMOVIEENTRY& e) { return !e.frontPath.empty() && e.sizes[0] > 0; }
// A rear movie of its own, or the rear picture of a combined movie.
bool HasRear(const sMOVIEENTRY& e) {
    // Size index 1 must be positive in both cases, so a combined movie whose rear size is 0 has no
    // rear.
    return (!e.rearPath.empty() || IsCombinedName(e.frontName, e.family)) && e.sizes[1] > 0;
}

// The chosen recordings, the camera choice and the output folder, checked by the selection
// dialog's rules. Returns 0 and fills the outputs, or the exit status.
int Prepare(Context& ctx, bool join, EntryVector& chosen, int& camera, fs::path& folder) {
    // A missing -o is a usage error raised before the source is opened, so nothing is scanned
    // without a destination.
    const auto out = ctx.args.Value("output");
    if (!out) return UsageError(ctx, "give the output folder with -o OUTDIR");
    // The folder is made absolute and normalised, so the paths RunSave later prints as folder /
    // name are full paths.
    folder = fs::absolute(fs::path(*out)).lexically_normal();
    std::error_code ec;
    // When ec is set, its message explains a failed check; otherwise the path exists but is no
    // folder.
    if (!fs::is_directory(folder, ec))
        return FailText(ctx, *out + ": " + (ec ? ec.message() : std::string("not a folder")));

    int status = kExitOk;
    // operands[0] is always the source; operands from index 1 on are the recording selectors.
    const auto source = OpenSource(ctx, ctx.args.operands[0], status);
    if (!source) return status;
    EntryVector all;
    // all holds every recording of the source in list order, and its indexes are the rows the join
    // check below compares.
    if (!CollectAllRecordings(ctx, *source, all, status)) return status;
    const std::vector<std::string> selectors(ctx.args.operands.begin() + 1,
                                             ctx.args.operands.end());
    std::string error;
    if (!SelectRecordings(all, selectors, chosen, error)) return UsageError(ctx, error);

    // --upload counts only for a join; a save never reads it.
    const bool upload = join && ctx.args.Has("upload");
    if (upload) {
        // The upload conversion takes the front movie only.
        if (const auto c = ctx.args.Value("camera"); c && *c != "front")
            return UsageError(
                ctx, "--upload converts the front movie: give --camera front or leave it out");
        camera = kCameraFront;
    } else if (const auto c = ctx.args.Value("camera")) {
        if (*c == "front")
            camera = kCameraFront;
        else if (*c == "rear")
            camera = kCameraRear;
        else if (*c == "both")
            camera = kCameraBoth;
        else
            return UsageError(ctx, "--camera must be front, rear or both, not '" + *c + "'");
    } else {
        // As the selection dialog starts: both cameras when a recording has a rear movie.
        camera = kCameraFront;
        // Example: three chosen recordings, one with a rear movie, give kCameraBoth.
        for (const sMOVIEENTRY& e : chosen)
            if (HasRear(e)) camera = kCameraBoth;
    }
    const bool front = camera == kCameraFront || camera == kCameraBoth;
    const bool rear = camera == kCameraRear || camera == kCameraBoth;

    // Every movie the job reads must pass the reader's checks before anything is written (a
    // combined movie holds the rear picture too).
    for (const sMOVIEENTRY& e : chosen) {
        // Each entry is checked as a copy with the unused camera's path cleared, so an unchosen
        // camera's movie cannot stop the job.
        sMOVIEENTRY read = e;
        // The front path is dropped only when a separate rear path exists. A combined movie has an
        // empty rear path and keeps its front path, because its rear picture is read from that
        // file.
        if (!front && !e.rearPath.empty()) read.frontPath.clear();
        if (!rear) read.rearPath.clear();
        if (!CheckRecordingMovies(ctx, {read}, status)) return status;
    }

    if (join) {
        // The joined recordings are one run of the list, each with a movie for every chosen
        // camera.
        std::vector<std::size_t> rows;
        // An entry finds its row by matching both paths; a chosen entry matched nowhere adds no
        // row.
        for (const sMOVIEENTRY& e : chosen)
            for (std::size_t i = 0; i < all.size(); ++i)
                if (all[i].frontPath == e.frontPath && all[i].rearPath == e.rearPath)
                    rows.push_back(i);
        // Rows must rise by exactly one in chosen order. Rows 4, 5, 7 fail at 7 and name row 6; a
        // descending or repeated row fails too.
        for (std::size_t i = 1; i < rows.size(); ++i)
            if (rows[i] != rows[i - 1] + 1)
                return UsageError(ctx,
                                  "the recordings to join must follow one another in the list "
                                  "of 'scan --all' (" +
                                      DisplayName(all[rows[i - 1] + 1]) + " lies between)");
        for (const sMOVIEENTRY& e : chosen) {
            if ((front && !HasFront(e)) || (rear && !HasRear(e))) {
                // The text names the front when the front movie is the missing one, else the rear.
                // The status is kExitUsage whatever Fail returns.
                Fail(ctx, uitext::kSomeFilesUnselectable,
                     DisplayName(e) + " has no " + (front && !HasFront(e) ? "front" : "rear") +
                         " movie");
                return kExitUsage;
            }
        }
        // Index 0 is the front and index 1 the rear, as in sizes[0] and sizes[1].
        std::int64_t totals[2] = {0, 0};
        std::size_t counts[2] = {0, 0};
        for (const sMOVIEENTRY& e : chosen) {
            if (front && HasFront(e)) totals[0] += e.sizes[0], ++counts[0];
            if (rear && HasRear(e)) totals[1] += e.sizes[1], ++counts[1];
        }
        for (int c = 0; c < 2; ++c) {
            // Integer division truncates: 1073741824 + 1048575 bytes gives 1024 and passes, while
            // 1025 whole MiB fails.
            if (totals[c] / 1048576 > kJoinLimitMiB)
                return Fail(ctx, uitext::kSizeExceeded,
                            std::string(c == 0 ? "front" : "rear") + " total " +
                                std::to_string(totals[c] / 1048576) + " MB (at most " +
                                std::to_string(kJoinLimitMiB) + " MB)");
            // Front and rear are checked separately, so with both cameras each needs 99 or fewer.
            if (counts[c] > kJoinLimitCount)
                return Fail(ctx, uitext::kTooManyFiles,
                            std::to_string(counts[c]) + " recordings (at most " +
                                std::to_string(kJoinLimitCount) + ")");
        }
        // An upload conversion works from one recording; a plain join needs two for each chosen
        // camera.
        const std::size_t least = upload ? 1 : 2;
        if ((front && counts[0] < least) || (rear && counts[1] < least))
            return UsageError(
                ctx, upload
                         ? "the upload conversion needs a recording with a front movie"
                         : "a join needs at least two recordings with the chosen camera's movie");
    } else {
        std::size_t fronts = 0, rears = 0;
        for (const sMOVIEENTRY& e : chosen) {
            fronts += HasFront(e) ? 1 : 0;
            rears += HasRear(e) ? 1 : 0;
        }
        // For front or both, only front movies are counted. A save of both cameras therefore
        // passes with one front movie and no rear movie at all.
        if ((camera == kCameraRear && rears == 0) || (camera != kCameraRear && fronts == 0))
            return UsageError(ctx, std::string("none of the recordings has a ") +
                                       (camera == kCameraRear ? "rear" : "front") + " movie");
    }
    return kExitOk;
}

}  // namespace

int RunJoin(Context& ctx) {
    const bool upload = ctx.args.Has("upload");
    // Without the media commands linked, --upload hands the whole command to RunMediaProgram
    // before Prepare or any option check here.
    if (upload && !kMediaCommandsLinked) return RunMediaProgram(ctx);
    EntryVector chosen;
    int camera = kCameraNone;
    fs::path folder;
    // Prepare reports its own errors; any status other than kExitOk is returned unchanged.
    if (const int status = Prepare(ctx, true, chosen, camera, folder); status != kExitOk)
        return status;

    ProgressBar bar(ctx.io, "Joining");
    JoinCallbacks callbacks;
    BindJobCallbacks(ctx, bar, callbacks);
    // The job's work folder is the cache folder, not the output folder.
    callbacks.workFolder = CacheFolder();
    if (upload) {
        int status = kExitOk;
        // AddJoinUpload sets status when it fails, and that status is returned.
        if (!AddJoinUpload(ctx, callbacks, status)) return status;
    } else if (ctx.args.Has("mask") || ctx.args.Has("no-sound") || ctx.args.Has("flip")) {
        return UsageError(ctx, "--mask, --no-sound and --flip belong to --upload");
    }
    const JoinResult r = JoinRecordings(chosen, folder, camera, upload, Running(), callbacks);
    // The bar is finished before any failure text or output path is written.
    bar.Finish();
    if (const int status = JobExitStatus(ctx, r, uitext::kJoinFailed, "interrupted; nothing written");
        status != kExitOk)
        return status;
    // Paths are printed one per line in front, rear, upload order, and empty ones are skipped.
    for (const std::string* p : {&r.frontOutput, &r.rearOutput, &r.uploadOutput})
        if (!p->empty()) std::fprintf(ctx.io.out, "%s\n", p->c_str());
    return kExitOk;
}

int RunSave(Context& ctx) {
    EntryVector chosen;
    int camera = kCameraNone;
    fs::path folder;
    if (const int status = Prepare(ctx, false, chosen, camera, folder); status != kExitOk)
        return status;

    ProgressBar bar(ctx.io, "Saving");
    SaveCallbacks callbacks;
    BindJobCallbacks(ctx, bar, callbacks);
    // SaveRecordings gets a copy; the output listing below reads chosen.
    EntryVector entries = chosen;
    const SaveResult r = SaveRecordings(entries, folder, camera, Running(), callbacks);
    bar.Finish();
    if (const int status = JobExitStatus(ctx, r, kSaveFailedText, "interrupted"); status != kExitOk)
        return status;
    // The files of the save, as the save names them.
    const bool front = camera == kCameraFront || camera == kCameraBoth;
    const bool rear = camera == kCameraRear || camera == kCameraBoth;
    // A combined movie gives two names from SplitOutputName, "_M" for the front and "_R" for the
    // rear. The help's example turns 001_123456_G.MP4 into 001_123456G_M.MP4 and
    // 001_123456G_R.MP4. Other recordings keep their own names.
    for (const sMOVIEENTRY& e : chosen) {
        std::vector<fs::path> outputs;
        if (!e.frontName.empty() && IsCombinedName(e.frontName, e.family)) {
            if (front) outputs.push_back(folder / SplitOutputName(e.frontName, "_M"));
            if (rear) outputs.push_back(folder / SplitOutputName(e.frontName, "_R"));
        } else {
            if (front && !e.frontName.empty()) outputs.push_back(folder / e.frontName);
            if (rear && !e.rearName.empty()) outputs.push_back(folder / e.rearName);
        }
        for (const fs::path& p : outputs) {
            std::error_code ec;
            // Only files present after the save are printed, so a name the save did not write is
            // left out. A failed exists check counts as absent.
            if (fs::exists(p, ec)) std::fprintf(ctx.io.out, "%s\n", p.string().c_str());
        }
    }
    return kExitOk;
}

}  // namespace quillar::cli
