/*
 * Keeps the file selection window's state apart from any widget. The constructor caps both lists.
 * Rebuild derives the shown rows from the current or full list and resets every tick. The box and
 * tick setters then edit front_, rear_, upload_ and ticked_. In join mode SetTick, TickAll and
 * TrimRun keep the ticks one contiguous run of Tickable rows, and each camera box change calls
 * TrimRun because tickability depends on the boxes. The totals, OkEnabled, OkRefusal and Result
 * read only the ticked rows of shown_.
 */
#include "app/ui/filer/FileSelectModel.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace quillar {

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

// A recording goes by its front path unless it has none, then by its rear path; the extension
// filter and the folder prefix of RowText both use it.
const std::string& KeyPath(const sMOVIEENTRY& e) {
  return e.frontPath.empty() ? e.rearPath : e.frontPath;
}

// Compares the last four characters without regard to case, so "a.mp4" and "A.Mp4" both pass;
// paths shorter than four characters fail.
bool HasMp4Extension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".MP4";
}

// Copies at most kDisplayLimit entries from the front and reports through cut whether any were
// left out.
EntryVector FirstEntries(const EntryVector& in, bool& cut) {
  cut = in.size() > kDisplayLimit;
  return EntryVector(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(std::min(in.size(), kDisplayLimit)));
}

}  // namespace

FileSelectModel::FileSelectModel(FileSelectMode mode, const EntryVector& current,
                                  const EntryVector& all)
    : mode_(mode) {
  current_ = FirstEntries(current, currentCut_);
  bool allCut = false;
  all_ = FirstEntries(all, allCut);
  // Rebuild must run first: the rear default below looks at the filtered rows in shown_.
  Rebuild();
  // The camera choice starts at both when any offered recording has a rear movie.
  if (mode_ != FileSelectMode::kDelete) {
    front_ = true;
    rear_ = std::any_of(shown_.begin(), shown_.end(), [](const sMOVIEENTRY& e) { return !e.rearPath.empty(); });
  } else {
    front_ = rear_ = false;
  }
}

void FileSelectModel::Rebuild() {
  shown_.clear();
  for (const sMOVIEENTRY& e : showAll_ ? all_ : current_) {
    // Outside delete mode only .MP4 recordings are offered; delete lists every entry.
    if (mode_ != FileSelectMode::kDelete && !HasMp4Extension(KeyPath(e))) continue;
    shown_.push_back(e);
  }
  // Every rebuild leaves all rows unticked, so switching lists drops any run.
  ticked_.assign(shown_.size(), false);
}

std::string FileSelectModel::RowText(int row) const {
  const sMOVIEENTRY& e = entry(row);
  std::string name = RecordingName(e.KeyName());
  if (mode_ == FileSelectMode::kDelete && showAll_) {
    // The prefix is the name of the folder holding the key path: "a/b/c.mp4" gives "b/" before the
    // display name.
    const std::string folder = std::filesystem::path(KeyPath(e)).parent_path().filename().string();
    name = folder + "/" + name;
  }
  return name;
}

// Floors to whole mebibytes: 3,145,728 bytes give 3 and 1,048,575 give 0; zero and negative sizes
// give 0.
std::int64_t FileSelectModel::SizeMb(std::int64_t bytes) { return bytes > 0 ? bytes / kMiB : 0; }

bool FileSelectModel::marked(int row) const {
  return mode_ != FileSelectMode::kDelete && entry(row).selectedMark != 0;
}

void FileSelectModel::SetShowAll(bool on) {
  if (on == showAll_) return;
  showAll_ = on;
  Rebuild();
}

void FileSelectModel::SetFrontBox(bool on) {
  front_ = on;
  // Upload converts the front movie: without it there is nothing to convert.
  if (!on) upload_ = false;
  TrimRun();
}

void FileSelectModel::SetRearBox(bool on) {
  // While upload is on in join the rear box cannot be ticked; unticking it is always taken.
  if (on && !rearBoxEnabled()) return;
  rear_ = on;
  TrimRun();
}

bool FileSelectModel::SetUpload(bool on) {
  // Upload can be on only in join with the front box ticked; otherwise it is forced off and false
  // is returned.
  if (mode_ != FileSelectMode::kJoin) return upload_ = false;
  if (on && !front_) return upload_ = false;
  upload_ = on;
  // Upload and the rear camera exclude each other.
  if (upload_) rear_ = false;
  TrimRun();
  return upload_;
}

int FileSelectModel::CameraChoice() const {
  return (front_ ? kCameraFront : 0) | (rear_ ? kCameraRear : 0);
}

bool FileSelectModel::HasMovie(int row, int camera) const {
  const sMOVIEENTRY& e = entry(row);
  const std::size_t c = static_cast<std::size_t>(camera);
  // Camera 0 needs a front path and sizes[0] above 0; any other value needs a rear path and
  // sizes[camera] above 0.
  return !(camera == 0 ? e.frontPath : e.rearPath).empty() && e.sizes[c] > 0;
}

bool FileSelectModel::Tickable(int row) const {
  if (row < 0 || row >= rowCount()) return false;
  if (mode_ != FileSelectMode::kJoin) return true;
  if (!front_ && !rear_) return false;
  if (front_ && !HasMovie(row, 0)) return false;
  if (rear_ && !HasMovie(row, 1)) return false;
  return true;
}

std::vector<int> FileSelectModel::TickedRows() const {
  std::vector<int> rows;
  for (int i = 0; i < rowCount(); ++i) {
    if (ticked(i)) rows.push_back(i);
  }
  return rows;
}

bool FileSelectModel::SetTick(int row, bool on) {
  if (row < 0 || row >= rowCount()) return false;
  const std::size_t r = static_cast<std::size_t>(row);
  if (mode_ != FileSelectMode::kJoin) {
    ticked_[r] = on;
    return false;
  }
  // In join the current run, in ascending row order, decides how a tick changes.
  const std::vector<int> run = TickedRows();
  if (!on) {
    if (!ticked_[r]) return false;
    if (row == run.front()) {
      ticked_[r] = false;  // the run shrinks by its first row
    } else {
      // Unticking inside the run drops that row and every later one: with run 3-7, unticking 5
      // leaves 3-4.
      for (int i = row; i <= run.back(); ++i) ticked_[static_cast<std::size_t>(i)] = false;
    }
    return false;
  }
  if (ticked_[r]) return false;
  if (run.empty()) {
    // The first tick starts a run only on a tickable row; otherwise true asks for the notice.
    if (!Tickable(row)) return true;
    ticked_[r] = true;
    return false;
  }
  // Extend the run towards the row, stopping before the first row that cannot be ticked.
  const int step = row > run.back() ? 1 : -1;
  // Walks from the run end nearest the row up to the row itself. With run 3-4 and row 7 it ticks
  // 5, 6 and 7; a blocker at 6 leaves 3-5 ticked and returns true.
  for (int i = (step > 0 ? run.back() : run.front()) + step; i != row + step; i += step) {
    if (!Tickable(i)) return true;
    ticked_[static_cast<std::size_t>(i)] = true;
  }
  return false;
}

bool FileSelectModel::TickAll(bool on, int selectedRow) {
  // Ticks are cleared first, so unticking or an empty list ends with none ticked.
  std::fill(ticked_.begin(), ticked_.end(), false);
  if (!on || rowCount() == 0) return false;
  if (mode_ != FileSelectMode::kJoin) {
    std::fill(ticked_.begin(), ticked_.end(), true);
    return false;
  }
  // An out-of-range selected row, including -1, falls back to row 0.
  const int start = selectedRow >= 0 && selectedRow < rowCount() ? selectedRow : 0;
  if (!Tickable(start)) return true;
  int first = start, last = start;
  while (first > 0 && Tickable(first - 1)) --first;
  while (last + 1 < rowCount() && Tickable(last + 1)) ++last;
  for (int i = first; i <= last; ++i) ticked_[static_cast<std::size_t>(i)] = true;
  // In join, true means a row that cannot be ticked stopped the run before one end of the list.
  return first > 0 || last + 1 < rowCount();
}

void FileSelectModel::TrimRun() {
  if (mode_ != FileSelectMode::kJoin) return;
  bool cut = false;
  for (int i = 0; i < rowCount(); ++i) {
    if (!ticked(i)) continue;
    // From the first ticked row that fails Tickable onward, every ticked row is unticked, keeping
    // only the front part of the run.
    if (cut || !Tickable(i)) {
      cut = true;
      ticked_[static_cast<std::size_t>(i)] = false;
    }
  }
}

std::int64_t FileSelectModel::TotalMb(int camera) const {
  std::int64_t bytes = 0;
  for (int i = 0; i < rowCount(); ++i) {
    if (!ticked(i)) continue;
    const sMOVIEENTRY& e = entry(i);
    // Camera -1 adds both sizes; negative sizes count as 0.
    if (camera != 1) bytes += std::max<std::int64_t>(0, e.sizes[0]);
    if (camera != 0) bytes += std::max<std::int64_t>(0, e.sizes[1]);
  }
  // Bytes are summed before dividing, so two 0.6 MiB movies total 1 MiB, where SizeMb shows 0 for
  // each.
  return bytes / kMiB;
}

int FileSelectModel::MovieCount(int camera) const {
  int n = 0;
  for (int i = 0; i < rowCount(); ++i) n += ticked(i) && HasMovie(i, camera);
  return n;
}

bool FileSelectModel::ChosenOver(int camera) const {
  if (mode_ != FileSelectMode::kJoin) return false;
  // Limits count only for a chosen camera in join, so delete and save are never over.
  return camera == 0 ? front_ : rear_;
}

bool FileSelectModel::OverSize(int camera) const {
  return ChosenOver(camera) && TotalMb(camera) > kJoinSizeLimitMb;
}

bool FileSelectModel::OverCount(int camera) const {
  return ChosenOver(camera) && MovieCount(camera) > kJoinCountLimit;
}

bool FileSelectModel::OkEnabled() const {
  if (mode_ == FileSelectMode::kDelete) {
    for (int i = 0; i < rowCount(); ++i) {
      if (ticked(i) && (entry(i).sizes[0] > 0 || entry(i).sizes[1] > 0)) return true;
    }
    return false;
  }
  // Save, and a join with upload, need one movie per chosen camera; a plain join needs two.
  const int n = (mode_ == FileSelectMode::kSave || upload_) ? 1 : 2;
  if (!front_ && !rear_) return false;
  if (front_ && MovieCount(0) < n) return false;
  // The rear count is checked in join, and in save only when the front box is off.
  if (rear_ && (mode_ == FileSelectMode::kJoin || !front_) && MovieCount(1) < n) return false;
  return true;
}

int FileSelectModel::OkRefusal() const {
  if (OverSize(0) || OverSize(1)) return uitext::kSizeExceeded;
  if (OverCount(0) || OverCount(1)) return uitext::kTooManyFiles;
  return 0;
}

EntryVector FileSelectModel::Result() const {
  EntryVector out;
  for (int i = 0; i < rowCount(); ++i) {
    if (ticked(i)) out.push_back(entry(i));
  }
  return out;
}

}  // namespace quillar
