#pragma once
// Names and bookkeeping of a join: how many recorder parts a joined file holds (its "J" prefix),
// the output names, the free-space test, and the overwrite question.
//
// A joined movie is named with a prefix that says which camera it holds and how many recorder
// parts it spans, followed by the name of the first part: "JM04_001_123456G_M.MP4" is the front
// (main) camera of four parts starting with 001_123456G_M.MP4. Joining a file that was itself
// joined counts its parts, not one.
//
// Pure functions on names plus two file-system queries (existence, free space). Any thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "catalogue/Catalogue.h"
#include "catalogue/Job.h"  // AskFunction

namespace quillar {

// Camera choice of the selection: 1 front only, 2 rear only, 3 both, 0 none.
constexpr int kCameraNone = 0;
constexpr int kCameraFront = 1;
constexpr int kCameraRear = 2;
constexpr int kCameraBoth = 3;

// Extra room counted per recording by HasRoomFor.
constexpr uint64_t kRoomPerRecording = 2097152;

// 1; for a name starting with "J" whose third and fourth characters are digits, their value
// (the number of recorder parts a joined file holds).
int PartCount(std::string_view fileName);

// The name that follows the join prefix: a name "Jxnn_..." loses its first five characters; a
// combined name such as 001_123456_G.MP4 loses the "_" before its trigger letter
// (001_123456G.MP4); any other name is unchanged.
std::string JoinBaseName(std::string_view fileName);

// Source paths and part counts of a join. An empty path means "no file for that camera".
struct CONOUTINFO {
    virtual ~CONOUTINFO() = default;

    std::string frontSource;
    std::string rearSource;
    int32_t frontCount = 0;
    int32_t rearCount = 0;

    // Takes the entry's paths for the camera choice and adds their part counts. A combined
    // movie holds both pictures: with both cameras chosen its count is added to the front and
    // the rear count equals the front count. A side without a file gets an empty source and
    // adds no count.
    void AddEntry(const sMOVIEENTRY& entry, int camera);
};

// One output of a join: the path it is named after and the path actually written.
struct CConnectInfo {
    virtual ~CConnectInfo() = default;

    std::string source;
    std::string output;

    // output = folder / (file name of source without its last four characters) + suffix +
    // (the last four characters of source), e.g. suffix "_M" turns JB02_001_123456G.MP4 into
    // JB02_001_123456G_M.MP4.
    void MakeOutputPath(const std::filesystem::path& folder, std::string_view suffix);
};

// The prefix of a side for the camera choice ("JM%02d_", "JR%02d_", "JB%02d_", "JN%02d_"), or
// empty when the choice gives that side no output.
std::string JoinPrefix(int camera, bool rearSide, int count);

enum class NamesResult { kGoOn = 0, kDeclined = 2 };

// Forms the output names of a join of `entries` (the chosen recordings in list order) into
// `folder`. A side without a name (not chosen, or the first recording has no file for it) is
// left with empty paths. When an output already exists (for combined recordings: the name or
// the camera-suffixed names), asks UI text 185 once; OK sets `overwriteConfirmed`.
NamesResult PrepareJoinNames(const EntryVector& entries, const std::filesystem::path& folder,
                             int camera, CConnectInfo& front, CConnectInfo& rear,
                             const AskFunction& ask, bool& overwriteConfirmed);

// Camera suffix of a split or joined front file: "_M" in the KV20 family, "_F" in the KV21.
std::string_view FrontCameraSuffix(Family family);

// Bytes needed on the destination for `entries`: factor x sum of (front size + rear size +
// 2 MiB). Negative sizes count as 0.
uint64_t RoomNeededFor(const EntryVector& entries, int factor);
// True when RoomNeededFor is less than the bytes free to this user on the folder's volume.
bool HasRoomFor(const std::filesystem::path& folder, const EntryVector& entries, int factor);
// Why HasRoomFor fails: a folder that cannot be written, else "not enough room: N MB needed,
// M MB free in FOLDER"; empty when it holds.
std::string RoomShortfallFor(const std::filesystem::path& folder, const EntryVector& entries,
                             int factor);
// `what`, led by its cause when one can be found afterwards: a movie of `entries` that can no
// longer be read (a pulled card), a folder that cannot be written, or too little room for
// RoomNeededFor(entries, factor) (platform/FreeSpace.h).
std::string WithCause(const std::filesystem::path& folder, const EntryVector& entries, int factor,
                      const std::string& what);

}  // namespace quillar
