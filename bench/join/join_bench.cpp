// Joining and splitting without re-encoding, against what a user would otherwise run:
//
//   join:  ten 60 s full-size front recordings into one movie, against
//          `ffmpeg -f concat -c copy` and against `cp` of the same bytes (the disk's limit);
//   split: one 60 s full-size combined movie into front and rear movies, against
//          `ffmpeg -map ... -c copy` (both outputs in one run) and against `cp` of the source.
//
//   join_bench [--seconds N] [--parts N] [--runs N] [--inputs DIR] [--cold]
//
// Every timed run ends with sync(), so each contender pays for putting its bytes on the disk
// (the program flushes its outputs before it renames them; cp and ffmpeg do not). With --cold
// the page cache is dropped before every timed run (root only; without the right the runs stay
// warm and the report says so).
//
// The inputs are written by mkcard at the bench profile's sizes and grain (1856 x 1856 front,
// 1920 x 1080 rear, 30 fps, crf 23, about a recorder's file size) into DIR (default: a temporary
// folder) and reused when DIR already holds them. The ten parts of the join are copies of one written movie: the join reads only their
// tables and streams their bytes, so identical parts cost the same as different ones. Every
// timed run starts after sync(), with the outputs of the previous run deleted; the three
// contenders take turns in every round, and the median of the rounds is printed with the ratios.
#include <sys/resource.h>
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

#include "bench/common/BenchSupport.h"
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

// CPU seconds (user + system) used so far by this process and its waited-for children.
double CpuSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        struct rusage u {};
        getrusage(who, &u);
        total += u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
    }
    return total;
}

bool gCold = false;

// Empties the page cache; false when this process may not.
bool DropCaches() {
    sync();
    std::ofstream f("/proc/sys/vm/drop_caches");
    f << "3\n";
    f.flush();
    return static_cast<bool>(f);
}

// The machine's load over the last minute, from /proc/loadavg.
double LoadAverage() {
    std::ifstream f("/proc/loadavg");
    double load = -1;
    f >> load;
    return load;
}

struct Timing {
    double wall = -1;  // median wall-clock seconds
    double cpu = -1;   // median CPU seconds (this process and the tools it ran)
};

// Times each of `work` `runs` times, one after the other in every round so that a change in
// the machine's load touches them alike; `clean` runs (untimed) before each, then sync().
// Returns the medians of each; -1 for one that failed.
std::vector<Timing> TimeRounds(int runs, const std::vector<std::function<bool()>>& work,
                               const std::function<void()>& clean) {
    std::vector<std::vector<double>> wall(work.size()), cpu(work.size());
    std::vector<bool> failed(work.size(), false);
    for (int i = 0; i < runs; ++i) {
        for (size_t k = 0; k < work.size(); ++k) {
            clean();
            sync();
            if (gCold) DropCaches();
            const double c0 = CpuSeconds();
            auto t0 = Clock::now();
            if (!work[k]()) failed[k] = true;
            sync();
            wall[k].push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            cpu[k].push_back(CpuSeconds() - c0);
        }
    }
    clean();
    std::vector<Timing> medians;
    for (size_t k = 0; k < work.size(); ++k)
        medians.push_back(failed[k] ? Timing{} : Timing{Median(wall[k]), Median(cpu[k])});
    return medians;
}

void Report(const char* what, const std::vector<Timing>& t, const char* tool) {
    std::printf("%s wall: ours %.3f s, %s %.3f s, cp %.3f s -> %s/ours %.2f (goal > 1), ours/cp %.2f (goal <= 1.3)\n",
                what, t[0].wall, tool, t[1].wall, t[2].wall, tool, t[1].wall / t[0].wall, t[0].wall / t[2].wall);
    std::printf("%s cpu:  ours %.3f s, %s %.3f s, cp %.3f s -> %s/ours %.2f, ours/cp %.2f\n", what, t[0].cpu,
                tool, t[1].cpu, t[2].cpu, tool, t[1].cpu / t[0].cpu, t[0].cpu / t[2].cpu);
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
    quillar::bench::AnswerHelp(argc, argv,
                               "usage: join_bench [--seconds N] [--parts N] [--runs N] [--inputs DIR]\n"
                               "Joins N-second (default 60) full-size recordings (default 10 parts) and\n"
                               "splits a combined movie, against ffmpeg -c copy and cp. --inputs keeps the\n"
                               "written movies in DIR for later runs; otherwise they are removed.\n");
    int seconds = 60, parts = 10, runs = 5;
    fs::path inputs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--seconds") seconds = std::max(1, std::atoi(next().c_str()));
        else if (a == "--parts") parts = std::max(2, std::atoi(next().c_str()));
        else if (a == "--runs") runs = std::max(1, std::atoi(next().c_str()));
        else if (a == "--inputs") inputs = next();
        else if (a == "--cold") gCold = true;
        else {
            std::fprintf(stderr, "usage: join_bench [--seconds N] [--parts N] [--runs N] [--inputs DIR] [--cold]\n");
            return a == "--help" ? 0 : 2;
        }
    }
    if (gCold && !DropCaches()) {
        std::printf("cannot drop the page cache (not root): the runs are warm\n");
        gCold = false;
    }
    const bool temporaryInputs = inputs.empty();
    if (temporaryInputs) inputs = quillar::bench::TemporaryFolder("join");
    fs::create_directories(inputs);

    // Inputs.
    const fs::path front = inputs / ("front_" + std::to_string(seconds) + "s.MP4");
    const fs::path combined = inputs / ("combined_" + std::to_string(seconds) + "s.MP4");
    auto t0 = Clock::now();
    quillar::mkcard::MovieSpec movieSpec;
    movieSpec.family = quillar::mkcard::Family::KV20;
    movieSpec.width = movieSpec.height = 1856;
    movieSpec.rearWidth = 1920;
    movieSpec.rearHeight = 1080;
    movieSpec.frames = seconds * 30;
    movieSpec.crf = 23;
    movieSpec.grain = 5;  // the bench profile's: recorder-size files
    movieSpec.fast = true;
    if (!fs::exists(front)) {
        movieSpec.camera = quillar::mkcard::Camera::Front;
        quillar::mkcard::WriteMovie(movieSpec, front);
    }
    if (!fs::exists(combined)) {
        movieSpec.camera = quillar::mkcard::Camera::Combined;
        quillar::mkcard::WriteMovie(movieSpec, combined);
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
    const fs::path list = inputs / "concat.txt";
    {
        std::ofstream l(list);
        for (auto& p : partPaths) l << "file '" << p.string() << "'\n";
    }
    const double joinLoad = LoadAverage();
    std::vector<Timing> join = TimeRounds(runs, {
        [&] {
            std::unique_ptr<quillar::sMULTIMOVIE> job;
            if (quillar::BuildJoinedMovies(entries, quillar::kCameraFront, running, {}, job) !=
                quillar::BuildResult::kSuccess)
                return false;
            return quillar::WriteJoinedMovies((out / "JM10.MP4").string(), "", 100, job, {}) ==
                   quillar::WriteResult::kSuccess;
        },
        [&] {
            return Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "concat", "-safe", "0", "-i",
                        list.string(), "-c", "copy", "-y", (out / "concat.mp4").string()}) == 0;
        },
        [&] {
            std::vector<std::string> args = {"cp"};
            for (auto& p : partPaths) args.push_back(p.string());
            args.push_back(out.string());
            return Run(args) == 0;
        }}, clean);
    std::printf("join  %d parts x %d s, %.0f MiB, %s, load before %.2f\n", parts, seconds,
                joinBytes / 1048576.0, gCold ? "cold" : "warm", joinLoad);
    Report("join ", join, "ffmpeg-concat");

    // --- split ---
    const uint64_t splitBytes = SizeOf(combined);
    const double splitLoad = LoadAverage();
    std::vector<Timing> split = TimeRounds(runs, {
        [&] {
            quillar::MoviePtr movie = quillar::OpenMovie(combined.string(), quillar::Family::KV20);
            return movie && quillar::SplitCombinedMovie(*movie, (out / "F.MP4").string(),
                                                        (out / "R.MP4").string());
        },
        [&] {
            return Run({"ffmpeg", "-nostdin", "-v", "error", "-i", combined.string(), "-map", "0:0",
                        "-map", "0:2", "-c", "copy", "-y", (out / "F.mp4").string(), "-map", "0:1",
                        "-map", "0:2", "-c", "copy", "-y", (out / "R.mp4").string()}) == 0;
        },
        [&] { return Run({"cp", combined.string(), out.string()}) == 0; }}, clean);
    std::printf("split %d s combined movie, %.0f MiB, %s, load before %.2f\n", seconds,
                splitBytes / 1048576.0, gCold ? "cold" : "warm", splitLoad);
    Report("split", split, "ffmpeg-map");

    if (temporaryInputs) {
        std::error_code ec;
        fs::remove_all(inputs, ec);
    }
    return 0;
}
