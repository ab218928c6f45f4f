#pragma once
// Fast start: rewrites a movie so that its "moov" box comes before its "mdat" box, as players
// that start on the first bytes of a download need it. The box tree is read with the project's
// reader and written back with its writer; the media data is streamed from the source file.
//
// Layout handled: top-level boxes with one "mdat" followed (not necessarily at once) by a
// "moov", 32-bit box sizes, chunk offsets in "stco" (or "co64") tables. The "mdat" moves to
// just after that "moov", and padding boxes ("free", "skip") in front of the "mdat" are left
// out, so the result begins ftyp | moov | mdat. Every chunk offset grows by the distance the
// media data moved: with the recorder's ftyp | mdat | moov layout exactly the "moov" box size;
// with FFmpeg's ftyp | free | mdat | moov that size less the 8 bytes of "free".
//
// Threads: any thread; one call works on its own files.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mp4/BoxTreeWriter.h"
#include "mp4/Mp4Reader.h"

namespace quillar {

// A parsed movie and its "moov" nodes, for the fast-start rewrite.
struct sMP4CONVERTMOVIE {
    MoviePtr movie;
    std::vector<sTAGNODE*> moovNodes;  // top-level "moov" boxes in file order
};

// Reads `temporary`, raises every chunk offset and writes the moov-first movie to `output`.
// The output appears under its name only when complete (an error or a cleared running flag
// leaves nothing there); `temporary` is not changed. False with a reason in *error on failure:
// the file cannot be parsed, has no "mdat" followed by a "moov", holds more than one "mdat", or
// an offset would no longer fit its table.
bool MakeFastStart(const std::filesystem::path& temporary, const std::filesystem::path& output,
                   const std::atomic<bool>* running = nullptr, std::string* error = nullptr);

// Adds `shift` to every chunk offset of every "stco" and "co64" table. False, changing nothing,
// when a table is malformed or an offset would overflow its field.
bool ShiftChunkOffsets(sMP4MOVIE& movie, uint64_t shift);

}  // namespace quillar
