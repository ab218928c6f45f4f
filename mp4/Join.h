#pragma once
// Joining recorder movies without re-encoding.
//
// Every further part is joined onto the first part's parsed movie: its sample tables are
// appended to the first part's leaf copies (with chunk offsets, sync-sample numbers and
// first-chunk numbers raised past the parts before it), the durations are added, and its "mdat"
// and telemetry nodes are chained behind the first part's. Writing re-emits the first part's
// box tree from those copies and streams each part's media data and telemetry records straight
// from its source file. The parts stay open until their side is written.
//
// The join relies on the layout the recorder writes: a 24-byte "ftyp", then "mdat", then
// "moov"; 32-bit box sizes; version-0 "mvhd", "tkhd", "mdhd" and "elst"; video tracks before
// the audio track. A part that breaks these assumptions, or a sum that no longer fits the
// 32-bit or 16-bit field that must hold it, fails the join instead of writing a damaged file.
//
// One thread uses a job record at a time.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Job.h"  // ProgressFunction
#include "mp4/BoxTreeWriter.h"
#include "mp4/Mp4Reader.h"

namespace quillar {

// The job record of a join (and later of the conversion of a joined movie).
struct sMULTIMOVIE {
    virtual ~sMULTIMOVIE() = default;

    Family family = Family::KV20;      // the family the parts are opened for
    MoviePtr frontMovie;               // first front part; the others are joined onto it
    MoviePtr rearMovie;                // the same for the rear camera
    int32_t spare = 0;
    std::vector<MoviePtr> frontParts;  // further parts, open until written (media streams from them)
    std::vector<MoviePtr> rearParts;
    int32_t joinable = 1;              // 0 once a join step failed
    int32_t secondFlag = 1;
};

// Joins `next` onto `first`: afterwards `first` describes both. False when a step fails; `first`
// may then be partly changed and must not be written. `next` must stay open until `first` is
// written (its "mdat" and "gps0" nodes are chained, not copied).
bool JoinMovie(sMP4MOVIE& first, sMP4MOVIE& next);

// Opens the given paths (an empty path is skipped) for the job's family as its first parts.
// True when every
// given path opened.
bool OpenJoinParts(sMULTIMOVIE& job, const std::string& frontPath, const std::string& rearPath);
// Opens the given paths and joins each onto the job's movie of its side. A side for which the
// job has no movie is skipped. True when every given path opened; once the joinable flag is 0
// it does nothing and returns true.
bool AppendJoinParts(sMULTIMOVIE& job, const std::string& frontPath, const std::string& rearPath);

enum class BuildResult { kSuccess = 0, kFailure = 1, kStopped = 2 };

// Opens the first chosen entry's files for the camera choice and joins every further entry onto
// them, checking `running` before each further entry; the movies are opened for the family of the
// first entry. On success `job` holds the joined movies.
BuildResult BuildJoinedMovies(const EntryVector& entries, int camera,
                              const std::atomic<bool>& running, const ProgressFunction& progress,
                              std::unique_ptr<sMULTIMOVIE>& job);

enum class WriteResult { kSuccess = 0, kFailure = 1, kStopped = 2 };

// Writes the job's front movie to `frontOutput` and its rear movie to `rearOutput` (a side
// without a movie or an empty path is not written), reporting (0, total), (total / 2, total) and
// (total, total). Both outputs are written under temporary names and renamed into place only
// when both are complete; a failure or a cleared running flag (kStopped) leaves no output and
// no temporary file. The job is released in every case.
WriteResult WriteJoinedMovies(const std::string& frontOutput, const std::string& rearOutput,
                              int64_t total, std::unique_ptr<sMULTIMOVIE>& job,
                              const ProgressFunction& progress,
                              const std::atomic<bool>* running = nullptr);

// Writes a (joined) movie to `output`: the box tree, and in the KV21 family the telemetry block
// after it. The file appears under its name only when complete.
bool WriteJoinedFile(const sMP4MOVIE& movie, const std::string& output);
// The same into an output file the caller commits.
bool WriteJoinedFile(const sMP4MOVIE& movie, BoxOutput& out);

// KV21 family: appends the telemetry block kept in the movie record (header with the record
// count, the records, the file's last six bytes). Nothing in the KV20 family or without a block.
bool WriteTrailingTelemetry(const sMP4MOVIE& movie, BoxOutput& out);

}  // namespace quillar
