/*
 * Removes chosen recordings from disk. On a recorder card, which is a removable volume whose root
 * holds the recycle folder, each file is renamed into that folder under a recycle name (TEMPnnnn
 * for KV20 combined files; NTM or PTM plus a camera letter for KV21). Elsewhere files go to the
 * system trash. DeleteRecordings walks the chosen entries from last to first, closes playback
 * once, and hands each entry to RemoveKV20 or RemoveKV21. A RecycleBook reads each card's used
 * numbers once per command and updates them after every move, so later recordings get free
 * numbers. Emptied source folders are removed afterwards, and DropRemovedEntries updates the
 * caller's list.
 */
#include "catalogue/Deletion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "catalogue/FileNames.h"
#include "platform/FatAttributes.h"
#include "platform/Rename.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"

namespace quillar {
namespace fs = std::filesystem;

namespace {

// The error text is optional; with a null pointer it is dropped.
void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// An empty text does not count as digits, so a name with a missing number field is rejected.
bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The caller has already checked that every character is a digit; "0123" gives 123.
std::int32_t ParseFourDigits(std::string_view digits) {
    std::int32_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// "TEMP0123.DAT" / ".dat" -> 123, else -1.
std::int32_t TempNumber(std::string_view name) {
    // Only ".DAT" or ".dat" is accepted, so "TEMP0123.Dat" gives -1.
    if (name.size() != 12 || name.substr(0, 4) != "TEMP" || !IsDigits(name.substr(4, 4))) return -1;
    std::string_view ext = name.substr(8);
    if (ext != ".DAT" && ext != ".dat") return -1;
    return ParseFourDigits(name.substr(4, 4));
}

// "NTM0123F.DAT" / ".dat" with the given prefix -> 123, else -1. Every camera letter counts
// (F, R and '?'): a number is in use when any camera's name of it is taken, since a pair is
// filed under one number.
std::int32_t PairRecycleNumber(std::string_view name, std::string_view prefix) {
    // Character 7 is the camera letter: "PTM0045R.DAT" with prefix "PTM" gives 45.
    if (name.size() != 12 || name.substr(0, 3) != prefix || !IsDigits(name.substr(3, 4)) ||
        (name[7] != 'F' && name[7] != 'R' && name[7] != '?'))
        return -1;
    std::string_view ext = name.substr(8);
    if (ext != ".DAT" && ext != ".dat") return -1;
    return ParseFourDigits(name.substr(3, 4));
}

std::string FourDigits(std::int32_t number) {
    char text[16];
    // Pads to four digits: 7 becomes "0007".
    std::snprintf(text, sizeof text, "%04d", static_cast<int>(number));
    return text;
}

// Renames `path` to `target` inside the same card without replacing anything; then tidies the
// folder the file came from.
bool MoveIntoRecycleFolder(const fs::path& path, const fs::path& target, std::string* error) {
    // RenameNoReplace returns 0 on success or an errno code. EEXIST means the target name is
    // already used, and nothing is overwritten.
    int code = RenameNoReplace(path, target);
    if (code != 0) {
        SetError(error,
                 "cannot move " + path.string() + " to " + target.string() + ": " +
                     (code == EEXIST ? std::string("the name is taken") : std::strerror(code)));
        return false;
    }
    std::error_code ec;
    // symlink_status checks the name itself, so a link at the target counts as present.
    if (!fs::exists(fs::symlink_status(target, ec))) {
        SetError(error, target.string() + " is missing after the move");
        return false;
    }
    return true;
}

fs::path KeyPath(const sMOVIEENTRY& entry) {
    // An entry is identified by its front path, or by its rear path when it has no front. This is
    // used for matching removed entries and for error texts.
    return entry.frontPath.empty() ? fs::path(entry.rearPath) : fs::path(entry.frontPath);
}

}  // namespace

fs::path RecycleFolderOf(const fs::path& path) {
    // Empty when the path is not on a removable volume, or when the volume root has no recycle
    // folder. A symlink to a folder does not count as the folder.
    fs::path root = RemovableVolumeRootOf(path);
    if (root.empty()) return {};
    fs::path folder = root / kRecycleFolderName;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return {};
    return folder;
}

bool IsRecorderCard(const fs::path& path) { return !RecycleFolderOf(path).empty(); }

RecycleNumbers CollectRecycleNumbers(const fs::path& pathOnCard, Family family) {
    RecycleNumbers numbers;
    fs::path folder = RecycleFolderOf(pathOnCard);
    if (folder.empty()) return numbers;
    const bool kv20 = family == Family::KV20;
    std::error_code ec;
    // A directory read error ends the loop quietly with the numbers found so far. A front and rear
    // of the same number each add it, so the sets can hold duplicates.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        std::string name = it->path().filename().string();
        if (kv20) {
            if (std::int32_t n = TempNumber(name); n >= 0) numbers.temp.push_back(n);
        } else {
            if (std::int32_t n = PairRecycleNumber(name, "NTM"); n >= 0) numbers.ntm.push_back(n);
            if (std::int32_t n = PairRecycleNumber(name, "PTM"); n >= 0) numbers.ptm.push_back(n);
        }
    }
    // Sorted because NextRecycleNumber and AddRecycleNumber need ascending order. Duplicates stay
    // and do not change either result.
    for (RecycleNumberSet* set : {&numbers.temp, &numbers.ntm, &numbers.ptm})
        std::sort(set->begin(), set->end());
    return numbers;
}

std::int32_t NextRecycleNumber(const RecycleNumberSet& sorted, Family family) {
    // An empty set gives 0 for both families.
    if (sorted.empty()) return 0;
    if (family == Family::KV20) {
        // The smallest free number, looking for gaps upwards from -1.
        std::int32_t prev = -1;
        for (std::int32_t e : sorted) {
            // For example, {0,1,3} gives 2, {1,2} gives 0 (1 minus -1 is a gap), and {0,1,2} gives
            // 3.
            if (e - prev > 1) return prev + 1;
            prev = e;
        }
        return sorted.back() + 1;
    }
    // KV21: the largest free number below the largest used one.
    std::int32_t cur = sorted.back();
    for (auto it = sorted.rbegin() + 1; it != sorted.rend(); ++it) {
        if (cur - *it > 1) return cur - 1;
        cur = *it;
    }
    return sorted.front() == 0 ? sorted.back() + 1 : sorted.front() - 1;
}

void AddRecycleNumber(RecycleNumberSet& set, std::int32_t number) {
    // Inserts in order and skips a number already present, so the set stays sorted.
    auto at = std::lower_bound(set.begin(), set.end(), number);
    if (at == set.end() || *at != number) set.insert(at, number);
}

bool IsRecycleParkingName(std::string_view name, Family family) {
    const int trigger = TriggerOfName(name, family);
    // Trigger numbers 3 and 4 go to the parking (PTM) names in every family, and KV20 also sends 7
    // and 8 there.
    if (trigger == 3 || trigger == 4) return true;
    return family == Family::KV20 && (trigger == 7 || trigger == 8);
}

char RecycleCameraLetter(std::string_view name) {
    if (IsFrontMovieOrData(name)) return 'F';
    if (IsRearMovieOrData(name)) return 'R';
    return '?';
}

namespace {

// Moves one KV21 file to its recycle name and gives back that name; the folder it left is not
// tidied (the caller does, once the whole recording is moved). Empty on failure.
fs::path MoveToRecycleName(const fs::path& path, bool parking, std::int32_t number,
                           std::string* error) {
    // The letter comes from the source name, so a rear file moved as parking number 12 becomes
    // "PTM0012R.DAT".
    const char letter = RecycleCameraLetter(path.filename().string());
    // The range is checked before anything is moved, so an exhausted number leaves the file where
    // it was.
    if (number < 0 || number > kMaxRecycleNumber) {
        SetError(error, "no free recycle number for " + path.string());
        return {};
    }
    fs::path folder = RecycleFolderOf(path);
    if (folder.empty()) {
        SetError(error, path.string() + " is not on a recorder card");
        return {};
    }
    fs::path target = folder / ((parking ? "PTM" : "NTM") + FourDigits(number) + letter + ".DAT");
    if (!MoveIntoRecycleFolder(path, target, error)) return {};
    if (letter == 'R') {
        // The recorder hides rear files; in the recycle folder it must see them. The file is
        // already moved, so a failure here does not undo the delete.
        ClearHiddenAttribute(target);
    }
    return target;
}

}  // namespace

bool RecycleFile(const fs::path& path, bool parking, std::int32_t number, std::string* error) {
    if (MoveToRecycleName(path, parking, number, error).empty()) return false;
    // The source folder is tidied only after the move has succeeded. The result of the tidying
    // does not change this function's result.
    RemoveEmptyFolders(path.parent_path());
    return true;
}

bool RecycleCombinedFile(const fs::path& path, std::int32_t number, std::string* error) {
    if (number < 0 || number > kMaxRecycleNumber) {
        SetError(error, "no free recycle number for " + path.string());
        return false;
    }
    fs::path folder = RecycleFolderOf(path);
    if (folder.empty()) {
        SetError(error, path.string() + " is not on a recorder card");
        return false;
    }
    // A combined file gets no camera letter, only "TEMP" and the four digits.
    if (!MoveIntoRecycleFolder(path, folder / ("TEMP" + FourDigits(number) + ".DAT"), error))
        return false;
    RemoveEmptyFolders(path.parent_path());
    return true;
}

// Works depth first. It returns false at the first file, symlink or read error, leaving that
// folder in place. Empty subfolders visited before that point are already removed, and true means
// the whole tree is gone.
bool RemoveEmptyFolders(const fs::path& folder) {
    std::error_code ec;
    // A symlink is not followed: it counts as a file and keeps its folder.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
    for (fs::directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
        if (ec) return false;
        std::error_code typeError;
        if (!fs::is_directory(it->symlink_status(typeError))) return false;
        if (!RemoveEmptyFolders(it->path())) return false;
    }
    if (ec) return false;
    // remove() of a folder only succeeds while it is empty.
    return fs::remove(folder, ec) && !ec;
}

bool DeleteToRecycleBin(const fs::path& path, std::string* error) {
    // An empty path is refused with its own text before the trash is asked.
    if (path.empty()) {
        SetError(error, "no file to delete");
        return false;
    }
    return MoveToTrash(path, error);
}

void RenumberListSerials(EntryVector& entries) {
    // Numbers entries by position from 0, so after a removal the serials have no gaps.
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].listSerial = static_cast<std::int32_t>(i);
}

void DropRemovedEntries(EntryVector& entries, const EntryVector& removed) {
    // An entry goes when any removed entry has the same key path, which compares each pair of
    // entries.
    std::erase_if(entries, [&](const sMOVIEENTRY& entry) {
        const fs::path key = KeyPath(entry);
        return std::any_of(removed.begin(), removed.end(),
                           [&](const sMOVIEENTRY& gone) { return KeyPath(gone) == key; });
    });
    RenumberListSerials(entries);
}

namespace {

// The number sets of every card touched by one command, collected on first use and updated as
// files are moved, so that recordings removed in one command get distinct numbers.
class RecycleBook {
  public:
    // Keyed by recycle folder and family. The first request for a card reads its folder, and later
    // requests give back the same set, which the removers update after each move. std::map keeps
    // the returned reference valid while other cards are added.
    RecycleNumbers& For(const fs::path& pathOnCard, Family family) {
        auto key = std::make_pair(RecycleFolderOf(pathOnCard), family);
        auto it = sets_.find(key);
        if (it == sets_.end())
            it = sets_.emplace(key, CollectRecycleNumbers(pathOnCard, family)).first;
        return it->second;
    }

  private:
    std::map<std::pair<fs::path, Family>, RecycleNumbers> sets_;
};

bool FileExists(const std::string& path) {
    std::error_code ec;
    // symlink_status makes a dangling link count as existing, so it is still sent to the trash.
    return !path.empty() && fs::exists(fs::symlink_status(path, ec));
}

bool RemoveKV20(const sMOVIEENTRY& entry, RecycleBook& book, std::string* error) {
    // Only a combined file can go to the recycle folder. Off a card it goes to the trash instead.
    if (!entry.frontPath.empty() && IsCombinedName(entry.frontName, entry.family)) {
        if (!IsRecorderCard(entry.frontPath)) return DeleteToRecycleBin(entry.frontPath, error);
        RecycleNumbers& numbers = book.For(entry.frontPath, entry.family);
        const std::int32_t n = NextRecycleNumber(numbers.temp, entry.family);
        if (!RecycleCombinedFile(entry.frontPath, n, error)) return false;
        // The number is marked used only after the move succeeds, so a failed move does not use up
        // a number.
        AddRecycleNumber(numbers.temp, n);
        return true;
    }
    // Two files: each goes to the trash; one that is already gone counts as removed.
    if (FileExists(entry.frontPath) && !DeleteToRecycleBin(entry.frontPath, error)) return false;
    if (FileExists(entry.rearPath) && !DeleteToRecycleBin(entry.rearPath, error)) return false;
    return true;
}

bool RemoveKV21(const sMOVIEENTRY& entry, RecycleBook& book, std::string* error) {
    // The recording is recycled when either of its files is on a card. The numbers are then taken
    // from the card of its key path.
    const bool recycle = (!entry.frontPath.empty() && IsRecorderCard(entry.frontPath)) ||
                         (!entry.rearPath.empty() && IsRecorderCard(entry.rearPath));
    if (!recycle) {
        if (!entry.frontPath.empty() && !DeleteToRecycleBin(entry.frontPath, error)) return false;
        if (!entry.rearPath.empty() && !DeleteToRecycleBin(entry.rearPath, error)) return false;
        return true;
    }
    RecycleNumbers& numbers = book.For(KeyPath(entry), entry.family);
    // One number for the pair: the sets hold the numbers of every camera's names, so the chosen
    // number is free for both files.
    const std::int32_t nN = NextRecycleNumber(numbers.ntm, entry.family);
    const std::int32_t nP = NextRecycleNumber(numbers.ptm, entry.family);
    fs::path rear = entry.rearPath;
    // When the entry has no rear, FindPartnerFile is asked for one, so a file not shown in the
    // list moves with the front under the same number.
    if (rear.empty() && !entry.frontPath.empty()) rear = FindPartnerFile(entry.frontPath, true, entry.family);
    struct Moved {
        fs::path from, to;
        bool parking;
    };
    std::vector<Moved> moved;
    for (const fs::path& path : {fs::path(entry.frontPath), rear}) {
        if (path.empty()) continue;
        const bool parking = IsRecycleParkingName(path.filename().string(), entry.family);
        fs::path to = MoveToRecycleName(path, parking, parking ? nP : nN, error);
        if (to.empty()) {
            // The pair stays together: a file already moved goes back to its own name.
            for (const Moved& m : moved) {
                // Each moved file is renamed back without replacing anything. A file that cannot
                // return is named in the error text and stays in the recycle folder.
                if (int code = RenameNoReplace(m.to, m.from); code != 0 && error)
                    *error += "; " + m.from.string() + " stays in the recycle folder as " +
                              m.to.string() + " (" + std::strerror(code) + ")";
            }
            return false;
        }
        moved.push_back({path, std::move(to), parking});
    }
    // Numbers are marked and source folders tidied only once every file of the recording has
    // moved.
    for (const Moved& m : moved) {
        AddRecycleNumber(m.parking ? numbers.ptm : numbers.ntm, m.parking ? nP : nN);
        RemoveEmptyFolders(m.from.parent_path());
    }
    return true;
}

}  // namespace

DeleteResult DeleteRecordings(const EntryVector& chosen, const std::atomic<bool>& running,
                              const DeleteCallbacks& callbacks) {
    DeleteResult result;
    const std::size_t total = chosen.size();
    RecycleBook book;
    std::size_t done = 0;
    bool playbackClosed = false;
    // Works from the last chosen entry to the first. The running flag is checked before each
    // recording, so a stop leaves the earlier ones in place.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        if (!running.load()) {
            result.aborted = true;
            return result;
        }
        // Playback is closed once, just before the first removal. The flag is set even without a
        // callback, so it is never asked again.
        if (!playbackClosed && callbacks.closePlayback) callbacks.closePlayback();
        playbackClosed = true;
        if (callbacks.beforeRecording) callbacks.beforeRecording(*it);
        std::string error;
        const bool removed = it->family == Family::KV20 ? RemoveKV20(*it, book, &error)
                                                         : RemoveKV21(*it, book, &error);
        if (!removed) {
            result.messageText = uitext::kDeleteFailed;
            // On the first failure the loop stops. result.removed still holds the recordings
            // already gone, for DropRemovedEntries.
            result.detail = error.empty() ? "cannot delete " + KeyPath(*it).string() : error;
            return result;
        }
        result.removed.push_back(*it);
        ++done;
        if (callbacks.recordingRemoved) callbacks.recordingRemoved(*it);
        if (callbacks.progress)
            callbacks.progress(static_cast<int64_t>(done), static_cast<int64_t>(total));
    }
    // A final total-of-total report also reaches the caller when the list was empty.
    if (callbacks.progress)
        callbacks.progress(static_cast<int64_t>(total), static_cast<int64_t>(total));
    result.succeeded = true;
    return result;
}

}  // namespace quillar
