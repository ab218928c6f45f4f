// H.264 and AAC encoding through libavcodec. Output is made deterministic by running every
// encoder single-threaded with fixed settings.
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "tools/mkcard/Internal.h"

namespace quillar::mkcard::detail {

namespace {

// Turns yuv420p pictures into H.264 samples with libx264, and makes and encodes a mono AAC sound
// track, producing the samples and decoder configurations that WriteMp4 packs into a movie. The
// unique_ptr deleters give each libavcodec context, frame and packet one owner, so a throw on any
// error path releases them. VideoEncoder keeps its encoder, its reusable frame and its packet in
// Impl: the constructor opens the codec, each Add copies one picture in, sends it and drains
// whatever packets are ready, and Finish flushes the encoder, drains it to end of stream and
// builds the avcC from the global header. EncodeAudio runs the same send-and-drain cycle inside
// one function. Video samples leave here as 4-byte length-prefixed NAL units, and the parameter
// sets are kept only in the avcC.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// The encoders print their settings and statistics at the default log level; keep them quiet
// unless the program asked for more.
void QuietLibraries() {
    // call_once makes this safe to reach from both movie-writing threads at once, and the level is
    // lowered only while it is still INFO, so a level the program set earlier is kept.
    static std::once_flag once;
    std::call_once(once, [] {
        if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_WARNING);
    });
}

[[noreturn]] void Fail(const std::string& what, int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    // av_strerror turns the negative libav error code into text that becomes part of the exception
    // message.
    av_strerror(err, buf, sizeof buf);
    throw std::runtime_error(what + ": " + buf);
}

// Splits Annex B data into NAL units (without start codes).
std::vector<std::pair<const uint8_t*, size_t>> SplitAnnexB(const uint8_t* data, size_t size) {
    // Each pair points into the caller's buffer, so the result is only valid while that buffer
    // lives.
    std::vector<std::pair<const uint8_t*, size_t>> nals;
    size_t i = 0;
    // Tries the 3-byte start code first; at 00 00 00 01 that test fails on the third byte and the
    // 4-byte test matches instead, with len reporting how many bytes to skip.
    auto startCode = [&](size_t at, size_t* len) {
        if (at + 3 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) {
            *len = 3;
            return true;
        }
        if (at + 4 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 &&
            data[at + 3] == 1) {
            *len = 4;
            return true;
        }
        return false;
    };
    size_t len = 0;
    while (i < size && !startCode(i, &len)) ++i;
    while (i < size) {
        const size_t begin = i + len;
        size_t j = begin;
        size_t nextLen = 0;
        while (j < size && !startCode(j, &nextLen)) ++j;
        size_t end = j;
        while (end > begin && data[end - 1] == 0 && j < size) --end;  // trailing zero bytes
        // Empty NAL units, such as two start codes in a row, are skipped.
        if (end > begin) nals.emplace_back(data + begin, end - begin);
        i = j;
        len = nextLen;
    }
    return nals;
}

// Data counts as Annex B only if it begins with a start code; anything else is taken to be
// length-prefixed already.
bool IsAnnexB(const uint8_t* data, size_t size) {
    return (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) ||
           (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1);
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

std::vector<uint8_t> ToLengthPrefixed(const uint8_t* data, size_t size) {
    // Data that is already length-prefixed is copied through unchanged.
    if (!IsAnnexB(data, size)) return std::vector<uint8_t>(data, data + size);
    std::vector<uint8_t> out;
    out.reserve(size + 16);
    for (const auto& [p, n] : SplitAnnexB(data, size)) {
        // The low five bits of the first NAL byte give the H.264 unit type: 7 is SPS, 8 is PPS, 9
        // is access unit delimiter.
        const int type = p[0] & 0x1F;
        if (type == 7 || type == 8 || type == 9) continue;  // parameter sets live in avcC
        // Each NAL unit gets a 4-byte big-endian length in place of its start code; for example a
        // 1200-byte slice becomes 00 00 04 B0 followed by the slice.
        PutBe32(out, static_cast<uint32_t>(n));
        out.insert(out.end(), p, p + n);
    }
    return out;
}

std::vector<uint8_t> BuildAvcC(const uint8_t* extradata, size_t size) {
    // An extradata block whose first byte is 1 is taken to be an avcC record already and is
    // returned as it is.
    if (size > 0 && extradata[0] == 1) return std::vector<uint8_t>(extradata, extradata + size);
    const uint8_t* sps = nullptr;
    const uint8_t* pps = nullptr;
    size_t spsLen = 0, ppsLen = 0;
    for (const auto& [p, n] : SplitAnnexB(extradata, size)) {
        const int type = p[0] & 0x1F;
        // Only the first SPS and the first PPS are kept; later copies are ignored.
        if (type == 7 && !sps) sps = p, spsLen = n;
        if (type == 8 && !pps) pps = p, ppsLen = n;
    }
    // spsLen of at least 4 guarantees that sps[1..3] can be read for the record header.
    if (!sps || !pps || spsLen < 4)
        throw std::runtime_error("H.264 encoder gave no parameter sets");
    // The record header copies the profile, compatibility and level bytes from SPS bytes 1 to 3;
    // the lengths below are written as two big-endian bytes each.
    std::vector<uint8_t> out = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
    out.push_back(static_cast<uint8_t>(spsLen >> 8));
    out.push_back(static_cast<uint8_t>(spsLen));
    out.insert(out.end(), sps, sps + spsLen);
    out.push_back(1);
    out.push_back(static_cast<uint8_t>(ppsLen >> 8));
    out.push_back(static_cast<uint8_t>(ppsLen));
    out.insert(out.end(), pps, pps + ppsLen);
    const int profile = sps[1];
    // The four extra bytes are appended only for these high profile numbers, matching the fields
    // such profiles carry in the record.
    if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
        // 4:2:0, 8-bit, no SPS extensions.
        out.insert(out.end(), {0xFD, 0xF8, 0xF8, 0x00});
    }
    return out;
}

}  // namespace

// Owns the libavcodec state of one VideoEncoder; samples collects the encoded output in encoder
// order until Finish moves it out.
struct VideoEncoder::Impl {
    CodecContextPtr ctx;
    FramePtr frame;
    PacketPtr packet;
    std::vector<EncodedSample> samples;
    // Counts frames, so the presentation time is in time_base units of one frame interval each.
    int64_t pts = 0;

    void Drain() {
        for (;;) {
            const int err = avcodec_receive_packet(ctx.get(), packet.get());
            // EAGAIN means the encoder wants more input and EOF means it has been fully flushed;
            // neither is an error, so draining simply stops.
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) Fail("H.264 encoding failed", err);
            EncodedSample s;
            // Converts the packet to length-prefixed form and records whether libav marked it as a
            // keyframe.
            s.data = ToLengthPrefixed(packet->data, static_cast<size_t>(packet->size));
            s.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            samples.push_back(std::move(s));
            // Unreferencing releases the packet's buffer so the same AVPacket can receive the next
            // packet.
            av_packet_unref(packet.get());
        }
    }
};

VideoEncoder::VideoEncoder(int width, int height, uint32_t deltaUs, int keyInterval, int crf,
                           bool fast)
    : impl_(new Impl) {
    // impl_ is a raw pointer and the destructor does not run when a constructor throws, so each
    // failure path below deletes it before throwing.
    QuietLibraries();
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        delete impl_;
        throw std::runtime_error("libx264 encoder not available in libavcodec");
    }
    impl_->ctx.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = impl_->ctx.get();
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // One time_base tick equals one frame interval; with deltaUs 33333 the frame rate is
    // 1000000/33333, about 30 frames per second.
    c->time_base = AVRational{static_cast<int>(deltaUs), 1000000};
    c->framerate = AVRational{1000000, static_cast<int>(deltaUs)};
    // Setting both the GOP size and the minimum to keyInterval, together with scenecut=0, places
    // keyframes only at fixed positions: with keyInterval 30 they are frames 0, 30, 60 and so on.
    c->gop_size = keyInterval;
    c->keyint_min = keyInterval;
    c->max_b_frames = 0;
    c->thread_count = 1;
    // The global header flag makes the encoder put SPS and PPS in extradata, which Finish turns
    // into the avcC.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_CLOSED_GOP;
    // The preset, rate factor and x264-params together with thread_count 1 keep the bitstream the
    // same from run to run.
    av_opt_set(c->priv_data, "preset", fast ? "ultrafast" : "veryfast", 0);
    av_opt_set(c->priv_data, "crf", std::to_string(crf).c_str(), 0);
    av_opt_set(c->priv_data, "x264-params",
               "scenecut=0:open-gop=0:bframes=0:threads=1:sliced-threads=0", 0);
    int err = avcodec_open2(c, codec, nullptr);
    if (err < 0) {
        delete impl_;
        Fail("cannot open the H.264 encoder", err);
    }
    impl_->frame.reset(av_frame_alloc());
    impl_->frame->format = AV_PIX_FMT_YUV420P;
    impl_->frame->width = width;
    impl_->frame->height = height;
    // av_frame_get_buffer chooses its own line sizes, which can be wider than the picture; Add
    // therefore copies row by row.
    err = av_frame_get_buffer(impl_->frame.get(), 0);
    if (err < 0) {
        delete impl_;
        Fail("cannot allocate a picture", err);
    }
    impl_->packet.reset(av_packet_alloc());
}

VideoEncoder::~VideoEncoder() { delete impl_; }

void VideoEncoder::Add(const Picture& picture) {
    AVFrame* f = impl_->frame.get();
    // Makes sure the encoder no longer holds a reference to the frame buffer before it is
    // overwritten.
    int err = av_frame_make_writable(f);
    if (err < 0) Fail("picture not writable", err);
    // The Picture planes are packed with stride width for Y and width/2 for U and V, and even
    // sizes are assumed so the chroma planes are exactly half size.
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0],
                    picture.y.data() + static_cast<size_t>(y) * picture.width,
                    static_cast<size_t>(picture.width));
    for (int y = 0; y < picture.height / 2; ++y) {
        std::memcpy(f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1],
                    picture.u.data() + static_cast<size_t>(y) * (picture.width / 2),
                    static_cast<size_t>(picture.width / 2));
        std::memcpy(f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2],
                    picture.v.data() + static_cast<size_t>(y) * (picture.width / 2),
                    static_cast<size_t>(picture.width / 2));
    }
    // Increments the per-frame counter, so frame i is sent with pts i.
    f->pts = impl_->pts++;
    err = avcodec_send_frame(impl_->ctx.get(), f);
    if (err < 0) Fail("H.264 encoding failed", err);
    // Draining after every frame keeps the number of packets held inside the encoder small; with
    // B-frames turned off, packets come out in frame order.
    impl_->Drain();
}

EncodedVideo VideoEncoder::Finish() {
    // Sending a null frame starts the flush, and the Drain that follows collects the delayed
    // packets until EOF.
    const int err = avcodec_send_frame(impl_->ctx.get(), nullptr);
    if (err < 0) Fail("H.264 flush failed", err);
    impl_->Drain();
    EncodedVideo out;
    AVCodecContext* c = impl_->ctx.get();
    // extradata is read only after the flush, once the encoder has finished writing its header.
    out.avcC = BuildAvcC(c->extradata, static_cast<size_t>(c->extradata_size));
    out.samples = std::move(impl_->samples);
    return out;
}

EncodedAudio EncodeAudio(uint64_t durationUs, uint64_t seed, const std::vector<double>& speedKmh) {
    constexpr int kRate = 16000;
    QuietLibraries();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) throw std::runtime_error("AAC encoder not available in libavcodec");
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    AVCodecContext* c = ctx.get();
    c->sample_rate = kRate;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = 32000;
    c->time_base = AVRational{1, kRate};
    c->thread_count = 1;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int err = avcodec_open2(c, codec, nullptr);
    if (err < 0) Fail("cannot open the AAC encoder", err);
    // Falls back to 1024 samples per frame if the encoder reports no fixed frame size.
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;

    FramePtr frame(av_frame_alloc());
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = frameSize;
    frame->sample_rate = kRate;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    err = av_frame_get_buffer(frame.get(), 0);
    if (err < 0) Fail("cannot allocate a sound frame", err);
    PacketPtr packet(av_packet_alloc());

    EncodedAudio out;
    out.sampleRate = kRate;
    auto drain = [&] {
        for (;;) {
            const int e = avcodec_receive_packet(c, packet.get());
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return;
            if (e < 0) Fail("AAC encoding failed", e);
            EncodedSample s;
            s.data.assign(packet->data, packet->data + packet->size);
            // Every AAC access unit is marked as a sync sample.
            s.key = true;
            out.samples.push_back(std::move(s));
            av_packet_unref(packet.get());
        }
    };

    // Frames to feed so that the packets (one more than the frames, for the encoder delay)
    // cover the movie.
    const uint64_t usPerFrame = 1000000ull * static_cast<uint64_t>(frameSize) / kRate;
    // Rounds up to whole packets: at 1024 samples and 16 kHz one frame is 64000 µs, so a 2 000 000
    // µs movie needs 32 packets and 31 frames are fed.
    const int64_t packets = static_cast<int64_t>((durationUs + usPerFrame - 1) / usPerFrame);
    const int64_t frames = packets > 1 ? packets - 1 : 1;
    Rng rng(seed ^ 0xA0D10ull);
    double phase = 0.0, hum = 0.0;
    // The decoder gives the encoder's priming samples first, and the movie has no edit list to
    // skip them: sample n is heard at n / rate, so the signal for movie time t is fed at
    // t × rate − priming.
    const int64_t priming = c->initial_padding;
    for (int64_t f = 0; f < frames; ++f) {
        err = av_frame_make_writable(frame.get());
        if (err < 0) Fail("sound frame not writable", err);
        float* d = reinterpret_cast<float*>(frame->data[0]);
        for (int i = 0; i < frameSize; ++i) {
            const int64_t n = f * frameSize + i;
            const double seconds = static_cast<double>(n + priming) / kRate;
            // There is one speed record per 0.1 s, so the index is seconds × 10, clamped to the
            // last record; with no records the speed is 0.
            const size_t rec = std::min(speedKmh.empty() ? 0 : speedKmh.size() - 1,
                                        static_cast<size_t>(seconds * 10));
            const double speed = speedKmh.empty() ? 0.0 : speedKmh[rec];
            phase += 2.0 * 3.14159265358979 * 440.0 / kRate;
            // The engine hum rises with speed: 45 Hz at rest, 135 Hz at 60 km/h; the phase is
            // accumulated sample by sample so the pitch changes without jumps.
            hum += 2.0 * 3.14159265358979 * (45.0 + speed * 1.5) / kRate;
            const double tone = 0.08 * std::sin(phase);
            const double engine = 0.12 * std::sin(hum) + 0.05 * std::sin(2.0 * hum);
            // The noise also grows with speed: sigma is 0.02 at rest and 0.068 at 60 km/h.
            const double noise = rng.Noise(0.02 + speed * 0.0008);
            d[i] = static_cast<float>(tone + engine + noise);
            // A click at every whole second of movie time, so playback sync can be measured:
            // 10 ms of a 1 kHz tone far louder than the background (which stays below 0.35).
            const double intoSecond = seconds - std::floor(seconds);
            // Inside the click window the click replaces the background sample instead of being
            // added to it.
            if (intoSecond < kClickSeconds)
                d[i] = static_cast<float>(kClickLevel * std::sin(2.0 * 3.14159265358979 * 1000.0 * intoSecond));
        }
        // Audio pts counts samples, which matches the 1/16000 time_base.
        frame->pts = f * frameSize;
        err = avcodec_send_frame(c, frame.get());
        if (err < 0) Fail("AAC encoding failed", err);
        drain();
    }
    err = avcodec_send_frame(c, nullptr);
    if (err < 0) Fail("AAC flush failed", err);
    drain();
    out.config.assign(c->extradata, c->extradata + c->extradata_size);
    // The AudioSpecificConfig comes from the global header; an empty one is treated as an error.
    if (out.config.empty()) throw std::runtime_error("AAC encoder gave no configuration");
    return out;
}

}  // namespace quillar::mkcard::detail
