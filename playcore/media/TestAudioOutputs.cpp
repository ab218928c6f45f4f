/*
 * Simulates a sound card driven by the steady clock. Write appends interleaved samples to
 * pending_, up to bufferFrames_. Every query first calls AdvanceLocked, which moves sampleRate
 * frames per elapsed second from pending_ into the played log, applying the volume. Each run of
 * uninterrupted playing gets a Segment holding the log index of its first frame and the time it
 * started, and PlayTime uses these to time any logged frame. One mutex guards all state, and the
 * mutable members let const queries advance the simulation.
 */
#include "playcore/media/TestAudioOutputs.h"

#include <algorithm>
#include <cmath>

namespace quillar::media {

RealtimeAudioOutput::RealtimeAudioOutput(std::filesystem::path file, std::size_t bufferFrames)
    : file_(std::move(file)), bufferFrames_(bufferFrames) {}

RealtimeAudioOutput::~RealtimeAudioOutput() { Close(); }

bool RealtimeAudioOutput::Open(const AudioFormat& format) {
    std::lock_guard lock(mutex_);
    // Channel and rate are divisors later on, so zero or negative values are refused.
    if (format.sampleRate <= 0 || format.channels <= 0) return false;
    // The file is opened for appending only once and stays open across Open calls; the played log
    // and segments are never cleared here.
    if (!file_.empty() && !out_) {
        out_ = std::fopen(file_.c_str(), "ab");
        if (!out_) return false;
    }
    format_ = format;
    open_ = true;
    // A freshly opened output plays nothing until Start.
    running_ = false;
    pending_.clear();
    pendingHead_ = 0;
    playedSinceReset_ = 0;
    starved_ = true;
    return true;
}

void RealtimeAudioOutput::Close() {
    std::lock_guard lock(mutex_);
    // Sound due up to now is accounted before stopping, so it appears in the log and the file.
    if (open_ && running_) AdvanceLocked(Clock::now());
    open_ = false;
    running_ = false;
    if (out_) {
        std::fclose(out_);
        out_ = nullptr;
    }
}

void RealtimeAudioOutput::Start() {
    std::lock_guard lock(mutex_);
    if (!open_ || running_) return;
    running_ = true;
    // Time before Start does not count. starved_ makes the first frame played begin a new segment.
    last_ = Clock::now();
    starved_ = true;
}

void RealtimeAudioOutput::Stop() {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    // Settles consumption up to now, then freezes the clock.
    AdvanceLocked(Clock::now());
    running_ = false;
}

void RealtimeAudioOutput::Reset() {
    std::lock_guard lock(mutex_);
    // Drops unplayed sound and restarts PlayedFrames, but keeps the played log.
    if (running_) AdvanceLocked(Clock::now());
    pending_.clear();
    pendingHead_ = 0;
    playedSinceReset_ = 0;
    starved_ = true;
    last_ = Clock::now();
}

// Plays pending frames for the time from last_ to now. When the pending sound ran out, playing
// stops there and resumes when the next Write arrives (Write calls this first, then marks the
// restart time).
void RealtimeAudioOutput::AdvanceLocked(Clock::time_point now) const {
    // Nothing is played while stopped or when the clock has not moved.
    if (!running_ || now <= last_) return;
    const int ch = format_.channels;
    const std::size_t available = pending_.size() / std::size_t(ch) - pendingHead_;
    if (available == 0) {
        starved_ = true;
        last_ = now;
        return;
    }
    // Example at 48000 Hz: 10 ms elapsed makes 480 frames due. With 300 available, 300 play and
    // the output starves at now; with 480 or more, last_ advances by exactly 480 / 48000 s, so any
    // remaining fraction carries over.
    const double seconds = std::chrono::duration<double>(now - last_).count();
    auto due = std::size_t(seconds * format_.sampleRate);
    // Less than one frame of elapsed time does nothing.
    if (due == 0) return;  // keep last_ so the fraction is not lost
    const std::size_t n = std::min(due, available);
    // A new segment starts at last_, which is the moment playing resumed.
    if (starved_ || segments_.empty()) {
        segments_.push_back({std::int64_t(played_.size() / std::size_t(ch)), last_});
        starved_ = false;
    }
    const std::int16_t* from = pending_.data() + pendingHead_ * std::size_t(ch);
    const std::size_t first = played_.size();
    played_.resize(first + n * std::size_t(ch));
    for (std::size_t i = 0; i < n * std::size_t(ch); ++i)
        played_[first + i] = std::int16_t(std::lround(from[i] * volume_));
    if (out_) std::fwrite(played_.data() + first, sizeof(std::int16_t), n * std::size_t(ch), out_);
    pendingHead_ += n;
    playedSinceReset_ += std::int64_t(n);
    if (n < due) {
        starved_ = true;
        last_ = now;
    } else {
        last_ += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(n) / format_.sampleRate));
    }
    // Once more than 65536 played samples sit at the front, they are erased, which keeps pending_
    // bounded and makes the erase cost rare.
    if (pendingHead_ * std::size_t(ch) > 65536) {
        pending_.erase(pending_.begin(),
                       pending_.begin() + std::ptrdiff_t(pendingHead_ * std::size_t(ch)));
        pendingHead_ = 0;
    }
}

std::size_t RealtimeAudioOutput::FreeFrames() const {
    std::lock_guard lock(mutex_);
    if (!open_) return 0;
    AdvanceLocked(Clock::now());
    const std::size_t held = pending_.size() / std::size_t(format_.channels) - pendingHead_;
    // The free room is the buffer size minus unplayed frames, and 0 when full.
    return held >= bufferFrames_ ? 0 : bufferFrames_ - held;
}

std::size_t RealtimeAudioOutput::Write(const std::int16_t* samples, std::size_t frames) {
    std::lock_guard lock(mutex_);
    if (!open_) return 0;
    const auto now = Clock::now();
    AdvanceLocked(now);
    const std::size_t held = pending_.size() / std::size_t(format_.channels) - pendingHead_;
    // Only as many frames as fit are taken; the caller learns from the return value how many.
    const std::size_t n = std::min(frames, held >= bufferFrames_ ? 0 : bufferFrames_ - held);
    if (n == 0) return 0;
    if (held == 0 && running_) {
        starved_ = true;  // playing restarts now
        last_ = now;
    }
    pending_.insert(pending_.end(), samples, samples + n * std::size_t(format_.channels));
    return n;
}

std::int64_t RealtimeAudioOutput::PlayedFrames() const {
    std::lock_guard lock(mutex_);
    // -1 tells the caller the output is closed.
    if (!open_) return -1;
    AdvanceLocked(Clock::now());
    return playedSinceReset_;
}

void RealtimeAudioOutput::SetVolume(float volume) {
    std::lock_guard lock(mutex_);
    // Out-of-range volumes are clamped to 0..1.
    volume_ = std::clamp(volume, 0.0f, 1.0f);
}

AudioFormat RealtimeAudioOutput::Format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

float RealtimeAudioOutput::Volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

bool RealtimeAudioOutput::IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::vector<std::int16_t> RealtimeAudioOutput::PlayedSamples() const {
    std::lock_guard lock(mutex_);
    AdvanceLocked(Clock::now());
    return played_;
}

bool RealtimeAudioOutput::PlayTime(std::int64_t i, Clock::time_point* at) const {
    std::lock_guard lock(mutex_);
    // max keeps the division valid before any Open.
    const int ch = std::max(1, format_.channels);
    if (i < 0 || i >= std::int64_t(played_.size() / std::size_t(ch)) || segments_.empty())
        return false;
    // upper_bound finds the first segment starting after i, so the one before it contains i.
    // Example: a segment starting at frame 1000 at time t, at 48000 Hz, gives frame 1480 the time
    // t + 10 ms.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), i,
                               [](std::int64_t v, const Segment& s) { return v < s.firstFrame; });
    if (it == segments_.begin()) return false;
    // Segments start at played-log indices, and the log is never cleared, so the times stay valid
    // across Resets.
    --it;
    *at = it->start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                          double(i - it->firstFrame) / format_.sampleRate));
    return true;
}

}  // namespace quillar::media
