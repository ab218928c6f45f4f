// Converting a full-size front movie for upload, against the same work done by the ffmpeg
// program: its v360 filter unrolling the fisheye picture into a 180 x 90 degree equirectangular
// 1920 x 960 picture (bilinear) that fills the frame as the panorama does, and libx264 at the
// same settings (preset, average bit rate 80 000 000, sound copied, moov moved to the front),
// and against encoding alone (the picture only resized to 1920 x 960 by the cheapest scaler,
// same encoder settings), which bounds what any unroll can reach. The source carries the
// bench profile's sensor grain, so the encoder works as hard as on a recorder's movie.
//
//   bench_convert [--seconds N] [--preset P]      (default: 60 s, preset veryfast)
//
// Each contender runs twice in turn; the faster run counts. Prints frames per second and the
// ratios.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/common/BenchSupport.h"
#include "mp4/convert/ConvertJob.h"
#include "tools/mkcard/MkCard.h"

using namespace quillar;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a) {
    return std::chrono::duration<double>(Clock::now() - a).count();
}

// Processor seconds (user + system) used so far by this process or by its finished children.
double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double TimeCommand(const std::string& cmd) {
    auto a = Clock::now();
    int rc = quillar::bench::RunShell(cmd);
    double s = Seconds(a);
    if (rc != 0) {
        std::fprintf(stderr, "command failed (%d): %s\n", rc, cmd.c_str());
        std::exit(1);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    quillar::bench::AnswerHelp(argc, argv,
                               "usage: bench_convert [--seconds N] [--preset P]\n"
                               "Converts an N-second (default 60) full-size front movie for upload and\n"
                               "compares with ffmpeg v360 + libx264 and with encoding alone (preset P,\n"
                               "default veryfast).\n");
    int seconds = 60;
    std::string preset = "veryfast";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--preset") preset = argv[i + 1];
    }
    const std::filesystem::path dir = quillar::bench::TemporaryFolder("convert");
    const std::filesystem::path movie = dir / "001_123456G_M.MP4";

    mkcard::MovieSpec movieSpec;
    movieSpec.width = movieSpec.height = 1856;  // the recorder's full-size front picture
    movieSpec.frames = seconds * 30;
    movieSpec.crf = 23;
    movieSpec.grain = 5;  // the bench profile's sensor grain
    std::printf("writing a %d s 1856x1856 front movie (%d frames)...\n", seconds, movieSpec.frames);
    std::fflush(stdout);
    mkcard::WriteMovie(movieSpec, movie);
    const double frames = movieSpec.frames;

    const std::string bitrate = std::to_string(kConvertedBitrate);
    const std::string common = "ffmpeg -v error -nostdin -y -i '" + movie.string() +
                               "' -c:v libx264 -preset " + preset + " -b:v " + bitrate +
                               " -c:a copy -movflags +faststart ";
    const std::string v360 =
        common +
        "-vf v360=input=fisheye:output=e:ih_fov=180:iv_fov=180:h_fov=180:v_fov=90:w=1920:h=960:"
        "interp=linear '" +
        (dir / "v360.mp4").string() + "'";
    const std::string encodeOnly =
        common + "-vf scale=1920:960:flags=neighbor '" + (dir / "plain.mp4").string() + "'";

    // Wall time counts on an idle machine; processor time shows the cost of each path even
    // when other work shares the cores.
    double ours = 1e9, theirs = 1e9, plain = 1e9;
    double oursCpu = 1e9, theirsCpu = 1e9, plainCpu = 1e9;
    for (int pass = 0; pass < 2; ++pass) {
        ConversionRequest request;
        request.source = movie.string();
        request.output = (dir / "YM01_001_123456G_M.MP4").string();
        request.temporaryFolder = dir / "cache";
        request.encoder.preset = preset;
        std::atomic<bool> running{true};
        std::string detail;
        auto a = Clock::now();
        const double c0 = CpuSeconds(RUSAGE_SELF);
        if (RunConversion(request, running, nullptr, &detail) != ConversionResult::kDone) {
            std::fprintf(stderr, "conversion failed: %s\n", detail.c_str());
            return 1;
        }
        ours = std::min(ours, Seconds(a));
        oursCpu = std::min(oursCpu, CpuSeconds(RUSAGE_SELF) - c0);
        double k0 = CpuSeconds(RUSAGE_CHILDREN);
        theirs = std::min(theirs, TimeCommand(v360));
        double k1 = CpuSeconds(RUSAGE_CHILDREN);
        theirsCpu = std::min(theirsCpu, k1 - k0);
        plain = std::min(plain, TimeCommand(encodeOnly));
        plainCpu = std::min(plainCpu, CpuSeconds(RUSAGE_CHILDREN) - k1);
    }
    std::printf("preset %s, average bit rate %s, %d frames\n", preset.c_str(), bitrate.c_str(),
                movieSpec.frames);
    std::printf("                             wall fps   (s)     processor ms per frame\n");
    std::printf("quillar conversion:          %6.2f  (%5.1f)   %6.1f\n", frames / ours, ours,
                oursCpu / frames * 1000);
    std::printf("ffmpeg v360 + libx264:       %6.2f  (%5.1f)   %6.1f\n", frames / theirs, theirs,
                theirsCpu / frames * 1000);
    std::printf("ffmpeg encoding alone:       %6.2f  (%5.1f)   %6.1f\n", frames / plain, plain,
                plainCpu / frames * 1000);
    std::printf(
        "ratio quillar / v360:        %.2fx wall, %.2fx processor (goal at least 1.15x) -> %s\n",
        theirs / ours, theirsCpu / oursCpu, theirs / ours >= 1.15 ? "met" : "NOT met");
    std::printf(
        "ratio ours / encoding alone: %.2fx wall, %.2fx processor (goal within 1.05x) -> %s\n",
        ours / plain, oursCpu / plainCpu, ours / plain <= 1.05 ? "met" : "NOT met");
    return 0;
}
