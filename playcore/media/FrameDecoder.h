#pragma once
// Decodes single pictures of a movie file by frame number.
//
// Open() picks a video track (the n-th video track of the file; the first by default) and
// reads the file's sample index. DecodeFrame(n) gives the n-th picture in presentation order,
// exactly: it seeks to the key frame at or before n and decodes forward from there, counting
// pictures (the recorder's movies and mkcard's have closed groups of pictures). Consecutive
// calls with rising numbers continue decoding without seeking when that is shorter.
//
// Threads: one FrameDecoder is used by one thread at a time; distinct decoders are independent.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "playcore/media/FfmpegHandles.h"

namespace quillar::media {

// Planar 8-bit 4:2:0 picture, planes tightly packed: Y is width × height, U and V are
// ceil(width / 2) × ceil(height / 2).
struct Yuv420Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y, u, v;
    int ChromaWidth() const { return (width + 1) / 2; }
    int ChromaHeight() const { return (height + 1) / 2; }
};

// 8-bit RGBA picture, rows top to bottom, 4 × width bytes per row, alpha 255.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// A decoded picture as RGBA (BT.601/709 and range from the frame). `scaler` keeps a conversion
// context between calls (none: one is made for this call).
bool ConvertToRgba(const AVFrame& frame, RgbaPicture* out, std::string* error = nullptr,
                   SwsContextPtr* scaler = nullptr);

class FrameDecoder {
public:
    FrameDecoder() = default;
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // videoTrack: 0 for the first video track of the file, 1 for the second, ...
    // On failure returns false with a readable reason in *error (when given).
    bool Open(const std::filesystem::path& file, int videoTrack = 0, std::string* error = nullptr);
    bool IsOpen() const { return codec_ != nullptr; }

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Pictures in the track (from the file's sample index).
    std::int64_t FrameCount() const { return std::int64_t(sampleTimes_.size()); }
    // Frames per second from the track's average frame rate (0 when unknown).
    double FrameRate() const { return frameRate_; }
    // Index of the stream in the file (for callers that demux on their own).
    int StreamIndex() const { return streamIndex_; }

    // Decodes picture n (0-based). False when n is outside 0..FrameCount()-1 or decoding fails.
    bool DecodeFrame(std::int64_t n, std::string* error = nullptr);
    // The last decoded picture; valid until the next DecodeFrame.
    const AVFrame* Frame() const { return frame_.get(); }
    bool ToYuv420(Yuv420Picture* out, std::string* error = nullptr);
    bool ToRgba(RgbaPicture* out, std::string* error = nullptr);

private:
    bool Fail(std::string* error, const std::string& text);
    bool SeekToKey(std::int64_t key, std::string* error);
    // Decodes the next picture into frame_; false at the end of the track or on failure.
    bool DecodeNext(std::string* error);

    FormatContextPtr format_;
    CodecContextPtr codec_;
    FramePtr frame_ = MakeFrame();
    FramePtr scratch_ = MakeFrame();
    PacketPtr packet_ = MakePacket();
    SwsContextPtr yuvScaler_, rgbaScaler_;
    std::filesystem::path path_;
    int streamIndex_ = -1;
    int width_ = 0, height_ = 0;
    double frameRate_ = 0;
    // Decode timestamps of the samples in file order, and which of them are key frames.
    std::vector<std::int64_t> sampleTimes_;
    std::vector<bool> keySample_;
    std::int64_t nextFrame_ = -1;  // number of the picture DecodeNext gives next; -1 unknown
    bool draining_ = false;
    bool haveFrame_ = false;
};

}  // namespace quillar::media
