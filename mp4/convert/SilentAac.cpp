/*
 * Encodes four frames of zeroed float-planar samples with libavcodec's AAC-LC encoder, flushes it,
 * and returns the bytes of one output packet, or an empty vector with *error set. A new encoder
 * context is opened on each call and released by its handle when the function returns.
 */
#include "mp4/convert/SilentAac.h"

#include <cstring>

#include "playcore/media/FfmpegHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace quillar::media {

std::vector<std::uint8_t> MakeSilentAacFrame(int sampleRate, int channels, std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return std::vector<std::uint8_t>();
    };
    if (sampleRate <= 0 || channels <= 0 || channels > 8) return fail("unsupported sound format");
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return fail("no AAC encoder");
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return fail("out of memory");
    ctx->sample_rate = sampleRate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->profile = FF_PROFILE_AAC_LOW;
    // The bit rate scales with the channel count: 64 000 bits per second for stereo.
    ctx->bit_rate = 32000 * channels;
    ctx->time_base = AVRational{1, sampleRate};
    int r = avcodec_open2(ctx.get(), codec, nullptr);
    if (r < 0) return fail("cannot open the AAC encoder: " + AvErrorText(r));

    FramePtr frame = MakeFrame();
    PacketPtr packet = MakePacket();
    // Falls back to 1024 samples when the opened encoder states no fixed frame size.
    frame->nb_samples = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    frame->format = ctx->sample_fmt;
    frame->sample_rate = sampleRate;
    if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 ||
        av_frame_get_buffer(frame.get(), 0) < 0)
        return fail("out of memory");
    std::vector<std::vector<std::uint8_t>> packets;
    auto drain = [&]() {
        while (avcodec_receive_packet(ctx.get(), packet.get()) == 0) {
            packets.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    };
    for (int i = 0; i < 4; ++i) {
        // The encoder may still hold a reference to the frame's buffer, so the frame is made
        // writable before it is zeroed again.
        if (av_frame_make_writable(frame.get()) < 0) return fail("out of memory");
        for (int ch = 0; ch < channels; ++ch)
            std::memset(frame->extended_data[ch], 0,
                        std::size_t(frame->nb_samples) * sizeof(float));
        // The pts counts samples in the 1/sampleRate time base: with 1024-sample frames, frame 2
        // starts at 2048.
        frame->pts = std::int64_t(i) * frame->nb_samples;
        if ((r = avcodec_send_frame(ctx.get(), frame.get())) < 0)
            return fail("AAC encoding failed: " + AvErrorText(r));
        drain();
    }
    // A null frame starts the flush, so the delayed packets come out in the following drain.
    avcodec_send_frame(ctx.get(), nullptr);
    drain();
    // Every packet codes silence; one from the middle is a plain frame, neither the encoder's
    // first nor its flushed last.
    for (std::size_t i = packets.size() > 2 ? 1 : 0; i < packets.size(); ++i)
        if (!packets[i].empty()) return packets[i];
    // Reached only when no packet came out or every packet was empty.
    return fail("the AAC encoder gave no frame");
}

}  // namespace quillar::media
