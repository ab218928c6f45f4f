#pragma once
// The media side of a conversion for upload, with FFmpeg: decodes the front picture of a movie
// (the first video track; in a combined movie that is the front camera), unrolls every picture
// into the 1920 x 960 panorama with its black band and pixelated masks (YuvPanorama.h), encodes
// it as H.264 with libx264 at an average bit rate (80 000 000 by default) keeping the source's
// timestamps, frame rate and pixel aspect ratio, and copies the AAC sound packets unchanged or,
// when the sound is removed, replaces each by a silent AAC frame of the same format with the
// packet's own time and duration. The result is an ordinary MP4 file with "moov" after "mdat";
// the fast-start rewrite (mp4/FastStart.h) moves it to the front.
//
// Tracks are found by their kind, not their position. A movie without sound gives a movie
// without sound.
//
// Threads: EncodePanoramaMovie runs on the caller's thread (the encoder and the unroll use
// threads of their own); the running flag may be cleared from any thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "playcore/Masks.h"

namespace quillar::media {

struct PanoramaEncodeSettings {
    std::filesystem::path source;
    std::filesystem::path destination;  // written (truncated) by the muxer
    std::vector<MaskArea> masks;        // in panorama pixels
    bool removeSound = false;
    bool flip = false;                           // camera mounted upside down: band at the bottom
    std::int64_t bitrate = 80000000;             // average bits per second
    std::string preset = "veryfast";             // libx264 preset
    float frameRate = 0;                         // used when the track states no frame rate
    int threads = 0;                             // 0: every core
    const std::atomic<bool>* running = nullptr;  // cleared: stop as soon as possible
    // Called once for every picture handed to the encoder, on the caller's thread.
    std::function<void()> onPicture;
};

enum class EncodeResult { kDone, kFailed, kStopped };

// On kFailed, *error says what failed. The destination may be left partly written in every
// case but kDone; removing it is the caller's part.
EncodeResult EncodePanoramaMovie(const PanoramaEncodeSettings& settings,
                                 std::string* error = nullptr);

}  // namespace quillar::media
