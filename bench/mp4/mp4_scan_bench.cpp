// Opening and measuring recorder movies: what the catalogue does for every file of a card
// (recorder-movie test, box tree, frame count, rate, picture size, telemetry) against what a user
// would otherwise run, one ffprobe per file. Prints the time per movie of both and the ratio.
//
//   mp4_scan_bench [--movies N] [--ffprobe N] [--family kv20|kv21]
//
// The card is a small mkcard card whose movies are copied until there are N of them (default
// 3000). ffprobe runs on every k-th movie, N of them in all (default 300), and its answers are
// checked against ours.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/BenchSupport.h"
#include "common/TempDir.h"
#include "mp4/Mp4Reader.h"
#include "mp4/Telemetry.h"
#include "tools/mkcard/MkCard.h"

// The process environment, passed to posix_spawnp so that ffprobe is found and run with this
// program's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A value of −1 marks a measure that was not found, so a movie that fails to open differs from any
// answer ffprobe gives.
struct Measure {
    int64_t frames = -1;
    int64_t width = -1, height = -1;
    double fps = -1;
    size_t points = 0;
};

// Returns the default Measure when the file is not a recorder movie of this family or fails to
// open; otherwise it fills in frames, size, rate and telemetry point count.
Measure Ours(const std::string& path, quillar::Family family) {
    using namespace quillar;
    Measure m;
    if (!IsRecorderMovie(path, family)) return m;
    MoviePtr movie = OpenMovie(path, family);
    if (!movie) return m;
    m.frames = MovieSampleCount(*movie);
    int64_t size = MovieVideoSize(*movie);
    // The size packs the width into the low 32 bits and the height into the high 32 bits: (1080 <<
    // 32) | 1920 gives 1920 by 1080.
    m.width = size & 0xFFFFFFFF;
    m.height = size >> 32;
    m.fps = MovieFrameRate(*movie);
    sSENSORSET set;
    // points stays 0 when the telemetry does not parse.
    if (ParseTelemetry(set, *movie)) m.points = set.points.size();
    return m;
}

// Runs ffprobe without a shell and returns what it printed.
bool RunFfprobe(const std::string& path, std::string& out) {
    // The child's standard output is sent to the write end of the pipe, and the child closes its
    // copy of the read end.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> args = {"ffprobe", "-v", "error", "-select_streams", "v:0",
                                     "-show_entries", "stream=width,height,nb_frames,avg_frame_rate",
                                     "-of", "csv=p=0", path};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "ffprobe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end before reading; otherwise read would never see end of file
    // and the loop would block once the child exits.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return false;
    }
    char buffer[512];
    ssize_t n;
    out.clear();
    while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    // Reaps the child; the call succeeds only when ffprobe exited normally with status 0.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Expects width, height, rate as num/den, then frame count, all comma-separated:
// "1920,1080,30000/1001,1800" gives a rate of about 29.97. A zero denominator is rejected so the
// division cannot be by zero.
bool ParseFfprobe(const std::string& text, Measure& m) {
    int w = 0, h = 0, num = 0, den = 0;
    long long frames = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d/%d,%lld", &w, &h, &num, &den, &frames) != 5 || den == 0) return false;
    m.width = w;
    m.height = h;
    m.fps = static_cast<double>(num) / den;
    m.frames = frames;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    namespace mk = quillar::mkcard;
    quillar::bench::AnswerHelp(argc, argv,
                               "usage: mp4_scan_bench [--movies N] [--ffprobe N] [--family kv20|kv21]\n"
                               "Opens and measures N movies (default 3000) against ffprobe on N of them\n"
                               "(default 300).\n");
    int movies = 3000, probes = 300;
    mk::Family family = mk::Family::KV21;
    // Arguments are read in pairs: a trailing flag with no value is ignored, any unknown flag
    // gives the usage line and exit code 2, and a --family other than kv20 gives KV21.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--movies") movies = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--ffprobe") probes = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--family") family = std::strcmp(argv[i + 1], "kv20") == 0 ? mk::Family::KV20 : mk::Family::KV21;
        else {
            std::fprintf(stderr, "usage: %s [--movies N] [--ffprobe N] [--family kv20|kv21]\n", argv[0]);
            return 2;
        }
    }

    const std::filesystem::path dir = quillar::bench::TemporaryFolder("mp4scan");
    mk::CardOptions options;
    options.family = family;
    options.profile = mk::Profile::Small;
    const mk::CardManifest card = mk::WriteCard(options, dir / "card");
    std::vector<std::filesystem::path> sources;
    for (const mk::MovieInfo& m : card.movies)
        if (m.telemetry.form != mk::TelemetryForm::None && m.telemetry.endMarker) sources.push_back(m.path);
    if (sources.empty()) {
        std::fprintf(stderr, "mkcard wrote no recorder movies\n");
        return 1;
    }
    std::filesystem::create_directories(dir / "many");
    std::vector<std::string> files;
    uint64_t bytes = 0;
    for (int i = 0; i < movies; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "m%05d.MP4", i);
        std::filesystem::path target = dir / "many" / name;
        std::filesystem::copy_file(sources[static_cast<size_t>(i) % sources.size()], target);
        bytes += std::filesystem::file_size(target);
        files.push_back(target.string());
    }
    std::printf("card: %d movies (%zu distinct), %.1f MB, %s family\n", movies, sources.size(),
                bytes / 1048576.0, std::string(mk::FamilyName(family)).c_str());

    // Ours: one warm-up pass (page cache), then the timed pass.
    size_t checksum = 0;
    // The warm-up pass adds point counts to checksum so that its results are used and printed.
    for (const std::string& f : files) checksum += Ours(f, family).points;
    auto t0 = Clock::now();
    for (const std::string& f : files) checksum += static_cast<size_t>(Ours(f, family).frames);
    const double oursSeconds = std::chrono::duration<double>(Clock::now() - t0).count();

    // ffprobe on every k-th movie.
    const size_t step = std::max<size_t>(1, files.size() / static_cast<size_t>(probes));
    // Pair after pair on the same movie, so that the load of the machine weighs on both alike.
    int probed = 0, disagreements = 0;
    double probeSeconds = 0, pairedOursSeconds = 0;
    std::string text;
    for (size_t i = 0; i < files.size() && probed < probes; i += step) {
        auto p0 = Clock::now();
        bool ok = RunFfprobe(files[i], text);
        probeSeconds += std::chrono::duration<double>(Clock::now() - p0).count();
        Measure theirs;
        // Any ffprobe failure, either running it or parsing its output, ends the bench.
        if (!ok || !ParseFfprobe(text, theirs)) {
            std::fprintf(stderr, "ffprobe failed on %s\n", files[i].c_str());
            return 1;
        }
        auto q0 = Clock::now();
        Measure ours = Ours(files[i], family);
        pairedOursSeconds += std::chrono::duration<double>(Clock::now() - q0).count();
        // Frame count and size must match exactly; the rates may differ by up to 0.01 fps.
        if (ours.frames != theirs.frames || ours.width != theirs.width || ours.height != theirs.height ||
            std::fabs(ours.fps - theirs.fps) > 0.01) {
            ++disagreements;
            std::fprintf(stderr, "disagree on %s: ours %lld %lldx%lld %.3f, ffprobe %s", files[i].c_str(),
                         static_cast<long long>(ours.frames), static_cast<long long>(ours.width),
                         static_cast<long long>(ours.height), ours.fps, text.c_str());
        }
        ++probed;
    }
    const double oursPer = oursSeconds / static_cast<double>(files.size());
    // probed is at least 1, because movies is at least 1 and the first file is always probed.
    const double probePer = probeSeconds / probed;
    std::printf("quillar: %d movies in %.3f s, %.1f us per movie (open, measure, telemetry)\n",
                movies, oursSeconds, oursPer * 1e6);
    std::printf("ffprobe: %d movies in %.3f s, %.1f us per movie (size, rate, frame count)\n", probed,
                probeSeconds, probePer * 1e6);
    // Compares the same movies one pair at a time, while the next ratio sets the whole-card
    // average against the ffprobe sample.
    std::printf("ratio ffprobe / quillar per movie, pair after pair on the same %d movies: %.1f x\n",
                probed, probeSeconds / pairedOursSeconds);
    std::printf("ratio ffprobe / quillar per movie, whole-card scan against the ffprobe sample: %.1f x\n",
                probePer / oursPer);
    std::printf("(checksum %zu, disagreements with ffprobe %d)\n", checksum, disagreements);
    // Exits with 1 when any probed movie disagreed.
    return disagreements == 0 ? 0 : 1;
}
