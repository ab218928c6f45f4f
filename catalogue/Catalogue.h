#pragma once
// The recording catalogue: turns a folder tree of recorder files into recording entries, one per
// recording with its front and rear movie, pairs the two cameras' files, refuses duplicates,
// measures each movie, orders and filters the entries and reports which triggers occur in each
// date folder.
//
// Every scan is made for one product family, given by the caller, and each entry keeps it. The
// caller owns the vectors and the folder tree; a vector is used by one thread at a time, and
// scans of different sources may run on different threads at once. The two serial counters
// belong to the owner of the list (SerialCounters).
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/FileNames.h"
#include "catalogue/MovieFacts.h"
#include "mp4/Telemetry.h"  // SystemTime
#include "text/UiTextId.h"

namespace quillar {

// One recording: the front (or combined) movie and the rear movie, either of which may be
// missing. A folder entry uses the same record for a date folder (see MakeFolderEntry). Entries
// are values, copied between vectors.
struct sMOVIEENTRY {
    std::string frontPath;             // full path of the front or combined movie; empty when none
    std::string frontName;             // file name part of frontPath
    std::string rearPath;              // full path of the rear movie; empty when none
    std::string rearName;              // file name part of rearPath
    std::int32_t listSerial = 0;       // running number within the current scan
    std::int32_t creationSerial = 0;   // running number over the whole run
    std::int32_t doneMark = 0;         // set by the editing commands; first sort column
    std::int32_t nameKey = 0;          // first character of the front name when it has a trigger
    std::int32_t selectedMark = 0;     // 1 while taken into a join or a save
    std::int32_t parkingFlag = 0;      // 1 for a parking recording
    std::int32_t timeLapseFlag = 0;    // 1 for a time-lapse recording
    std::int32_t rearQualityCode = 0;  // 3 (720 high), 5 (1080 high) or 0; written when opened
    float frameRate = 0.0f;            // written when the recording is opened
    SystemTime startTime{};            // first telemetry record; written when opened
    std::array<std::int64_t, 2> sizes{0, 0};        // bytes, front then rear; -1 in a folder entry
    std::array<std::int64_t, 2> frameCounts{0, 0};  // frames, front then rear; -1 in a folder entry
    Family family = Family::KV20;      // the family the recording was listed for; its names,
                                       // movies and telemetry are read as that family's

    // The name that decides trigger, order and filter: the front name, else the rear name.
    const std::string& KeyName() const { return frontName.empty() ? rearName : frontName; }
};

using EntryVector = std::vector<sMOVIEENTRY>;

// An item of the folder tree the file manager shows: a folder with its name, the trigger bits of
// the recordings directly in it (date folders only) and its child folders in name order.
struct FolderItem {
    std::string text;            // the folder's name
    std::filesystem::path path;  // the folder's full path
    TriggerBits triggerBits = 0;
    std::vector<FolderItem> children;
};

// At most this many folders are inserted under one folder of the tree.
constexpr int kMaxFoldersPerLevel = 999;
// Recursion goes at most this many levels below the folder where a scan starts.
constexpr int kMaxScanDepth = 3;
// Lists that copy entries into a selection window take at most this many; when more exist the
// window shows UI text uitext::kDisplayLimitNotice.
constexpr std::size_t kDisplayLimit = 1500;

// The running numbers a list owner (a file manager, a program run) gives the entries it lists.
// The list serial goes back to 0 at the start of ScanSourceTree, ScanFolder and ScanAll (the
// owner may reset it too); the creation serial is never reset.
struct SerialCounters {
    std::int32_t list = 0;
    std::int32_t creation = 0;
};

// Why the listing leaves a movie file out.
enum class SkipReason {
    kName,         // a name the recorder does not write
    kUnreadable,   // the file cannot be examined (the reason text holds the system's error)
    kNotMp4,       // no MP4 header
    kTooShort,     // shorter than the head a recorder movie starts with
    kNoEndMarker,  // the telemetry end marker is missing: the end was lost (a power cut)
};
// A movie file the listing leaves out, and why ("not an MP4 movie", "the telemetry end marker
// is missing", ...). The listing rule stays: such files are named, never listed.
struct SkippedFile {
    std::string path;
    std::string reason;  // in English, for logs and the command line
    SkipReason kind = SkipReason::kNoEndMarker;
};
using SkippedFiles = std::vector<SkippedFile>;

// A folder entry describing a date folder.
sMOVIEENTRY MakeFolderEntry(const std::filesystem::path& folder);

// The functions below that read movies take an optional cache of what was read (see
// MovieFacts.h); one cache passed to every call of a scan reads each movie once. Without one a
// call keeps its own.

// A file that belongs to a recording: a listable name and a recorder movie inside.
bool IsAcceptedFile(const std::filesystem::path& path, Family family,
                    MovieFactsCache* facts = nullptr);

// Pairs a front or rear file with the other camera's file. Returns false (refusal) when the name
// is neither, or when the file itself is already listed in `entries`. A partner that an entry of
// `entries` already holds is left out (`front` or `rear` empty), so the file is listed alone.
bool PairFile(const std::filesystem::path& path, const EntryVector& entries,
              std::filesystem::path& front, std::filesystem::path& rear, Family family);
// The same, looking partners up in an index of the file's folder the caller already holds.
bool PairFile(const std::filesystem::path& path, const EntryVector& entries,
              const FolderIndex& folder, std::filesystem::path& front, std::filesystem::path& rear,
              Family family);

// Measures the movies and appends one entry; false when nothing was added.
bool AddRecording(const std::filesystem::path& front, const std::filesystem::path& rear,
                  EntryVector& entries, Family family, SerialCounters& serials,
                  MovieFactsCache* facts = nullptr);

// Lists the recordings directly in `source`; inserts every date folder below it (to
// kMaxScanDepth levels, names containing 8 digits, "_", 3 digits) that holds at least one
// recording as a child of `root`, adds a folder entry for it and stores its trigger bits in the
// item; then sorts `entries`. False only when memory runs out. With `skipped`, the movie files
// directly in `source` that are left out are appended to it in listing order, found in the
// same pass (the files SkippedMovies names).
bool ScanSourceTree(const std::filesystem::path& source, FolderItem& root, EntryVector& entries,
                    EntryVector& folderEntries, Family family, SerialCounters& serials,
                    MovieFactsCache* facts = nullptr, SkippedFiles* skipped = nullptr);
// Lists the recordings directly in `folder`; when `depth` is below kMaxScanDepth inserts every
// subfolder as a child of `item`. Then sorts `entries`. `skipped` as for ScanSourceTree.
bool ScanFolder(const std::filesystem::path& folder, FolderItem& item, int depth,
                EntryVector& entries, Family family, SerialCounters& serials,
                MovieFactsCache* facts = nullptr, SkippedFiles* skipped = nullptr);
// Every recording in `folder` and its subfolders down to kMaxScanDepth levels, depth first in
// name order; not sorted. With `skipped`, the movie files the listing leaves out are appended
// to it, found in the same pass (what SkippedMovies of the folder, recursive, names).
bool ScanAll(const std::filesystem::path& folder, EntryVector& entries, Family family,
             SerialCounters& serials, MovieFactsCache* facts = nullptr,
             SkippedFiles* skipped = nullptr);
// The recordings directly in `folder`.
bool ScanFlat(const std::filesystem::path& folder, EntryVector& entries, Family family,
              SerialCounters& serials, MovieFactsCache* facts = nullptr);
// The one recording of that file, if it is a recording and new.
bool AddFile(const std::filesystem::path& path, EntryVector& entries, Family family,
             SerialCounters& serials, MovieFactsCache* facts = nullptr);

// Why the listing leaves out the file (an empty text when it is accepted).
// With `facts`, a movie the scan has read already is not opened again.
std::string WhySkipped(const std::filesystem::path& path, Family family,
                       MovieFactsCache* facts = nullptr);
// The files with a movie extension (".MP4" in any case) in `folder`, and with `recursive` in
// its subfolders down to kMaxScanDepth levels, that the listing leaves out, in listing order.
// A refused movie that the listing takes in as the partner of an accepted one (a rear whose
// front lost its end) is listed, so it is not among them. With the cache of a scan of the same
// folders, no movie is read again.
SkippedFiles SkippedMovies(const std::filesystem::path& folder, Family family, bool recursive,
                           MovieFactsCache* facts = nullptr);

// Names starting with a file number or a "J" prefix first, each group ascending by key name in
// UTF-16 code-unit order.
void SortEntries(EntryVector& entries);

// Enable flags in the order A, G, M, P (also T), S (also U), O, R.
using TriggerFilter = std::array<bool, 7>;
// Appends the entries whose trigger is enabled to `out`.
void FilterEntries(const EntryVector& entries, const TriggerFilter& enabled, EntryVector& out);
// Whether FilterEntries keeps the entry.
bool PassesFilter(const sMOVIEENTRY& entry, const TriggerFilter& enabled);

// The OR of the trigger bits of the recordings directly in `folder`.
TriggerBits FolderTriggerBits(const std::filesystem::path& folder, Family family,
                              MovieFactsCache* facts = nullptr);

// Orders two UTF-8 texts by their UTF-16 code units, as the recorder's platform compares names.
bool LessUtf16(std::string_view a, std::string_view b);

}  // namespace quillar
