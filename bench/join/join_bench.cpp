// Joining and splitting without re-encoding, against what a user would otherwise run:
//
//   join:  ten 60 s full-size front recordings into one movie, against
//          `ffmpeg -f concat -c copy` and against `cp` of the same bytes (the disk's limit);
//   split: one 60 s full-size combined movie into front and rear movies, against
//          `ffmpeg -map ... -c copy` (both outputs in one run) and against `cp` of the source.
//
//   join_bench [--seconds N] [--parts N] [--runs N] [--inputs DIR]
//
// The inputs are written by mkcard at the bench profile's sizes (1856 x 1856 front, 1920 x 1080
// rear, 30 fps, crf 23) into DIR (default: a temporary folder) and reused when DIR already holds
// them. The ten parts of the join are copies of one written movie: the join reads only their
// tables and streams their bytes, so identical parts cost the same as different ones. Every
// timed run starts after sync(), with the outputs of the previous run deleted; the median of
// the runs is printed with the ratios.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/ProductState.h"
#include "mp4/Join.h"
#include "mp4/JoinNames.h"
#include "mp4/Split.h"
#include "tools/mkcard/MkCard.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int Run(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        FILE* devnull = std::fopen("/dev/null", "w");
        if (devnull) {
            dup2(fileno(devnull), 1);
            dup2(fileno(devnull), 2);
        }
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Times `work` `runs` times; `clean` runs (untimed) before each, followed by sync().
double TimeIt(int runs, const std::function<bool()>& work, const std::function<void()>& clean) {
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        clean();
        sync();
        auto t0 = Clock::now();
        if (!work()) {
            std::fprintf(stderr, "a run failed\n");
            return -1;
        }
        seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    clean();
    return Median(seconds);
}

void RemoveAll(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
}

uint64_t SizeOf(const fs::path& p) {
    std::error_code ec;
    auto s = fs::file_size(p, ec);
    return ec ? 0 : s;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60, parts = 10, runs = 3;
    fs::path inputs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--seconds") seconds = std::max(1, std::atoi(next().c_str()));
        else if (a == "--parts") parts = std::max(2, std::atoi(next().c_str()));
        else if (a == "--runs") runs = std::max(1, std::atoi(next().c_str()));
        else if (a == "--inputs") inputs = next();
        else {
            std::fprintf(stderr, "usage: join_bench [--seconds N] [--parts N] [--runs N] [--inputs DIR]\n");
            return 2;
        }
    }
    const bool temporaryInputs = inputs.empty();
    if (temporaryInputs) inputs = fs::temp_directory_path() / ("quillar-join-bench-" + std::to_string(getpid()));
    fs::create_directories(inputs);
    quillar::SetProductModel(quillar::kProductKV20);

    // Inputs.
    const fs::path front = inputs / ("front_" + std::to_string(seconds) + "s.MP4");
    const fs::path combined = inputs / ("combined_" + std::to_string(seconds) + "s.MP4");
    auto t0 = Clock::now();
    quillar::mkcard::MovieSpec spec;
    spec.family = quillar::mkcard::Family::KV20;
    spec.width = spec.height = 1856;
    spec.rearWidth = 1920;
    spec.rearHeight = 1080;
    spec.frames = seconds * 30;
    spec.crf = 23;
    spec.fast = true;
    if (!fs::exists(front)) {
        spec.camera = quillar::mkcard::Camera::Front;
        quillar::mkcard::WriteMovie(spec, front);
    }
    if (!fs::exists(combined)) {
        spec.camera = quillar::mkcard::Camera::Combined;
        quillar::mkcard::WriteMovie(spec, combined);
    }
    std::printf("inputs ready in %.1f s (%s)\n", std::chrono::duration<double>(Clock::now() - t0).count(),
                inputs.c_str());

    std::vector<fs::path> partPaths;
    for (int k = 0; k < parts; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "%03d_1200%02dA_M.MP4", k + 1, k);
        fs::path p = inputs / name;
        if (SizeOf(p) != SizeOf(front)) {
            fs::remove(p);
            fs::copy_file(front, p);
        }
        partPaths.push_back(p);
    }
    uint64_t joinBytes = 0;
    for (auto& p : partPaths) joinBytes += SizeOf(p);

    const fs::path out = inputs / "out";
    fs::create_directories(out);
    auto clean = [&] { RemoveAll(out); };

    // --- join ---
    quillar::EntryVector entries(static_cast<size_t>(parts));
    for (int k = 0; k < parts; ++k) {
        entries[static_cast<size_t>(k)].frontPath = partPaths[static_cast<size_t>(k)].string();
        entries[static_cast<size_t>(k)].frontName = partPaths[static_cast<size_t>(k)].filename().string();
    }
    std::atomic<bool> running{true};
    double ours = TimeIt(runs, [&] {
        std::unique_ptr<quillar::sMULTIMOVIE> job;
        if (quillar::BuildJoinedMovies(entries, quillar::kCameraFront, running, {}, job) !=
            quillar::BuildResult::kSuccess)
            return false;
        return quillar::WriteJoinedMovies((out / "JM10.MP4").string(), "", 100, job, {}) ==
               quillar::WriteResult::kSuccess;
    }, clean);
    const fs::path list = inputs / "concat.txt";
    {
        std::ofstream l(list);
        for (auto& p : partPaths) l << "file '" << p.string() << "'\n";
    }
    double ffmpeg = TimeIt(runs, [&] {
        return Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "concat", "-safe", "0", "-i", list.string(),
                    "-c", "copy", "-y", (out / "concat.mp4").string()}) == 0;
    }, clean);
    double cp = TimeIt(runs, [&] {
        std::vector<std::string> args = {"cp"};
        for (auto& p : partPaths) args.push_back(p.string());
        args.push_back(out.string());
        return Run(args) == 0;
    }, clean);
    std::printf("join  %d x %d s (%.0f MiB): ours %.3f s, ffmpeg concat %.3f s, cp %.3f s\n", parts, seconds,
                joinBytes / 1048576.0, ours, ffmpeg, cp);
    std::printf("join  ffmpeg / ours = %.2f (goal > 1), ours / cp = %.2f (goal <= 1.3)\n", ffmpeg / ours,
                ours / cp);

    // --- split ---
    const uint64_t splitBytes = SizeOf(combined);
    double oursSplit = TimeIt(runs, [&] {
        quillar::MoviePtr movie = quillar::OpenMovie(combined.string());
        return movie && quillar::SplitCombinedMovie(*movie, (out / "F.MP4").string(), (out / "R.MP4").string());
    }, clean);
    double ffmpegSplit = TimeIt(runs, [&] {
        return Run({"ffmpeg", "-nostdin", "-v", "error", "-i", combined.string(), "-map", "0:0", "-map", "0:2",
                    "-c", "copy", "-y", (out / "F.mp4").string(), "-map", "0:1", "-map", "0:2", "-c", "copy",
                    "-y", (out / "R.mp4").string()}) == 0;
    }, clean);
    double cpSplit = TimeIt(runs, [&] { return Run({"cp", combined.string(), out.string()}) == 0; }, clean);
    std::printf("split %d s combined (%.0f MiB): ours %.3f s, ffmpeg -map %.3f s, cp %.3f s\n", seconds,
                splitBytes / 1048576.0, oursSplit, ffmpegSplit, cpSplit);
    std::printf("split ffmpeg / ours = %.2f (goal > 1), ours / cp = %.2f (goal <= 1.3)\n",
                ffmpegSplit / oursSplit, oursSplit / cpSplit);

    if (temporaryInputs) {
        std::error_code ec;
        fs::remove_all(inputs, ec);
    }
    return 0;
}
