/*
 * Re-encodes one movie's pictures into a 1920×960 H.264 MP4, carrying its sound over. The Pipeline
 * is driven in a fixed order: OpenInput picks the tracks and opens the decoder, and OpenOutput
 * opens libx264 and the MP4 writer. Run then reads packets, sending video through decoding, layout
 * conversion to 4:2:0, YuvPanorama rendering with the masks, and encoding. Audio packets are
 * written as they are or replaced by one silent AAC frame with the same timing. After the read
 * loop, Run drains the decoder and encoder and finishes the file. Every step reports errors
 * through Fail into error_, which Run hands out, and the running flag is checked after each packet
 * and picture.
 */
#include "mp4/convert/ConvertPipeline.h"

#include <algorithm>
#include <map>
#include <memory>

#include "mp4/convert/SilentAac.h"
#include "mp4/convert/YuvPanorama.h"
#include "playcore/media/FfmpegHandles.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace quillar::media {
namespace {

constexpr int kOutWidth = 1920;
constexpr int kOutHeight = 960;

// The file handle is closed only when the format uses one and it is still open, so an abandoned
// run does not leak it.
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (!c) return;
        if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

class Pipeline {
  public:
    // Only a reference is kept: the settings must outlive the pipeline.
    explicit Pipeline(const PanoramaEncodeSettings& s) : s_(s) {}
    EncodeResult Run(std::string* error);

  private:
    // Returns false so a step can end with return Fail(...). Run pairs it with the comma operator
    // to also return failed().
    bool Fail(const std::string& text) {
        error_ = text;
        return false;
    }
    bool Fail(const std::string& what, int code) { return Fail(what + ": " + AvErrorText(code)); }
    // With no running flag given, the pipeline is never stopped.
    bool Stopped() const { return s_.running && !s_.running->load(); }

    bool OpenInput();
    bool OpenOutput();
    bool HandleVideoPacket(const AVPacket* packet);
    bool HandlePicture(const AVFrame* picture);
    bool SendToEncoder(const AVFrame* frame);
    bool HandleAudioPacket(AVPacket* packet);
    bool Write(AVPacket* packet, int outStream, AVRational from);

    const PanoramaEncodeSettings& s_;
    std::string error_;
    FormatContextPtr in_;
    OutputPtr out_;
    CodecContextPtr decoder_, encoder_;
    // -1 marks a track not found (input) or not created (output).
    int videoIn_ = -1, audioIn_ = -1, videoOut_ = -1, audioOut_ = -1;
    YuvPanorama panorama_;
    bool panoramaReady_ = false;
    int sourceWidth_ = 0, sourceHeight_ = 0;
    // Black for the fill; OpenOutput sets it to 0 for full-range output and 16 otherwise.
    std::uint8_t black_ = 16;
    FramePtr decoded_ = MakeFrame();
    FramePtr converted_ = MakeFrame();  // a decoded picture in another layout, as 4:2:0
    FramePtr picture_ = MakeFrame();    // the panorama handed to the encoder
    PacketPtr encoded_ = MakePacket();
    SwsContextPtr scaler_;
    std::vector<std::uint8_t> silent_;
    // Entries are added per sent picture and removed as each packet comes out, so the encoder's
    // reordering does not lose the source durations.
    std::map<std::int64_t, std::int64_t> durations_;  // picture time -> duration (source units)
};

bool Pipeline::OpenInput() {
    AVFormatContext* raw = nullptr;
    const std::string name = s_.source.string();
    // The sample tables' own durations are kept: an edit list of the source (which the
    // recorder writes in milliseconds) would otherwise shorten the last picture.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "ignore_editlist", "1", 0);
    int r = avformat_open_input(&raw, name.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (r < 0) return Fail("cannot open " + name, r);
    in_.reset(raw);
    if ((r = avformat_find_stream_info(in_.get(), nullptr)) < 0)
        return Fail("cannot read the tracks of " + name, r);
    // Takes the first video track that is not an attached cover picture, and the first audio
    // track.
    for (unsigned i = 0; i < in_->nb_streams; ++i) {
        const AVStream* st = in_->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) && videoIn_ < 0)
            videoIn_ = int(i);
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && audioIn_ < 0) audioIn_ = int(i);
    }
    if (videoIn_ < 0) return Fail(name + " has no picture track");
    const AVStream* vs = in_->streams[videoIn_];
    const AVCodec* codec = avcodec_find_decoder(vs->codecpar->codec_id);
    if (!codec) return Fail("no decoder for the picture of " + name);
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) return Fail("out of memory");
    if ((r = avcodec_parameters_to_context(decoder_.get(), vs->codecpar)) < 0)
        return Fail("decoder set-up", r);
    // Lets the decoder interpret packet timestamps in the track's own time base.
    decoder_->pkt_timebase = vs->time_base;
    decoder_->thread_count = s_.threads;
    if ((r = avcodec_open2(decoder_.get(), codec, nullptr)) < 0)
        return Fail("cannot open the decoder", r);
    if (vs->codecpar->width <= 0 || vs->codecpar->height <= 0)
        return Fail(name + " has no picture size");
    return true;
}

bool Pipeline::OpenOutput() {
    const std::string name = s_.destination.string();
    AVFormatContext* raw = nullptr;
    int r = avformat_alloc_output_context2(&raw, nullptr, "mp4", name.c_str());
    if (r < 0 || !raw) return Fail("cannot make an MP4 writer", r);
    out_.reset(raw);

    const AVStream* vs = in_->streams[videoIn_];
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264) return Fail("libx264 is not available");
    encoder_.reset(avcodec_alloc_context3(x264));
    if (!encoder_) return Fail("out of memory");
    AVCodecContext* e = encoder_.get();
    e->width = kOutWidth;
    e->height = kOutHeight;
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    e->time_base = vs->time_base;  // pictures keep the source's timestamps
    // Rate order: the track's average rate, then its real base rate, then the settings' rate, then
    // 30/1.
    AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = s_.frameRate > 0 ? av_d2q(s_.frameRate, 100000) : AVRational{30, 1};
    e->framerate = rate;
    AVRational sar = vs->codecpar->sample_aspect_ratio;
    e->sample_aspect_ratio = sar.num > 0 && sar.den > 0 ? sar : AVRational{1, 1};
    e->bit_rate = s_.bitrate;
    // Only a full-range source keeps full range; anything else is encoded as limited range.
    e->color_range =
        vs->codecpar->color_range == AVCOL_RANGE_JPEG ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    e->colorspace = vs->codecpar->color_space;
    e->color_primaries = vs->codecpar->color_primaries;
    e->color_trc = vs->codecpar->color_trc;
    e->thread_count = s_.threads;
    // MP4 wants the stream headers in the codec extradata instead of in each key frame.
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!s_.preset.empty()) av_opt_set(e->priv_data, "preset", s_.preset.c_str(), 0);
    if ((r = avcodec_open2(e, x264, nullptr)) < 0) return Fail("cannot open the H.264 encoder", r);
    // Taken after opening the encoder so it matches the range actually chosen.
    black_ = e->color_range == AVCOL_RANGE_JPEG ? 0 : 16;

    AVStream* video = avformat_new_stream(out_.get(), nullptr);
    if (!video) return Fail("out of memory");
    if ((r = avcodec_parameters_from_context(video->codecpar, e)) < 0)
        return Fail("writer set-up", r);
    // The writer may change this time base when the header is written, which is why Write rescales
    // to the stream's time base at write time.
    video->time_base = e->time_base;
    video->avg_frame_rate = rate;
    video->sample_aspect_ratio = e->sample_aspect_ratio;
    videoOut_ = video->index;

    if (audioIn_ >= 0) {
        const AVStream* as = in_->streams[audioIn_];
        // Removing the sound keeps the track but fills it with silence, which needs AAC-LC input.
        if (s_.removeSound) {
            if (as->codecpar->codec_id != AV_CODEC_ID_AAC)
                return Fail("the sound is not AAC; it cannot be replaced by silence");
            // The silent frame is AAC-LC; a high-efficiency stream would not take it.
            if (as->codecpar->profile == FF_PROFILE_AAC_HE ||
                as->codecpar->profile == FF_PROFILE_AAC_HE_V2)
                return Fail("the sound is HE-AAC; it cannot be replaced by silence");
            silent_ = MakeSilentAacFrame(as->codecpar->sample_rate,
                                         as->codecpar->ch_layout.nb_channels, &error_);
            // MakeSilentAacFrame leaves its reason in error_ when it returns nothing.
            if (silent_.empty()) return false;
        }
        AVStream* audio = avformat_new_stream(out_.get(), nullptr);
        if (!audio) return Fail("out of memory");
        if ((r = avcodec_parameters_copy(audio->codecpar, as->codecpar)) < 0)
            return Fail("writer set-up", r);
        // A zero tag lets the MP4 writer pick its own tag for the copied sound.
        audio->codecpar->codec_tag = 0;
        audio->time_base = as->time_base;
        audioOut_ = audio->index;
    }

    if (!(out_->oformat->flags & AVFMT_NOFILE) &&
        (r = avio_open(&out_->pb, name.c_str(), AVIO_FLAG_WRITE)) < 0)
        return Fail("cannot create " + name, r);
    // The movie's timescale is the picture's, so that the edit lists (which the muxer writes in
    // movie units) keep the source's durations exactly.
    AVDictionary* options = nullptr;
    // Example: a source time base of 1/90000 gives a movie timescale of 90000; a zero denominator
    // falls back to 1000.
    av_dict_set_int(&options, "movie_timescale", e->time_base.den > 0 ? e->time_base.den : 1000, 0);
    r = avformat_write_header(out_.get(), &options);
    av_dict_free(&options);
    if (r < 0) return Fail("cannot start writing " + name, r);
    return true;
}

bool Pipeline::Write(AVPacket* packet, int outStream, AVRational from) {
    packet->stream_index = outStream;
    av_packet_rescale_ts(packet, from, out_->streams[outStream]->time_base);
    // The byte position belongs to the source file, so it is cleared.
    packet->pos = -1;
    int r = av_interleaved_write_frame(out_.get(), packet);
    if (r < 0) return Fail("cannot write the converted movie", r);
    return true;
}

// A null frame flushes the encoder. Every ready packet is drained and written, and EAGAIN or EOF
// ends the drain normally.
bool Pipeline::SendToEncoder(const AVFrame* frame) {
    int r = avcodec_send_frame(encoder_.get(), frame);
    if (r < 0) return Fail("H.264 encoding failed", r);
    while ((r = avcodec_receive_packet(encoder_.get(), encoded_.get())) == 0) {
        // When the encoder gives no duration, the source picture's duration recorded under the
        // same timestamp is used.
        if (encoded_->duration <= 0) {
            auto it = durations_.find(encoded_->pts);
            if (it != durations_.end()) encoded_->duration = it->second;
        }
        durations_.erase(encoded_->pts);
        if (!Write(encoded_.get(), videoOut_, encoder_->time_base)) return false;
    }
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) return Fail("H.264 encoding failed", r);
    return true;
}

// Pictures not already in 4:2:0 are converted into converted_, whose buffer is reallocated only
// when the size changes. The panorama is set up again whenever the source size changes.
bool Pipeline::HandlePicture(const AVFrame* f) {
    const AVFrame* src = f;
    const AVPixelFormat format = AVPixelFormat(f->format);
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) {
        SwsContext* old = scaler_.release();
        scaler_.reset(sws_getCachedContext(old, f->width, f->height, format, f->width, f->height,
                                           AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                           nullptr));
        if (!scaler_) return Fail("cannot convert the picture layout");
        if (converted_->width != f->width || converted_->height != f->height) {
            av_frame_unref(converted_.get());
            converted_->width = f->width;
            converted_->height = f->height;
            converted_->format = AV_PIX_FMT_YUV420P;
            if (av_frame_get_buffer(converted_.get(), 0) < 0) return Fail("out of memory");
        }
        sws_scale(scaler_.get(), f->data, f->linesize, 0, f->height, converted_->data,
                  converted_->linesize);
        src = converted_.get();
    }
    if (!panoramaReady_ || src->width != sourceWidth_ || src->height != sourceHeight_) {
        if (!panorama_.SetUp(src->width, src->height, s_.flip, kOutWidth, kOutHeight))
            return Fail("unsupported picture size");
        panoramaReady_ = true;
        sourceWidth_ = src->width;
        sourceHeight_ = src->height;
    }
    // The output buffer is allocated once and reused for every picture.
    if (!picture_->data[0]) {
        picture_->width = kOutWidth;
        picture_->height = kOutHeight;
        picture_->format = AV_PIX_FMT_YUV420P;
        if (av_frame_get_buffer(picture_.get(), 0) < 0) return Fail("out of memory");
    }
    // The encoder may still hold the last picture: write into a buffer of our own.
    if (av_frame_make_writable(picture_.get()) < 0) return Fail("out of memory");
    ConstYuvPlanes in;
    YuvPlanes out;
    for (int i = 0; i < 3; ++i) {
        in.data[i] = src->data[i];
        in.stride[i] = src->linesize[i];
        out.data[i] = picture_->data[i];
        out.stride[i] = picture_->linesize[i];
    }
    panorama_.Render(in, out, black_, s_.masks, s_.threads);

    // The decoder's best-effort timestamp is preferred, falling back to the raw pts; either way
    // the source time base is kept.
    const std::int64_t pts =
        f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    picture_->pts = pts;
    picture_->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    // Clears any frame type so the encoder chooses key frames itself.
    picture_->pict_type = AV_PICTURE_TYPE_NONE;
    if (pts != AV_NOPTS_VALUE && f->pkt_duration > 0) durations_[pts] = f->pkt_duration;
    if (!SendToEncoder(picture_.get())) return false;
    // Called only after the encoder took the picture, so each call stands for one encoded picture.
    if (s_.onPicture) s_.onPicture();
    return true;
}

// A null packet drains the decoder, and EOF from sending is then not an error. A stop returns true
// early, and the caller sees the stop through Stopped().
bool Pipeline::HandleVideoPacket(const AVPacket* packet) {
    int r = avcodec_send_packet(decoder_.get(), packet);
    if (r < 0 && r != AVERROR_EOF) return Fail("cannot decode the picture", r);
    while ((r = avcodec_receive_frame(decoder_.get(), decoded_.get())) == 0) {
        bool ok = HandlePicture(decoded_.get());
        av_frame_unref(decoded_.get());
        if (!ok) return false;
        if (Stopped()) return true;
    }
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) return Fail("cannot decode the picture", r);
    return true;
}

// The silent frame takes the source packet's timestamps, duration and flags, so the sound track's
// timing is unchanged.
bool Pipeline::HandleAudioPacket(AVPacket* packet) {
    const AVRational tb = in_->streams[audioIn_]->time_base;
    if (silent_.empty()) return Write(packet, audioOut_, tb);
    PacketPtr silent = MakePacket();
    if (!silent || av_new_packet(silent.get(), int(silent_.size())) < 0)
        return Fail("out of memory");
    std::copy(silent_.begin(), silent_.end(), silent->data);
    silent->pts = packet->pts;
    silent->dts = packet->dts;
    silent->duration = packet->duration;
    silent->flags = packet->flags;
    return Write(silent.get(), audioOut_, tb);
}

// Runs the steps in order: open, read and dispatch packets, drain the decoder, drain the encoder,
// write the trailer, close the file. Any other order would write pictures before the header or
// miss the last frames.
EncodeResult Pipeline::Run(std::string* error) {
    auto failed = [&]() {
        if (error) *error = error_;
        return EncodeResult::kFailed;
    };
    if (!OpenInput() || !OpenOutput()) return failed();
    PacketPtr packet = MakePacket();
    if (!packet) return Fail("out of memory"), failed();
    int r;
    while ((r = av_read_frame(in_.get(), packet.get())) >= 0) {
        bool ok = true;
        if (packet->stream_index == videoIn_)
            ok = HandleVideoPacket(packet.get());
        else if (packet->stream_index == audioIn_)
            ok = HandleAudioPacket(packet.get());
        av_packet_unref(packet.get());
        if (!ok) return failed();
        if (Stopped()) return EncodeResult::kStopped;
    }
    // The read loop ends on any negative result; only end of file counts as normal.
    if (r != AVERROR_EOF) return Fail("cannot read " + s_.source.string(), r), failed();
    // The stop check sits between the two drains, so a stopped run never finishes the file.
    if (!HandleVideoPacket(nullptr)) return failed();
    if (Stopped()) return EncodeResult::kStopped;
    if (!SendToEncoder(nullptr)) return failed();
    if ((r = av_write_trailer(out_.get())) < 0)
        return Fail("cannot finish the converted movie", r), failed();
    // The explicit close reports write errors on the last bytes and leaves pb null, so
    // OutputCloser does not close it again.
    if (out_->pb && (r = avio_closep(&out_->pb)) < 0)
        return Fail("cannot finish the converted movie", r), failed();
    return EncodeResult::kDone;
}

}  // namespace

// The pipeline lives on the stack, so all its contexts and buffers are released when this returns.
EncodeResult EncodePanoramaMovie(const PanoramaEncodeSettings& settings, std::string* error) {
    Pipeline pipeline(settings);
    return pipeline.Run(error);
}

}  // namespace quillar::media
