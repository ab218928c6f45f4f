/*
 * Turns one movie into a converted upload file and builds the two entry points that use it.
 * RunConversion checks the request and fills in a missing picture count and frame rate. It then
 * reserves a temporary file and checks free space, encodes into the temporary file through
 * EncodePanoramaMovie, and rewrites the result into the output with MakeFastStart.
 * ConvertForUpload derives a request from one recording after its own checks, questions and
 * dialog. MakeJoinUploadHooks returns two hooks sharing one Answers object: prepare must run first
 * to fill it, and convert reads it later for the joined movie.
 */
#include "mp4/convert/ConvertJob.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/Folders.h"
#include "platform/FreeSpace.h"
#include "platform/TemporaryFiles.h"
#include "mp4/FastStart.h"
#include "mp4/Save.h"
#include "mp4/convert/ConvertPipeline.h"

namespace quillar {
namespace {

// A fresh file of the program's temporary pattern in the temporary folder (so that one a killed
// run leaves is removed by the next), removed when the object goes.
class TemporaryMovie {
  public:
    // The folder is created if absent and its error ignored, since a failure shows up as
    // CreateTemporaryFile failing. The descriptor is closed at once because the encoder later
    // opens the file again by path.
    bool Create(const std::filesystem::path& folder, std::string& error) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const int fd = CreateTemporaryFile(folder, ".mp4", path_);
        if (fd < 0) {
            error = "cannot create a file in " + folder.string() + ": " + std::strerror(errno);
            return false;
        }
        ::close(fd);
        return true;
    }
    // Runs on every return from RunConversion, success included, because the output is a separate
    // file written from this one.
    ~TemporaryMovie() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The sound is copied or re-encoded as AAC; its rate stays under this (bits per second).
constexpr int64_t kSoundBitrateBound = 320000;

// Bytes the encoded movie will take: its bitrate over its duration plus the sound, with a
// twentieth for the encoder's swings and the container's tables.
uint64_t EncodedBytes(int64_t bitrate, int64_t frames, float rate) {
    // With no pictures or no rate the estimate is 0, and a negative bitrate counts as 0. Example:
    // bitrate 8,000,000, 1800 frames at 30 gives 60 s; (8,000,000 + 320,000) / 8 × 60 = 62,400,000
    // bytes, times 1.05 = 65,520,000, plus kConvertRoomMargin.
    if (frames <= 0 || rate <= 0) return 0;
    const double seconds = static_cast<double>(frames) / rate;
    const double bytes = static_cast<double>(std::max<int64_t>(bitrate, 0) + kSoundBitrateBound) / 8 * seconds;
    return static_cast<uint64_t>(bytes * 1.05) + kConvertRoomMargin;
}

// False when either path cannot be stat'ed, so each folder then gets its own room check instead of
// one doubled check.
bool SameVolume(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// 0 when the movie cannot be opened, which leaves the per-picture progress silent.
int64_t PictureCount(const std::string& path, Family family) {
    MoviePtr movie = OpenMovie(path, family);
    return movie ? MovieSampleCount(*movie) : 0;
}

}  // namespace

ConversionResult RunConversion(const ConversionRequest& request, const std::atomic<bool>& running,
                               const ProgressFunction& progress, std::string* detail) {
    // The reason is stored only when the caller passed a place for it.
    auto fail = [&](const std::string& text) {
        if (detail) *detail = text;
        return ConversionResult::kFailed;
    };
    // Reported before any check, so even a run that fails at once shows its starting percentage.
    if (progress) progress(request.progressStart, 100);
    if (request.source.empty() || request.output.empty())
        return fail("no movie or no output named");
    std::error_code ec;
    if (std::string unreadable = UnreadableSource({request.source}); !unreadable.empty())
        return fail(unreadable);
    if (!std::filesystem::is_regular_file(request.source, ec))
        return fail(request.source + " is not a movie file");
    if (SameFile(request.output, request.source))
        return fail("the output would replace its own source");

    // Positive values in the request win; otherwise each is read from the source, which can again
    // give 0.
    const int64_t total =
        request.frameTotal > 0 ? request.frameTotal : PictureCount(request.source, request.family);
    const float rate =
        request.frameRate > 0 ? request.frameRate : ConversionFrameRate(request.source, request.family);

    TemporaryMovie temporary;
    const std::filesystem::path folder =
        request.temporaryFolder.empty() ? CacheFolder() : request.temporaryFolder;
    if (folder.empty()) return fail("no folder for temporary files");
    std::string error;
    // Created before the room checks, so every later failure return also removes this file.
    if (!temporary.Create(folder, error)) return fail(error);

    // The encoded movie goes to the temporary folder and is then copied into place: both need
    // its room before the encoding starts, twice over when they share a volume.
    const std::filesystem::path outputFolder =
        std::filesystem::path(request.output).has_parent_path()
            ? std::filesystem::path(request.output).parent_path()
            : std::filesystem::path(".");
    // shared ? 2 × encoded : encoded means the output volume must hold both the temporary file and
    // the output when they share a volume.
    const uint64_t encoded = EncodedBytes(request.encoder.bitrate, total, rate);
    const bool shared = SameVolume(folder, outputFolder);
    if (std::string cause = DiagnoseWriteFailure(outputFolder, {}, shared ? 2 * encoded : encoded);
        !cause.empty())
        return fail(cause);
    // On separate volumes, the temporary folder is checked for one copy on its own.
    if (!shared) {
        if (std::string cause = DiagnoseWriteFailure(folder, {}, encoded); !cause.empty())
            return fail(cause);
    }

    media::PanoramaEncodeSettings settings;
    settings.source = request.source;
    settings.destination = temporary.path();
    settings.masks = request.masks;
    settings.removeSound = request.removeSound;
    settings.flip = request.flip;
    settings.bitrate = request.encoder.bitrate;
    settings.preset = request.encoder.preset;
    settings.threads = request.encoder.threads;
    settings.frameRate = rate;
    settings.running = &running;
    int64_t written = 0;
    // The count stops at total, so extra pictures from the decoder never push progress past the
    // expected count. With total 0, no per-picture progress is reported.
    settings.onPicture = [&]() {
        if (written < total) ++written;
        if (progress && total > 0)
            progress(ConversionProgress(total, request.progressStart, written), total);
    };
    // A failure names its cause when one can be found (a pulled card, a full or read-only
    // folder), else what the step reported.
    auto because = [&](const std::filesystem::path& into, const std::string& what) {
        const std::string cause =
            DiagnoseWriteFailure(into, {std::filesystem::path(request.source)}, encoded);
        // With a diagnosed cause the text reads "cause (what the step reported)", otherwise just
        // the step's text.
        return fail(cause.empty() ? what : cause + " (" + what + ")");
    };
    switch (media::EncodePanoramaMovie(settings, &error)) {
        case media::EncodeResult::kDone:
            break;
        case media::EncodeResult::kStopped:
            return ConversionResult::kStopped;
        case media::EncodeResult::kFailed:
            return because(folder, error);
    }
    // The flag can be cleared after the last picture; stopping here avoids writing the output at
    // all.
    if (!running.load()) return ConversionResult::kStopped;
    // A failure while the flag is cleared counts as a stop, not as a failure.
    if (!MakeFastStart(temporary.path(), request.output, &running, &error))
        return running.load() ? because(outputFolder, error) : ConversionResult::kStopped;
    if (progress) progress(100, 100);
    return ConversionResult::kDone;
}

// Runs the checks in order (front movie named, readable, room beside it, overwrite question), then
// closes playback, shows the dialog and converts. Cancellations set declined, stops set aborted,
// and failures carry uitext::kConvertFailed with the detail text.
ConvertResult ConvertForUpload(const ConvertCommand& command, const std::atomic<bool>& running,
                               const ConvertCallbacks& callbacks) {
    ConvertResult result;
    auto fail = [&](std::string text) {
        result.messageText = uitext::kConvertFailed;
        result.detail = std::move(text);
        return result;
    };
    const sMOVIEENTRY& entry = command.entry;
    if (entry.frontPath.empty() || entry.frontName.empty())
        return fail("the recording has no front movie");
    const std::filesystem::path output = ConvertedOutputPath(command.folder, entry.frontName);
    if (std::string unreadable = UnreadableSource({entry.frontPath}); !unreadable.empty())
        return fail(unreadable);
    // The room needed is both recorded sizes, negatives taken as 0, plus kConvertRoomMargin.
    // Example: 500,000,000 and 300,000,000 bytes need 800,000,000 plus the margin.
    if (!HasRoomOnSourceVolume(entry)) {
        const uint64_t needed = static_cast<uint64_t>(std::max<int64_t>(entry.sizes[0], 0)) +
                                static_cast<uint64_t>(std::max<int64_t>(entry.sizes[1], 0)) +
                                kConvertRoomMargin;
        const std::filesystem::path beside = std::filesystem::path(entry.frontPath).parent_path();
        return fail(NotEnoughRoomText(needed, FreeBytes(beside).value_or(0)) + " in " +
                    beside.string());
    }
    std::error_code ec;
    // An existing output needs a yes from confirm; with no confirm callback it is declined. If the
    // existence test itself errors, it counts as absent.
    if (std::filesystem::exists(output, ec) &&
        (!callbacks.confirm || !callbacks.confirm(uitext::kUploadOverwrite))) {
        result.declined = true;
        return result;
    }
    if (callbacks.closePlayback) callbacks.closePlayback();

    ConversionRequest request;
    request.source = entry.frontPath;
    request.family = entry.family;
    request.output = output.string();
    // A zero or negative count passes 0, so RunConversion counts the pictures itself.
    request.frameTotal = entry.frameCounts[0] > 0 ? entry.frameCounts[0] : 0;
    request.masks = command.masks;
    request.removeSound = command.removeSound;
    request.flip = command.flip;
    // Read here so the dialog can be given the rate; being positive, RunConversion then uses it as
    // is.
    request.frameRate = ConversionFrameRate(entry.frontPath, entry.family);
    request.encoder = command.encoder;
    request.temporaryFolder = command.temporaryFolder;
    // The dialog may change request.masks and request.removeSound in place before the run.
    if (callbacks.chooseMasks &&
        !callbacks.chooseMasks(request.frameRate, request.masks, request.removeSound)) {
        result.declined = true;
        return result;
    }
    std::string detail;
    switch (RunConversion(request, running, callbacks.progress, &detail)) {
        case ConversionResult::kDone:
            break;
        case ConversionResult::kStopped:
            result.aborted = true;
            return result;
        case ConversionResult::kFailed:
            return fail(detail);
    }
    if (callbacks.progress) callbacks.progress(100, 100);
    result.output = output.string();
    result.succeeded = true;
    return result;
}

JoinUploadHooks MakeJoinUploadHooks(ConversionDialog dialog, const UploadConversionOptions& options,
                                    const std::atomic<bool>& running, ProgressFunction progress) {
    struct Answers {
        std::vector<MaskArea> masks;
        bool removeSound = false;
        float frameRate = 0;
        Family family = Family::KV20;
    };
    // Both hooks hold this shared object, so the answers made in prepare outlive it and reach
    // convert. A convert without a prior prepare uses the defaults: family KV20, rate 0, no masks,
    // sound kept.
    auto answers = std::make_shared<Answers>();
    JoinUploadHooks hooks;
    hooks.prepare = [answers, dialog = std::move(dialog)](const sMOVIEENTRY& first,
                                                          const std::string&) {
        answers->family = first.family;
        // Without a front path the rate is left 0, and RunConversion later reads it from the
        // joined movie.
        answers->frameRate =
            first.frontPath.empty() ? 0.0f : ConversionFrameRate(first.frontPath, first.family);
        // With no dialog the join goes ahead with empty masks and the sound kept.
        return !dialog || dialog(first, answers->frameRate, answers->masks, answers->removeSound);
    };
    // The running flag is held by reference, so it must outlive the returned hooks.
    hooks.convert = [answers, options, &running, progress = std::move(progress)](
                        const std::string& joinedFront, const std::string& convertedPath,
                        int64_t frameTotal) {
        ConversionRequest request;
        request.source = joinedFront;
        request.family = answers->family;
        request.output = convertedPath;
        request.frameTotal = frameTotal;
        request.masks = answers->masks;
        request.removeSound = answers->removeSound;
        request.flip = options.flip;
        request.progressStart = 10;
        request.frameRate = answers->frameRate;
        request.encoder = options.encoder;
        request.temporaryFolder = options.temporaryFolder;
        // The hook returns the ConversionResult as its int value (0 done, 1 failed, 2 stopped);
        // the failure text is not passed on.
        return static_cast<int>(RunConversion(request, running, progress));
    };
    return hooks;
}

}  // namespace quillar
