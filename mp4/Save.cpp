/*
 * Saves chosen recordings into a folder, copying separate front and rear files as they are and
 * splitting each combined movie into a front ("_M") and a rear ("_R") output. SaveRecordings
 * checks for room, closes playback, asks once about split outputs that already exist, then hands
 * the work to CopyOrSplitRecordings. That function plans every output path before writing
 * anything, refuses the run if any output is one of the sources, then works entry by entry,
 * checking the running flag before each. Entries carry selectedMark 1 only while SaveRecordings
 * runs.
 */
#include "mp4/Save.h"

#include <cstdio>
#include <system_error>

#include "mp4/Split.h"
#include "mp4/StreamCopy.h"

namespace quillar {
namespace {

bool Exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// A null flag means the run cannot be stopped.
bool Running(const std::atomic<bool>* running) { return running == nullptr || running->load(); }

bool WantsFront(int camera) { return camera == kCameraFront || camera == kCameraBoth; }
bool WantsRear(int camera) { return camera == kCameraRear || camera == kCameraBoth; }

// The last four characters, e.g. ".MP4" from "A.MP4"; a name shorter than four characters gives an
// empty extension.
std::string Extension(std::string_view name) {
    return name.size() >= 4 ? std::string(name.substr(name.size() - 4)) : std::string();
}

// A temporary base name in `folder` for the split outputs of entry i that takes no existing
// file's place: "tempsplit0003", else "tempsplit0003-1", ...
std::string TemporarySplitBase(const std::filesystem::path& folder, size_t i, std::string_view ext) {
    char base[32];
    std::snprintf(base, sizeof base, "tempsplit%04zu", i);
    std::string name = base;
    // Tries suffixes until none of the three output names exists: when "tempsplit0003_M.MP4"
    // exists, "tempsplit0003-1" is tried next, then "-2", and so on.
    for (int n = 1; Exists(folder / (name + "_M" + std::string(ext))) ||
                    Exists(folder / (name + "_F" + std::string(ext))) ||
                    Exists(folder / (name + "_R" + std::string(ext)));
         ++n)
        name = std::string(base) + "-" + std::to_string(n);
    return name;
}

struct Planned {
    std::string front;  // outputs of entry i (empty: none)
    std::string rear;
    bool split = false;
};

}  // namespace

// Drops the four-character extension, then removes the second-to-last character of the stem:
// "ABCDxy.MP4" becomes stem "ABCDxy", then "ABCDy". The size check keeps the stem at two or more
// characters so the erase stays in range.
std::string SplitBaseName(std::string_view name) {
    if (name.size() < 6) return std::string(name);
    std::string stem(name.substr(0, name.size() - 4));
    stem.erase(stem.size() - 2, 1);
    return stem;
}

// "ABCDxy.MP4" with "_M" gives "ABCDy_M.MP4"; a name under six characters just gets the suffix
// appended, with no extension.
std::string SplitOutputName(std::string_view name, std::string_view suffix) {
    if (name.size() < 6) return std::string(name) + std::string(suffix);
    return SplitBaseName(name) + std::string(suffix) + Extension(name);
}

// Any error, such as a path that does not exist yet, counts as not the same file, so an output not
// yet written never matches a source.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    bool same = std::filesystem::equivalent(a, b, ec);
    return !ec && same;
}

CopyOrSplitResult CopyOrSplitRecordings(const EntryVector& entries,
                                        const std::filesystem::path& folder, int camera,
                                        EntryVector& splits, const CopyOrSplitOptions& options) {
    const size_t n = entries.size();
    // Every output first, so that one that would land on a source stops the run before
    // anything is written.
    std::vector<Planned> plan(n);
    for (size_t i = 0; i < n; ++i) {
        const sMOVIEENTRY& e = entries[i];
        Planned& p = plan[i];
        // Whether an entry is split depends only on its front name and family; the rear path of a
        // combined entry is not used as a source.
        if (!e.frontPath.empty() && IsCombinedName(e.frontName, e.family)) {
            p.split = true;
            const std::string ext = Extension(e.frontName);
            std::string base = options.keepNames ? SplitBaseName(e.frontName)
                                                 : TemporarySplitBase(folder, i, ext);
            if (WantsFront(camera)) p.front = (folder / (base + "_M" + ext)).string();
            if (WantsRear(camera)) p.rear = (folder / (base + "_R" + ext)).string();
        } else {
            if (WantsFront(camera) && !e.frontPath.empty()) p.front = (folder / e.frontName).string();
            if (WantsRear(camera) && !e.rearPath.empty()) p.rear = (folder / e.rearName).string();
        }
    }
    // Compares every planned output with the front and rear source of every entry, not only its
    // own, so an output that would overwrite any source fails the run.
    for (const Planned& p : plan)
        for (const sMOVIEENTRY& e : entries)
            for (const std::string* out : {&p.front, &p.rear})
                if (!out->empty() && (SameFile(*out, e.frontPath) || SameFile(*out, e.rearPath)))
                    return CopyOrSplitResult::kFailure;

    // One yes covers every later copy that would overwrite a file; split outputs are not asked
    // about here.
    bool overwriteConfirmed = false;
    for (size_t i = 0; i < n; ++i) {
        if (!Running(options.running)) return CopyOrSplitResult::kStopped;
        const sMOVIEENTRY& e = entries[i];
        const Planned& p = plan[i];
        if (p.split) {
            MoviePtr movie = OpenMovie(e.frontPath, e.family);
            if (!movie) return CopyOrSplitResult::kFailure;
            // Read before CloseMovie frees the movie: three or more "stsz" tables mean the movie
            // holds a rear track.
            const bool hasRear = movie->List(kListStsz).size() >= 3;
            bool ok = SplitCombinedMovie(*movie, p.front, p.rear, options.running);
            CloseMovie(movie);
            // A failed split after the running flag went false counts as stopped, not as a
            // failure.
            if (!ok) return Running(options.running) ? CopyOrSplitResult::kFailure
                                                     : CopyOrSplitResult::kStopped;
            sMOVIEENTRY out;
            out.frontPath = p.front;
            out.frontName = std::filesystem::path(p.front).filename().string();
            if (!p.rear.empty() && hasRear) {  // a two-track movie gives no rear file
                out.rearPath = p.rear;
                out.rearName = std::filesystem::path(p.rear).filename().string();
            }
            splits.push_back(std::move(out));
        } else {
            // References into the entry and the plan, so an empty target skips that side without
            // copying the strings.
            struct Copy {
                const std::string& source;
                const std::string& target;
            };
            for (Copy c : {Copy{e.frontPath, p.front}, Copy{e.rearPath, p.rear}}) {
                if (c.target.empty()) continue;
                if (Exists(c.target) && !overwriteConfirmed) {
                    if (!options.ask || !options.ask(kCopyOverwriteText))
                        return CopyOrSplitResult::kFailure;
                    overwriteConfirmed = true;
                }
                CopyResult r = CopyWholeFile(c.source, c.target, options.running);
                if (r == CopyResult::kCancelled) return CopyOrSplitResult::kStopped;
                if (r != CopyResult::kOk) return CopyOrSplitResult::kFailure;
            }
        }
        // Reports entries finished out of the total, after each split or copy.
        if (options.progress) options.progress(static_cast<int64_t>(i + 1), static_cast<int64_t>(n));
    }
    return CopyOrSplitResult::kSuccess;
}

SaveResult SaveRecordings(EntryVector& entries, const std::filesystem::path& folder, int camera,
                          const std::atomic<bool>& running, const SaveCallbacks& callbacks) {
    SaveResult result;
    // Only records the failure; every caller returns right after it.
    auto fail = [&](std::string detail) {
        result.messageText = kSaveFailedText;
        result.detail = std::move(detail);
    };
    if (entries.empty() || camera == kCameraNone) {
        fail("nothing chosen");
        return result;
    }
    for (sMOVIEENTRY& e : entries) e.selectedMark = 1;
    // The destructor clears the marks on every return path below.
    struct ClearMarks {
        EntryVector& entries;
        ~ClearMarks() {
            for (sMOVIEENTRY& e : entries) e.selectedMark = 0;
        }
    } clearMarks{entries};

    // A non-empty text describes the missing room and becomes the failure detail.
    if (std::string room = RoomShortfallFor(folder, entries, 1); !room.empty()) {
        fail(std::move(room));
        return result;
    }
    if (callbacks.closePlayback) callbacks.closePlayback();

    // One question for split outputs that already exist.
    bool exists = false;
    // Uses the same names CopyOrSplitRecordings builds with keepNames set, so this question covers
    // exactly the split outputs it will write.
    for (const sMOVIEENTRY& e : entries) {
        if (e.frontPath.empty() || !IsCombinedName(e.frontName, e.family)) continue;
        if (WantsFront(camera) && Exists(folder / SplitOutputName(e.frontName, "_M"))) exists = true;
        if (WantsRear(camera) && Exists(folder / SplitOutputName(e.frontName, "_R"))) exists = true;
    }
    // Declining is reported as declined, neither success nor failure.
    if (exists && (!callbacks.confirm || !callbacks.confirm(uitext::kSplitOverwrite))) {
        result.declined = true;
        return result;
    }

    EntryVector splits;
    CopyOrSplitOptions options;
    options.keepNames = true;
    options.progress = callbacks.progress;
    // The same confirmation asks the single overwrite question for plain copies.
    options.ask = callbacks.confirm;
    options.running = &running;
    switch (CopyOrSplitRecordings(entries, folder, camera, splits, options)) {
    case CopyOrSplitResult::kSuccess: break;
    case CopyOrSplitResult::kStopped: result.aborted = true; return result;
    case CopyOrSplitResult::kFailure:
        fail(WithCause(folder, entries, 1, "a copy or split into " + folder.string() + " failed"));
        return result;
    }
    // A final full-progress report after every entry is done.
    if (callbacks.progress) callbacks.progress(100, 100);
    result.succeeded = true;
    return result;
}

}  // namespace quillar
