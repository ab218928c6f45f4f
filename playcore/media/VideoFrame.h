#pragma once
// The hand-off between a stream's scheduler and whatever shows its pictures: the OpenGL
// presenter of a movie surface, a test sink that records frame marks, or a sink that only
// counts.
//
// A VideoFrame holds a reference to a decoded FFmpeg picture (the decoder's buffers are reference
// counted, so handing a frame on copies no pixels). It is immutable once made and may be read by
// any thread; the last holder frees the picture.
#include <cstdint>
#include <memory>

#include "playcore/media/FfmpegHandles.h"

namespace quillar::media {

// Which YUV → RGB matrix and range the picture was encoded with.
enum class ColourMatrix { Bt601, Bt709 };
enum class ColourRange { Limited, Full };

struct VideoFrame {
    FramePtr picture;                  // planar YUV (yuv420p / yuvj420p, or nv12); never null
    std::int64_t position100ns = 0;    // presentation time from the start of the movie
    std::int64_t duration100ns = 0;    // time until the next picture (0 when unknown)
    ColourMatrix matrix = ColourMatrix::Bt601;
    ColourRange range = ColourRange::Limited;

    int Width() const { return picture->width; }
    int Height() const { return picture->height; }
};

using VideoFramePtr = std::shared_ptr<const VideoFrame>;

// Receives the pictures of one video stream.
//
// Threads: Present and Flush are called on the stream's scheduler thread, one call at a time.
// They must not block for longer than it takes to store the frame: a window implementation keeps
// the newest frame and asks its own (UI) thread to draw it.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // The frame due now. A sink that is disabled or has no window still returns at once: the
    // scheduler counts the frame as presented either way.
    virtual void Present(VideoFramePtr frame) = 0;
    // Drops any frame waiting to be drawn (start, seek, stop). The last drawn picture stays.
    virtual void Flush() {}
};

}  // namespace quillar::media
