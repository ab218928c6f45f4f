#include "mp4/convert/ConvertJob.h"

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <system_error>

#include "platform/Folders.h"
#include "mp4/FastStart.h"
#include "mp4/Save.h"
#include "mp4/convert/ConvertPipeline.h"

namespace quillar {
namespace {

// A fresh file in the temporary folder, removed when the object goes.
class TemporaryMovie {
  public:
    bool Create(const std::filesystem::path& folder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::string pattern = (folder / "_temp_out-XXXXXX.mp4").string();
        int fd = ::mkstemps(pattern.data(), 4);
        if (fd < 0) return false;
        ::close(fd);
        path_ = pattern;
        return true;
    }
    ~TemporaryMovie() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

int64_t PictureCount(const std::string& path, Family family) {
    MoviePtr movie = OpenMovie(path, family);
    return movie ? MovieSampleCount(*movie) : 0;
}

}  // namespace

ConversionResult RunConversion(const ConversionRequest& request, const std::atomic<bool>& running,
                               const ProgressFunction& progress, std::string* detail) {
    auto fail = [&](const std::string& text) {
        if (detail) *detail = text;
        return ConversionResult::kFailed;
    };
    if (progress) progress(request.progressStart, 100);
    if (request.source.empty() || request.output.empty())
        return fail("no movie or no output named");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(request.source, ec))
        return fail(request.source + " is not a movie file");
    if (SameFile(request.output, request.source))
        return fail("the output would replace its own source");

    const int64_t total =
        request.frameTotal > 0 ? request.frameTotal : PictureCount(request.source, request.family);
    const float rate =
        request.frameRate > 0 ? request.frameRate : ConversionFrameRate(request.source, request.family);

    TemporaryMovie temporary;
    const std::filesystem::path folder =
        request.temporaryFolder.empty() ? CacheFolder() : request.temporaryFolder;
    if (folder.empty() || !temporary.Create(folder))
        return fail("cannot create a temporary file in " + folder.string());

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
    settings.onPicture = [&]() {
        if (written < total) ++written;
        if (progress && total > 0)
            progress(ConversionProgress(total, request.progressStart, written), total);
    };
    std::string error;
    switch (media::EncodePanoramaMovie(settings, &error)) {
        case media::EncodeResult::kDone:
            break;
        case media::EncodeResult::kStopped:
            return ConversionResult::kStopped;
        case media::EncodeResult::kFailed:
            return fail(error);
    }
    if (!running.load()) return ConversionResult::kStopped;
    if (!MakeFastStart(temporary.path(), request.output, &running, &error))
        return running.load() ? fail(error) : ConversionResult::kStopped;
    if (progress) progress(100, 100);
    return ConversionResult::kDone;
}

ConvertResult ConvertForUpload(const ConvertCommand& command, const std::atomic<bool>& running,
                               const ConvertCallbacks& callbacks) {
    ConvertResult result;
    auto fail = [&](std::string text) {
        result.messageText = kConvertFailedText;
        result.detail = std::move(text);
        return result;
    };
    const sMOVIEENTRY& entry = command.entry;
    if (entry.frontPath.empty() || entry.frontName.empty())
        return fail("the recording has no front movie");
    const std::filesystem::path output = ConvertedOutputPath(command.folder, entry.frontName);
    if (!HasRoomOnSourceVolume(entry))
        return fail("not enough free space beside " + entry.frontPath);
    std::error_code ec;
    if (std::filesystem::exists(output, ec) &&
        (!callbacks.confirm || !callbacks.confirm(kConvertOverwriteText))) {
        result.declined = true;
        return result;
    }
    if (callbacks.closePlayback) callbacks.closePlayback();

    ConversionRequest request;
    request.source = entry.frontPath;
    request.family = entry.family;
    request.output = output.string();
    request.frameTotal = entry.frameCounts[0] > 0 ? entry.frameCounts[0] : 0;
    request.masks = command.masks;
    request.removeSound = command.removeSound;
    request.flip = command.flip;
    request.frameRate = ConversionFrameRate(entry.frontPath, entry.family);
    request.encoder = command.encoder;
    request.temporaryFolder = command.temporaryFolder;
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
    auto answers = std::make_shared<Answers>();
    JoinUploadHooks hooks;
    hooks.prepare = [answers, dialog = std::move(dialog)](const sMOVIEENTRY& first,
                                                          const std::string&) {
        answers->family = first.family;
        answers->frameRate =
            first.frontPath.empty() ? 0.0f : ConversionFrameRate(first.frontPath, first.family);
        return !dialog || dialog(first, answers->frameRate, answers->masks, answers->removeSound);
    };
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
        return static_cast<int>(RunConversion(request, running, progress));
    };
    return hooks;
}

}  // namespace quillar
