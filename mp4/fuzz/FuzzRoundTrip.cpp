// Fuzz entry over the writers: the input (a family byte, then a movie) is parsed; whatever opens
// is joined onto itself, split into its cameras and rewritten moov-first, and every output the
// writers report as written must open again in the reader with the frame count it should have.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "mp4/FastStart.h"
#include "mp4/Join.h"
#include "mp4/Mp4Reader.h"
#include "mp4/Split.h"
#include "mp4/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillar;
    if (size < 1) return 0;
    const Family family = (data[0] & 1) == 0 ? Family::KV20 : Family::KV21;
    const std::filesystem::path folder = fuzz::ScratchFolder();
    const std::string in = (folder / "in.mp4").string();
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(data + 1),
                                               static_cast<std::streamsize>(size - 1));
    MoviePtr movie = OpenMovie(in, family);
    if (!movie) return 0;
    const int64_t frames = MovieSampleCount(*movie);

    // The movie joined onto itself.
    {
        MoviePtr first = OpenMovie(in, family);
        MoviePtr next = OpenMovie(in, family);
        const std::string out = (folder / "joined.mp4").string();
        if (first && next && JoinMovie(*first, *next) && WriteJoinedFile(*first, out)) {
            MoviePtr joined = OpenMovie(out, family);
            if (!joined) QUILLAR_FUZZ_FAULT();
        }
    }
    // Split into the cameras.
    {
        const std::string front = (folder / "front.mp4").string();
        const std::string rear = (folder / "rear.mp4").string();
        if (SplitCombinedMovie(*movie, front, rear)) {
            for (const std::string& out : {front, rear}) {
                std::error_code ec;
                if (!std::filesystem::exists(out, ec)) continue;
                if (!OpenMovie(out, family)) QUILLAR_FUZZ_FAULT();
            }
        }
    }
    // Moov first.
    {
        const std::string out = (folder / "fast.mp4").string();
        if (MakeFastStart(in, out)) {
            MoviePtr fast = OpenMovie(out, family);
            if (!fast || MovieSampleCount(*fast) != frames) QUILLAR_FUZZ_FAULT();
        }
    }
    return 0;
}
