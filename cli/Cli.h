#pragma once
// Shared parts of the quillar-cli commands: the command table, the source and product family of
// a run, the recording lists, recording selectors, questions, progress bars and failure output.
//
// The program is single-threaded apart from the interrupt handler, which only clears the
// running flag that long jobs poll.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Job.h"
#include "catalogue/Source.h"
#include "cli/Args.h"
#include "mp4/Mp4Reader.h"

namespace quillar::cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;   // the operation failed
constexpr int kExitUsage = 2;     // bad command line
constexpr int kExitDeclined = 3;  // a question was not answered yes; nothing was changed by it

// Cleared by SIGINT/SIGTERM; long jobs stop at their next check.
std::atomic<bool>& Running();

struct Io {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool progress = false;     // standard error is a terminal (and --quiet not given)
    bool interactive = false;  // standard input and standard error are terminals
};

struct Command;

// Everything a command's run function gets.
struct Context {
    const Command* command = nullptr;
    ParsedArgs args;
    Io io;
    int uiRow = 0;           // row of the UI texts the messages quote
    SerialCounters serials;  // the running numbers of the recordings this run lists
    char** argv = nullptr;   // the program's own arguments (null-terminated)
};

struct Command {
    const char* name;
    const char* usage;                // "scan [options] SOURCE"
    const char* summary;              // one line for the overview
    const char* help;                 // the options and notes, shown by --help
    std::vector<OptionSpec> options;  // besides --help, --family, --quiet
    int minOperands;
    int maxOperands;  // -1: no limit
    int (*run)(Context&);
    bool stoppable = false;  // a long job that stops cleanly when interrupted
};

const std::vector<Command>& Commands();

// Prints "quillar-cli: <message>" and the command's usage line to standard error; returns 2.
int UsageError(const Context& ctx, const std::string& message);
// Prints "quillar-cli: <UI text>: <cause>" (cause omitted when empty); returns 1.
int Fail(const Context& ctx, int uiTextNumber, const std::string& cause);
// Prints "quillar-cli: <message>"; returns 1.
int FailText(const Context& ctx, const std::string& message);
void Warn(const Context& ctx, const std::string& message);

// A command's source is the core's (catalogue/Source.h): kind, path and product family.

// Resolves operand `operand` as a source: a file, a card (a removable volume's root, or a folder
// whose root holds a product marker file) or another folder; settles the product family from
// the marker, else --family. On failure prints the message and returns the exit status in
// `status`.
std::optional<Source> OpenSource(Context& ctx, const std::string& operand, int& status);

// The recordings of the source as the viewer's full list: ScanAll of a card or folder, the one
// recording of a file (after checking it is a recorder movie; `status` then says why not).
bool CollectAllRecordings(Context& ctx, const Source& source, EntryVector& entries,
                          int& status, MovieFactsCache* facts = nullptr,
                          SkippedFiles* skipped = nullptr);

// Opens the movie as the reader does and, when the reader refuses it, prints
// "<UI text>: PATH: <why>" and returns null with `status` 1.
MoviePtr OpenMovieOrFail(const Context& ctx, const std::string& path, Family family, int& status);
// Opens every movie of the recordings (front and rear) before a job reads them; false with the
// first refusal printed and `status` 1. Nothing has been written then.
bool CheckRecordingMovies(const Context& ctx, const EntryVector& entries, int& status);

// Picks recordings from `all` by selector: a number (the row of `scan --all`), a display name,
// "FOLDER/NAME", or a movie's file name or path. Returns them in list order without duplicates;
// false with `error` when a selector matches nothing or more than one recording.
bool SelectRecordings(const EntryVector& all, const std::vector<std::string>& selectors,
                      EntryVector& chosen, std::string& error);

// Asks `question` on the terminal: true when --yes was given or the user answers yes. Without
// a terminal prints that --yes is needed and returns false.
bool Confirm(const Context& ctx, const std::string& question);

// A progress bar on standard error while it is a terminal; silent otherwise.
class ProgressBar {
  public:
    ProgressBar(const Io& io, std::string label);
    ~ProgressBar();
    void Update(std::int64_t done, std::int64_t total);
    void Finish();

  private:
    const Io& io_;
    std::string label_;
    int lastPermille_ = -1;
    bool drawn_ = false;
};

// A long job's progress on `bar` and its questions on the terminal (the bar is finished
// first), quoting the UI texts in the run's row. Playback is the viewer's: nothing to close.
void BindJobCallbacks(const Context& ctx, ProgressBar& bar, JobCallbacks& callbacks);

// How a long job ended, as the program says it: 0 after a success; 3 when a question was
// declined (the question said so); after a stop "<interrupted>" and 1; after a failure the
// job's UI text (else `failedText`) with the failure's detail, and 1.
int JobExitStatus(const Context& ctx, const JobOutcome& outcome, int failedText,
                  const std::string& interrupted);

// Writes `text` to `path` through a temporary file in the same folder renamed into place, or to
// standard output when `path` is "-". False with `error` (the system error text) on failure.
bool WriteOutputFile(const Context& ctx, const std::string& path, const std::string& text,
                     std::string& error);

// The system's text for errno value `err`.
std::string SystemError(int err);

// Display name, trigger letter and time text helpers shared by the commands.
std::string DisplayName(const sMOVIEENTRY& entry);
// "A", "G", ... of the name's trigger, empty when none.
std::string TriggerLetter(std::string_view name, Family family);
// The viewer's text for the name's trigger, empty when it shows none.
std::string TriggerText(std::string_view name, Family family, int uiRow);
// The letters of a folder's trigger bits, in the order A M G P S O R.
std::string TriggerBitLetters(TriggerBits bits);
// Parses --triggers ("AGM", "A,G,M", "continuous,impact"); false with `error` on an unknown one.
bool ParseTriggerFilter(const std::string& text, TriggerFilter& filter, std::string& error);

// Runs the program: argv[1] is the command.
int Main(int argc, char** argv);

}  // namespace quillar::cli
