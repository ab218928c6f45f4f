#pragma once
// Independent checks of written movies for the join and split tests: FFmpeg's own tools run as
// subprocesses (fixed arguments, our own temporary paths), and libavcodec decoding every picture
// to read the frame number mkcard painted into it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tools/mkcard/MkCard.h"

namespace quillar::test {

// Runs a program with the given arguments; returns its exit status and everything it printed.
inline int RunProgram(const std::vector<std::string>& args, std::string& output) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    output.clear();
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `ffmpeg -v error` decodes the whole file without a word. Returns what it printed.
inline std::string FfmpegDecodeErrors(const std::filesystem::path& file) {
    std::string out;
    int rc = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"},
                        out);
    if (rc != 0 && out.empty()) out = "ffmpeg exit status " + std::to_string(rc);
    return out;
}

struct ProbedStream {
    std::string type;      // "video" or "audio"
    long frames = -1;      // counted by decoding
    double duration = -1;  // seconds
};

// Streams as `ffprobe -count_frames` sees them; empty when ffprobe reports an error.
inline std::vector<ProbedStream> Probe(const std::filesystem::path& file) {
    std::string out;
    int rc = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                         "stream=codec_type,nb_read_frames,duration", "-of", "csv=p=0",
                         file.string()},
                        out);
    std::vector<ProbedStream> streams;
    if (rc != 0) return streams;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        ProbedStream s;
        char type[16] = {};
        double duration = -1;
        long frames = -1;
        // csv order follows the entries' order in the stream section: codec_type,duration,nb_read_frames
        if (std::sscanf(line.c_str(), "%15[^,],%lf,%ld", type, &duration, &frames) == 3) {
            s.type = type;
            s.duration = duration;
            s.frames = frames;
            streams.push_back(s);
        } else {
            streams.clear();
            ProbedStream bad;
            bad.type = "unparsed: " + line;
            streams.push_back(bad);
            return streams;
        }
    }
    return streams;
}

// Frame marks of every decoded picture of video stream number `videoIndex` (0 = first video
// stream), in presentation order; -1 for a picture whose mark cannot be read.
inline std::vector<int> FrameMarks(const std::filesystem::path& file, int videoIndex, bool fisheye) {
    std::vector<int> marks;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return marks;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return marks;
    }
    int stream = -1;
    for (unsigned i = 0, v = 0; i < fmt->nb_streams; ++i) {
        if (fmt->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (static_cast<int>(v++) == videoIndex) stream = static_cast<int>(i);
    }
    if (stream < 0) {
        avformat_close_input(&fmt);
        return marks;
    }
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar);
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
        return marks;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&]() {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            marks.push_back(mkcard::ReadFrameMark(frame->data[0], frame->linesize[0], frame->width,
                                                  frame->height, fisheye));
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
    return marks;
}

// first, first + 1, ..., first + count - 1
inline std::vector<int> MarkRun(int first, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(first + i);
    return v;
}

}  // namespace quillar::test
