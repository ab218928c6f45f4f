// Scanning a card of a few thousand recordings (ScanAll: listing, acceptance, pairing and
// measuring every movie), against what a user would otherwise run, one ffprobe per file, and
// against only reading the bytes the scan needs (the head, the tail and the "moov" box of every
// file). Prints times and ratios, cold cache and warm cache.
//
//   catalogue_scan_bench [--recordings N] [--ffprobe N] [--repeat N] [--family kv20|kv21]
//                        [--dir PATH]
//
// The reading and scanning passes run --repeat times (default 3), pair after pair, and the
// best time of each counts; the machine's other load shows in the spread, not in the ratio.
//
// The card: date folders of 100 recordings, each a front and a rear movie of 60 s at 30 fps
// with sound and telemetry, written once by mkcard and copied under the recorder's names. Each
// copy has a 96 MiB hole at the end of its "mdat" payload, so the files have the size and layout
// of the recorder's (the sample tables and "moov" at the end) while taking little disk space.
//
// Cold cache: every file's pages are dropped with posix_fadvise(POSIX_FADV_DONTNEED) before a
// timed pass (after fsync). Directory entries and inodes stay cached.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/BenchCard.h"
#include "bench/common/BenchSupport.h"
#include "catalogue/Catalogue.h"
#include "common/TempDir.h"
#include "tools/mkcard/MkCard.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using quillar::bench::Be32;
using quillar::bench::Card;
using quillar::bench::MakeCard;

void DropCaches(const std::vector<fs::path>& files) {
    for (const auto& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

double CpuSeconds(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

// Processor time this process has used so far (user and system).
double OwnCpuSeconds() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return CpuSeconds(r);
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Reads what the scan reads: the first 260 bytes, the last 97, the top-level box headers, the
// whole "moov" and, in the KV21 family, the telemetry block after the last box (the reader
// loads it with the movie). Returns the number of bytes read.
std::uint64_t ReadNeededBytes(const fs::path& path, quillar::Family family) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    std::uint64_t total = 0;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    unsigned char head[260], tail[97], box[8];
    total += static_cast<std::uint64_t>(std::max<ssize_t>(0, ::pread(fd, head, sizeof head, 0)));
    total += static_cast<std::uint64_t>(std::max<ssize_t>(
        0, ::pread(fd, tail, sizeof tail, size - static_cast<off_t>(sizeof tail))));
    std::vector<unsigned char> moov;
    for (off_t at = 0; at + 8 <= size;) {
        if (::pread(fd, box, 8, at) != 8) break;
        total += 8;
        const std::uint32_t boxSize = Be32(box);
        if (boxSize < 8) break;
        if (std::memcmp(box + 4, "moov", 4) == 0) {
            moov.resize(boxSize - 8);
            total += static_cast<std::uint64_t>(
                std::max<ssize_t>(0, ::pread(fd, moov.data(), moov.size(), at + 8)));
        }
        at += boxSize;
        if (family == quillar::Family::KV21 && at + 8 <= size && std::memcmp(box + 4, "moov", 4) == 0) {
            std::vector<unsigned char> block(static_cast<std::size_t>(size - at));
            total += static_cast<std::uint64_t>(
                std::max<ssize_t>(0, ::pread(fd, block.data(), block.size(), at)));
            break;
        }
    }
    ::close(fd);
    return total;
}

// One ffprobe per file asking what the catalogue knows: frame count, size and duration. Adds
// the child's processor time to `cpu`.
bool RunFfprobe(const fs::path& path, double& cpu) {
    const std::string file = path.string();
    const char* argv[] = {"ffprobe",
                          "-v",
                          "error",
                          "-select_streams",
                          "v:0",
                          "-show_entries",
                          "stream=nb_frames,width,height:format=size,duration",
                          "-of",
                          "csv=p=0",
                          file.c_str(),
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc =
        posix_spawnp(&pid, "ffprobe", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    cpu += CpuSeconds(usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    quillar::bench::AnswerHelp(argc, argv,
                               "usage: catalogue_scan_bench [--recordings N] [--ffprobe N] [--repeat N]\n"
                               "                            [--family kv20|kv21] [--dir PATH]\n"
                               "Scans a written card of N recordings (default 2000), cold and warm, against\n"
                               "reading the bytes the scan needs and against one ffprobe per file. --dir\n"
                               "keeps the card there (reused by later runs); otherwise it is removed.\n");
    int recordings = 2000;
    int probeFiles = 200;
    int repeat = 3;
    auto family = quillar::mkcard::Family::KV20;
    std::string dirArg;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--recordings" && i + 1 < argc)
            recordings = std::atoi(argv[++i]);
        else if (a == "--ffprobe" && i + 1 < argc)
            probeFiles = std::atoi(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--family" && i + 1 < argc)
            family = std::string(argv[++i]) == "kv21" ? quillar::mkcard::Family::KV21
                                                      : quillar::mkcard::Family::KV20;
        else if (a == "--dir" && i + 1 < argc)
            dirArg = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--recordings N] [--ffprobe N] [--repeat N] [--family "
                         "kv20|kv21] [--dir PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    fs::path root = dirArg;
    if (root.empty()) root = quillar::bench::TemporaryFolder("scan");
    std::printf("writing a %s card of %d recordings (%d files) in %s ...\n",
                family == quillar::mkcard::Family::KV20 ? "KV20" : "KV21", recordings,
                recordings * 2, root.c_str());
    const auto t0 = Clock::now();
    const Card card = MakeCard(root, family, recordings);
    std::printf("  written in %.1f s\n", Seconds(t0, Clock::now()));
    const fs::path cardRoot = root / "card";
    const double n = static_cast<double>(card.files.size());

    for (const bool cold : {true, false}) {
        std::printf("\n%s cache\n", cold ? "cold" : "warm");
        double needed = 1e300, scan = 1e300, scanCpu = 1e300;
        std::uint64_t bytes = 0;
        quillar::EntryVector entries;
        for (int round = 0; round < repeat; ++round) {
            if (cold) DropCaches(card.files);
            auto a = Clock::now();
            bytes = 0;
            for (const auto& f : card.files) bytes += ReadNeededBytes(f, family);
            needed = std::min(needed, Seconds(a, Clock::now()));

            if (cold) DropCaches(card.files);
            a = Clock::now();
            const double cpu0 = OwnCpuSeconds();
            entries.clear();
            quillar::EntryVector found;
            quillar::SerialCounters serials;
            quillar::ScanAll(cardRoot, found, family, serials);
            scan = std::min(scan, Seconds(a, Clock::now()));
            scanCpu = std::min(scanCpu, OwnCpuSeconds() - cpu0);
            entries = std::move(found);
        }
        std::size_t paired = 0;
        for (const auto& e : entries) paired += !e.frontPath.empty() && !e.rearPath.empty();
        if (paired != static_cast<std::size_t>(recordings)) {
            std::fprintf(stderr, "scan found %zu pairs, expected %d\n", paired, recordings);
            return 1;
        }

        // ffprobe on every k-th file.
        const std::size_t step =
            std::max<std::size_t>(1, card.files.size() / std::max(1, probeFiles));
        std::vector<fs::path> sample;
        for (std::size_t i = 0; i < card.files.size(); i += step) sample.push_back(card.files[i]);
        if (cold) DropCaches(sample);
        const auto a = Clock::now();
        double probeCpu = 0;
        for (const auto& f : sample)
            if (!RunFfprobe(f, probeCpu)) {
                std::fprintf(stderr, "ffprobe failed on %s\n", f.c_str());
                return 1;
            }
        const double probe = Seconds(a, Clock::now()) / static_cast<double>(sample.size());

        std::printf("  best of %d passes\n", repeat);
        std::printf("  read head, tail and moov only: %8.3f s  %7.1f us/file  (%.1f MB)\n", needed,
                    needed / n * 1e6, static_cast<double>(bytes) / 1e6);
        std::printf("  ScanAll (%zu recordings):      %8.3f s  %7.1f us/file\n", entries.size(),
                    scan, scan / n * 1e6);
        std::printf(
            "  ffprobe per file (%zu files):  %8.3f s  %7.1f us/file  (whole card: ~%.0f s)\n",
            sample.size(), probe * static_cast<double>(sample.size()), probe * 1e6, probe * n);
        std::printf("  ratio ffprobe / ScanAll:        %8.1fx\n", probe * n / scan);
        const double probeCpuPerFile = probeCpu / static_cast<double>(sample.size());
        std::printf("  processor time per file: ScanAll %.1f us, ffprobe %.1f us (ratio %.1fx)\n",
                    scanCpu / n * 1e6, probeCpuPerFile * 1e6, probeCpuPerFile * n / scanCpu);
        std::printf("  ratio ScanAll / bytes alone:    %8.2fx\n", scan / needed);
    }
    return 0;
}
