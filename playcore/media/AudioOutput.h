#pragma once
// Where a playback session's sound goes: 16-bit interleaved PCM at the movie's sample rate.
//
// The viewer's implementation plays through Qt Multimedia (playcore/ui/QtAudioOutput.h); tests
// use MemoryAudioOutput / FileAudioOutput, which consume the sound in real time, and
// FailingAudioOutput, which cannot be opened.
//
// The played position of the output is the session's clock at ×1, so PlayedFrames must count
// what has actually left the speaker (or, for a test output, what real time has consumed), not
// what was written.
//
// Threads: Open, Close, Start, Stop and Reset come from the session's control thread; Write,
// FreeFrames and PlayedFrames from its audio thread and its clock readers; SetVolume from the
// user-interface thread. An implementation guards itself; none of these may block for long.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace quillar::media {

struct AudioFormat {
    int sampleRate = 0;  // frames per second
    int channels = 0;    // 1 or 2; samples interleaved
};

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // Prepares the device for this format. False when the sound cannot be rendered (the session
    // then plays without sound).
    virtual bool Open(const AudioFormat& format) = 0;
    virtual void Close() = 0;
    // Starts or resumes consuming written sound; Stop halts consumption and keeps the buffer.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Drops everything written and not yet played, and sets PlayedFrames back to 0.
    virtual void Reset() = 0;
    // Frames that can be written now without blocking.
    virtual std::size_t FreeFrames() const = 0;
    // Writes up to `frames` frames; returns how many were taken.
    virtual std::size_t Write(const std::int16_t* samples, std::size_t frames) = 0;
    // Frames played since the last Reset (or Open); -1 when the device cannot tell.
    virtual std::int64_t PlayedFrames() const = 0;
    // 0.0 (silent) .. 1.0.
    virtual void SetVolume(float volume) = 0;
};

// Makes a new output for each file a session opens.
using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

}  // namespace quillar::media
