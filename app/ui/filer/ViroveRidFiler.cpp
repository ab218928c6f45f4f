// Main window: the file manager's side — filling it from the source found at start-up, the
// source change, the filter commands, the source removal and the long jobs (CFilerHost).
#include <QCoreApplication>
#include <QFileInfo>

#include "app/ProductSelection.h"
#include "app/Settings.h"
#include "app/ui/controls/CMsgDlg.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/filer/CFilerHost.h"
#include "app/ui/main/CModelSelectDlg.h"
#include "app/ui/main/ViroveRid.h"

namespace quillar::ui {

namespace {

FilerSourceKind KindOf(SourceKind kind) {
  switch (kind) {
    case SourceKind::kCard: return FilerSourceKind::kCard;
    case SourceKind::kFolder: return FilerSourceKind::kFolder;
    case SourceKind::kFile: return FilerSourceKind::kFile;
    case SourceKind::kNone: break;
  }
  return FilerSourceKind::kNone;
}

SourceKind SourceKindOf(FilerSourceKind kind) {
  switch (kind) {
    case FilerSourceKind::kCard: return SourceKind::kCard;
    case FilerSourceKind::kFolder: return SourceKind::kFolder;
    case FilerSourceKind::kFile: return SourceKind::kFile;
    case FilerSourceKind::kNone: break;
  }
  return SourceKind::kNone;
}

DialogAnswer AskModel(int variant) {
  CModelSelectDlg dlg(nullptr, variant);
  return dlg.exec() == QDialog::Accepted ? DialogAnswer::kFirst : DialogAnswer::kSecond;
}

}  // namespace

void ViroveRid::CreateFilerHost() {
  CFilerHost::Hooks hooks;
  hooks.jobState = [this](bool running) {
    if (running) ApplyListState(mainwin::ListState::kOpening, fileManager_->rowCount() > 0);
  };
  hooks.listChanged = [this](bool listExists, bool hasItems) {
    ApplyListState(listExists ? mainwin::ListState::kListPresent : mainwin::ListState::kNoList, hasItems);
  };
  hooks.acceptProduct = [this](const std::string& word) {
    SelectionDialogs dialogs = options_.dialogs;
    if (!dialogs.askProduct) dialogs.askProduct = [] { return AskModel(0); };
    if (!dialogs.askOperatingMode) dialogs.askOperatingMode = [] { return AskModel(1); };
    return SelectProduct(word, selection_, dialogs, ProcessSettings()) == ProductSelectionResult::kAccepted;
  };
  hooks.sourceChanged = [this](FilerSourceKind kind) {
    source_.kind = SourceKindOf(kind);
    source_.path = fileManager_->sourcePath().toStdString();
    joinOrConvert_ = kind == FilerSourceKind::kCard;
    fileManager_->Relayout();
    RefreshToolbarLook();
  };
  hooks.sourceRemoved = [this] {
    source_ = DetectedSource{};
    if (isFullScreenState()) ToggleFullScreen();
    // Started from the card that went away: nothing can run any more.
    if (!QFileInfo::exists(QCoreApplication::applicationFilePath())) OnCommand(kCmdClose);
  };
  filerHost_ = new CFilerHost(this, fileManager_, progress_, std::move(hooks));
  if (options_.useVolumes) filerHost_->volumes = [this] { return options_.volumes; };
  if (source_.kind != SourceKind::kNone) {
    filerHost_->Fill(QString::fromStdString(source_.path.string()), KindOf(source_.kind));
  }
}

}  // namespace quillar::ui
