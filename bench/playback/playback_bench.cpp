// Dual playback at x1 through the whole pipeline (demux, decode, schedule, sound), against what
// a user would otherwise run: two `mpv --vo=null --ao=null` processes on the same files.
//
//   playback_bench [--seconds N] [--inputs DIR] [--no-mpv]
//   bench/playback/run_playback_bench.sh ...   (installs mpv first when it is missing)
//
// The inputs are a front and a rear movie at the bench profile's sizes (1856 x 1856 fisheye
// front, 1920 x 1080 rear, 30 fps, with sound), written by mkcard into DIR (default: a temporary
// folder) and reused when DIR already holds them. Both engines of a camera pair play them in
// two-file mode; the presenters are replaced by sinks that take each frame without drawing and
// the sound goes to an in-memory output that plays in real time.
//
// Printed: processor time (user + system) of the pipeline and of the two mpv processes for the
// same stretch of movie, their ratio (goal: at most 1), late pictures after the first second
// (goal: 0), and for x2 and x4 whether playback kept to real time (no stall) with the pictures
// shown and the packets the thinning did not decode.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/BenchSupport.h"
#include "playcore/CCameraPair.h"
#include "playcore/CMovieEngine.h"
#include "playcore/PlayerEvents.h"
#include "playcore/media/TestAudioOutputs.h"
#include "playcore/media/VideoFrame.h"
#include "tools/mkcard/MkCard.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double CpuSeconds(int who) {
    struct rusage u {};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

// Takes every frame and drops it: the cost of the pipeline without drawing.
class CountingSink : public quillar::media::FrameSink {
  public:
    void Present(quillar::media::VideoFramePtr) override { ++count; }
    std::atomic<long> count{0};
};

bool HaveMpv() { return std::system("command -v mpv >/dev/null 2>&1") == 0; }

pid_t Spawn(const std::vector<std::string>& args) {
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
    return pid;
}

struct RunResult {
    double wall = 0, cpu = 0;
    long shown[2] = {0, 0};
    long late[2] = {0, 0};
    long skipped[2] = {0, 0};
    double movieSeconds = 0;  // how far the clock got
    double steadyRate = 0;    // clock seconds per wall second from the first second to the end
};

RunResult PlayPair(const fs::path& front, const fs::path& rear, int seconds, int rateCode) {
    quillar::PlayerEventQueue events0, events1;
    CountingSink sink0, sink1;
    auto audio = [] { return std::make_unique<quillar::media::RealtimeAudioOutput>(); };
    quillar::CMovieEngine e0(0, &events0, audio), e1(1, &events1, audio);
    e0.SetVideoWindows({&sink0, nullptr}, {});
    e1.SetVideoWindows({&sink1, nullptr}, {});
    quillar::CCameraPair pair(e0, e1);
    pair.SetCombinedMode(false);
    RunResult r;
    if (pair.Open(front.string(), rear.string()) != 1 ||
        !events0.WaitFor(quillar::kMsgPlayerReady, 30s) ||
        !events1.WaitFor(quillar::kMsgPlayerReady, 30s)) {
        std::fprintf(stderr, "cannot open the inputs\n");
        return r;
    }
    pair.SetVolume(65535);
    e0.SetRateCode(rateCode);
    e1.SetRateCode(rateCode);
    quillar::media::SchedulerStats first[2];
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto t0 = Clock::now();
    pair.Play(quillar::kPairBoth);
    std::this_thread::sleep_for(1s);
    first[0] = e0.Player()->Stats(0);
    first[1] = e1.Player()->Stats(0);
    const auto t1 = Clock::now();
    const double pos1 = double(e0.Player()->GetPosition()) / 1e7;
    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(seconds * 1000));
    r.movieSeconds = double(e0.Player()->GetPosition()) / 1e7;
    r.steadyRate =
        (r.movieSeconds - pos1) / std::chrono::duration<double>(Clock::now() - t1).count();
    r.cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    quillar::CMovieEngine* engines[2] = {&e0, &e1};
    for (int i = 0; i < 2; ++i) {
        const auto s = engines[i]->Player()->Stats(0);
        r.shown[i] = s.presented;
        r.late[i] = s.late - first[i].late;
        r.skipped[i] = s.skipped;
    }
    pair.Close();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    quillar::bench::AnswerHelp(argc, argv,
                               "usage: playback_bench [--seconds N] [--inputs DIR] [--no-mpv]\n"
                               "Plays a full-size front and rear movie for N seconds (default 60) through\n"
                               "the whole pipeline against two mpv. --inputs keeps the movies in DIR.\n");
    int seconds = 60;
    fs::path inputs;
    bool mpv = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::max(3, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--inputs") && i + 1 < argc) {
            inputs = argv[++i];
        } else if (!std::strcmp(argv[i], "--no-mpv")) {
            mpv = false;
        } else {
            std::fprintf(stderr, "usage: playback_bench [--seconds N] [--inputs DIR] [--no-mpv]\n");
            return 2;
        }
    }
    const bool temporary = inputs.empty();
    if (temporary) inputs = quillar::bench::TemporaryFolder("playback");
    fs::create_directories(inputs);
    const int movieSeconds = seconds + 2;
    const fs::path front = inputs / ("front_" + std::to_string(movieSeconds) + "s_F.MP4");
    const fs::path rear = inputs / ("rear_" + std::to_string(movieSeconds) + "s_R.MP4");
    auto t0 = Clock::now();
    quillar::mkcard::MovieSpec spec;
    spec.family = quillar::mkcard::Family::KV21;
    spec.frames = movieSeconds * 30;
    spec.crf = 23;
    spec.fast = true;
    if (!fs::exists(front)) {
        spec.camera = quillar::mkcard::Camera::Front;
        spec.width = spec.height = 1856;
        quillar::mkcard::WriteMovie(spec, front);
    }
    if (!fs::exists(rear)) {
        spec.camera = quillar::mkcard::Camera::Rear;
        spec.width = 1920;
        spec.height = 1080;
        quillar::mkcard::WriteMovie(spec, rear);
    }
    std::printf("inputs ready in %.1f s (%s)\n",
                std::chrono::duration<double>(Clock::now() - t0).count(), inputs.c_str());

    const RunResult ours = PlayPair(front, rear, seconds, 1);
    std::printf(
        "quillar x1: %d s, processor %.2f s (%.1f %% of one core), pictures %ld + %ld, "
        "late after the first second %ld + %ld, clock at %.2f s (%.3f movie s per s)\n",
        seconds, ours.cpu, 100 * ours.cpu / ours.wall, ours.shown[0], ours.shown[1], ours.late[0],
        ours.late[1], ours.movieSeconds, ours.steadyRate);

    if (mpv && HaveMpv()) {
        const double c0 = CpuSeconds(RUSAGE_CHILDREN);
        const auto w0 = Clock::now();
        std::vector<pid_t> pids;
        for (const fs::path& f : {front, rear})
            pids.push_back(Spawn({"mpv", "--no-config", "--vo=null", "--ao=null", "--really-quiet",
                                  "--length=" + std::to_string(seconds), f.string()}));
        for (pid_t p : pids) {
            int status = 0;
            waitpid(p, &status, 0);
        }
        const double mpvCpu = CpuSeconds(RUSAGE_CHILDREN) - c0;
        const double mpvWall = std::chrono::duration<double>(Clock::now() - w0).count();
        std::printf("mpv x2 processes: %d s, processor %.2f s (wall %.1f s)\n", seconds, mpvCpu,
                    mpvWall);
        std::printf("ratio processor time quillar / mpv: %.2f (goal <= 1)\n", ours.cpu / mpvCpu);
    } else {
        std::printf(
            "mpv not run (missing or --no-mpv); bench/playback/run_playback_bench.sh installs "
            "it\n");
    }

    for (int code : {2, 4}) {
        const int span = std::max(3, seconds / 4);
        const RunResult fast = PlayPair(front, rear, span, code);
        std::printf(
            "quillar x%d: %d s wall, clock at %.2f s, after the first second %.2f movie s "
            "per s (%s), pictures %ld + %ld, late after the first second %ld + %ld, "
            "packets not decoded %ld + %ld, processor %.2f s\n",
            code, span, fast.movieSeconds, fast.steadyRate,
            fast.steadyRate >= code * 0.97 ? "no stall" : "STALLED", fast.shown[0], fast.shown[1],
            fast.late[0], fast.late[1], fast.skipped[0], fast.skipped[1], fast.cpu);
    }
    std::printf(
        "OpenGL presenter time per frame: not measured here (the presenter is built "
        "separately; this run uses sinks that do not draw)\n");
    if (temporary) fs::remove_all(inputs);
    return 0;
}
