#pragma once
// Conversion for upload as a long job: the convert command for the current recording, the
// conversion run itself, and the upload option of the join.
//
//   ConvertForUpload  folder chosen, masks and sound choice known: output name
//                     "YM01_<front name>", free-space test, overwrite question, closing of
//                     playback, frame rate, conversion, remembering the folder.
//   RunConversion     one movie to one converted file: the picture is unrolled, masked and
//                     encoded into a temporary file in the cache folder, which is then rewritten
//                     moov-first into the output. The output appears only when complete; the
//                     temporary file is removed however the run ends.
//
// Progress goes to the callback as (value, total) pairs: (progress start, 100) first, then for
// every picture (ConversionProgress(N, start, written), N), then (100, 100).
//
// Threads: everything runs on the calling (long-job) thread, which also receives the
// callbacks; the running flag may be cleared from any thread to stop the run.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Job.h"
#include "mp4/ConvertRules.h"
#include "mp4/Join.h"
#include "mp4/JoinJob.h"
#include "playcore/Masks.h"

namespace quillar {

struct ConversionEncoder {
    int64_t bitrate = kConvertedBitrate;  // average bits per second (a setting may lower it)
    std::string preset = "veryfast";      // libx264 preset
    int threads = 0;                      // 0: every core
};

struct ConversionRequest {
    std::string source;           // the front (or combined) movie
    Family family = Family::KV20; // the family the source is read for
    std::string output;           // the converted file
    int64_t frameTotal = 0;       // pictures expected, for progress; 0: counted from the movie
    std::vector<MaskArea> masks;  // panorama pixels (1920 x 960, origin top left)
    bool removeSound = false;
    bool flip = false;      // the viewer's flip mark: band at the bottom
    int progressStart = 0;  // percent
    float frameRate = 0;    // 0: ConversionFrameRate(source)
    ConversionEncoder encoder;
    std::filesystem::path temporaryFolder;  // empty: the cache folder (created when needed)
};

enum class ConversionResult { kDone = 0, kFailed = 1, kStopped = 2 };

// Converts request.source into request.output. kStopped when `running` was cleared; kFailed
// with a reason in *detail. Neither leaves the output nor the temporary file behind; an
// output that already existed stays as it was unless the run completes.
ConversionResult RunConversion(const ConversionRequest& request, const std::atomic<bool>& running,
                               const ProgressFunction& progress, std::string* detail = nullptr);

// The convert command for one recording.
struct ConvertCommand {
    sMOVIEENTRY entry;             // the current recording
    std::filesystem::path folder;  // the chosen destination folder
    std::vector<MaskArea> masks;   // the conversion dialog's answers (see chooseMasks)
    bool removeSound = false;
    bool flip = false;
    ConversionEncoder encoder;
    std::filesystem::path temporaryFolder;  // empty: the cache folder
    bool rememberFolder = true;             // the caller stores the folder (FOLDERPATH /
                                            // CONVERT_FOLDER) after a success
};

// confirm: the question 186; closePlayback: before the recording is converted.
struct ConvertCallbacks : JobCallbacks {
    // The conversion dialog, shown once playback is closed, with the recording's frame rate; it
    // may change the masks and the sound choice. False: cancelled, the command ends quietly.
    // Absent: the command's masks and sound choice stand.
    std::function<bool(float frameRate, std::vector<MaskArea>& masks, bool& removeSound)>
        chooseMasks;
};

// declined: the overwrite question or the dialog was cancelled; aborted: the running flag was
// cleared; messageText: uitext::kConvertFailed on failure.
struct ConvertResult : JobOutcome {
    std::string output;  // the converted file
};

ConvertResult ConvertForUpload(const ConvertCommand& command, const std::atomic<bool>& running,
                               const ConvertCallbacks& callbacks);

// The upload option of the join. `dialog` is the conversion dialog for the first chosen
// recording (its frame rate given; it fills masks and the sound choice; false cancels the
// join quietly). The returned hooks keep its answers and convert the joined front movie from
// progress start 10.
struct UploadConversionOptions {
    bool flip = false;
    ConversionEncoder encoder;
    std::filesystem::path temporaryFolder;
};
using ConversionDialog = std::function<bool(const sMOVIEENTRY& first, float frameRate,
                                            std::vector<MaskArea>& masks, bool& removeSound)>;
JoinUploadHooks MakeJoinUploadHooks(ConversionDialog dialog, const UploadConversionOptions& options,
                                    const std::atomic<bool>& running, ProgressFunction progress);

}  // namespace quillar
