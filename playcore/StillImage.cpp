/*
 * Renders one movie frame through a display model without a window and saves it as JPEG.
 * WriteStillJpeg checks its options, decodes the frame to RGBA, sets up a private model holder
 * with the requested view, model and size, takes one snapshot of its mesh and matrices, draws it
 * on the CPU and passes the result to WriteJpegFile. Every failure returns false, with a reason
 * when error is non-null.
 */
#include "playcore/StillImage.h"

#include <turbojpeg.h>

#include <memory>

#include "platform/AtomicFile.h"
#include "playcore/CpuRenderer.h"
#include "playcore/SphereModel.h"
#include "playcore/media/FrameDecoder.h"

namespace quillar {

namespace {

// Lets each check set the reason and return in one statement; with a null error only false comes
// back.
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Pictures larger than this are refused (the renderer keeps several buffers of this size).
constexpr long long kMaxStillPixels = 16384LL * 16384LL;

// Owns the turbojpeg handle: tjInitCompress may return null, which WriteJpegFile checks, and the
// destructor frees the handle on every return path.
struct TjCompressor {
    tjhandle h = tjInitCompress();
    ~TjCompressor() {
        if (h) tjDestroy(h);
    }
};

}  // namespace

void StillCaptureSize(int model, int movieWidth, int movieHeight, int* width, int* height) {
    switch (model) {
        case kModelDivide: *width = 960; *height = 720; break;
        case kModelSphere: *width = 1280; *height = 720; break;
        case kModelWideScreen: *width = 2469; *height = 720; break;
        default: *width = movieWidth; *height = movieHeight; break;
    }
}

bool WriteStillJpeg(const std::filesystem::path& movie, std::int64_t frame, const StillOptions& o,
                    const std::filesystem::path& out, std::string* error) {
    if (o.model < kModelDivide || o.model > kModelRawPlain)
        return Fail(error, "display model " + std::to_string(o.model) + " is not one of 1..5");
    // The product is taken in long long so two large int sides cannot overflow; 20000 × 20000 =
    // 400,000,000 exceeds 16384² = 268,435,456 and is refused.
    if (o.width <= 0 || o.height <= 0 || (long long)o.width * o.height > kMaxStillPixels)
        return Fail(error, "picture size " + std::to_string(o.width) + "x" + std::to_string(o.height) +
                               " is not usable");
    if (o.quality < 1 || o.quality > 100) return Fail(error, "JPEG quality must be 1..100");

    media::FrameDecoder decoder;
    if (!decoder.Open(movie, o.videoTrack, error)) return false;
    if (!decoder.DecodeFrame(frame, error)) return false;
    media::RgbaPicture picture;
    if (!decoder.ToRgba(&picture, error)) return false;
    RgbaImage texture;
    texture.width = picture.width;
    texture.height = picture.height;
    texture.pixels = std::move(picture.pixels);

    // The unpacked view is applied first so that SetDisplayModel then replaces its model number,
    // and CreateResources comes last so the mesh is built for the requested picture size.
    CSphereModel holder;
    if (o.view) holder.UnpackState(*o.view);
    holder.SetDisplayModel(o.model);
    holder.CreateResources(o.width, o.height);
    CSphereModel::Snapshot snap = holder.TakeSnapshot();
    if (!snap.valid) return Fail(error, "the display model could not be set up");
    RgbaImage still = RenderModel(snap.mesh, snap.constants, snap.viewport, o.width, o.height, texture);

    return WriteJpegFile(still, o.quality, out, error);
}

bool WriteJpegFile(const RgbaImage& still, int quality, const std::filesystem::path& out, std::string* error) {
    if (still.width <= 0 || still.height <= 0 || still.pixels.size() != std::size_t(still.width) * still.height * 4)
        return Fail(error, "no picture to write");
    if (quality < 1 || quality > 100) return Fail(error, "JPEG quality must be 1..100");
    TjCompressor tj;
    if (!tj.h) return Fail(error, "cannot start the JPEG encoder");
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    // The row pitch is width × 4 bytes. turbojpeg allocates the output into jpeg, so it must be
    // released with tjFree on both paths.
    if (tjCompress2(tj.h, still.pixels.data(), still.width, still.width * 4, still.height, TJPF_RGBA, &jpeg,
                    &jpegSize, TJSAMP_420, quality, TJFLAG_ACCURATEDCT) != 0) {
        if (jpeg) tjFree(jpeg);
        return Fail(error, std::string("JPEG encoding failed: ") + tjGetErrorStr2(tj.h));
    }
    // From here the encoded buffer is freed on every return, including a failed write.
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(jpeg, [](unsigned char* p) { tjFree(p); });

    // The picture takes its name only when complete (platform/AtomicFile.h): a failed write never
    // destroys an old file, and a link at the name is replaced, never written through.
    AtomicFile file;
    // The calls short-circuit, so the first failing step stops the rest and its text becomes the
    // reason.
    if (!file.Open(out) || !file.Write(jpeg, jpegSize) || !file.Commit()) return Fail(error, file.error());
    return true;
}

}  // namespace quillar
