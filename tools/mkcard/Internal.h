#pragma once
// Internal pieces of mkcard shared between its source files (not part of the public API).
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkcard/MkCard.h"

namespace quillar::mkcard::detail {

// Small deterministic generator (splitmix64); every random choice of mkcard comes from one.
class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
    // Roughly normal noise (sum of four uniforms), standard deviation `sigma`.
    double Noise(double sigma) {
        double s = Uniform() + Uniform() + Uniform() + Uniform() - 2.0;
        return s * sigma * 1.7320508;
    }

  private:
    uint64_t state_;
};

// ---- Pictures -----------------------------------------------------------------------------

// A yuv420p picture owned by value.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> y, u, v;  // strides: width, width/2, width/2
};

// Renders the procedural street scene for one camera. Construction precomputes the projection;
// Render() only updates the moving lane marks and the frame mark.
class SceneRenderer {
  public:
    // grain > 0 adds sensor-like luma noise of that amplitude (changes every frame), which makes
    // the encoded size close to a real recorder's.
    SceneRenderer(int width, int height, bool fisheye, uint64_t seed, int grain = 0);
    // travelMetres: distance driven so far (moves the lane marks); mark: frame number to stamp.
    const Picture& Render(double travelMetres, int mark);

  private:
    struct LanePixel {
        uint32_t index;
        float z;
    };
    Picture base_;
    Picture frame_;
    Picture grainy_;
    std::vector<std::vector<int8_t>> grain_;  // a few noise planes used in turn
    int frameIndex_ = 0;
    std::vector<LanePixel> lanePixels_;
    bool fisheye_;
    double direction_;  // +1 front (marks come towards the camera), -1 rear
};

void DrawFrameMark(Picture& picture, bool fisheye, int value);

// ---- Encoding -----------------------------------------------------------------------------

struct EncodedSample {
    std::vector<uint8_t> data;  // length-prefixed NAL units (video) or a raw AAC access unit
    bool key = false;
};

struct EncodedVideo {
    std::vector<uint8_t> avcC;  // AVCDecoderConfigurationRecord
    std::vector<EncodedSample> samples;
};

// Encodes `frames` pictures produced by `render(i)` with libx264.
class VideoEncoder {
  public:
    VideoEncoder(int width, int height, uint32_t deltaUs, int keyInterval, int crf, bool fast);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;
    void Add(const Picture& picture);
    EncodedVideo Finish();

  private:
    struct Impl;
    Impl* impl_;
};

struct EncodedAudio {
    std::vector<uint8_t> config;  // AudioSpecificConfig
    std::vector<EncodedSample> samples;
    int sampleRate = 0;
};

// AAC-LC mono 16 kHz covering at least `durationUs`; the sound follows the speeds (engine hum).
EncodedAudio EncodeAudio(uint64_t durationUs, uint64_t seed, const std::vector<double>& speedKmh);

// ---- Telemetry ----------------------------------------------------------------------------

// Builds the records of a movie (values and exact bytes).
std::vector<TelemetryRecord> BuildRecords(const MovieSpec& movieSpec, int count);
// The block header bytes after "CSODAT" (26 KV20 / 35 KV21).
std::string BuildBlockHeader(const MovieSpec& movieSpec);
// The whole block: "CSODAT", header, count, records (and empty slots), "CSOEND" when wanted.
std::string BuildBlock(const MovieSpec& movieSpec, const std::vector<TelemetryRecord>& records,
                       TelemetryBlockInfo& info);
// Distance travelled (metres) at each record, for animating the pictures.
std::vector<double> TravelAtRecords(const MovieSpec& movieSpec, int count);

// ---- MP4 layout ---------------------------------------------------------------------------

struct TrackInput {
    bool video = true;
    int width = 0, height = 0;
    uint32_t deltaUs = 0;
    std::vector<uint8_t> decoderConfig;  // avcC or AudioSpecificConfig
    int sampleRate = 0;
    const std::vector<EncodedSample>* samples = nullptr;
};

struct Mp4Layout {
    uint64_t mdatPayloadSize = 0;
    uint64_t fileSizeBeforeTelemetry = 0;
};

// Writes ftyp, mdat and moov (and the KV20 "gps0" box or the KV21 trailing block when `block`
// is not empty) to `file`.
Mp4Layout WriteMp4(const std::string& file, const std::vector<TrackInput>& tracks, Family family,
                   const std::string& block, int samplesPerChunk, const ClockTime& created);

}  // namespace quillar::mkcard::detail
