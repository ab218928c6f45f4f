#pragma once
// The file manager: the column beside the movie area with the path box, the trigger filter
// buttons, the item count, the folder tree, the recording list and the note of the movie files
// the list leaves out. It fills itself from a card,
// a folder or one movie file, keeps the recordings of the selected folder, finds a card's
// firmware and data versions and watches the source for removal (message kMsgSourceRemoved to its
// owner).
//
// User-interface thread, except the source watcher, which only posts.
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "app/ui/filer/FilerSource.h"
#include "catalogue/Catalogue.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidgetItem;

namespace quillar::ui {

class CFileListCtrl;
class CFolderTreeCtrl;
class CSkinCheckButton;

constexpr int kFilterButtons = 6;
constexpr int kCmdFilterBase = 39000;

class CFilerContainerDlg : public QWidget {
  Q_OBJECT
public:
  // `owner` receives kMsgSourceRemoved when the source goes away.
  CFilerContainerDlg(QWidget* parent, QObject* owner);
  ~CFilerContainerDlg() override;

  // ---- Source ---------------------------------------------------------------------------
  // Empties everything and fills tree, entries and list from the source (card root, folder or
  // file); selecting the first folder or row opens it through openRecording.
  // Fills the window from a source whose recordings belong to `family`.
  void FillFromSource(const QString& path, FilerSourceKind kind, Family family);
  void ClearSource();
  FilerSourceKind sourceKind() const { return kind_; }
  Family family() const { return family_; }
  const QString& sourcePath() const { return sourcePath_; }
  // Refills the selected folder's recordings (after a job changed files); returns their number.
  int SelectFolder(QTreeWidgetItem* item);
  // The full recording list of the source.
  EntryVector CollectAllRecordings() const;
  // Card only: "%d.%d.%d" and six digits, empty when not found.
  const std::string& firmwareVersion() const { return firmwareVersion_; }
  const std::string& dataVersion() const { return dataVersion_; }
  std::filesystem::path watchedPath() const;

  // ---- Lists ----------------------------------------------------------------------------
  const EntryVector& entries() const { return entries_; }
  const EntryVector& shownEntries() const { return shown_; }
  const EntryVector& folderEntries() const { return folderEntries_; }
  int rowCount() const;
  int currentRow() const;
  // Marks the row as current and selects it; opens it unless it already is the current one
  // (or `reopen`).
  void SelectRow(int row, bool reopen = false);
  // Forgets the current row (nothing is open).
  void ClearCurrent();

  // ---- Filters and controls ----------------------------------------------------------------
  // Sets filter `index` (0..5) and its button, refilters and selects row 0.
  void SetFilter(int index, bool on);
  bool filter(int index) const { return filter_[static_cast<std::size_t>(index)]; }
  void EnableControls(bool on);
  void ShowControls(bool on);
  // Lays the children out for the current size and family.
  void Relayout();

  CFolderTreeCtrl* tree() const { return tree_; }
  CFileListCtrl* list() const { return list_; }
  QLineEdit* pathBox() const { return pathBox_; }
  CSkinCheckButton* filterButton(int i) const { return filterButtons_[static_cast<std::size_t>(i)]; }
  QString countText() const;
  // Where the item count is painted, right-aligned, beside the path box.
  QRect countRect() const;
  // False when there is no source or it holds no recordings: the column then shows a note and
  // a button for the source window instead of the tree and the list.
  bool sourceHasRecordings() const;
  QLabel* emptyNote() const { return emptyNote_; }
  QPushButton* chooseSourceButton() const { return chooseSource_; }
  // The movie files of the listed folder that the list leaves out (damaged end, not an MP4, a
  // name the recorder does not write), found by the same scan that fills the list. The note
  // under the list counts them when there are any; its tooltip names each file and why.
  const SkippedFiles& skippedFiles() const { return skipped_; }
  QLabel* skippedNote() const { return skippedNote_; }
  QString skippedText() const;
  QString skippedToolTip() const;
  // Shows an error text (UI text number, caption "ERROR"); a message box unless replaced.
  std::function<void(int)> showError;

signals:
  // The user or the program chose a recording of the list; the owner opens it.
  void openRecording(int row);
  // A filter button was clicked (command 39000 + index); the owner calls SetFilter.
  void filterCommand(int command);
  // The folder selection filled the list (the owner selects row 0 or moves on).
  void folderFilled(int count);
  // The note's button asks for the source window (command 38014).
  void sourceWanted();

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

private:
  void RefillList();
  void AddChildren(QTreeWidgetItem* parent, const FolderItem& folder);
  void OnTreeSelection();
  void OnListSelection();
  void FindVersions();
  void UpdateEmptyNote();
  void UpdateSkippedNote();

  QObject* owner_;
  FilerSourceKind kind_ = FilerSourceKind::kNone;
  Family family_ = Family::KV20;
  QString sourcePath_;
  EntryVector entries_;
  SerialCounters serials_;  // the running numbers of the recordings this window lists
  EntryVector folderEntries_;
  EntryVector shown_;
  SkippedFiles skipped_;  // of the listed folder
  TriggerFilter filter_{true, true, true, true, true, true, true};
  std::string firmwareVersion_;
  std::string dataVersion_;
  bool filling_ = false;
  bool controlsShown_ = true;

  QLineEdit* pathBox_ = nullptr;
  CFolderTreeCtrl* tree_ = nullptr;
  CFileListCtrl* list_ = nullptr;
  std::array<CSkinCheckButton*, kFilterButtons> filterButtons_{};
  QLabel* emptyNote_ = nullptr;
  QPushButton* chooseSource_ = nullptr;
  QLabel* skippedNote_ = nullptr;
  std::unique_ptr<SourceWatcher> watcher_;
};

}  // namespace quillar::ui
