#pragma once
// The recording list as a CSV file: one line per recording with file name, date, start time,
// length, trigger, rear picture size, frame rate and data sizes (the KV21 family adds the
// speed-camera and quality columns). Column titles and texts are UI texts that the caller looks
// up in the row it shows (a TextLookup), so the export writes the user's language.
//
// The file is written as UTF-8 with a byte-order mark by default, so that spreadsheet programs
// show the Japanese texts; CP932 (Shift-JIS) serves older programs. Lines end in CR LF and are
// never cut, however long.
//
// Threads: ExportCsvList runs on a worker thread and calls its callbacks there. CsvRow and the
// other functions run on any thread. Each row follows the family of its entry.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "catalogue/Catalogue.h"
#include "catalogue/Job.h"
#include "mp4/Telemetry.h"

namespace quillar {

// The export's messages are the UI texts uitext::kNoMovieFiles (the list is empty),
// kCsvCannotCreate (the file cannot be made) and the question kFileExistsQuestion (a file of that
// name exists), captioned kConfirmCaption; its folder chooser is titled kOutputFolderPrompt.

// The UI text of a number, in the row the caller shows.
using TextLookup = std::function<std::string(int textNumber)>;

enum class CsvEncoding {
    Utf8WithBom,  // default
    Cp932,        // Shift-JIS as the Japanese edition of Windows writes it
};

// "Dv_YYYYMMDD_HHMMSS.csv" of the first recording's start time.
std::string CsvFileName(const SystemTime& start);
// The header line of a family, ending in CR LF (UTF-8).
std::string CsvHeader(Family family, const TextLookup& texts);
// One row for a recording, ending in CR LF (UTF-8); a recording that cannot be measured gives
// the fallback row with dashes. Never empty.
std::string CsvRow(const sMOVIEENTRY& entry, const TextLookup& texts);

// UTF-8 to CP932; characters CP932 lacks become "?".
std::string Utf8ToCp932(std::string_view utf8);

// progress: rows written of rows to write, after each row; confirm: uitext::kFileExistsQuestion
// (captioned uitext::kConfirmCaption); closePlayback: not called (the export only reads).
struct CsvExportCallbacks : JobCallbacks {};

// succeeded: every row written; aborted: the running flag was cleared, the rows written so far
// stay; declined: the overwrite question was not answered OK, nothing written; messageText:
// uitext::kNoMovieFiles or uitext::kCsvCannotCreate on failure.
struct CsvExportResult : JobOutcome {
    std::filesystem::path file;
    std::size_t rows = 0;
};

// Writes `entries` into a new file in `folder`, named after the first recording's start time.
// `family` is the product family the list was made with (it decides the header; each row follows
// its entry's family); `texts` gives the column titles and texts. An existing file of the same name is overwritten
// only when `confirm` answers OK. Stops after the current row when `running` is cleared.
// Remembering the folder (FOLDERPATH / CSV_FOLDER) after a success is the caller's part.
CsvExportResult ExportCsvList(const EntryVector& entries, const std::filesystem::path& folder,
                              Family family, const TextLookup& texts,
                              const std::atomic<bool>& running,
                              const CsvExportCallbacks& callbacks = {},
                              CsvEncoding encoding = CsvEncoding::Utf8WithBom);

}  // namespace quillar
