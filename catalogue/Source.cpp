/*
 * Turns a path the user opens into a Source and collects its recordings. OpenSource stats the path
 * and normalises it. It classifies the path as a card, a folder or a file, then settles the
 * product family: a marker file in the path's folder or in any folder above it decides; failing
 * that, the caller's choice does. CollectAllRecordings then lists that Source, scanning a card or
 * folder, or measuring and adding the single file. It uses a facts cache that the caller may
 * supply.
 */
#include "catalogue/Source.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <string_view>
#include <system_error>

#include "mp4/Telemetry.h"
#include "platform/Volumes.h"

namespace quillar {
namespace fs = std::filesystem;

const char* SourceKindName(SourceKind kind) {
    switch (kind) {
        case SourceKind::kCard:
            return "card";
        case SourceKind::kFolder:
            return "folder";
        case SourceKind::kFile:
            return "file";
        case SourceKind::kNone:
            break;
    }
    return "none";
}

std::string DetectProductWord(const fs::path& cardRoot) {
    if (cardRoot.empty()) return {};
    // The marker is a "<word>.url" file at the root. KV20's word is tried first, so it wins when
    // both markers are present.
    for (std::string_view word : {kKV20ProductWord, kKV21ProductWord}) {
        std::error_code ec;
        if (fs::exists(cardRoot / (std::string(word) + ".url"), ec)) return std::string(word);
    }
    return {};
}

std::optional<Family> FamilyFromMarker(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) return std::nullopt;
    // For a file, the search starts at the folder holding it.
    if (!fs::is_directory(p, ec)) p = p.parent_path();
    for (;;) {
        if (const auto family = FamilyOfProductWord(DetectProductWord(p))) return family;
        // The climb ends at the filesystem root, which has no relative part, or when a path is its
        // own parent.
        if (!p.has_relative_path()) break;
        const fs::path parent = p.parent_path();
        if (parent == p) break;
        p = parent;
    }
    return std::nullopt;
}

OpenSourceResult OpenSource(const fs::path& path, std::optional<Family> chosen) {
    OpenSourceResult result;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        result.status = OpenSourceStatus::kCannotStat;
        // errno is kept so the caller can report why stat failed.
        result.error = errno;
        return result;
    }
    Source& source = result.source;
    std::error_code ec;
    source.path = fs::absolute(path, ec).lexically_normal();
    // Drops a trailing separator, e.g. "/media/card/" becomes "/media/card", so marker and volume
    // checks see the folder itself. A bare root is left as it is.
    if (source.path.has_relative_path() && !source.path.has_filename())
        source.path = source.path.parent_path();
    if (S_ISDIR(st.st_mode)) {
        // A folder counts as a card when it holds a product marker or is the root of a removable
        // volume.
        source.kind =
            (!DetectProductWord(source.path).empty() || IsRemovableVolumeRoot(source.path))
                ? SourceKind::kCard
                : SourceKind::kFolder;
    } else if (S_ISREG(st.st_mode)) {
        source.kind = SourceKind::kFile;
    } else {
        result.status = OpenSourceStatus::kNotFileOrFolder;
        return result;
    }
    // A marker overrides the caller's choice. Without either, the result still carries the path
    // and kind, with status kNoFamily.
    result.marker = FamilyFromMarker(source.path);
    if (result.marker) {
        source.family = *result.marker;
    } else if (chosen) {
        source.family = *chosen;
    } else {
        result.status = OpenSourceStatus::kNoFamily;
    }
    return result;
}

CollectStatus CollectAllRecordings(const Source& source, EntryVector& entries,
                                   SerialCounters& serials, MovieFactsCache* given,
                                   SkippedFiles* skipped) {
    entries.clear();
    // When no cache is given, a local one is used; its destructor stops any read-ahead threads
    // before returning.
    MovieFactsCache own;
    MovieFactsCache& facts = given ? *given : own;
    serials.list = 0;
    try {
        switch (source.kind) {
            case SourceKind::kCard:
            case SourceKind::kFolder:
                if (!source.path.empty() &&
                    !ScanAll(source.path, entries, source.family, serials, &facts, skipped))
                    return CollectStatus::kOutOfMemory;
                break;
            case SourceKind::kFile:
                // A single file is listed only when it is a recorder movie. It is measured through
                // the same cache that AddFile is then handed.
                if (!facts.Measure(source.path.string(), source.family).recorder)
                    return CollectStatus::kNotRecorderMovie;
                AddFile(source.path, entries, source.family, serials, &facts);
                SortEntries(entries);
                break;
            case SourceKind::kNone:
                break;
        }
    } catch (const std::bad_alloc&) {
        entries.clear();
        return CollectStatus::kOutOfMemory;
    }
    return CollectStatus::kOk;
}

}  // namespace quillar
