#pragma once
// The file selection window of the delete, join and save commands: a list of recordings with
// tick boxes and their front and rear sizes, the show-all and tick-all boxes, the camera boxes,
// the upload box, the totals and OK. The rules live in FileSelectModel; this window shows them.
#include <QTimer>

#include "app/ui/controls/CSkinDialog.h"
#include "app/ui/filer/FileSelectModel.h"

class QLabel;
class QPushButton;
class QTreeWidgetItem;

namespace quillar::ui {

class CSkinCheckButton;
class CSkinListCtrl;

enum SelectBox : int { kBoxShowAll = 1004, kBoxTickAll = 1005, kBoxFront = 1006, kBoxRear = 1007, kBoxUpload = 1008 };
constexpr int kCmdSelectClose = 23;
constexpr int kTimerSkippedNotice = 300;

class CFileSelectDlg : public CSkinDialog {
  Q_OBJECT
public:
  // The caller's lists are copied (at most 1500 entries each). When the current list is longer,
  // UI text 107 is shown (through `showMessage`) once the window opens.
  CFileSelectDlg(QWidget* owner, FileSelectMode mode, const EntryVector& current, const EntryVector& all);

  FileSelectModel& model() { return model_; }
  const EntryVector& result() const { return result_; }
  int cameraChoice() const { return model_.CameraChoice(); }
  bool upload() const { return model_.upload(); }

  // Clicks as the user makes them (the tests drive the window through these too).
  void ClickRow(int row);
  // Toggles the box as a click does, then applies it.
  void ClickBox(int id);
  void ClickOk();
  CSkinListCtrl* list() const { return list_; }
  CSkinCheckButton* box(int id) const;
  QPushButton* okButton() const { return ok_; }
  QLabel* total(int camera) const { return camera == 1 ? rearTotal_ : frontTotal_; }
  bool noticePending() const { return notice_.isActive(); }

  // Shows a text with a caption; a skinned message box unless replaced.
  std::function<void(int text, const QString& caption)> showMessage;

  void OnCommand(int commandId) override;

protected:
  void showEvent(QShowEvent*) override;
  void paintEvent(QPaintEvent*) override;

private:
  void FillRows();
  void SyncFromModel();
  void AfterTick(bool stopped);
  // A box changed its state (by a click): the model decides what holds.
  void OnBox(int id);

  FileSelectModel model_;
  EntryVector result_;
  CSkinListCtrl* list_ = nullptr;
  CSkinCheckButton* boxes_[5] = {};
  QPushButton* ok_ = nullptr;
  QLabel* frontTotal_ = nullptr;
  QLabel* rearTotal_ = nullptr;
  QTimer notice_;
  bool syncing_ = false;
  bool limitShown_ = false;
};

}  // namespace quillar::ui
