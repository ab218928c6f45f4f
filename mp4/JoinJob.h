#pragma once
// The join command once the destination folder and the selection are known: free-space test,
// output names and the overwrite question, splitting of combined recordings into temporary
// files, the join itself, writing, and the hand-over to the upload conversion.
//
// Outputs: "JMnn_<first front name>" (front only), "JRnn_<first rear name>" (rear only),
// "JBnn_..." for both cameras, where nn counts the recorder parts joined. Combined recordings
// give "JBnn_001_123456G_M.MP4" and "JBnn_001_123456G_R.MP4" (KV21 front: "_F").
//
// Sources are never changed. Outputs appear under their names only when complete; temporary
// split files (in the work folder) are removed whatever the end.
//
// Threads: runs on the long-job worker thread and calls its callbacks there.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "catalogue/Catalogue.h"
#include "catalogue/Job.h"
#include "mp4/Join.h"
#include "mp4/JoinNames.h"

namespace quillar {

// Interface texts of the join: uitext::kJoinFailed; the questions kJoinOverwrite and
// kUploadOverwrite; the folder chooser titled kBackupFolderPrompt.

// The conversion of the joined front movie for upload, provided by the conversion code.
struct JoinUploadHooks {
    // Before the join: runs the conversion dialog for the first chosen recording (masks, sound
    // choice) and keeps its answers. False: the user cancelled; the command ends quietly.
    std::function<bool(const sMOVIEENTRY& first, const std::string& convertedPath)> prepare;
    // After the join: converts `joinedFront` into `convertedPath` with `frameTotal` frames,
    // reporting progress from 10 of 1000. 0 success, 1 failure, 2 stopped.
    std::function<int(const std::string& joinedFront, const std::string& convertedPath,
                      int64_t frameTotal)>
        convert;
};

// progress: (done, total), the end is (100, 100); confirm: the questions 185 and 186;
// closePlayback: before the first file is touched.
struct JoinCallbacks : JobCallbacks {
    JoinUploadHooks upload;
    // Where combined recordings are split for the join (the program's cache folder, created when
    // missing); empty: the output folder.
    std::filesystem::path workFolder;
};

// aborted: the running flag was cleared, or the conversion was stopped; declined: a question
// or the conversion dialog was cancelled; messageText: uitext::kJoinFailed on failure.
struct JoinResult : JobOutcome {
    std::string frontOutput, rearOutput, uploadOutput;  // files written
};

// The name of the converted upload movie: the joined front file's name with "Y" for its leading
// "J", and the front camera suffix inserted before the extension when the name has none.
// Empty when the file name does not start with "J".
std::string UploadOutputName(const std::string& frontOutput, Family family);

// Joins `entries` (the chosen recordings in list order) for the camera choice into `folder`.
// Marks the entries as selected while it runs. Remembering the folder (FOLDERPATH /
// CONNECT_FOLDER) after a success is the caller's part.
JoinResult JoinRecordings(EntryVector& entries, const std::filesystem::path& folder, int camera,
                          bool upload, const std::atomic<bool>& running,
                          const JoinCallbacks& callbacks);

}  // namespace quillar
