#pragma once
// Checks of converted movies made without the code under test: ffprobe's view of the streams
// and packets, the top-level boxes read straight from the bytes, every picture decoded with
// libavcodec, and the frame mark mkcard painted into the fisheye picture read back from the
// panorama through the display models' own mesh.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "mp4/join_media.h"
#include "playcore/ConversionRenderer.h"
#include "playcore/CpuRenderer.h"
#include "tools/mkcard/MkCard.h"

namespace quillar::test {

// ffprobe's fields of every stream, in stream order ("codec_name" -> "h264", ...).
inline std::vector<std::map<std::string, std::string>> ProbeStreams(
    const std::filesystem::path& file) {
    std::string out;
    std::vector<std::map<std::string, std::string>> streams;
    if (RunProgram(
            {"ffprobe", "-v", "error", "-show_entries",
             "stream=codec_name,codec_type,width,height,nb_frames,r_frame_rate,avg_frame_rate,"
             "sample_aspect_ratio,sample_rate,channels,duration",
             "-of", "compact=p=0", file.string()},
            out) != 0)
        return streams;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        std::map<std::string, std::string> fields;
        size_t p = 0;
        while (p <= line.size()) {
            size_t bar = line.find('|', p);
            if (bar == std::string::npos) bar = line.size();
            std::string kv = line.substr(p, bar - p);
            size_t eq = kv.find('=');
            if (eq != std::string::npos) fields[kv.substr(0, eq)] = kv.substr(eq + 1);
            p = bar + 1;
        }
        streams.push_back(fields);
    }
    return streams;
}

// (pts_time, duration_time) of every packet of the first stream of a kind ("a" or "v").
inline std::vector<std::pair<std::string, std::string>> PacketTimes(
    const std::filesystem::path& file, const std::string& kind) {
    std::string out;
    std::vector<std::pair<std::string, std::string>> times;
    if (RunProgram({"ffprobe", "-v", "error", "-select_streams", kind + ":0", "-show_entries",
                    "packet=pts_time,duration_time", "-of", "csv=p=0", file.string()},
                   out) != 0)
        return times;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        size_t comma = line.find(',');
        if (comma != std::string::npos)
            times.emplace_back(line.substr(0, comma), line.substr(comma + 1));
    }
    return times;
}

// Types of the top-level boxes, read from the 32-bit box headers.
inline std::vector<std::string> TopLevelBoxes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> types;
    const uint64_t size = std::filesystem::file_size(file);
    uint64_t at = 0;
    while (at + 8 <= size) {
        unsigned char h[8];
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(h), 8)) break;
        uint64_t box =
            (uint64_t{h[0]} << 24) | (uint64_t{h[1]} << 16) | (uint64_t{h[2]} << 8) | h[3];
        types.emplace_back(reinterpret_cast<char*>(h + 4), 4);
        if (box < 8) break;
        at += box;
    }
    return types;
}

// The luma plane of every picture of the first video stream, tightly packed.
struct LumaPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> y;
    uint8_t At(int x, int row) const { return y[size_t(row) * size_t(width) + size_t(x)]; }
};
inline std::vector<LumaPicture> DecodeLuma(const std::filesystem::path& file) {
    std::vector<LumaPicture> pictures;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return pictures;
    avformat_find_stream_info(fmt, nullptr);
    int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) {
        avformat_close_input(&fmt);
        return pictures;
    }
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&]() {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            LumaPicture p;
            p.width = frame->width;
            p.height = frame->height;
            p.y.resize(size_t(p.width) * size_t(p.height));
            for (int r = 0; r < p.height; ++r)
                std::copy_n(frame->data[0] + size_t(r) * size_t(frame->linesize[0]), p.width,
                            p.y.begin() + std::ptrdiff_t(r) * p.width);
            pictures.push_back(std::move(p));
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == stream && avcodec_send_packet(ctx, pkt) == 0) drain();
        av_packet_unref(pkt);
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return pictures;
}

// Where the 24 cells of mkcard's frame mark of a W x W fisheye picture land in the 1920 x 960
// panorama: for each cell centre, the panorama pixel whose texture position is nearest.
struct MarkCells {
    int x[24], y[24];
    double worstTexels = 0;  // largest distance between a cell centre and its pixel, in texels
};
inline MarkCells FindMarkCells(int sourceWidth, bool flip) {
    const int W = kConversionWidth, H = kConversionHeight;
    CoordinateMap map = RasterizeCoordinates(BuildPanoramaMesh(flip), PanoramaConstants(),
                                             Viewport{0, 0, float(W), float(H), 0, 1}, W, H);
    const mkcard::FrameMarkLayout layout = mkcard::MarkLayout(sourceWidth, sourceWidth, true);
    MarkCells cells;
    double best[24];
    double cu[24];
    const double cv = (layout.y + 0.5 * layout.cell) / sourceWidth;
    const double near = 2.0 * layout.cell / sourceWidth;  // the row's cells all lie near cv
    for (int k = 0; k < 24; ++k) {
        best[k] = 1e9;
        cu[k] = (layout.x + (k + 0.5) * layout.cell) / sourceWidth;
        cells.x[k] = cells.y[k] = 0;
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (!map.Covered(x, y) || std::abs(map.V(x, y) - cv) > near) continue;
            for (int k = 0; k < 24; ++k) {
                const double d = std::hypot(map.U(x, y) - cu[k], map.V(x, y) - cv);
                if (d < best[k]) {
                    best[k] = d;
                    cells.x[k] = x;
                    cells.y[k] = y;
                }
            }
        }
    for (int k = 0; k < 24; ++k)
        cells.worstTexels = std::max(cells.worstTexels, best[k] * sourceWidth);
    return cells;
}

// The frame number of a panorama picture by the mark rules of mkcard: guards white, black ..
// black, white; 16 bits; a check nibble XOR of the number's nibbles. -1 when unreadable.
inline int ReadPanoramaMark(const LumaPicture& p, const MarkCells& cells) {
    int bits[24];
    for (int k = 0; k < 24; ++k) bits[k] = p.At(cells.x[k], cells.y[k]) > 126 ? 1 : 0;
    if (bits[0] != 1 || bits[1] != 0 || bits[22] != 0 || bits[23] != 1) return -1;
    int value = 0, check = 0;
    for (int k = 2; k < 18; ++k) value = value * 2 + bits[k];
    for (int k = 18; k < 22; ++k) check = check * 2 + bits[k];
    int expected = (value ^ (value >> 4) ^ (value >> 8) ^ (value >> 12)) & 15;
    return check == expected ? value : -1;
}

}  // namespace quillar::test
