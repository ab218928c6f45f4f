#pragma once
// The shape every long job shares (CSV export, join, save, conversion for upload, deletion):
// the callbacks its caller hands it and the outcome it hands back. Each job's own callbacks and
// result derive from these and keep their extras beside them (the join's conversion hooks, the
// conversion dialog, the deletion's per-recording hooks, the files written).
//
// A caller maps an outcome in one place: succeeded, else aborted (the running flag was cleared:
// no message), else declined (a question was answered Cancel: no message), else failed with
// `messageText` shown and `detail` logged.
//
// Threads: a job calls its callbacks on the thread it runs on (the long-job worker).
#include <cstdint>
#include <functional>
#include <string>

namespace quillar {

// Progress report (done, total): the main dialog's 0x8008.
using ProgressFunction = std::function<void(int64_t done, int64_t total)>;

// Answers an OK/Cancel question shown with the UI text of that number (caption UI text 108);
// true for OK.
using AskFunction = std::function<bool(int textNumber)>;

struct JobCallbacks {
    ProgressFunction progress;            // (done, total); absent: no reports
    AskFunction confirm;                  // OK/Cancel questions; absent: every answer is Cancel
    std::function<void()> closePlayback;  // closes the playing recording before files are touched
};

struct JobOutcome {
    bool succeeded = false;
    bool aborted = false;   // the running flag was cleared (or a stage was stopped)
    bool declined = false;  // a question or a dialog was cancelled before anything was changed
    int messageText = 0;    // the UI text of a failure, else 0
    std::string detail;     // what failed, for the log

    // Neither a success nor a stop nor a refusal: the caller shows a message and logs.
    bool failed() const { return !succeeded && !aborted && !declined; }
};

}  // namespace quillar
