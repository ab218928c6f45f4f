#pragma once
// The conversion window: a looping preview of the recording's front picture as the converted
// panorama (black band, red outlines of the mask areas), where drags add mask areas, with
// "一つ戻る" (remove the last area), "全て削除" (remove all), the "音声の除去" box and OK /
// Cancel. A combined movie is first split into temporary files in a folder of its own, and the
// preview runs on a worker thread that the window joins whenever it closes; the temporary files
// go with it.
//
// Threads: the window lives on the user-interface thread; the preview worker decodes and draws
// into a picture under a lock and asks the window to repaint; masks are edited through the
// MaskEditor, whose lock the drawing also takes.
#include <QImage>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/controls/CSkinDialog.h"
#include "mp4/Family.h"
#include "playcore/Masks.h"

class QPushButton;

namespace quillar::ui {

class CSkinCheckButton;
class CConvertDlg;

constexpr int kCmdMaskUndo = 35;
constexpr int kCmdMaskClear = 34;
constexpr int kCmdRemoveSound = 34469;
constexpr int kCmdConvertClose = 27;

// The preview area: shows the newest preview picture scaled to its size and turns mouse drags
// into mask edits.
class CConvertMovieStatic : public QWidget {
  Q_OBJECT
public:
  CConvertMovieStatic(CConvertDlg* dialog, QWidget* parent);

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

private:
  CConvertDlg* dialog_;
  bool captured_ = false;
};

class CConvertDlg : public CSkinDialog {
  Q_OBJECT
public:
  // source: the recording's front movie (or combined movie) of the family; flip: the band goes
  // to the bottom; temporaryFolder: where a combined movie is split (the cache folder when empty).
  CConvertDlg(QWidget* owner, std::filesystem::path source, Family family, bool flip,
              std::filesystem::path temporaryFolder = {});
  ~CConvertDlg() override;

  // Prepares the preview (splitting a combined movie) and starts the worker. False when that
  // failed; the window is then closed.
  bool Prepare();

  // The answers once the window ended with OK.
  const std::vector<MaskArea>& masks() const { return masks_; }
  bool removeSound() const { return removeSound_; }
  // The preview could not be prepared or started.
  bool failed() const { return failed_; }

  // Mask commands (1 start, 2 drag, 3 end, 4 remove last, 5 remove all) in preview pixels.
  void EditMasks(int command, int x, int y);
  void RefreshMaskButtons();

  QWidget* preview() const { return preview_; }
  QPushButton* undoButton() const { return undo_; }
  QPushButton* clearButton() const { return clear_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  CSkinCheckButton* soundBox() const { return sound_; }
  const std::filesystem::path& previewPath() const { return previewPath_; }
  // The folder holding the split files while the window is open (empty for a plain movie).
  const std::filesystem::path& splitFolder() const { return splitFolder_; }
  // Pictures the worker has drawn so far.
  int picturesShown() const { return shown_.load(); }
  bool previewRunning() const { return worker_.joinable(); }
  // A copy of the newest picture (surface size).
  QImage LatestPicture() const;

  void done(int result) override;
  void OnCommand(int commandId) override;

protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* e) override;

private:
  friend class CConvertMovieStatic;
  void Layout();
  // The worker: plays the preview movie into pictures of `shown` size until the window closes.
  void PreviewLoop(float frameRate, QSize shown);
  // Stops and joins the worker, keeps the masks, removes the split files.
  void CloseConversionDialog();

  std::filesystem::path source_;
  Family family_;
  std::filesystem::path temporaryFolder_;
  std::filesystem::path previewPath_;
  std::filesystem::path splitFolder_;
  bool flip_;
  MaskEditor editor_;
  std::vector<MaskArea> masks_;
  bool removeSound_ = false;
  bool failed_ = false;
  bool closed_ = false;

  CConvertMovieStatic* preview_ = nullptr;
  QPushButton* undo_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  CSkinCheckButton* sound_ = nullptr;

  std::thread worker_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool closing_ = false;
  mutable std::mutex pictureLock_;
  QImage picture_;
  std::atomic<int> shown_{0};
};

// Shows the conversion window for a movie, modal. True with the masks and the sound choice on
// OK; false on Cancel, and after showing UI text 171 when the preview could not be prepared.
bool RunConversionDialog(QWidget* owner, const std::filesystem::path& source, Family family, bool flip,
                         std::vector<MaskArea>& masks, bool& removeSound);

}  // namespace quillar::ui
