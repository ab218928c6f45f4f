#pragma once
// The rules of a conversion for upload that need no decoding: the converted file's name, the
// frame rate handed to the conversion, the track count that tells a combined movie, the
// free-space test and the progress values the conversion reports.
//
// Pure functions plus two file queries (the movie's box tree, the volume's free bytes). Any
// thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "catalogue/Catalogue.h"
#include "mp4/Mp4Reader.h"

namespace quillar {

// Interface texts of the conversion: uitext::kConvertFailed, and the question
// kUploadOverwrite (a converted file of that name exists: go on?) captioned kConfirmCaption.

// Size and average bit rate of the converted picture.
inline constexpr int kConvertedWidth = 1920;
inline constexpr int kConvertedHeight = 960;
inline constexpr int64_t kConvertedBitrate = 80000000;

// Room kept free beside the recording by HasRoomOnSourceVolume.
inline constexpr uint64_t kConvertRoomMargin = 2097152;

// "YM01_" + the front file name: 001_123456G_M.MP4 converts to YM01_001_123456G_M.MP4.
std::string ConvertedFileName(std::string_view frontFileName);
std::filesystem::path ConvertedOutputPath(const std::filesystem::path& folder,
                                          std::string_view frontFileName);

// Number of "stsz" boxes of the movie (one per track): 3 for a combined movie (front picture,
// rear picture, sound). 0 when the movie cannot be parsed.
int MovieTrackCount(const std::string& path, Family family);

// Frames per second handed to the conversion: 1000 / d, where d is the whole number of
// milliseconds per frame over the first "stts" ((sum of count x delta) / (sum of count) / 1000,
// integer divisions, deltas in microseconds): a delta of 33 333 gives d = 33 and 30.303.
// 0 when the table is missing, holds no samples or gives d = 0 (less than a millisecond).
float ConversionFrameRate(const sMP4MOVIE& movie);
float ConversionFrameRate(const std::string& path, Family family);

// True when the volume holding the entry's front file (its rear file when it has no front
// file) has more free bytes than front size + rear size + 2 MiB. Negative sizes count as 0;
// a volume that cannot be queried has no room.
bool HasRoomOnSourceVolume(const sMOVIEENTRY& entry);

// Progress value after `written` pictures of `total`, starting at `progressStart` percent:
// total / 100 + c + (total - c) x written / total with c = total / 100 + progressStart x total
// / 100 (integer divisions). Posted as (value, total): for 900 pictures from 0 the values run
// from 18 to 909. 0 when total is not positive.
int64_t ConversionProgress(int64_t total, int progressStart, int64_t written);

}  // namespace quillar
