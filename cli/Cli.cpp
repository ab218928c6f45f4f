/*
 * Runs one quillar-cli command: Main picks it by argv[1], parses its options plus the shared
 * --help, --family and --quiet, checks the operand count and calls its run function with a
 * Context. The helpers turn core results into exit statuses and messages on standard error. These
 * results are opened sources, collected recordings, opened movies and job outcomes. Messages quote
 * UI texts in the row chosen from the viewer's language setting. Selectors, trigger filters,
 * confirmations and the progress bar are shared by the commands.
 */
#include "cli/Cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include "app/Settings.h"
#include "catalogue/FileNames.h"
#include "cli/MediaCommands.h"
#include "mp4/Telemetry.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/TemporaryFiles.h"
#include "platform/Volumes.h"
#include "text/UiText.h"

namespace fs = std::filesystem;

namespace quillar::cli {

namespace {

std::string ProgramName() { return "quillar-cli"; }

// The handler does nothing but clear the flag; the running job notices at its next check.
void OnSignal(int) { Running().store(false); }

// An empty string is not all digits, so an empty selector goes to name matching.
bool AllDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ASCII only: bytes outside A-Z, UTF-8 included, are left as they are, whatever the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

std::atomic<bool>& Running() {
    // A function-local static, created true on first use and shared by the handler and the jobs.
    static std::atomic<bool> running{true};
    return running;
}

std::string SystemError(int err) { return std::strerror(err); }

int UsageError(const Context& ctx, const std::string& message) {
    std::fprintf(ctx.io.err, "%s: %s\n", ProgramName().c_str(), message.c_str());
    // Inside a command the usage line is that command's; before one is known it is the general
    // one.
    if (ctx.command)
        std::fprintf(ctx.io.err, "Usage: %s %s\nTry '%s %s --help'.\n", ProgramName().c_str(),
                     ctx.command->usage, ProgramName().c_str(), ctx.command->name);
    else
        std::fprintf(ctx.io.err, "Usage: %s COMMAND [options] ...\nTry '%s --help'.\n",
                     ProgramName().c_str(), ProgramName().c_str());
    return kExitUsage;
}

int Fail(const Context& ctx, int uiTextNumber, const std::string& cause) {
    // With an empty UI text only the cause is printed, with no leading ": ".
    std::string text = UiTextInRow(ctx.uiRow, uiTextNumber);
    if (!cause.empty()) text += (text.empty() ? "" : ": ") + cause;
    std::fprintf(ctx.io.err, "%s: %s\n", ProgramName().c_str(), text.c_str());
    return kExitFailure;
}

int FailText(const Context& ctx, const std::string& message) {
    std::fprintf(ctx.io.err, "%s: %s\n", ProgramName().c_str(), message.c_str());
    return kExitFailure;
}

void BindJobCallbacks(const Context& ctx, ProgressBar& bar, JobCallbacks& callbacks) {
    // Both lambdas hold references to ctx and bar, so they must not run after either is gone.
    callbacks.progress = [&bar](std::int64_t done, std::int64_t total) { bar.Update(done, total); };
    callbacks.confirm = [&ctx, &bar](int textNumber) {
        // Ending the bar's line first puts the question on a line of its own, not after the bar.
        bar.Finish();
        return Confirm(ctx, UiTextInRow(ctx.uiRow, textNumber));
    };
}

int JobExitStatus(const Context& ctx, const JobOutcome& outcome, int failedText,
                  const std::string& interrupted) {
    // Declining is checked first, so it gives 3 whatever else the outcome says; a stop comes
    // before a failure.
    if (outcome.declined) return kExitDeclined;
    if (outcome.aborted) return FailText(ctx, interrupted);
    if (!outcome.succeeded)
        return Fail(ctx, outcome.messageText ? outcome.messageText : failedText, outcome.detail);
    return kExitOk;
}

void Warn(const Context& ctx, const std::string& message) {
    std::fprintf(ctx.io.err, "%s: warning: %s\n", ProgramName().c_str(), message.c_str());
}

std::optional<Source> OpenSource(Context& ctx, const std::string& operand, int& status) {
    status = kExitOk;
    std::optional<Family> optionFamily;
    // A bad --family is a usage error even when a marker file would have settled the family.
    if (const auto f = ctx.args.Value("family")) {
        optionFamily = FamilyFromName(*f);
        if (!optionFamily) {
            status = UsageError(ctx, "--family must be kv20 or kv21, not '" + *f + "'");
            return std::nullopt;
        }
    }
    // Qualified to reach the core's OpenSource rather than this overload.
    const OpenSourceResult opened = quillar::OpenSource(operand, optionFamily);
    switch (opened.status) {
        case OpenSourceStatus::kOk:
            break;
        case OpenSourceStatus::kCannotStat:
            status = FailText(ctx, operand + ": " + SystemError(opened.error));
            return std::nullopt;
        case OpenSourceStatus::kNotFileOrFolder:
            status = FailText(ctx, operand + ": neither a folder nor a regular file");
            return std::nullopt;
        case OpenSourceStatus::kNoFamily:
            // Exit 2 rather than 1, since the command line can supply the family; only the usage
            // line follows, with no "Try --help".
            std::fprintf(ctx.io.err,
                         "%s: cannot tell the product family of %s: no product marker file (%s.url "
                         "or %s.url) on the card.\nGive the family with --family kv20 or --family "
                         "kv21.\n",
                         ProgramName().c_str(), operand.c_str(),
                         std::string(kKV20ProductWord).c_str(),
                         std::string(kKV21ProductWord).c_str());
            if (ctx.command)
                std::fprintf(ctx.io.err, "Usage: %s %s\n", ProgramName().c_str(),
                             ctx.command->usage);
            status = kExitUsage;
            return std::nullopt;
    }
    // The marker file wins over --family; the warning appears only when both exist and differ.
    if (opened.marker && optionFamily && *optionFamily != *opened.marker)
        Warn(ctx, "the card's product marker file says " + std::string(FamilyName(*opened.marker)) +
                      "; --family " + std::string(FamilyName(*optionFamily)) + " is not used");
    return opened.source;
}

bool CollectAllRecordings(Context& ctx, const Source& source, EntryVector& entries,
                          int& status, MovieFactsCache* facts, SkippedFiles* skipped) {
    status = kExitOk;
    // ctx.serials is passed so the run's numbering lives in the Context across calls.
    switch (quillar::CollectAllRecordings(source, entries, ctx.serials, facts, skipped)) {
        case CollectStatus::kOk:
            return true;
        case CollectStatus::kNotRecorderMovie:
            status = Fail(ctx, uitext::kOpenMovieFailed,
                          source.path.string() + ": not a recorder movie");
            return false;
        case CollectStatus::kOutOfMemory:
            status = FailText(ctx, "out of memory while listing " + source.path.string());
            return false;
    }
    return false;
}

MoviePtr OpenMovieOrFail(const Context& ctx, const std::string& path, Family family, int& status) {
    std::string why;
    // `why` receives the reader's reason and is quoted after the path.
    MoviePtr movie = OpenMovie(path, family, &why);
    status = kExitOk;
    if (!movie) status = Fail(ctx, uitext::kOpenMovieFailed, path + ": " + why);
    return movie;
}

bool CheckRecordingMovies(const Context& ctx, const EntryVector& entries, int& status) {
    status = kExitOk;
    // Empty paths, for a recording without that camera, are skipped. The first refusal stops the
    // loop, with status already set by OpenMovieOrFail.
    for (const sMOVIEENTRY& e : entries)
        for (const std::string* path : {&e.frontPath, &e.rearPath})
            if (!path->empty() && !OpenMovieOrFail(ctx, *path, e.family, status)) return false;
    return true;
}

std::string DisplayName(const sMOVIEENTRY& entry) { return RecordingName(entry.KeyName()); }

std::string TriggerLetter(std::string_view name, Family family) {
    // Indexed by the trigger code, so 0 gives "A", 1 "G" and 8 "U"; codes outside 0..8 give an
    // empty string.
    static constexpr const char* kLetters = "AGMPSORTU";
    const int code = TriggerOfName(name, family);
    if (code < 0 || code > 8) return {};
    return std::string(1, kLetters[code]);
}

std::string TriggerText(std::string_view name, Family family, int uiRow) {
    const int number = TriggerTextNumber(name, family);
    // Text number 0 means the viewer shows no text for this trigger.
    return number == 0 ? std::string() : UiTextInRow(uiRow, number);
}

std::string TriggerBitLetters(TriggerBits bits) {
    // Table order is output order: manual and impact bits both set give "MG", not "GM".
    static constexpr struct {
        TriggerBits bit;
        char letter;
    } kBits[] = {{kBitContinuous, 'A'}, {kBitManual, 'M'},        {kBitImpact, 'G'},
                 {kBitParking, 'P'},    {kBitParkingImpact, 'S'}, {kBitSpeedCamera, 'O'},
                 {kBitRadar, 'R'}};
    std::string out;
    for (const auto& b : kBits)
        if (bits & b.bit) out += b.letter;
    return out;
}

bool ParseTriggerFilter(const std::string& text, TriggerFilter& filter, std::string& error) {
    // Cleared first so only the triggers named now are set; indexes 0..6 follow the table below.
    filter.fill(false);
    static constexpr struct {
        const char* word;
        char letter;
        int index;
    } kNames[] = {{"continuous", 'A', 0}, {"impact", 'G', 1},         {"manual", 'M', 2},
                  {"parking", 'P', 3},    {"parking-impact", 'S', 4}, {"speed-camera", 'O', 5},
                  {"radar", 'R', 6}};
    std::vector<std::string> parts;
    std::string cur;
    // Commas and spaces both separate, and runs of them collapse: "A,,G" gives the parts "A" and
    // "G".
    for (char c : text) {
        if (c == ',' || c == ' ') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    if (parts.empty()) {
        error = "--triggers needs at least one trigger";
        return false;
    }
    for (const std::string& p : parts) {
        bool found = false;
        // Words match without regard to case, so "Impact" works too.
        for (const auto& n : kNames)
            if (Lower(p) == n.word) filter[static_cast<std::size_t>(n.index)] = found = true;
        if (found) continue;
        // A run of letters ("AGM").
        for (char c : p) {
            const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            bool letter = false;
            for (const auto& n : kNames)
                if (n.letter == upper) filter[static_cast<std::size_t>(n.index)] = letter = true;
            if (!letter) {
                error = "unknown trigger '" + p +
                        "' (use letters A G M P S O R or continuous, impact, manual, parking, "
                        "parking-impact, speed-camera, radar)";
                return false;
            }
        }
    }
    return true;
}

bool SelectRecordings(const EntryVector& all, const std::vector<std::string>& selectors,
                      EntryVector& chosen, std::string& error) {
    std::vector<std::size_t> rows;
    for (const std::string& sel : selectors) {
        std::vector<std::size_t> hits;
        // A number is a zero-based row: "0" picks the first recording and "0007" picks row 7.
        if (AllDigits(sel)) {
            const unsigned long long row = std::strtoull(sel.c_str(), nullptr, 10);
            // More than nine digits is refused whatever strtoull returned, so a huge value never
            // becomes a row.
            if (sel.size() > 9 || row >= all.size()) {
                error = "no recording number " + sel + " (the list has " +
                        std::to_string(all.size()) + "; see 'scan --all')";
                return false;
            }
            hits.push_back(static_cast<std::size_t>(row));
        } else {
            std::error_code ec;
            // On failure absolute gives an empty path, which equals no movie path, so only the
            // name tests can match then.
            const fs::path asPath = fs::absolute(fs::path(sel), ec).lexically_normal();
            for (std::size_t i = 0; i < all.size(); ++i) {
                const sMOVIEENTRY& e = all[i];
                const std::string name = DisplayName(e);
                // The folder is the front movie's, or the rear's when there is no front.
                const fs::path key = e.frontPath.empty() ? e.rearPath : e.frontPath;
                const std::string folderName = key.parent_path().filename().string();
                // Every recording is tested, not just up to the first hit, so a name found in two
                // folders is reported as ambiguous instead of silently taking one.
                const bool match =
                    sel == name || sel == folderName + "/" + name ||
                    (!e.frontName.empty() && sel == e.frontName) ||
                    (!e.rearName.empty() && sel == e.rearName) ||
                    (!e.frontPath.empty() && asPath == fs::path(e.frontPath).lexically_normal()) ||
                    (!e.rearPath.empty() && asPath == fs::path(e.rearPath).lexically_normal());
                if (match) hits.push_back(i);
            }
            if (hits.empty()) {
                error = "no recording '" + sel + "' in the source (see 'scan --all')";
                return false;
            }
            if (hits.size() > 1) {
                error = "'" + sel + "' names " + std::to_string(hits.size()) +
                        " recordings; give FOLDER/NAME or the number from 'scan --all'";
                return false;
            }
        }
        rows.push_back(hits.front());
    }
    // Sorting and removing duplicates gives list order: selectors "3 1 3" give rows 1 and 3.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    chosen.clear();
    for (std::size_t r : rows) chosen.push_back(all[r]);
    return true;
}

bool Confirm(const Context& ctx, const std::string& question) {
    // --yes answers without asking, even on a terminal.
    if (ctx.args.Has("yes")) return true;
    if (!ctx.io.interactive) {
        // The question is still printed, so the output shows what --yes would have agreed to.
        std::fprintf(ctx.io.err, "%s: %s\n%s: not a terminal; give --yes to answer yes\n",
                     ProgramName().c_str(), question.c_str(), ProgramName().c_str());
        return false;
    }
    std::fprintf(ctx.io.err, "%s [y/N] ", question.c_str());
    std::fflush(ctx.io.err);
    std::string answer;
    // End of input or a read error counts as no.
    if (!std::getline(std::cin, answer)) return false;
    answer = Lower(answer);
    // Only "y" or "yes", in any case, is yes; an empty line takes the default N.
    return answer == "y" || answer == "yes";
}

ProgressBar::ProgressBar(const Io& io, std::string label) : io_(io), label_(std::move(label)) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(std::int64_t done, std::int64_t total) {
    // Nothing is drawn off a terminal or with an unknown total; total <= 0 also keeps the division
    // below from dividing by zero.
    if (!io_.progress || total <= 0) return;
    done = std::clamp<std::int64_t>(done, 0, total);
    const int permille = static_cast<int>(done * 1000 / total);
    // Redrawing only when the permille changes caps the draws at 1001 however often the job
    // reports.
    if (permille == lastPermille_) return;
    lastPermille_ = permille;
    constexpr int kWidth = 30;
    // For 250 done of 1000: permille 250, 250*30/1000 = 7 '#' and 23 '-', shown as " 25%".
    const int filled = permille * kWidth / 1000;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '-');
    // The carriage return redraws over the same line.
    std::fprintf(io_.err, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), permille / 10);
    std::fflush(io_.err);
    drawn_ = true;
}

void ProgressBar::Finish() {
    // Only a drawn bar gets a newline, so calling Finish again, or the destructor after it, prints
    // nothing more.
    if (!drawn_) return;
    std::fputc('\n', io_.err);
    drawn_ = false;
}

bool WriteOutputFile(const Context& ctx, const std::string& path, const std::string& text,
                     std::string& error) {
    // "-" means standard output. The flush makes a write error show up here, so it is reported
    // from errno.
    if (path == "-") {
        if (std::fwrite(text.data(), 1, text.size(), ctx.io.out) != text.size() ||
            std::fflush(ctx.io.out) != 0) {
            error = SystemError(errno);
            return false;
        }
        return true;
    }
    AtomicFile file;
    if (file.Open(path) && file.Write(text) && file.Commit()) return true;
    // An errno of 0 means the failure has only a text of its own.
    error = file.errorNumber() ? SystemError(file.errorNumber()) : file.error();
    return false;
}

namespace {

void PrintOverview(std::FILE* f) {
    std::fprintf(f,
                 "Usage: quillar-cli COMMAND [options] ARGUMENTS...\n\n"
                 "Dash-camera recordings from the command line, with the viewer's rules.\n\n"
                 "Commands:\n");
    for (const Command& c : Commands()) {
        // Summaries may run over several lines; the later ones line up under the first.
        std::string summary = c.summary;
        // Each newline becomes a newline plus 13 spaces, the width of "  %-9s  " (2+9+2). Stepping
        // 14 moves past the inserted text so it is not found again.
        for (size_t at = 0; (at = summary.find('\n', at)) != std::string::npos; at += 14)
            summary.replace(at, 1, "\n             ");
        std::fprintf(f, "  %-9s  %s\n", c.name, summary.c_str());
    }
    std::fprintf(f,
                 "\nEvery command takes --family kv20|kv21 (used when the card has no product "
                 "marker file),\n--quiet (no progress bars) and --help; 'quillar-cli COMMAND "
                 "--help' describes it.\n\n"
                 "JSON output writes a path that is not valid UTF-8 with those bytes as \\xNN\n"
                 "and adds beside it its key with \"Bytes\" appended (\"pathBytes\",\n"
                 "\"nameBytes\", ...): the exact bytes in base64, to open the file by.\n\n"
                 "Options:\n"
                 "  -h, --help     show this help and exit\n"
                 "  -V, --version  show the version and exit\n\n"
                 "Exit status: 0 done, 1 failed, 2 bad command line, 3 a question was not "
                 "answered yes.\n\n"
                 "Messages quoted from the viewer are in the viewer's language: the "
                 "DISPLAY/LANGUAGE setting\n(\"en\" or \"ja\") in its settings file "
                 "Default_Folder.ini, else the environment\n(LANGUAGE, LC_ALL, LC_MESSAGES, "
                 "LANG).\n");
}

void PrintHelp(std::FILE* f, const Command& c) {
    // The command's help is followed directly by the shared options, so it must end with its own
    // line break.
    std::fprintf(f, "Usage: quillar-cli %s\n\n%s\n\n%s", c.usage, c.summary, c.help);
    std::fprintf(f,
                 "  --family kv20|kv21  product family when the card has no product marker "
                 "file\n"
                 "  --quiet             no progress bars\n"
                 "  --help              show this text\n");
}

}  // namespace

int Main(int argc, char** argv) {
    Context ctx;
    ctx.io.out = stdout;
    ctx.io.err = stderr;
    // Questions are written to standard error and answered on standard input, so both must be
    // terminals.
    ctx.io.interactive = ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
    ctx.io.progress = ::isatty(STDERR_FILENO);
    // The viewer's texts in the language the viewer would use: its setting, else the environment.
    ctx.uiRow = ChooseUiRow(ReadSetting(setting::kDisplay, setting::kLanguage));
    ctx.argv = argv;
    PrepareMedia();
    // Causes the messages leave out go to standard error; temporary files that runs killed
    // before they could clean up go now.
    SetLogSink(MakeStderrLogSink(ProgramName()));
    // An empty cache folder means there is none, and the cleanup is skipped.
    if (const std::filesystem::path cache = CacheFolder(); !cache.empty()) RemoveStaleTemporaries(cache);

    if (argc < 2) return UsageError(ctx, "no command given");
    const std::string name = argv[1];
    // Only argv[1] is checked here; "quillar-cli scan -h" reaches the command's own help.
    if (name == "--help" || name == "-h" || name == "help") {
        PrintOverview(stdout);
        return kExitOk;
    }
    if (name == "--version" || name == "-V") {
        std::printf("quillar-cli %s\n", QUILLAR_VERSION);
        return kExitOk;
    }
    for (const Command& c : Commands()) {
        if (name != c.name) continue;
        ctx.command = &c;
        // A copy, so the shared options are added for this run only. They come after the command's
        // own, and findLong returns the first spec of a name.
        std::vector<OptionSpec> specs = c.options;
        specs.push_back({"help", false, 'h'});
        specs.push_back({"family", true});
        specs.push_back({"quiet", false, 'q'});
        std::string error;
        if (!ParseArgs(std::vector<std::string>(argv + 2, argv + argc), specs, ctx.args, error))
            return UsageError(ctx, error);
        // Help comes before the operand counts, so "scan --help" works without a SOURCE.
        if (ctx.args.Has("help")) {
            PrintHelp(stdout, c);
            return kExitOk;
        }
        if (ctx.args.Has("quiet")) ctx.io.progress = false;
        if (c.stoppable) {
            // The first interrupt stops the job cleanly (no half-written output); a second one
            // ends the program at once.
            struct sigaction sa {};
            sa.sa_handler = OnSignal;
            // SA_RESETHAND restores the default action after the first signal, so a second one
            // ends the program. Commands that are not stoppable keep the default action, so an
            // interrupt ends them at once.
            sa.sa_flags = SA_RESETHAND;
            sigemptyset(&sa.sa_mask);
            ::sigaction(SIGINT, &sa, nullptr);
            ::sigaction(SIGTERM, &sa, nullptr);
        }
        const int n = static_cast<int>(ctx.args.operands.size());
        if (n < c.minOperands) return UsageError(ctx, "missing arguments");
        if (c.maxOperands >= 0 && n > c.maxOperands) return UsageError(ctx, "too many arguments");
        const int status = c.run(ctx);
        // Standard output is flushed before the status goes back to the caller.
        std::fflush(stdout);
        return status;
    }
    // Reached only when argv[1] names no command in the table.
    return UsageError(ctx, "unknown command '" + name + "'");
}

}  // namespace quillar::cli
