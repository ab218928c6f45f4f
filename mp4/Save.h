#pragma once
// Saving recordings to a folder: ordinary recordings are copied under their own names, combined
// movies are split into a front and a rear file ("001_123456_G.MP4" becomes
// "001_123456G_M.MP4" and "001_123456G_R.MP4"). The join uses the same splitting with temporary
// names.
//
// Sources are opened read-only and never changed: every output is written under a temporary
// name and renamed into place when complete, and a save whose output would be one of its own
// sources (the destination is the source's folder) is refused before anything is written.
//
// Threads: runs on the long-job worker thread and calls its callbacks there.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "catalogue/Catalogue.h"
#include "catalogue/Job.h"
#include "mp4/Join.h"
#include "mp4/JoinNames.h"

namespace quillar {

// The save's failure says that the split failed, also when only a copy went wrong.
inline constexpr int kSaveFailedText = uitext::kSplitFailed;
// Replacing a copy's target asks the upload-conversion question, as the recorder's tools do.
inline constexpr int kCopyOverwriteText = uitext::kUploadOverwrite;
// Its other questions: uitext::kSplitOverwrite (a split output exists), captioned
// kConfirmCaption; the folder chooser is titled kBackupFolderPrompt.

// The name a split output of a combined movie keeps: the file name without its four-character
// extension and without the character before the last one of that stem, then the camera suffix
// and the extension ("001_123456_G.MP4", "_M" -> "001_123456G_M.MP4").
std::string SplitOutputName(std::string_view combinedName, std::string_view suffix);
// The same without suffix and extension ("001_123456G").
std::string SplitBaseName(std::string_view combinedName);

enum class CopyOrSplitResult { kSuccess, kFailure, kStopped };

struct CopyOrSplitOptions {
    bool keepNames = true;            // false: temporary names for a join ("tempsplitNNNN")
    ProgressFunction progress;        // (recordings done, recordings) when set
    AskFunction ask;                  // the overwrite question for copies (UI text 186)
    const std::atomic<bool>* running = nullptr;  // checked between recordings and during copies
};

// Copies or splits every entry into `folder` for the camera choice. Every split appends an entry
// (front path, rear path of its outputs; a rear output the movie could not give is left empty)
// to `splits`, also when the run fails later, so the caller can remove temporary files.
// A copy whose target exists asks once per run; Cancel fails the run. An output that is the same
// file as a source fails the run before anything is written.
CopyOrSplitResult CopyOrSplitRecordings(const EntryVector& entries,
                                        const std::filesystem::path& folder, int camera,
                                        EntryVector& splits, const CopyOrSplitOptions& options);

// progress: (done, total), the end is (100, 100); confirm: the questions 220 and 186;
// closePlayback: before the first file is touched.
struct SaveCallbacks : JobCallbacks {};

// aborted: the running flag was cleared; declined: a question was answered Cancel before
// anything was written; messageText: kSaveFailedText on failure.
struct SaveResult : JobOutcome {};

// The save command after the folder and the selection are known. Marks the entries as selected
// while it runs. Remembering the folder (FOLDERPATH / DOWNLOAD_FOLDER) after a success is the
// caller's part.
SaveResult SaveRecordings(EntryVector& entries, const std::filesystem::path& folder, int camera,
                          const std::atomic<bool>& running, const SaveCallbacks& callbacks);

// True when `a` and `b` name the same existing file.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace quillar
