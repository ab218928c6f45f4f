/*
 * Computes conversion settings from a movie's box tables and from the volume's free space: the
 * output name, the track count, the frame rate from the first "stts", the room test and the
 * progress values. The path overloads parse the movie again on every call.
 */
#include "mp4/ConvertRules.h"

#include <system_error>

#include "mp4/ByteOrder.h"
#include "platform/FreeSpace.h"

namespace quillar {

std::string ConvertedFileName(std::string_view frontFileName) {
    return "YM01_" + std::string(frontFileName);
}

std::filesystem::path ConvertedOutputPath(const std::filesystem::path& folder,
                                          std::string_view frontFileName) {
    return folder / ConvertedFileName(frontFileName);
}

int MovieTrackCount(const std::string& path, Family family) {
    MoviePtr movie = OpenMovie(path, family);
    if (!movie) return 0;
    return static_cast<int>(movie->List(kListStsz).size());
}

float ConversionFrameRate(const sMP4MOVIE& movie) {
    const sTAGNODE* stts = movie.First(kListStts);
    if (!stts || stts->data.size() < 8) return 0.0f;
    const uint8_t* p = stts->data.data();
    // The payload holds version and flags, the entry count at byte 4, then 8-byte entries of
    // sample count and delta. The 64-bit size check cannot overflow for a 32-bit count.
    const uint64_t entries = ReadU32BE(p + 4);
    if (8 + entries * 8 > stts->data.size()) return 0.0f;
    uint64_t samples = 0, micros = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        const uint64_t count = ReadU32BE(p + 8 + i * 8);
        const uint64_t delta = ReadU32BE(p + 12 + i * 8);
        samples += count;
        micros += count * delta;  // at most 2^32 entries of 2^64: cannot wrap for real tables
    }
    if (samples == 0) return 0.0f;
    // Example: one entry of 900 samples with delta 40 000 gives 36 000 000 / 900 / 1000 = 40, and
    // so 25 frames per second.
    const uint64_t d = micros / samples / 1000;
    if (d == 0) return 0.0f;
    return 1000.0f / static_cast<float>(d);
}

float ConversionFrameRate(const std::string& path, Family family) {
    MoviePtr movie = OpenMovie(path, family);
    return movie ? ConversionFrameRate(*movie) : 0.0f;
}

bool HasRoomOnSourceVolume(const sMOVIEENTRY& entry) {
    const std::string& file = entry.frontPath.empty() ? entry.rearPath : entry.frontPath;
    if (file.empty()) return false;
    std::optional<uint64_t> free = FreeBytes(std::filesystem::path(file).parent_path());
    if (!free) return false;
    const uint64_t front = entry.sizes[0] > 0 ? static_cast<uint64_t>(entry.sizes[0]) : 0;
    const uint64_t rear = entry.sizes[1] > 0 ? static_cast<uint64_t>(entry.sizes[1]) : 0;
    return *free > front + rear + kConvertRoomMargin;
}

int64_t ConversionProgress(int64_t total, int progressStart, int64_t written) {
    if (total <= 0) return 0;
    // Example: total 1000 starting from 50 percent gives c = 10 + 500 = 510, and the values run
    // from 520 to 1010.
    const int64_t c = total / 100 + int64_t{progressStart} * total / 100;
    return total / 100 + c + (total - c) * written / total;
}

}  // namespace quillar
