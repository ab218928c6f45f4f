#pragma once
// One encoded AAC-LC frame of silence (1024 samples), made with libavcodec's AAC encoder for a
// given sample rate and channel count. It stands in for every sound frame of a converted movie
// whose sound the user removed: each copy decodes to silence on its own, because a frame coded
// from silence carries no spectral energy into the next.
//
// Threads: any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace quillar::media {

// Empty with a reason in *error when the encoder cannot make one for that format.
std::vector<std::uint8_t> MakeSilentAacFrame(int sampleRate, int channels,
                                             std::string* error = nullptr);

}  // namespace quillar::media
