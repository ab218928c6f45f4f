#pragma once
// Where the recordings come from when the viewer starts, and which product family a card
// belongs to. Runs on the user-interface thread at start-up; pure apart from file-system checks.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Source.h"  // SourceKind, DetectProductWord
#include "mp4/Family.h"         // product words

namespace quillar {

class SettingsStore;

struct DetectedSource {
    SourceKind kind = SourceKind::kNone;
    std::filesystem::path path;  // the card's root, the folder or the file; empty for kNone
};

// The source at start-up: among `removableRoots` (in drive order) the last one whose root exists
// is the card; else SOURCE/FOLDER when it names an existing path; else SOURCE/FILE when it names
// an existing path; else none.
DetectedSource DetectSource(const std::vector<std::filesystem::path>& removableRoots,
                            const SettingsStore& settings);

// The same, with the removable volumes of this machine (platform/Volumes.h).
DetectedSource DetectStartupSource(const SettingsStore& settings);

// What a path the user names (on the command line, in the source window) is as a source: a
// folder that is a recorder card's root (it holds a product marker file or the recycle folder
// "Delete Folder", or it is the root of a removable volume) is a card, any other folder a folder,
// any other existing path a file; a missing or empty path is none.
SourceKind ClassifySourcePath(const std::filesystem::path& path);

}  // namespace quillar
