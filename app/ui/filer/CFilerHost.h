#pragma once
// The main window's side of the file manager: the source change, the filter commands, the
// source removal, and the long jobs (CSV export, join, save, delete) that run on a worker thread
// behind the progress strip. The window forwards its commands and posted messages here.
//
// The worker never touches a window: it posts kMsgJobProgress, kMsgJobEnded and kMsgDeleteDone
// to the window, and asks its OK/Cancel questions through a blocking call
// into the user-interface thread. Everything else runs on the user-interface thread.
#include <QObject>
#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "app/ui/WindowMessages.h"
#include "app/ui/filer/FileSelectModel.h"
#include "app/ui/filer/FilerSource.h"
#include "catalogue/Job.h"
#include "playcore/Masks.h"

class QWidget;

namespace quillar::ui {

class CFilerContainerDlg;
class CSkinProgressBarCtrl;

enum FilerCommand : int {
  kCmdStop = 38000,
  kCmdJoinOrConvert = 38007,
  kCmdSave = 38008,
  kCmdSourceChange = 38014,
  kCmdSettingsWindow = 38016,
  kCmdDelete = 38015,
  kCmdCsv = 38017,
};

// What the selection window answered.
struct SelectionAnswer {
  EntryVector chosen;
  int camera = kCameraNone;
  bool upload = false;
};

class CFilerHost : public QObject {
  Q_OBJECT
public:
  // What the window does for the host.
  struct Hooks {
    // A job starts (true: everything disabled) or ended (false: controls back).
    std::function<void(bool running)> jobState;
    // The list was filled, emptied or cleared (no source: false, false).
    std::function<void(bool listExists, bool hasItems)> listChanged;
    // A card with this product word was chosen: false refuses the new source.
    std::function<bool(const std::string& productWord)> acceptProduct;
    std::function<void(FilerSourceKind kind)> sourceChanged;
    // Closes the recording that plays before a job touches files.
    std::function<void()> closePlayback;
    // The source went away (after the list was cleared).
    std::function<void()> sourceRemoved;
    // A completed deletion refilled the list; `emptyCard`: the card has no recording left.
    std::function<void(bool emptyCard)> deletionRefilled;
    // The settings command and the settings window's message kMsgSettingChanged (wParam, lParam).
    std::function<void()> showSettings;
    std::function<void(int, int)> settingChanged;
  };

  CFilerHost(QWidget* window, CFilerContainerDlg* filer, CSkinProgressBarCtrl* progress, Hooks hooks);
  ~CFilerHost() override;

  // Commands 38000, 38007, 38008, 38014, 38015, 38017 and 39000-39005; false when not handled.
  bool OnCommand(int command);
  // Messages kMsgJobProgress, kMsgJobEnded, kMsgDeleteDone and kMsgSourceRemoved; false when not
  // handled.
  bool OnMessage(int message, qintptr wParam, qintptr lParam);

  bool jobRunning() const { return worker_.joinable(); }
  bool jobSucceededFlag() const { return succeeded_.load(); }
  // Clears the running flag and waits for the worker (shutdown).
  void StopAndWait();

  // Fills the file manager from a source and reports the list to the window.
  void Fill(const QString& path, FilerSourceKind kind, Family family);

  // ---- Dialogs, replaceable (tests) ---------------------------------------------------------
  // The source window; true on OK (the choice is then in the settings).
  std::function<bool()> chooseSource;
  std::function<bool(FileSelectMode, const EntryVector& current, const EntryVector& all, SelectionAnswer&)> selectFiles;
  // The remembered-folder browser of FOLDERPATH/key with the title's UI text.
  std::function<QString(const char* key, int titleText)> browseFolder;
  // An OK/Cancel question (UI text, caption UI text); true for OK.
  std::function<bool(int text, int caption)> ask;
  // A message (text, caption).
  std::function<void(const QString& text, const QString& caption)> inform;
  // The conversion window for a recording (its frame rate given): fills the masks and the sound
  // choice; false cancels. Without it the conversion runs without masks, keeping the sound.
  std::function<bool(const sMOVIEENTRY&, float frameRate, std::vector<MaskArea>& masks, bool& removeSound)>
      chooseMasks;
  // The removable volumes for the source window.
  std::function<std::vector<std::filesystem::path>()> volumes;

  // The last job's outcome as shown: 0 none, 49 completion, else the failure text.
  int lastJobText() const { return lastJobText_; }

signals:
  // A job ended and its messages were shown.
  void jobFinished(int shownText);

private:
  void ChangeSource();
  void StartCsv();
  void StartJoin();
  void StartConvert();
  void StartSave();
  void StartDelete();
  void StartJob(std::function<void()> body);
  // Every job's progress, questions and closing of playback go through the window.
  void BindJobCallbacks(JobCallbacks& callbacks);
  // On the worker once a job returned: a failure's text for OnJobEnded (the job's own, else
  // `failedText`) and its log line under `logTag`; then `successMessage` after a success,
  // kMsgJobEnded otherwise.
  void FinishJob(const JobOutcome& outcome, const char* logTag, int failedText,
                 int successMessage = kMsgJobEnded);
  bool AskFromWorker(int text);
  void ClosePlaybackFromWorker();
  void OnJobEnded();
  void OnDeleteDone();

  QWidget* window_;
  CFilerContainerDlg* filer_;
  CSkinProgressBarCtrl* progress_;
  Hooks hooks_;
  std::thread worker_;
  std::atomic<bool> running_{false};
  std::atomic<bool> succeeded_{false};
  std::atomic<int> failureText_{0};
  std::atomic<bool> finished_{true};
  bool stopped_ = false;
  int lastJobText_ = 0;
};

}  // namespace quillar::ui
