#pragma once
// Sound outputs without a device, for tests and the benchmark.
//
// RealtimeAudioOutput consumes what is written at the format's rate in real time, as a sound
// card would: PlayedFrames advances with the steady clock while written sound is available and
// stalls when it runs out. It remembers every frame it played and when, so a test can tell at
// which moment a given sample left the "speaker". With a file name it also appends the played
// sound to that file (raw 16-bit little-endian PCM).
//
// FailingAudioOutput cannot be opened.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "playcore/media/AudioOutput.h"

namespace quillar::media {

class RealtimeAudioOutput : public AudioOutput {
  public:
    using Clock = std::chrono::steady_clock;

    // bufferFrames: how much written sound it holds at most (the device buffer).
    explicit RealtimeAudioOutput(std::filesystem::path file = {}, std::size_t bufferFrames = 4096);
    ~RealtimeAudioOutput() override;

    bool Open(const AudioFormat& format) override;
    void Close() override;
    void Start() override;
    void Stop() override;
    void Reset() override;
    std::size_t FreeFrames() const override;
    std::size_t Write(const std::int16_t* samples, std::size_t frames) override;
    std::int64_t PlayedFrames() const override;
    void SetVolume(float volume) override;

    AudioFormat Format() const;
    float Volume() const;
    bool IsOpen() const;

    // Everything played so far, interleaved, volume applied, across Resets.
    std::vector<std::int16_t> PlayedSamples() const;
    // When frame `i` of PlayedSamples() was played; false when it has not been played.
    bool PlayTime(std::int64_t i, Clock::time_point* at) const;

  private:
    struct Segment {
        std::int64_t firstFrame;  // index into the played log
        Clock::time_point start;  // when that frame was played
    };
    void AdvanceLocked(Clock::time_point now) const;

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    std::FILE* out_ = nullptr;
    std::size_t bufferFrames_;
    AudioFormat format_;
    bool open_ = false;
    bool running_ = false;
    float volume_ = 1.0f;
    mutable std::vector<std::int16_t> pending_;  // written, not yet played (interleaved)
    mutable std::size_t pendingHead_ = 0;        // frames of pending_ already played
    mutable std::vector<std::int16_t> played_;   // the played log
    mutable std::vector<Segment> segments_;      // runs of continuous playing in the log
    mutable std::int64_t playedSinceReset_ = 0;
    mutable Clock::time_point last_;  // consumption is accounted up to here
    mutable bool starved_ = true;     // nothing to play at last_
};

class FailingAudioOutput : public AudioOutput {
  public:
    bool Open(const AudioFormat&) override { return false; }
    void Close() override {}
    void Start() override {}
    void Stop() override {}
    void Reset() override {}
    std::size_t FreeFrames() const override { return 0; }
    std::size_t Write(const std::int16_t*, std::size_t) override { return 0; }
    std::int64_t PlayedFrames() const override { return -1; }
    void SetVolume(float) override {}
};

}  // namespace quillar::media
