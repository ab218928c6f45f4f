// Main window: the file manager's side — filling it from the source found at start-up, the
// source change, the filter commands, the source removal and the long jobs (CFilerHost).
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include "app/ProductSelection.h"
#include "app/RestartRequest.h"
#include "app/Settings.h"
#include "app/StartupSource.h"
#include "platform/Relaunch.h"
#include "app/ui/controls/CMsgDlg.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/convert/CConvertDlg.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/filer/CFilerHost.h"
#include "views/ui/CGSensorDlg.h"
#include "app/ui/main/CModelSelectDlg.h"
#include "app/ui/main/CFlowHost.h"
#include "app/ui/main/ViroveRid.h"
#include "maintenance/ui/CSettingDlg.h"

namespace quillar::ui {

DetectedSource ViroveRid::NamedSource(const QString& rawPath) {
  // Remembered as the source window remembers a choice, so the next start opens it again.
  std::error_code ec;
  const std::filesystem::path path =
      std::filesystem::absolute(std::filesystem::path(rawPath.toStdString()), ec).lexically_normal();
  std::filesystem::path clean = path;
  if (!clean.has_filename() && clean.has_relative_path()) clean = clean.parent_path();
  const SourceKind kind = ClassifySourcePath(clean);
  const std::string text = clean.string();
  switch (kind) {
    case SourceKind::kCard:
      WriteSetting(setting::kSource, setting::kSelect, "SD");
      WriteSetting(setting::kSource, setting::kSd, text);
      break;
    case SourceKind::kFolder:
      WriteSetting(setting::kSource, setting::kSelect, "FOLDER");
      WriteSetting(setting::kSource, setting::kFolder, text);
      break;
    case SourceKind::kFile:
      WriteSetting(setting::kSource, setting::kSelect, "FILE");
      WriteSetting(setting::kSource, setting::kFile, text);
      break;
    case SourceKind::kNone:
      // Said once the window shows, as the source window says it of a movie it cannot open.
      QTimer::singleShot(0, this, [this] {
        if (filerHost_ && filerHost_->inform)
          filerHost_->inform(Text(this, uitext::kOpenMovieFailed), QStringLiteral("ERROR"));
      });
      return {};
  }
  return {kind, clean};
}

void ViroveRid::CreateFilerHost() {
  CFilerHost::Hooks hooks;
  hooks.jobState = [this](bool running) {
    // A job closes the playing recording; afterwards the current one is opened again, held.
    if (running) {
      if (flow_) flow_->JobStarting();
      ApplyListState(mainwin::ListState::kOpening, fileManager_->rowCount() > 0);
    } else if (flow_) {
      flow_->JobEnded();
    }
  };
  hooks.closePlayback = [this] {
    if (flow_) flow_->JobStarting();
  };
  hooks.listChanged = [this](bool listExists, bool hasItems) {
    listExists_ = listExists;
    listHasItems_ = hasItems;
    if (flow_ && !listExists) flow_->SourceRemoved();
    if (flow_ && (flow_->opening() || flow_->loaded())) {
      ApplyFlowControls();
      return;
    }
    ApplyListState(listExists ? mainwin::ListState::kListPresent : mainwin::ListState::kNoList, hasItems);
  };
  hooks.acceptProduct = [this](const std::string& word) {
    SelectionDialogs dialogs = options_.dialogs;
    if (!dialogs.askProduct) dialogs.askProduct = [this] { return AskModelSelection(0, ViewerValuesOf(this)); };
    if (!dialogs.askOperatingMode)
      dialogs.askOperatingMode = [this](Family f) { return AskModelSelection(1, {f, uiRow_}); };
    const bool accepted =
        SelectProduct(word, selection_, dialogs, ProcessSettings()) == ProductSelectionResult::kAccepted;
    SetViewerValues(this, {selection_.family, uiRow_});
    images_.SetFamily(selection_.family);
    return accepted;
  };
  hooks.sourceChanged = [this](FilerSourceKind kind) {
    source_.kind = kind;
    source_.path = fileManager_->sourcePath().toStdString();
    joinOrConvert_ = kind == FilerSourceKind::kCard;
    fileManager_->Relayout();
    RefreshToolbarLook();
  };
  hooks.deletionRefilled = [this](bool emptyCard) {
    if (flow_) flow_->DeletionRefilled(emptyCard);
  };
  hooks.sourceRemoved = [this] {
    source_ = DetectedSource{};
    if (isFullScreenState()) ToggleFullScreen();
    // Started from the card that went away: nothing can run any more.
    if (!QFileInfo::exists(QCoreApplication::applicationFilePath())) OnCommand(kCmdClose);
  };
  // The settings window: created hidden, shown by the settings command.
  settingDlg_ = new CSettingDlg(this, ReadOperatingMode(ProcessSettings()));
  hooks.showSettings = [this] {
    settingDlg_->RefreshAndCentre();
    settingDlg_->show();
    settingDlg_->raise();
  };
  hooks.settingChanged = [this](int param, int state) {
    // Check boxes 0-5 switch event marks of the graph (and through its event list the map);
    // 6-8 ask for another operating mode.
    if (param >= 0 && param <= 5 && graph_) {
      graph_->ApplySettingsSwitch(param, state);
      return;
    }
    RestartActions actions;
    actions.confirm = [this] {
      return CMsgBox(this).Show(Text(this, uitext::kRestartQuestion), Text(this, uitext::kSettingsChangeCaption),
                                kMsgYesNo) == kResultYes;
    };
    actions.setModeChoice = [this](int mode) { settingDlg_->SetModeChoice(mode, true); };
    actions.relaunch = [] { return Relaunch(); };
    actions.shutDown = [this] { OnCommand(kCmdClose); };
    if (HandleRestartRequest(param, selection_.operatingMode, ProcessSettings(), actions) ==
        RestartOutcome::kRelaunchFailed) {
      CMsgBox(this).Show(QStringLiteral("The viewer could not be started again."), QStringLiteral("ERROR"), kMsgOk);
    }
  };
  filerHost_ = new CFilerHost(this, fileManager_, progress_, std::move(hooks));
  if (options_.useVolumes) filerHost_->volumes = [this] { return options_.volumes; };
  // The conversion window of the convert command and of the join's upload option. The
  // conversion runs without the flip mark, so the preview shows it the same way.
  filerHost_->chooseMasks = [this](const sMOVIEENTRY& entry, float, std::vector<MaskArea>& masks, bool& removeSound) {
    return RunConversionDialog(this, entry.frontPath, fileManager_->family(), false, masks, removeSound);
  };
  if (source_.kind != SourceKind::kNone) {
    filerHost_->Fill(QString::fromStdString(source_.path.string()), source_.kind, selection_.family);
  }
}

}  // namespace quillar::ui
