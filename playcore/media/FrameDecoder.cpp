/*
 * Decodes single pictures of a movie by frame number with FFmpeg. Open picks the requested video
 * track, skipping attached cover pictures, and copies the track's sample index so a frame number
 * is a position in that index. DecodeFrame walks back from n to the nearest key sample and seeks
 * there unless the decoder already stands between that key and n, then decodes forward, counting
 * pictures until it reaches n. nextFrame_ and draining_ carry the decoder's position from one call
 * to the next, and any failure sets nextFrame_ to -1 so the next call seeks. ToYuv420 and ToRgba
 * convert the last decoded picture, copying 4:2:0 planes directly and sending other formats
 * through a cached swscale context.
 */
#include "playcore/media/FrameDecoder.h"

#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace quillar::media {

namespace {

// sws_getCachedContext may return a new context and free the old one: keep the owner in step.
SwsContext* Cached(SwsContextPtr& owner, int w, int h, AVPixelFormat from, AVPixelFormat to) {
    // The context is taken out of the owner before the call because the call may free it.
    // Afterwards the owner holds whatever comes back, null included, so it never keeps a freed
    // pointer.
    SwsContext* old = owner.release();
    SwsContext* ctx = sws_getCachedContext(old, w, h, from, w, h, to, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr,
                                           nullptr, nullptr);
    owner.reset(ctx);
    return ctx;
}

// Pixel formats the decoders give for full-range (JPEG) 4:2:0 are deprecated aliases; map them
// to the plain format and remember the range.
AVPixelFormat PlainFormat(AVPixelFormat f, bool* fullRange) {
    // Only ever sets the flag, never clears it: the caller starts it from the frame's colour
    // range, and a J format can only turn it on.
    switch (f) {
        case AV_PIX_FMT_YUVJ420P: *fullRange = true; return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P: *fullRange = true; return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P: *fullRange = true; return AV_PIX_FMT_YUV444P;
        default: return f;
    }
}

// BT.709 coefficients are used only when the frame is tagged BT.709; every other tag, including
// unspecified, gets BT.601. RGB output is always full range, while YUV output keeps the input's
// range. Brightness 0 and contrast and saturation of 1 << 16 (1.0 in 16.16 fixed point) leave the
// picture otherwise unchanged.
void SetColourDetails(SwsContext* ctx, const AVFrame* f, bool fullRangeIn, bool rgbOut) {
    int space = SWS_CS_ITU601;
    if (f->colorspace == AVCOL_SPC_BT709) space = SWS_CS_ITU709;
    const int* coeffs = sws_getCoefficients(space);
    sws_setColorspaceDetails(ctx, coeffs, fullRangeIn ? 1 : 0, coeffs, rgbOut ? 1 : (fullRangeIn ? 1 : 0), 0, 1 << 16,
                             1 << 16);
}

}  // namespace

// Lets callers write `return Fail(...)` whether or not they passed an error string.
bool FrameDecoder::Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

bool FrameDecoder::Open(const std::filesystem::path& file, int videoTrack, std::string* error) {
    // All state is cleared before anything can fail, so after a failed Open IsOpen() is false and
    // DecodeFrame refuses to run.
    codec_.reset();
    format_.reset();
    sampleTimes_.clear();
    keySample_.clear();
    nextFrame_ = -1;
    haveFrame_ = false;
    path_ = file;
    const std::string name = file.string();

    AVFormatContext* raw = nullptr;
    int r = avformat_open_input(&raw, name.c_str(), nullptr, nullptr);
    if (r < 0) return Fail(error, "cannot open " + name + ": " + AvErrorText(r));
    // format_ takes ownership only once the open has succeeded.
    format_.reset(raw);
    r = avformat_find_stream_info(format_.get(), nullptr);
    if (r < 0) return Fail(error, "cannot read the tracks of " + name + ": " + AvErrorText(r));

    streamIndex_ = -1;
    // seen counts only real video streams. Example: streams audio, video, cover art, video with
    // videoTrack 1 select stream 3.
    int seen = 0;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVStream* st = format_->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        if (seen++ == videoTrack) {
            streamIndex_ = int(i);
            break;
        }
    }
    if (streamIndex_ < 0) {
        format_.reset();
        return Fail(error, name + " has no video track " + std::to_string(videoTrack));
    }
    AVStream* st = format_->streams[streamIndex_];
    // Discarding the other streams makes the demuxer drop their packets. The read loops still
    // check stream_index as well.
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        format_->streams[i]->discard = (int(i) == streamIndex_) ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!dec) {
        format_.reset();
        return Fail(error, name + ": no decoder for " + avcodec_get_name(st->codecpar->codec_id));
    }
    CodecContextPtr ctx(avcodec_alloc_context3(dec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) {
        format_.reset();
        return Fail(error, name + ": cannot set up the decoder");
    }
    // Zero leaves the number of decoding threads to FFmpeg.
    ctx->thread_count = 0;  // as many as there are cores
    r = avcodec_open2(ctx.get(), dec, nullptr);
    if (r < 0) {
        format_.reset();
        return Fail(error, name + ": cannot open the decoder: " + AvErrorText(r));
    }

    // Frame n is the n-th entry of this index, in file order. Without entries there would be
    // nothing to address, hence the failure below.
    int entries = avformat_index_get_entries_count(st);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        sampleTimes_.push_back(e->timestamp);
        keySample_.push_back((e->flags & AVINDEX_KEYFRAME) != 0);
    }
    if (sampleTimes_.empty()) {
        format_.reset();
        return Fail(error, name + ": the video track has no sample index");
    }
    width_ = ctx->width;
    height_ = ctx->height;
    // The rate is 0 when the track's average rate is unset or has a zero part.
    frameRate_ = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? av_q2d(st->avg_frame_rate) : 0;
    // codec_ is assigned last, so IsOpen() becomes true only when every earlier step has
    // succeeded.
    codec_ = std::move(ctx);
    nextFrame_ = 0;  // a freshly opened file reads from its first sample
    draining_ = false;
    return true;
}

// key must be the index of a key sample. A backward seek lands on a key frame at or before its
// timestamp.
bool FrameDecoder::SeekToKey(std::int64_t key, std::string* error) {
    int r = av_seek_frame(format_.get(), streamIndex_, sampleTimes_[std::size_t(key)], AVSEEK_FLAG_BACKWARD);
    if (r < 0) return Fail(error, "cannot seek in " + path_.string() + ": " + AvErrorText(r));
    // Flushing drops pictures buffered from the old position, and it lets a decoder that was
    // drained at end of track accept packets again.
    avcodec_flush_buffers(codec_.get());
    draining_ = false;
    // The demuxer may land a little early: packets before the key frame are skipped below.
    std::int64_t target = sampleTimes_[std::size_t(key)];
    while (true) {
        r = av_read_frame(format_.get(), packet_.get());
        if (r < 0) return Fail(error, "cannot read " + path_.string() + ": " + AvErrorText(r));
        if (packet_->stream_index != streamIndex_ || packet_->dts < target) {
            av_packet_unref(packet_.get());
            continue;
        }
        // Only a packet whose dts equals the indexed time is accepted as the key frame. The first
        // packet past it means the key sample was not found.
        bool exact = packet_->dts == target;
        if (exact) r = avcodec_send_packet(codec_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (!exact) return Fail(error, "cannot seek exactly in " + path_.string());
        if (r < 0) return Fail(error, "cannot decode " + path_.string() + ": " + AvErrorText(r));
        nextFrame_ = key;
        return true;
    }
}

// Receiving comes first, so pictures the decoder already holds are handed out before more packets
// are read.
bool FrameDecoder::DecodeNext(std::string* error) {
    while (true) {
        int r = avcodec_receive_frame(codec_.get(), frame_.get());
        if (r == 0) return true;
        if (r == AVERROR_EOF) return Fail(error, path_.string() + ": the track ended early");
        if (r != AVERROR(EAGAIN)) return Fail(error, "cannot decode " + path_.string() + ": " + AvErrorText(r));
        if (draining_) return Fail(error, path_.string() + ": the track ended early");
        r = av_read_frame(format_.get(), packet_.get());
        if (r == AVERROR_EOF) {
            draining_ = true;
            // At end of file a null packet makes the decoder give up its remaining pictures. Once
            // draining_ is set, needing more input means the track has ended.
            avcodec_send_packet(codec_.get(), nullptr);
            continue;
        }
        if (r < 0) return Fail(error, "cannot read " + path_.string() + ": " + AvErrorText(r));
        if (packet_->stream_index != streamIndex_) {
            av_packet_unref(packet_.get());
            continue;
        }
        r = avcodec_send_packet(codec_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (r < 0) return Fail(error, "cannot decode " + path_.string() + ": " + AvErrorText(r));
    }
}

bool FrameDecoder::DecodeFrame(std::int64_t n, std::string* error) {
    // Cleared first so that the conversions refuse to run after a failed decode.
    haveFrame_ = false;
    if (!IsOpen()) return Fail(error, "no movie is open");
    if (n < 0 || n >= FrameCount())
        return Fail(error, "frame " + std::to_string(n) + " is outside 0.." + std::to_string(FrameCount() - 1));
    // Walks back to the nearest flagged key sample, stopping at 0 even if sample 0 is not flagged.
    // Example: with nextFrame_ 11, a request for 14 with key 8 decodes 11 to 14 without seeking,
    // while key 12 or a request for 5 forces a seek.
    std::int64_t key = n;
    while (key > 0 && !keySample_[std::size_t(key)]) --key;
    // Carry on from where the decoder stands when no key frame lies between it and n.
    bool carryOn = nextFrame_ >= key && nextFrame_ <= n && !draining_;
    if (!carryOn && !SeekToKey(key, error)) {
        // -1 marks the decoder position as unknown, so the next call always seeks.
        nextFrame_ = -1;
        return false;
    }
    while (true) {
        if (!DecodeNext(error)) {
            nextFrame_ = -1;
            return false;
        }
        // Each picture takes the number nextFrame_ holds before the increment, so stopping at n
        // leaves nextFrame_ at n + 1 for a following call.
        if (nextFrame_++ == n) break;
    }
    haveFrame_ = true;
    return true;
}

bool FrameDecoder::ToYuv420(Yuv420Picture* out, std::string* error) {
    if (!haveFrame_) return Fail(error, "no picture was decoded");
    const AVFrame* f = frame_.get();
    // A J pixel format can still switch this on below.
    bool fullRange = f->color_range == AVCOL_RANGE_JPEG;
    AVPixelFormat fmt = PlainFormat(AVPixelFormat(f->format), &fullRange);
    out->width = f->width;
    out->height = f->height;
    const int cw = out->ChromaWidth(), ch = out->ChromaHeight();
    out->y.resize(std::size_t(f->width) * f->height);
    out->u.resize(std::size_t(cw) * ch);
    out->v.resize(std::size_t(cw) * ch);
    // Full-range 4:2:0 also takes this path after PlainFormat, so its samples are copied
    // unchanged.
    if (fmt == AV_PIX_FMT_YUV420P) {
        // Rows are copied one by one because linesize may be larger than the width, while the
        // output planes have no padding.
        for (int y = 0; y < f->height; ++y)
            std::memcpy(&out->y[std::size_t(y) * f->width], f->data[0] + std::ptrdiff_t(y) * f->linesize[0],
                        std::size_t(f->width));
        for (int y = 0; y < ch; ++y) {
            std::memcpy(&out->u[std::size_t(y) * cw], f->data[1] + std::ptrdiff_t(y) * f->linesize[1], std::size_t(cw));
            std::memcpy(&out->v[std::size_t(y) * cw], f->data[2] + std::ptrdiff_t(y) * f->linesize[2], std::size_t(cw));
        }
        return true;
    }
    // The other formats, 4:2:2 and 4:4:4 among them, are converted at the same size. The chroma
    // planes are ceil(width / 2) wide, for example 961 for a width of 1921.
    SwsContext* s = Cached(yuvScaler_, f->width, f->height, fmt, AV_PIX_FMT_YUV420P);
    if (!s) return Fail(error, std::string("cannot convert pixel format ") + av_get_pix_fmt_name(fmt));
    SetColourDetails(s, f, fullRange, false);
    std::uint8_t* dst[4] = {out->y.data(), out->u.data(), out->v.data(), nullptr};
    int stride[4] = {f->width, cw, cw, 0};
    sws_scale(s, f->data, f->linesize, 0, f->height, dst, stride);
    return true;
}

bool FrameDecoder::ToRgba(RgbaPicture* out, std::string* error) {
    if (!haveFrame_) return Fail(error, "no picture was decoded");
    // Passing the member scaler reuses one conversion context across calls.
    return ConvertToRgba(*frame_, out, error, &rgbaScaler_);
}

bool ConvertToRgba(const AVFrame& frame, RgbaPicture* out, std::string* error, SwsContextPtr* scaler) {
    const AVFrame* f = &frame;
    bool fullRange = f->color_range == AVCOL_RANGE_JPEG;
    AVPixelFormat fmt = PlainFormat(AVPixelFormat(f->format), &fullRange);
    // Holds the context when the caller gives no scaler, and frees it when this call returns.
    SwsContextPtr own;
    SwsContext* s = Cached(scaler ? *scaler : own, f->width, f->height, fmt, AV_PIX_FMT_RGBA);
    if (!s) {
        if (error) *error = std::string("cannot convert pixel format ") + av_get_pix_fmt_name(fmt);
        return false;
    }
    SetColourDetails(s, f, fullRange, true);
    out->width = f->width;
    out->height = f->height;
    out->pixels.resize(std::size_t(f->width) * f->height * 4);
    std::uint8_t* dst[4] = {out->pixels.data(), nullptr, nullptr, nullptr};
    // Rows are tightly packed, 4 bytes per pixel.
    int stride[4] = {f->width * 4, 0, 0, 0};
    sws_scale(s, f->data, f->linesize, 0, f->height, dst, stride);
    return true;
}

}  // namespace quillar::media
