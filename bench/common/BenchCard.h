#pragma once
// A benchmark card: date folders of recordings, each a front and a rear movie of 60 s at 30 fps
// with sound and telemetry, written once by mkcard and copied under the recorder's names. Each
// copy has a 96 MiB hole at the end of its "mdat" payload, so the files have the size and layout
// of the recorder's (the sample tables and "moov" at the end) while taking little disk space.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/mkcard/MkCard.h"

namespace quillar::bench {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kHole = 96ull << 20;

inline std::uint32_t Be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

inline std::vector<unsigned char> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `movie` with a hole of kHole bytes after the "mdat" payload (the chunk offsets point
// before it and stay valid).
inline void WriteWithHole(const std::vector<unsigned char>& movie, const fs::path& to) {
    const std::uint32_t mdatSize = Be32(movie.data() + 24);
    const std::size_t mdatEnd = 24 + mdatSize;
    std::vector<unsigned char> head(movie.begin(), movie.begin() + static_cast<long>(mdatEnd));
    const std::uint64_t grown = mdatSize + kHole;
    head[24] = static_cast<unsigned char>(grown >> 24);
    head[25] = static_cast<unsigned char>(grown >> 16);
    head[26] = static_cast<unsigned char>(grown >> 8);
    head[27] = static_cast<unsigned char>(grown);
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + to.string());
    bool ok = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
    const std::size_t rest = movie.size() - mdatEnd;
    ok = ok && ::pwrite(fd, movie.data() + mdatEnd, rest, static_cast<off_t>(mdatEnd + kHole)) ==
                   static_cast<ssize_t>(rest);
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + to.string());
}

struct Card {
    std::vector<fs::path> files;
};

inline Card MakeCard(const fs::path& root, quillar::mkcard::Family family, int recordings,
                     int perFolder = 100) {
    using namespace quillar::mkcard;
    const bool kv20 = family == Family::KV20;
    fs::create_directories(root / "template");
    MovieSpec front;
    front.family = family;
    front.camera = Camera::Front;
    front.width = front.height = 192;
    front.frames = 1800;
    front.frameDeltaUs = 33333;
    front.crf = 51;
    MovieSpec rear = front;
    rear.camera = Camera::Rear;
    rear.width = 320;
    rear.height = 180;
    const auto frontBytes = ReadFile(WriteMovie(front, root / "template" / "f.MP4").path);
    const auto rearBytes = ReadFile(WriteMovie(rear, root / "template" / "r.MP4").path);

    Card card;
    for (int i = 0; i < recordings; ++i) {
        const int folder = i / perFolder;
        char dir[32];
        std::snprintf(dir, sizeof dir, "20240517_%03d", folder + 1);
        const int t = 6 * 3600 + i * 61;  // one recording a minute from 06:00
        char f[64], r[64];
        const int n = i % 999 + 1;
        const int ts = t % 86400, tr = (t + 1) % 86400;
        std::snprintf(f, sizeof f, kv20 ? "%03d_%02d%02d%02dA_M.MP4" : "%03d_%02d%02d%02dANN_F.MP4",
                      n, ts / 3600, ts / 60 % 60, ts % 60);
        std::snprintf(r, sizeof r, kv20 ? "%03d_%02d%02d%02dA_R.MP4" : "%03d_%02d%02d%02dANN_R.MP4",
                      n, tr / 3600, tr / 60 % 60, tr % 60);
        fs::create_directories(root / "card" / dir);
        card.files.push_back(root / "card" / dir / f);
        WriteWithHole(frontBytes, card.files.back());
        card.files.push_back(root / "card" / dir / r);
        WriteWithHole(rearBytes, card.files.back());
    }
    return card;
}

}  // namespace quillar::bench
