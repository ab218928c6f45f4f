/*
 * Links the file manager column to the viewer's commands, its posted messages and its long jobs
 * (CSV export, join, convert, save, delete). OnCommand refuses each job command while jobRunning()
 * reports a job, and otherwise gathers the choices on the user-interface thread. StartJob then
 * runs the job body on one worker std::thread that shares running_ as the stop flag. The worker
 * posts progress as kMsgJobProgress and asks questions or closes playback through blocking queued
 * calls back to this object. It ends by posting kMsgJobEnded, or kMsgDeleteDone first, and
 * OnMessage turns that into OnJobEnded, which joins the thread and reports. The dialogs are
 * std::function members that the owner can replace.
 */
#include "app/ui/filer/CFilerHost.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QWidget>

#include "app/Settings.h"
#include "app/StartupSource.h"
#include "app/ui/controls/CMsgDlg.h"
#include "app/ui/controls/CSkinProgressBarCtrl.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"
#include "app/ui/filer/CFileSelectDlg.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/filer/CSourceOpenDlg.h"
#include "catalogue/CsvExport.h"
#include "catalogue/Deletion.h"
#include "mp4/JoinJob.h"
#include "mp4/Save.h"
#include "mp4/convert/ConvertJob.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/Volumes.h"
#include "text/UiText.h"

namespace quillar::ui {

namespace fs = std::filesystem;

namespace {

// Goes through the UTF-8 std::string that QString::toStdString returns.
fs::path ToPath(const QString& s) { return fs::path(s.toStdString()); }

}  // namespace

// Each default below opens a modal dialog on window_. The QObject parent is the window, so the
// host is destroyed with it.
CFilerHost::CFilerHost(QWidget* window, CFilerContainerDlg* filer, CSkinProgressBarCtrl* progress, Hooks hooks)
    : QObject(window), window_(window), filer_(filer), progress_(progress), hooks_(std::move(hooks)) {
  volumes = [] { return ListRemovableVolumes(); };
  // True only when the dialog is accepted. ChangeSource then reads the chosen source back from the
  // settings, not from the dialog.
  chooseSource = [this] {
    CSourceOpenDlg dlg(window_, volumes ? volumes() : std::vector<fs::path>{});
    return dlg.exec() == QDialog::Accepted;
  };
  // False on cancel and also when nothing is ticked, so no job ever starts with an empty
  // selection.
  selectFiles = [this](FileSelectMode mode, const EntryVector& current, const EntryVector& all, SelectionAnswer& answer) {
    CFileSelectDlg dlg(window_, mode, current, all);
    if (dlg.exec() != QDialog::Accepted) return false;
    answer.chosen = dlg.result();
    answer.camera = dlg.cameraChoice();
    answer.upload = dlg.upload();
    return !answer.chosen.empty();
  };
  // Callers treat an empty result as no folder chosen and start nothing.
  browseFolder = [this](const char* key, int titleText) {
    return BrowseFolderSetting(window_, "FOLDERPATH", key, Text(window_, titleText));
  };
  ask = [this](int text, int caption) {
    return CMsgBox(window_).Show(Text(window_, text), Text(window_, caption), kMsgOkCancel) == kResultOk;
  };
  inform = [this](const QString& text, const QString& caption) { CMsgBox(window_).Show(text, caption, kMsgOk); };
  // Filter clicks go through OnCommand so that they are ignored while a job runs.
  connect(filer_, &CFilerContainerDlg::filterCommand, this, [this](int command) { OnCommand(command); });
  connect(filer_, &CFilerContainerDlg::sourceWanted, this, [this] { OnCommand(kCmdSourceChange); });
}

// Waits for the worker, whose lambda captures this, so the thread never outlives the host.
CFilerHost::~CFilerHost() { StopAndWait(); }

// ---- Commands -------------------------------------------------------------------------------

bool CFilerHost::OnCommand(int command) {
  // Filter commands are kCmdFilterBase plus the button index. For example, 39002 flips filter 2
  // from its current state, and listChanged then learns whether any rows remain.
  if (command >= kCmdFilterBase && command < kCmdFilterBase + kFilterButtons) {
    if (jobRunning()) return true;
    const int index = command - kCmdFilterBase;
    filer_->SetFilter(index, !filer_->filter(index));
    if (hooks_.listChanged) hooks_.listChanged(true, filer_->rowCount() > 0);
    return true;
  }
  switch (command) {
    case kCmdStop:
      // During a job the stop button ends the job; otherwise it belongs to playback.
      if (!jobRunning()) return false;
      // Clearing running_ is the only stop request given to the worker. The job still ends through
      // the message its body posts.
      running_ = false;
      return true;
    case kCmdSourceChange:
      if (!jobRunning()) ChangeSource();
      return true;
    case kCmdSettingsWindow:
      if (!hooks_.showSettings) return false;
      hooks_.showSettings();
      return true;
    case kCmdCsv:
      if (!jobRunning()) StartCsv();
      return true;
    case kCmdJoinOrConvert:
      // A card's recordings are joined; a folder's or a file's current recording is converted.
      if (jobRunning() || filer_->sourceKind() == FilerSourceKind::kNone) return true;
      if (filer_->sourceKind() == FilerSourceKind::kCard) {
        StartJoin();
      } else {
        StartConvert();
      }
      return true;
    case kCmdSave:
      if (!jobRunning()) StartSave();
      return true;
    case kCmdDelete:
      if (!jobRunning()) StartDelete();
      return true;
    // Any other command is not the host's; false lets the caller handle it.
    default:
      return false;
  }
}

void CFilerHost::Fill(const QString& path, FilerSourceKind kind, Family family) {
  filer_->FillFromSource(path, kind, family);
  // The hooks hear the new kind before the list state. A card without rows gives
  // listChanged(false, false).
  if (hooks_.sourceChanged) hooks_.sourceChanged(kind);
  // A source without recordings leaves the window as without a list.
  const bool hasItems = filer_->rowCount() > 0;
  if (hooks_.listChanged) hooks_.listChanged(hasItems, hasItems);
}

void CFilerHost::ChangeSource() {
  if (!chooseSource || !chooseSource()) return;
  // SELECT picks the kind: "FOLDER" or "FILE", and anything else means a card read from the SD
  // key.
  const std::string select = ReadSetting(setting::kSource, setting::kSelect);
  FilerSourceKind kind = FilerSourceKind::kCard;
  std::string_view key = setting::kSd;
  if (select == "FOLDER") {
    kind = FilerSourceKind::kFolder;
    key = setting::kFolder;
  } else if (select == "FILE") {
    kind = FilerSourceKind::kFile;
    key = setting::kFile;
  }
  // The path of that kind. Trailing slashes are then dropped but a lone "/" is kept, so
  // "/media/card//" becomes "/media/card".
  QString path = QString::fromStdString(ReadSetting(setting::kSource, key));
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  // An empty setting means no path was ever stored for that kind.
  if (path.isEmpty()) return;
  const SourceKind found = ClassifySourcePath(ToPath(path));
  if (found == SourceKind::kNone) {
    // A typed path that is not there: said as for a movie that cannot be opened.
    if (inform) inform(Text(window_, uitext::kOpenMovieFailed), QStringLiteral("ERROR"));
    return;
  }
  // A card's root chosen as a folder is the card it is: its date folders, not "DCIM" and
  // "Delete Folder" as folders of their own.
  if (kind == FilerSourceKind::kFolder && found == SourceKind::kCard) kind = FilerSourceKind::kCard;
  const std::string word = DetectProductWord(ToPath(path));
  // Only a card is offered to acceptProduct; a refusal leaves the current source as it was.
  if (kind == FilerSourceKind::kCard && hooks_.acceptProduct && !hooks_.acceptProduct(word)) {
    return;
  }
  // A card of the other family was refused above; anything else is read as the viewer's family.
  Fill(path, kind, FamilyOfProductWord(word).value_or(ViewerValuesOf(window_).family));
}

// ---- Long jobs ------------------------------------------------------------------------------

void CFilerHost::StartJob(std::function<void()> body) {
  // Every job starts from cleared outcome flags and a progress bar at 0 of 100, shown above the
  // other children.
  if (hooks_.jobState) hooks_.jobState(true);
  progress_->SetRange(0, 100);
  progress_->SetPos(0);
  progress_->show();
  progress_->raise();
  running_ = true;
  succeeded_ = false;
  failureText_ = 0;
  finished_ = false;
  // finished_ is set only after the body has returned, including its final post. StopAndWait
  // relies on it to know that the join will not block.
  worker_ = std::thread([this, body = std::move(body)] {
    body();
    finished_ = true;
  });
}

void CFilerHost::BindJobCallbacks(JobCallbacks& callbacks) {
  // Posts the raw counts; OnMessage turns them into a percentage on the user-interface thread.
  callbacks.progress = [this](int64_t done, int64_t total) {
    PostSkinMessage(window_, kMsgJobProgress, static_cast<qintptr>(done), static_cast<qintptr>(total));
  };
  callbacks.confirm = [this](int text) { return AskFromWorker(text); };
  callbacks.closePlayback = [this] { ClosePlaybackFromWorker(); };
}

// A success sets succeeded_. A failure stores the outcome's own text, or failedText when that is
// 0, and logs the detail. An outcome that is neither sets no flag, so OnJobEnded shows no message.
// Only a success posts successMessage instead of kMsgJobEnded.
void CFilerHost::FinishJob(const JobOutcome& outcome, const char* logTag, int failedText, int successMessage) {
  if (outcome.succeeded) {
    succeeded_ = true;
  } else if (outcome.failed()) {
    failureText_ = outcome.messageText ? outcome.messageText : failedText;
    LogError(logTag, outcome.detail);
  }
  PostSkinMessage(window_, outcome.succeeded ? successMessage : kMsgJobEnded);
}

// Meant for the worker: the lambda runs on this object's thread while the worker waits, which
// keeps the reference to answer valid. Called from that thread itself, a blocking queued call
// would deadlock.
bool CFilerHost::AskFromWorker(int text) {
  bool answer = false;
  QMetaObject::invokeMethod(
      this, [this, text, &answer] { answer = ask && ask(text, uitext::kConfirmCaption); },
      Qt::BlockingQueuedConnection);
  return answer;
}

// The worker waits until playback is closed, so a job never runs while playback still uses its
// files.
void CFilerHost::ClosePlaybackFromWorker() {
  if (!hooks_.closePlayback) return;
  QMetaObject::invokeMethod(this, [this] { hooks_.closePlayback(); }, Qt::BlockingQueuedConnection);
}

void CFilerHost::StartCsv() {
  const QString folder = browseFolder ? browseFolder("CSV_FOLDER", uitext::kOutputFolderPrompt) : QString();
  if (folder.isEmpty()) return;
  const FilerSourceKind kind = filer_->sourceKind();
  // The scan of the whole source (card, folder or file) runs on the worker.
  const fs::path root = ToPath(filer_->sourcePath());
  const fs::path out = ToPath(folder);
  const Family family = filer_->family();
  // Captured so that the worker looks texts up by row and never touches the window.
  const int row = ViewerValuesOf(window_).uiRow;
  StartJob([this, kind, root, out, family, row] {
    const EntryVector entries = CollectAllRecordings(kind, root, family);
    CsvExportCallbacks cb;
    BindJobCallbacks(cb);
    const CsvExportResult r =
        ExportCsvList(entries, out, family, [row](int n) { return UiTextInRow(row, n); }, running_, cb);
    if (r.succeeded) WriteSetting(setting::kFolderPath, setting::kCsvFolder, out.string());
    FinishJob(r, "csv", uitext::kCsvCannotCreate);
  });
}

void CFilerHost::StartJoin() {
  SelectionAnswer answer;
  // The shown, filtered recordings serve as both the current list and the whole list.
  const EntryVector current = filer_->shownEntries();
  if (!selectFiles || !selectFiles(FileSelectMode::kJoin, current, current, answer)) return;
  const QString folder = browseFolder ? browseFolder("CONNECT_FOLDER", uitext::kBackupFolderPrompt) : QString();
  if (folder.isEmpty()) return;
  const fs::path out = ToPath(folder);
  StartJob([this, answer, out]() mutable {
    JoinCallbacks cb;
    BindJobCallbacks(cb);
    cb.workFolder = CacheFolder();
    if (answer.upload) {
      // The conversion window is asked from this thread through the user-interface thread.
      ConversionDialog dialog = [this](const sMOVIEENTRY& first, float rate, std::vector<MaskArea>& masks,
                                       bool& removeSound) {
        // Without a mask dialog the conversion goes on with the masks and sound setting as they
        // are.
        if (!chooseMasks) return true;
        bool ok = false;
        QMetaObject::invokeMethod(
            this, [&] { ok = chooseMasks(first, rate, masks, removeSound); }, Qt::BlockingQueuedConnection);
        return ok;
      };
      cb.upload = MakeJoinUploadHooks(dialog, UploadConversionOptions{}, running_, cb.progress);
    }
    const JoinResult r = JoinRecordings(answer.chosen, out, answer.camera, answer.upload, running_, cb);
    if (r.succeeded) WriteSetting(setting::kFolderPath, setting::kConnectFolder, out.string());
    FinishJob(r, "join", uitext::kJoinFailed);
  });
}

void CFilerHost::StartConvert() {
  // The current row, or row 0 when nothing is current. An empty list makes row 0 out of range, so
  // nothing starts.
  const int row = filer_->currentRow() >= 0 ? filer_->currentRow() : 0;
  if (row >= static_cast<int>(filer_->shownEntries().size())) return;
  const sMOVIEENTRY entry = filer_->shownEntries()[static_cast<std::size_t>(row)];
  // A recording without a front movie is not converted.
  if (entry.frontPath.empty()) return;
  const QString folder = browseFolder ? browseFolder("CONVERT_FOLDER", uitext::kBackupFolderPrompt) : QString();
  if (folder.isEmpty()) return;
  ConvertCommand command;
  command.entry = entry;
  command.folder = ToPath(folder);
  StartJob([this, command] {
    ConvertCallbacks cb;
    BindJobCallbacks(cb);
    if (chooseMasks) {
      cb.chooseMasks = [this, entry = command.entry](float rate, std::vector<MaskArea>& masks, bool& removeSound) {
        bool ok = false;
        QMetaObject::invokeMethod(
            this, [&] { ok = chooseMasks(entry, rate, masks, removeSound); }, Qt::BlockingQueuedConnection);
        return ok;
      };
    }
    const ConvertResult r = ConvertForUpload(command, running_, cb);
    if (r.succeeded && command.rememberFolder)
      WriteSetting(setting::kFolderPath, setting::kConvertFolder, command.folder.string());
    FinishJob(r, "convert", uitext::kConvertFailed);
  });
}

void CFilerHost::StartSave() {
  SelectionAnswer answer;
  const EntryVector current = filer_->shownEntries();
  if (!selectFiles || !selectFiles(FileSelectMode::kSave, current, current, answer)) return;
  const QString folder = browseFolder ? browseFolder("DOWNLOAD_FOLDER", uitext::kBackupFolderPrompt) : QString();
  if (folder.isEmpty()) return;
  const fs::path out = ToPath(folder);
  StartJob([this, answer, out]() mutable {
    SaveCallbacks cb;
    BindJobCallbacks(cb);
    const SaveResult r = SaveRecordings(answer.chosen, out, answer.camera, running_, cb);
    if (r.succeeded) WriteSetting(setting::kFolderPath, setting::kDownloadFolder, out.string());
    FinishJob(r, "save", kSaveFailedText);
  });
}

void CFilerHost::StartDelete() {
  SelectionAnswer answer;
  // The dialog gets the shown rows as current and every recording of the source as the whole list,
  // which its show-all box switches to.
  const EntryVector all = filer_->CollectAllRecordings();
  if (!selectFiles || !selectFiles(FileSelectMode::kDelete, filer_->shownEntries(), all, answer)) return;
  StartJob([this, answer] {
    DeleteCallbacks cb;
    BindJobCallbacks(cb);
    // After a deletion the list is read again (kMsgDeleteDone) before the job ends.
    FinishJob(DeleteRecordings(answer.chosen, running_, cb), "delete", uitext::kDeleteFailed, kMsgDeleteDone);
  });
}

// ---- Messages -------------------------------------------------------------------------------

bool CFilerHost::OnMessage(int message, qintptr wParam, qintptr lParam) {
  // Other messages return false, so the caller still handles them.
  if (stopped_) {
    // After shutdown the window only swallows what the worker posted.
    return message == kMsgJobProgress || message == kMsgJobEnded || message == kMsgDeleteDone ||
           message == kMsgSourceRemoved;
  }
  switch (message) {
    case kMsgJobProgress: {
      // For example, 30 done of 120 gives 25. A total of 0 or less shows 100, and the result is
      // capped at 100.
      const int percent = lParam <= 0 ? 100 : static_cast<int>(std::min<qint64>(100, wParam * 100 / lParam));
      progress_->SetPos(percent);
      progress_->raise();
      progress_->repaint();
      return true;
    }
    case kMsgJobEnded:
      OnJobEnded();
      return true;
    case kMsgSettingChanged:
      if (!hooks_.settingChanged) return false;
      hooks_.settingChanged(static_cast<int>(wParam), static_cast<int>(lParam));
      return true;
    case kMsgDeleteDone:
      OnDeleteDone();
      return true;
    // The list is emptied first, then the hooks learn that nothing is listed and that the source
    // is gone.
    case kMsgSourceRemoved:
      filer_->ClearSource();
      filer_->update();
      if (hooks_.listChanged) hooks_.listChanged(false, false);
      if (hooks_.sourceRemoved) hooks_.sourceRemoved();
      return true;
    default:
      return false;
  }
}

void CFilerHost::OnDeleteDone() {
  // The same source again, nothing current, row 0 selected.
  filer_->setUpdatesEnabled(false);
  filer_->FillFromSource(filer_->sourcePath(), filer_->sourceKind(), filer_->family());
  filer_->setUpdatesEnabled(true);
  // Forgetting the current row first makes SelectRow(0, true) open row 0 again even if it was
  // already current.
  filer_->ClearCurrent();
  if (filer_->rowCount() > 0) filer_->SelectRow(0, true);
  if (hooks_.deletionRefilled) {
    // The list may be empty under a filter or in one folder; the card is empty when no folder
    // holds a recording any more.
    hooks_.deletionRefilled(filer_->sourceKind() == FilerSourceKind::kCard && filer_->rowCount() == 0 &&
                            filer_->CollectAllRecordings().empty());
  }
  // Then kMsgJobEnded, so that OnJobEnded joins the worker and reports completion after the
  // refill.
  succeeded_ = true;
  PostSkinMessage(window_, kMsgJobEnded);
}

void CFilerHost::OnJobEnded() {
  running_ = false;
  // The worker posts its end message as its last act, so this join waits at most for its return.
  if (worker_.joinable()) worker_.join();
  lastJobText_ = 0;
  // A failure text takes precedence over success. A job with neither, such as one that was
  // stopped, leaves lastJobText_ at 0 and shows no message.
  if (const int text = failureText_.exchange(0)) {
    lastJobText_ = text;
    if (inform) inform(Text(window_, text), QStringLiteral("ERROR"));
  } else if (succeeded_.exchange(false)) {
    lastJobText_ = uitext::kCompleted;
    if (inform) inform(Text(window_, uitext::kCompleted), Text(window_, uitext::kFinish));
  }
  progress_->hide();
  if (hooks_.jobState) hooks_.jobState(false);
  if (hooks_.listChanged) hooks_.listChanged(true, filer_->rowCount() > 0);
  emit jobFinished(lastJobText_);
}

void CFilerHost::StopAndWait() {
  // From here OnMessage ignores whatever the worker still posts.
  stopped_ = true;
  running_ = false;
  if (!worker_.joinable()) return;
  // The worker may be waiting for an answer from this thread: keep serving its calls.
  while (!finished_) {
    // Runs the queued meta-calls of AskFromWorker and the other blocking calls; otherwise the
    // waiting worker never reaches finished_ and the join hangs. It polls every 5 ms.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QThread::msleep(5);
  }
  worker_.join();
}

}  // namespace quillar::ui
