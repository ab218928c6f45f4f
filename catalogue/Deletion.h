#pragma once
// Deleting recordings. On a recorder card the movie files are not deleted but renamed into the
// card's recycle folder, "Delete Folder" at the card's root, under the numbered names the
// recorder recognises; anywhere else they go to the desktop trash. Nothing is ever deleted for
// good, copied across volumes or written over: a wrong number or an overwritten recycle file is
// lost footage.
//
// Recycle names, by product family:
//   KV20  TEMP0000.DAT .. TEMP9999.DAT            (one number set)
//   KV21  NTM0000F.DAT, PTM0000R.DAT, ...          (NTM ordinary, PTM parking; F front, R rear,
//                                                   '?' neither; front and rear share a number)
//
// DeleteRecordings runs on a worker thread; its callbacks run on that thread too.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Job.h"

namespace quillar {

inline constexpr const char* kRecycleFolderName = "Delete Folder";
inline constexpr int kMaxRecycleNumber = 9999;
// A recording that cannot be removed is reported with UI text uitext::kDeleteFailed (captioned
// "ERROR").

// A sorted set of recycle numbers.
using RecycleNumberSet = std::vector<std::int32_t>;

// The number sets of one card's recycle folder: `temp` in the KV20 family, `ntm` and `ptm` in
// the KV21 family (the names of every camera letter count: a recording's front and rear files
// share one number, which must be free for both).
struct RecycleNumbers {
    RecycleNumberSet temp;
    RecycleNumberSet ntm;
    RecycleNumberSet ptm;
};

// The recycle folder of the card that holds `path`: "<card root>/Delete Folder" when `path` lies
// on a removable volume (platform/Volumes.h) whose root holds that folder; else an empty path.
std::filesystem::path RecycleFolderOf(const std::filesystem::path& path);
// `path` lies on a recorder card.
bool IsRecorderCard(const std::filesystem::path& path);

// The numbers of the recycle names in the recycle folder of `pathOnCard`'s card, each set sorted
// ascending; empty sets when there is no recycle folder. The family decides which names count.
RecycleNumbers CollectRecycleNumbers(const std::filesystem::path& pathOnCard, Family family);
// The number to use next from a sorted set, by the rules of the product family. May be above
// kMaxRecycleNumber, which callers refuse.
std::int32_t NextRecycleNumber(const RecycleNumberSet& sorted, Family family);
// Inserts `number` keeping the set sorted (and free of duplicates).
void AddRecycleNumber(RecycleNumberSet& set, std::int32_t number);

// A KV21 recording counts as parking for the PTM names when its trigger is parking or parking
// impact; in the KV20 family the time-lapse triggers count too.
bool IsRecycleParkingName(std::string_view name, Family family);
// KV21 camera letter of a file for its recycle name: 'F', 'R' or '?'.
char RecycleCameraLetter(std::string_view name);

// KV21: renames `path` to "<recycle folder>/PTM%04d%c.DAT" (parking) or "NTM%04d%c.DAT" of its
// card with its camera letter; never over an existing file. Clears the hidden attribute of a
// rear file on a FAT card, then removes the folders the move left empty. False (with `error`)
// when the number is above 9999, the name is taken or the move fails. Deleting a recording moves
// its front and rear file under one number; when the second move fails the first file is moved
// back, so a pair is never split between the card and the recycle folder.
bool RecycleFile(const std::filesystem::path& path, bool parking, std::int32_t number,
                 std::string* error = nullptr);
// KV20: renames a combined movie to "<recycle folder>/TEMP%04d.DAT" of its card, never over an
// existing file, then removes the folders the move left empty.
bool RecycleCombinedFile(const std::filesystem::path& path, std::int32_t number,
                         std::string* error = nullptr);

// Removes `folder` and the folders below it when none of them holds a file. True when
// `folder` was removed; a file anywhere below leaves it (and that file's folders) in place.
bool RemoveEmptyFolders(const std::filesystem::path& folder);

// Moves `path` to the desktop trash (platform/Trash.h). An empty path fails.
bool DeleteToRecycleBin(const std::filesystem::path& path, std::string* error = nullptr);

// Gives every entry its position as list serial (the list row it shows in).
void RenumberListSerials(EntryVector& entries);
// Drops the entries of `entries` whose key path (front path, else rear path) equals that of a
// removed recording, then renumbers the list serials.
void DropRemovedEntries(EntryVector& entries, const EntryVector& removed);

// progress: recordings done of recordings chosen; closePlayback: once, before the first
// recording's files are touched; confirm: not asked (the caller asks before the job starts).
struct DeleteCallbacks : JobCallbacks {
    // Before each recording's files are touched.
    std::function<void(const sMOVIEENTRY&)> beforeRecording;
    // A recording was removed: its list row (the entry's list serial) can go.
    std::function<void(const sMOVIEENTRY&)> recordingRemoved;
};

// succeeded: every chosen recording was removed; aborted: the running flag was cleared;
// messageText: uitext::kDeleteFailed on failure. Never declined.
struct DeleteResult : JobOutcome {
    EntryVector removed;  // the recordings removed, in the order they went
};

// Removes the chosen recordings (in list order; they are handled from the last to the first).
// Stops quietly when `running` is cleared, and at the first failure with uitext::kDeleteFailed;
// recordings already removed stay removed. After the last one, progress reports (total, total)
// once more. Dropping the removed entries from the caller's vectors (DropRemovedEntries), the
// rescan and the completion message are the caller's part. Each recording is removed by the
// rules of its entry's family.
DeleteResult DeleteRecordings(const EntryVector& chosen, const std::atomic<bool>& running,
                              const DeleteCallbacks& callbacks = {});

}  // namespace quillar
