#pragma once
// The rules of the file selection window, without any window: which recordings it offers, which
// rows can be ticked, the ticked run of a join, the size and count totals, when OK may close and
// what it hands back. The window (CFileSelectDlg) only shows this state and forwards clicks.
//
// Modes: delete (rows ticked independently, one total of both cameras), join (the ticked rows
// always form one contiguous run, limits of 1024 MB and 99 movies per camera) and save (rows
// ticked independently, no limits, at least one movie).
//
// One thread (the window's).
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "mp4/JoinNames.h"

namespace quillar {

enum class FileSelectMode { kDelete, kJoin, kSave };

// Camera choice values handed back are those the join and save jobs take (kCameraFront, ...).

// UI texts of the window's refusals and notices: uitext::kSizeExceeded (a camera's total is above
// 1024 MB), kTooManyFiles (more than 99 movies of a camera), kSomeFilesUnselectable (a run
// stopped at a row that cannot be ticked), captioned kConfirmCaption.

constexpr std::int64_t kJoinSizeLimitMb = 1024;
constexpr int kJoinCountLimit = 99;

class FileSelectModel {
public:
  // `current` is the list the user sees, `all` the full list of the source; each is taken up to
  // kDisplayLimit entries (see currentWasCut()).
  FileSelectModel(FileSelectMode mode, const EntryVector& current, const EntryVector& all);

  FileSelectMode mode() const { return mode_; }
  // The current list held more than kDisplayLimit entries (the window says so, UI text 107).
  bool currentWasCut() const { return currentCut_; }

  // ---- Rows -------------------------------------------------------------------------------
  int rowCount() const { return static_cast<int>(shown_.size()); }
  const sMOVIEENTRY& entry(int row) const { return shown_[static_cast<std::size_t>(row)]; }
  // Display name; in delete mode with the full list shown "<folder>/<display name>".
  std::string RowText(int row) const;
  // Whole mebibytes of the front (camera 0) or rear (camera 1) movie, as the size columns show.
  static std::int64_t SizeMb(std::int64_t bytes);
  bool ticked(int row) const { return ticked_[static_cast<std::size_t>(row)]; }
  // Join and save: the recording is taken into a job already (drawn magenta on yellow).
  bool marked(int row) const;

  // ---- Boxes ------------------------------------------------------------------------------
  bool showAll() const { return showAll_; }
  // Switches between the current and the full list; every tick is cleared.
  void SetShowAll(bool on);
  bool frontBox() const { return front_; }
  bool rearBox() const { return rear_; }
  bool rearBoxEnabled() const { return !(upload_ && mode_ == FileSelectMode::kJoin); }
  bool upload() const { return upload_; }
  void SetFrontBox(bool on);
  void SetRearBox(bool on);
  // Join only: upload needs the front camera; with both chosen the rear box is unticked. The rear
  // box stays disabled while upload is on. Returns the upload state that holds afterwards.
  bool SetUpload(bool on);
  int CameraChoice() const;

  // ---- Ticks ------------------------------------------------------------------------------
  // Join: the recording has a movie above 0 bytes for every ticked camera (and one is ticked).
  // Delete and save: always.
  bool Tickable(int row) const;
  // Ticks or unticks a row by the mode's rules. Returns true when a join run stopped before a row
  // that cannot be ticked (the window then shows the notice half a second later).
  bool SetTick(int row, bool on);
  // Box 1005. Join: the longest run of tickable rows that reaches `selectedRow` (-1: row 0).
  // Others: every row. Unticking clears every tick. Returns true when the join run is cut short
  // by a row that cannot be ticked.
  bool TickAll(bool on, int selectedRow);
  std::vector<int> TickedRows() const;

  // ---- Totals and OK ----------------------------------------------------------------------
  // Mebibytes of the ticked rows: camera 0 front, 1 rear, -1 both (the delete total).
  std::int64_t TotalMb(int camera) const;
  // Ticked rows with a movie of that camera.
  int MovieCount(int camera) const;
  // Join: the camera is chosen and its total or count is over the limit (drawn red).
  bool OverSize(int camera) const;
  bool OverCount(int camera) const;
  bool OkEnabled() const;
  // What OK does: 0 close with the result, else the UI text to show instead (join limits).
  int OkRefusal() const;
  // The ticked entries in list order.
  EntryVector Result() const;

private:
  void Rebuild();
  bool HasMovie(int row, int camera) const;
  bool ChosenOver(int camera) const;
  // After a camera box change: the join run ends before the first row no longer tickable.
  void TrimRun();

  FileSelectMode mode_;
  EntryVector current_;
  EntryVector all_;
  bool currentCut_ = false;
  EntryVector shown_;
  std::vector<bool> ticked_;
  bool showAll_ = false;
  bool front_ = true;
  bool rear_ = false;
  bool upload_ = false;
};

}  // namespace quillar
