/*
 * Runs the join command in a fixed order: the free-space test, output naming and the overwrite
 * question, the optional upload preparation, splitting combined recordings into a temporary
 * folder, the check that no output replaces a source, building and writing the joined movies, and
 * the upload conversion. Each step that fails, is declined or is stopped returns at once with the
 * result flags or message set. Two scope guards undo side effects on every return: one clears the
 * selection marks, the other deletes the split files and their folder. The join works on a copy of
 * the entries, so the caller's entries change only in their marks.
 */
#include "mp4/JoinJob.h"

#include <system_error>

#include "mp4/Save.h"
#include "platform/TemporaryFiles.h"

namespace quillar {
namespace {

// A path that is empty, or whose existence cannot be checked, counts as missing.
bool Exists(const std::string& p) {
    std::error_code ec;
    return !p.empty() && std::filesystem::exists(p, ec);
}

// Removes the temporary split files, and the folder of the program's temporary pattern that
// holds them, when the command ends, however it ends (a killed run's folder goes at the next).
struct TemporarySplits {
    // Filled by the split in the order of the combined entries; removal errors are ignored.
    EntryVector files;
    std::filesystem::path folder;
    ~TemporarySplits() {
        std::error_code ec;
        for (const sMOVIEENTRY& e : files) {
            if (!e.frontPath.empty()) std::filesystem::remove(e.frontPath, ec);
            if (!e.rearPath.empty()) std::filesystem::remove(e.rearPath, ec);
        }
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
};

// Resets every entry's selection mark when the command returns, whatever the outcome.
struct ClearMarks {
    EntryVector& entries;
    ~ClearMarks() {
        for (sMOVIEENTRY& e : entries) e.selectedMark = 0;
    }
};

}  // namespace

// Assumes a four-character extension. "/out/JM03_AB.MP4" (KV20) becomes "/out/YM03_AB.MP4"; its
// sixth character from the end is 'A', not '_', so "_M" is inserted, giving "/out/YM03_AB_M.MP4".
// A name already ending "_M.MP4" keeps its form.
std::string UploadOutputName(const std::string& frontOutput, Family family) {
    std::filesystem::path p(frontOutput);
    std::string name = p.filename().string();
    if (name.empty() || name[0] != 'J') return {};
    name[0] = 'Y';
    std::string path = (p.parent_path() / name).string();
    if (path.size() >= 6 && path[path.size() - 6] != '_')
        path.insert(path.size() - 4, FrontCameraSuffix(family));
    return path;
}

JoinResult JoinRecordings(EntryVector& entries, const std::filesystem::path& folder, int camera,
                          bool upload, const std::atomic<bool>& running,
                          const JoinCallbacks& callbacks) {
    JoinResult result;
    auto fail = [&](std::string detail) {
        result.messageText = uitext::kJoinFailed;
        result.detail = std::move(detail);
        return result;
    };
    // Fails before any mark is set or any file is touched.
    if (entries.empty() || camera == kCameraNone) return fail("nothing chosen");
    const Family family = entries.front().family;

    // The guard is built right after the marks are set, so every later return clears them.
    for (sMOVIEENTRY& e : entries) e.selectedMark = 1;
    ClearMarks clearMarks{entries};
    TemporarySplits temporary;

    // Factor 2 asks for twice the sources' sizes plus a margin per recording.
    if (std::string room = RoomShortfallFor(folder, entries, 2); !room.empty()) return fail(room);
    if (callbacks.closePlayback) callbacks.closePlayback();

    CConnectInfo front, rear;
    bool overwriteConfirmed = false;
    // overwriteConfirmed records that an existing joined file may already be replaced, so the
    // upload question below is not asked again.
    if (PrepareJoinNames(entries, folder, camera, front, rear, callbacks.confirm,
                         overwriteConfirmed) == NamesResult::kDeclined) {
        result.declined = true;
        return result;
    }
    if (front.output.empty() && rear.output.empty())
        return fail("the first recording has no file for the chosen camera");

    std::string converted;
    if (upload) {
        converted = UploadOutputName(front.output, family);
        if (converted.empty()) return fail("no front output to convert");
        if (!callbacks.upload.prepare || !callbacks.upload.convert)
            return fail("the upload conversion is not available");
        // With no confirm callback, an existing converted file counts as declined.
        if (Exists(converted) && !overwriteConfirmed &&
            (!callbacks.confirm || !callbacks.confirm(uitext::kUploadOverwrite))) {
            result.declined = true;
            return result;
        }
        // The dialog runs before any splitting or joining, so cancelling it costs no work.
        if (!callbacks.upload.prepare(entries.front(), converted)) {
            result.declined = true;
            return result;
        }
    }

    // Combined recordings are split into a folder of the temporary pattern in the work folder
    // first; the join then takes their halves in the recordings' places.
    EntryVector parts = entries;
    EntryVector combined;
    for (const sMOVIEENTRY& e : entries)
        if (!e.frontPath.empty() && IsCombinedName(e.frontName, e.family)) combined.push_back(e);
    if (!combined.empty()) {
        // With no work folder given, the split goes into the output folder.
        const std::filesystem::path work = callbacks.workFolder.empty() ? folder : callbacks.workFolder;
        std::string error;
        temporary.folder = CreateTemporaryFolder(work, &error);
        if (temporary.folder.empty()) return fail(error);
        CopyOrSplitOptions options;
        options.keepNames = false;
        options.running = &running;
        CopyOrSplitResult split =
            CopyOrSplitRecordings(combined, temporary.folder, camera, temporary.files, options);
        if (split == CopyOrSplitResult::kStopped) {
            result.aborted = true;
            return result;
        }
        if (split != CopyOrSplitResult::kSuccess)
            return fail(WithCause(work, entries, 1, "a combined recording could not be split"));
        // The halves are handed out in the order the combined entries appear, which is the order
        // they were passed to the split.
        size_t next = 0;
        for (sMOVIEENTRY& e : parts)
            if (!e.frontPath.empty() && IsCombinedName(e.frontName, e.family)) {
                const sMOVIEENTRY& half = temporary.files.at(next++);
                e.frontPath = half.frontPath;
                e.frontName = half.frontName;
                e.rearPath = half.rearPath;
                e.rearName = half.rearName;
            }
        // The outputs are named after the first recording's halves when it was split.
        if (IsCombinedName(entries.front().frontName, entries.front().family)) {
            // front.source still names the unsuffixed output; this rebuilds the output with the
            // camera suffix before its extension, the same names PrepareJoinNames checked.
            if (!front.source.empty()) front.MakeOutputPath(folder, FrontCameraSuffix(family));
            if (!rear.source.empty()) rear.MakeOutputPath(folder, "_R");
        }
    }

    // An output must never replace one of the files it is made from.
    for (const sMOVIEENTRY& e : entries)
        for (const std::string* out : {&front.output, &rear.output, &converted})
            if (!out->empty() && (SameFile(*out, e.frontPath) || SameFile(*out, e.rearPath)))
                return fail("an output would replace its own source " + *out);

    // The job owns the opened parts, and WriteJoinedMovies releases it in every case.
    std::unique_ptr<sMULTIMOVIE> job;
    switch (BuildJoinedMovies(parts, camera, running, callbacks.progress, job)) {
    case BuildResult::kSuccess: break;
    case BuildResult::kStopped: result.aborted = true; return result;
    case BuildResult::kFailure:
        return fail(WithCause(folder, entries, 1, "the recordings could not be opened or joined"));
    }
    // A side without a joined movie gets an empty name, which the writer skips and the result
    // reports as not written.
    const std::string frontOut = job->frontMovie ? front.output : std::string();
    const std::string rearOut = job->rearMovie ? rear.output : std::string();
    // The total is 1000 when a conversion follows and 100 otherwise; passing the running flag lets
    // the write stop and leave no output.
    switch (WriteJoinedMovies(frontOut, rearOut, upload ? 1000 : 100, job, callbacks.progress, &running)) {
    case WriteResult::kSuccess: break;
    case WriteResult::kStopped: result.aborted = true; return result;
    case WriteResult::kFailure:
        return fail(WithCause(folder, entries, 1, "the joined movies could not be written"));
    }
    result.frontOutput = frontOut;
    result.rearOutput = rearOut;

    if (upload) {
        if (frontOut.empty()) return fail("no joined front movie to convert");
        // The conversion gets the frame count read from the joined front file; its result 2
        // (stopped) counts as an abort, not a failure.
        int conversion = callbacks.upload.convert(frontOut, converted, MovieFrameCount(frontOut, family));
        if (conversion == 2) {
            result.aborted = true;
            return result;
        }
        if (conversion != 0) return fail("the upload conversion failed");
        result.uploadOutput = converted;
    }

    // The final (100, 100) is reported only on success.
    if (callbacks.progress) callbacks.progress(100, 100);
    result.succeeded = true;
    return result;
}

}  // namespace quillar
