#pragma once
// Where recordings come from: a recorder card, another folder or one movie file, and the product
// family its recordings are read for. The viewer's file manager and the command-line program
// open sources and collect their recordings through these functions. Plain values; the
// functions only look at the file system and may run on any thread.
#include <filesystem>
#include <optional>
#include <string>

#include "catalogue/Catalogue.h"
#include "mp4/Family.h"

namespace quillar {

// The numbers are stored in the settings and passed in window messages: 0 none, 1 card,
// 2 folder, 3 file.
enum class SourceKind : int { kNone = 0, kCard = 1, kFolder = 2, kFile = 3 };

struct Source {
    SourceKind kind = SourceKind::kNone;
    std::filesystem::path path;  // the card's root, the folder or the file; empty for kNone
    Family family = Family::KV20;
};

// "card", "folder", "file" ("none" for kNone).
const char* SourceKindName(SourceKind kind);

// The product word of a card: the KV20 word when its root holds
// "KV20GW_KV20GS_Viewer_download.url", else the KV21 word when it holds "KV21GW_download.url",
// else empty.
std::string DetectProductWord(const std::filesystem::path& cardRoot);

// The family named by the product marker file of the card holding `path` (the path itself when
// it is a folder, then each folder above it), if any.
std::optional<Family> FamilyFromMarker(const std::filesystem::path& path);

enum class OpenSourceStatus {
    kOk,
    kCannotStat,       // the path does not exist or cannot be examined (`error` holds errno)
    kNotFileOrFolder,  // a device, socket, ...
    kNoFamily,         // no marker file and no family given
};

struct OpenSourceResult {
    OpenSourceStatus status = OpenSourceStatus::kOk;
    Source source;                 // kind and path are set for kOk and kNoFamily
    std::optional<Family> marker;  // the family the marker file names, if any
    int error = 0;                 // errno for kCannotStat
};

// Opens `path` as a source: a regular file is a file source; a folder is a card when its root
// holds a product marker file or it is a removable volume's root, else a folder source. The
// family is the marker file's, else `chosen`; without either the status is kNoFamily. The path
// is made absolute and loses a trailing slash.
OpenSourceResult OpenSource(const std::filesystem::path& path, std::optional<Family> chosen);

enum class CollectStatus {
    kOk,
    kNotRecorderMovie,  // a file source that is not a recorder movie (of the source's family)
    kOutOfMemory,
};

// The full recording list of the source into `entries` (cleared first): a card or folder is
// scanned down to kMaxScanDepth levels (unsorted, depth first in name order); a file gives its
// one recording; kNone gives none. The list serial of `serials` starts again at 0. `facts`: see
// Catalogue.h. With `skipped`, a card's or folder's movie files that are left out are appended
// (see ScanAll).
CollectStatus CollectAllRecordings(const Source& source, EntryVector& entries,
                                   SerialCounters& serials, MovieFactsCache* facts = nullptr,
                                   SkippedFiles* skipped = nullptr);

}  // namespace quillar
