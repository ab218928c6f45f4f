// Unrolling full-size front frames into the 1920 × 960 conversion panorama, against FFmpeg's
// v360 filter (fisheye input, equirectangular output of the same size, bilinear) on the same
// movie. Both use every core. Prints milliseconds per frame and the ratio.
//
//   bench_models_panorama [--frames N] [--yuv-only]
//
// --yuv-only times only the conversion's 4:2:0 unroll (no RGBA, no ffmpeg), for quick rounds.
//
// FFmpeg's time per frame is (time with the filter − time decoding only) / frames, both runs
// through the ffmpeg program on the same file; ours is measured on frames decoded beforehand.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/BenchSupport.h"
#include "mp4/convert/YuvPanorama.h"
#include "playcore/ConversionRenderer.h"
#include "playcore/CpuRenderer.h"
#include "playcore/media/FrameDecoder.h"
#include "tools/mkcard/MkCard.h"

using namespace quillar;
using Clock = std::chrono::steady_clock;

namespace {

// Returns the seconds from a to b as a double; it is negative when b comes before a.
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// CPU seconds used by this process (all threads).
double ProcessCpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// CPU seconds, user plus system, of child processes that have ended and been waited for, so the
// difference taken around a command counts that command only once it has been reaped.
double ChildrenCpu() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    // The microsecond parts are added before dividing, so a sum above one million still comes out
    // right.
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Both fields start at 1e9 so that the first Keep always replaces them; a Timing never passed to
// Keep would print as 1e9.
struct Timing {
    double wall = 1e9, cpu = 1e9;
};

// Keeps the fastest run of each measure on its own, so the wall and cpu minima may come from
// different passes.
void Keep(Timing& t, double wall, double cpu) {
    t.wall = std::min(t.wall, wall);
    t.cpu = std::min(t.cpu, cpu);
}

// Runs cmd through RunShell and ends the whole program on a nonzero status; otherwise folds the
// wall time and the children's CPU used during the command into t.
void TimeCommand(const std::string& cmd, Timing& t) {
    double c0 = ChildrenCpu();
    auto a = Clock::now();
    int rc = quillar::bench::RunShell(cmd);
    auto b = Clock::now();
    if (rc != 0) {
        std::fprintf(stderr, "command failed (%d): %s\n", rc, cmd.c_str());
        std::exit(1);
    }
    Keep(t, Seconds(a, b), ChildrenCpu() - c0);
}

// Takes the vector by value, so sorting leaves the caller's copy alone. Empty gives 0, an odd
// count gives the middle value, and an even count averages the two middle ones: {3,1,4,2} sorts to
// {1,2,3,4} and gives 2.5.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The conversion's own unroll (YuvPanorama::Render, no masks) of `frames` decoded 4:2:0 frames
// per pass; adds each pass's time per frame to *wall and *cpu.
void TimeConversionUnroll(const YuvPanorama& pano, const std::vector<media::Yuv420Picture>& planes,
                          int frames, int threads, std::vector<std::uint8_t>& out,
                          std::vector<double>* wall, std::vector<double>* cpu) {
    // out must hold W*H*3/2 bytes, laid out as the Y plane followed by the U plane and the V
    // plane, each W/2 by H/2, which is how main sizes convOut.
    const int W = pano.Width(), H = pano.Height();
    YuvPlanes o;
    o.data[0] = out.data();
    o.data[1] = out.data() + std::size_t(W) * H;
    o.data[2] = o.data[1] + std::size_t(W / 2) * (H / 2);
    o.stride[0] = W;
    o.stride[1] = o.stride[2] = W / 2;
    const double c = ProcessCpu();
    const auto a = Clock::now();
    for (int i = 0; i < frames; ++i) {
        // Frames cycle through the held pictures by modulo, so planes must not be empty.
        const media::Yuv420Picture& p = planes[std::size_t(i) % planes.size()];
        ConstYuvPlanes in;
        in.data[0] = p.y.data();
        in.data[1] = p.u.data();
        in.data[2] = p.v.data();
        in.stride[0] = p.width;
        // The strides equal the picture and chroma widths, which treats the decoded planes as rows
        // with no padding.
        in.stride[1] = in.stride[2] = p.ChromaWidth();
        pano.Render(in, o, 16, {}, threads);
    }
    // Time per frame is the pass total divided by frames, so frames must be above zero; main keeps
    // it at 4 or more.
    wall->push_back(Seconds(a, Clock::now()) / frames);
    cpu->push_back((ProcessCpu() - c) / frames);
}

// One-minute load average; it stays 0 if getloadavg fails.
double LoadAverage() {
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    return load[0];
}

}  // namespace

int main(int argc, char** argv) {
    quillar::bench::AnswerHelp(
        argc, argv,
        "usage: bench_models_panorama [--frames N] [--yuv-only]\n"
        "Unrolls N (default 60) full-size fisheye frames into the 1920 x 960\n"
        "panorama, RGBA and yuv420p, against ffmpeg's v360 filter.\n"
        "--yuv-only: only the conversion's yuv420p unroll, no references.\n");
    int frames = 60;
    bool yuvOnly = false;
    // A --frames value below 4, or one atoi cannot read, becomes 4. The value itself is not
    // skipped and is tested as a flag on the next round, and unknown arguments are ignored.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--frames" && i + 1 < argc)
            frames = std::max(4, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--yuv-only") yuvOnly = true;
    }

    std::filesystem::path dir = quillar::bench::TemporaryFolder("panorama");
    std::filesystem::path movie = dir / "front.mp4";

    mkcard::MovieSpec movieSpec;
    movieSpec.width = movieSpec.height = 1856;  // the recorder's full-size front picture
    movieSpec.frames = frames;
    movieSpec.audio = false;
    movieSpec.crf = 23;
    std::printf("writing a %d-frame 1856x1856 front movie...\n", frames);
    mkcard::WriteMovie(movieSpec, movie);

    // Frames decoded beforehand (a window of them is kept in memory and cycled).
    const int held = std::min(frames, 16);
    media::FrameDecoder dec;
    std::string error;
    if (!dec.Open(movie, 0, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Decodes frames 0 to held−1; a failure on any one of them ends the program with the decoder's
    // message.
    std::vector<media::Yuv420Picture> planes(held);
    for (int i = 0; i < held; ++i)
        if (!dec.DecodeFrame(i, &error) || !dec.ToYuv420(&planes[i], &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    // The conversion's unroll, every core and one thread in turn (the median of each counts).
    YuvPanorama pano;
    // Set up for the same 1856 by 1856 source size as the written movie.
    pano.SetUp(1856, 1856, false);
    // 3/2 bytes per output pixel: a full-size Y plane plus two quarter-size chroma planes.
    std::vector<std::uint8_t> convOut(std::size_t(pano.Width()) * pano.Height() * 3 / 2);
    std::vector<double> convWall, convCpu, convWallOne, convCpuOne;
    const double convLoad = LoadAverage();
    // The warm-up runs over the held frames only, and its times are cleared right after.
    TimeConversionUnroll(pano, planes, held, 0, convOut, &convWall, &convCpu);  // warm-up
    convWall.clear();
    convCpu.clear();
    // Seven passes with --yuv-only and three otherwise. Each pass runs all cores and then one
    // thread back to back, so a change in machine load weighs on both alike.
    for (int pass = 0; pass < (yuvOnly ? 7 : 3); ++pass) {
        TimeConversionUnroll(pano, planes, frames, 0, convOut, &convWall, &convCpu);
        TimeConversionUnroll(pano, planes, frames, 1, convOut, &convWallOne, &convCpuOne);
    }
    // Shared by the --yuv-only exit and the full report; it prints the load average from before
    // the passes and from now.
    auto printConversion = [&] {
        std::printf(
            "(conversion unroll: medians of interleaved passes; load average %.1f -> %.1f)\n",
            convLoad, LoadAverage());
        std::printf("ours, conversion unroll, yuv420p:     %8.2f       %8.2f\n",
                    Median(convWall) * 1000, Median(convCpu) * 1000);
        std::printf("ours, conversion unroll, one thread:  %8.2f       %8.2f\n",
                    Median(convWallOne) * 1000, Median(convCpuOne) * 1000);
    };
    if (yuvOnly) {
        std::printf("                                      wall ms/frame   cpu ms/frame\n");
        printConversion();
        // The error_code overload keeps a failed removal from throwing; the error is ignored.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return 0;
    }

    // Decodes the same first held frames a second time, this time as RGBA.
    std::vector<media::RgbaPicture> pictures(held);
    for (int i = 0; i < held; ++i)
        if (!dec.DecodeFrame(i, &error) || !dec.ToRgba(&pictures[i], &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }

    // Ours: the sampling map is compiled once, then applied to every frame.
    const int W = kConversionWidth, H = kConversionHeight;
    // c0 to c1 covers rasterizing the coordinates as well as compiling the map, and is reported
    // once as the compile time.
    auto c0 = Clock::now();
    CoordinateMap coords = RasterizeCoordinates(BuildPanoramaMesh(false), PanoramaConstants(),
                                                Viewport{0, 0, float(W), float(H), 0, 1}, W, H);
    SamplingMap map = SamplingMap::Compile(coords, 1856, 1856);
    auto c1 = Clock::now();
    std::vector<std::uint8_t> out(std::size_t(W) * H * 4);
    // A warm-up over the held frames; the timed loops below overwrite out on every frame.
    for (int i = 0; i < held; ++i) map.Apply(pictures[i].pixels.data(), out.data());  // warm-up
    Timing ours, oursOne;
    for (int pass = 0; pass < 3; ++pass) {
        for (int threads : {0, 1}) {
            double cpu = ProcessCpu();
            auto a = Clock::now();
            for (int i = 0; i < frames; ++i) map.Apply(pictures[i % held].pixels.data(), out.data(), threads);
            // Picks the one-thread Timing when threads is 1. Unlike the conversion unroll, which
            // reports medians, these runs keep the minimum over the three passes.
            Keep(threads ? oursOne : ours, Seconds(a, Clock::now()) / frames, (ProcessCpu() - cpu) / frames);
        }
    }
    // The same unroll on the decoder's own 4:2:0 planes (luma map at full size, chroma maps at
    // half size), as v360 works on them.
    SamplingMap lumaMap = SamplingMap::Compile(PanoramaCoordinates(W, H, false), 1856, 1856);
    // The chroma maps are built at half the output size, W/2 by H/2, against the 928 by 928 chroma
    // planes of the 1856 source.
    SamplingMap chromaMap = SamplingMap::Compile(PanoramaCoordinates(W / 2, H / 2, false), 928, 928);
    std::vector<std::uint8_t> outY(std::size_t(W) * H), outU(std::size_t(W / 2) * (H / 2)), outV(outU.size());
    Timing yuv;
    for (int pass = 0; pass < 3; ++pass) {
        double cpu = ProcessCpu();
        auto a = Clock::now();
        for (int i = 0; i < frames; ++i) {
            const media::Yuv420Picture& p = planes[i % held];
            lumaMap.ApplyPlane(p.y.data(), outY.data(), W, 16);
            chromaMap.ApplyPlane(p.u.data(), outU.data(), W / 2, 128);
            chromaMap.ApplyPlane(p.v.data(), outV.data(), W / 2, 128);
        }
        Keep(yuv, Seconds(a, Clock::now()) / frames, (ProcessCpu() - cpu) / frames);
    }

    // The whole conversion picture: panorama, band, read-back in the writer's row order.
    ConversionRenderer renderer;
    renderer.SetUp(W, H, false, true);
    std::vector<std::uint8_t> picture;
    // This first call is made before r0, so its cost stays out of the timing.
    renderer.RenderConversionFrame(pictures[0].pixels.data(), 1856, 1856, nullptr, &picture);
    auto r0 = Clock::now();
    for (int i = 0; i < frames; ++i)
        renderer.RenderConversionFrame(pictures[i % held].pixels.data(), 1856, 1856, nullptr, &picture);
    double whole = Seconds(r0, Clock::now()) / frames;

    // FFmpeg: the same movie through v360, minus decoding alone.
    const std::string in = "ffmpeg -v error -nostdin -i '" + movie.string() + "' -frames:v " + std::to_string(frames);
    const std::string v360 = " -vf v360=input=fisheye:output=e:ih_fov=180:iv_fov=180:w=1920:h=960:interp=linear";
    Timing decodeOnly, withFilter;
    // Two interleaved passes of each command, keeping each one's minimum wall and children CPU.
    for (int pass = 0; pass < 2; ++pass) {
        TimeCommand(in + " -f null -", decodeOnly);
        TimeCommand(in + v360 + " -f null -", withFilter);
    }
    // Subtracts the decoding-only run from the filtered one. For example, 3.0 s with the filter
    // against 2.4 s decoding only, over 60 frames, gives 10 ms per frame. The result can fall
    // below zero when timing noise outweighs the filter's cost.
    double ffWall = (withFilter.wall - decodeOnly.wall) / frames;
    double ffCpu = (withFilter.cpu - decodeOnly.cpu) / frames;

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("machine load average: %.1f (the times below are shared with it)\n", load[0]);
    std::printf("sampling map compile (once per run):  %.0f ms\n", Seconds(c0, c1) * 1000);
    std::printf("                                      wall ms/frame   cpu ms/frame\n");
    std::printf("ours, panorama unroll, all cores:     %8.2f       %8.2f\n", ours.wall * 1000, ours.cpu * 1000);
    std::printf("ours, panorama unroll, one thread:    %8.2f       %8.2f\n", oursOne.wall * 1000, oursOne.cpu * 1000);
    printConversion();
    std::printf("ours, plane maps (display), yuv 4:2:0: %7.2f       %8.2f\n", yuv.wall * 1000,
                yuv.cpu * 1000);
    std::printf("ours, conversion picture + read-back: %8.2f\n", whole * 1000);
    std::printf("ffmpeg v360 fisheye->e, bilinear:     %8.2f       %8.2f   (%d frames; %.2f s with the filter, %.2f s decoding only)\n",
                ffWall * 1000, ffCpu * 1000, frames, withFilter.wall, decodeOnly.wall);
    // The RGBA ratio uses the minimum all-core times from ours.
    std::printf("ratio v360 / ours, RGBA:    %.1fx by wall time, %.1fx by CPU time\n", ffWall / ours.wall, ffCpu / ours.cpu);
    // The yuv420p ratio divides by the all-core medians of the conversion unroll.
    std::printf("ratio v360 / ours, yuv420p: %.1fx by wall time, %.1fx by CPU time\n",
                ffWall / Median(convWall), ffCpu / Median(convCpu));
    // Met only when both medians are within the goal: at most 2 ms wall and at most 3 ms CPU per
    // frame.
    std::printf(
        "goal: yuv420p conversion unroll at most 2 ms wall and 3 ms cpu per frame -> %s\n",
        Median(convWall) * 1000 <= 2.0 && Median(convCpu) * 1000 <= 3.0 ? "met" : "NOT met");

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
