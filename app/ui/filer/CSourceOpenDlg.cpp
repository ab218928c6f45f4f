/*
 * Builds the source window. Three check buttons choose card, folder or file, and each row has its
 * drive list or path box. Choose keeps the chosen row checked and re-evaluates OK through
 * UpdateOk. The starting values and the starting row come from the SOURCE settings, and picking a
 * drive, typing a path or browsing switches to that row. ClickOk writes the kind and its value
 * back to the settings before accepting. BrowseFolderSetting opens the folder dialog at a
 * remembered folder.
 */
#include "app/ui/filer/CSourceOpenDlg.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "app/Settings.h"
#include "app/ui/controls/CSkinCheckButton.h"
#include "app/ui/controls/SkinContext.h"

namespace quillar::ui {

namespace {

QString Setting(std::string_view section, std::string_view key) {
  return QString::fromStdString(ReadSetting(section, key));
}

QString SettingsFolder() { return QString::fromStdString(ProcessSettings().folder().string()); }

}  // namespace

QString BrowseFolderSetting(QWidget* owner, const char* section, const char* key, const QString& title) {
  QString start = Setting(section, key);
  // Falls back to the settings folder when nothing is stored or the stored folder is no longer a
  // directory.
  if (start.isEmpty() || !QFileInfo(start).isDir()) start = SettingsFolder();
  return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
}

CSourceOpenDlg::CSourceOpenDlg(QWidget* owner, const std::vector<std::filesystem::path>& drives)
    : CSkinDialog(owner) {
  setModal(true);
  setFont(SharedFont(10));
  resize(S(540), S(250));
  setWindowTitle(Text(this, uitext::kSourceCaption));
  // The caption's close button sends kCmdSourceClose, which OnCommand turns into a reject.
  AddCloseButton(kCmdSourceClose);
  const int texts[3] = {uitext::kSourceSdCard, uitext::kSourceFolder, uitext::kSourceFile};
  for (int i = 0; i < 3; ++i) {
    // Buttons are stacked 50 units apart from y 50: card at 50, folder at 100 and file at 150,
    // level with the drive list and the path boxes. Their command ids are 38700 to 38702.
    choices_[i] = new CSkinCheckButton(327, Text(this, texts[i]), QRect(S(30), S(50 + 50 * i), S(120), S(26)), this, 38700 + i);
    connect(choices_[i], &CSkinCheckButton::commandTriggered, this, [this, i](int) { Choose(i); });
  }
  drives_ = new QComboBox(this);
  drives_->setObjectName(QStringLiteral("38800"));
  drives_->setGeometry(S(150), S(50), S(300), S(26));
  for (const auto& d : drives) drives_->addItem(QString::fromStdString(d.string()));
  // The last drive is preselected. With no drives this is index -1, so the card row keeps OK
  // disabled.
  drives_->setCurrentIndex(drives_->count() - 1);
  connect(drives_, &QComboBox::activated, this, [this] { Choose(kChoiceCard); });
  folderBox_ = new QLineEdit(Setting(setting::kSource, setting::kFolder), this);
  folderBox_->setGeometry(S(150), S(100), S(300), S(26));
  fileBox_ = new QLineEdit(Setting(setting::kSource, setting::kFile), this);
  fileBox_->setGeometry(S(150), S(150), S(300), S(26));
  // Any edit rechecks OK, because an empty box for the chosen row disables it.
  for (QLineEdit* e : {folderBox_, fileBox_}) connect(e, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  // Typing a path chooses its row, so that OK opens what was typed.
  connect(folderBox_, &QLineEdit::textEdited, this, [this] { Choose(kChoiceFolder); });
  connect(fileBox_, &QLineEdit::textEdited, this, [this] { Choose(kChoiceFile); });
  auto* folderDots = new QPushButton(QStringLiteral("..."), this);
  folderDots->setGeometry(S(470), S(100), S(40), S(26));
  connect(folderDots, &QPushButton::clicked, this, [this] { BrowseFolder(); });
  auto* fileDots = new QPushButton(QStringLiteral("..."), this);
  fileDots->setGeometry(S(470), S(150), S(40), S(26));
  connect(fileDots, &QPushButton::clicked, this, [this] { BrowseFile(); });
  ok_ = new QPushButton(Text(this, uitext::kOk), this);
  ok_->setGeometry(S(300), S(200), S(100), S(26));
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, [this] { ClickOk(); });
  cancel_ = new QPushButton(Text(this, uitext::kCancel), this);
  cancel_->setGeometry(S(410), S(200), S(100), S(26));
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });

  // These are the default pickers, replaceable through the public members. An empty result, as on
  // cancel, makes BrowseFolder and BrowseFile change nothing.
  pickFolder = [this](const QString& start) {
    return QFileDialog::getExistingDirectory(this, Text(this, uitext::kMovieFolderPrompt), start,
                                             QFileDialog::ShowDirsOnly);
  };
  pickFile = [this](const QString& start) {
    return QFileDialog::getOpenFileName(this, QString(), start,
                                        QStringLiteral("Movie Files (*.mp4 *.MP4);;All Files (*)"));
  };

  const std::string select = ReadSetting(setting::kSource, setting::kSelect);
  // Any stored value other than "FOLDER" or "FILE", including none, starts on the card row.
  Choose(select == "FOLDER" ? kChoiceFolder : select == "FILE" ? kChoiceFile : kChoiceCard);
  // The window is centred on the owner's screen, else the primary screen; with no screen it keeps
  // its default position.
  QScreen* s = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (s) move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void CSourceOpenDlg::Choose(int choice) {
  choice_ = choice;
  // Only the chosen button is checked. An out-of-range choice unchecks all three, and UpdateOk's
  // default case then leaves OK disabled.
  for (int i = 0; i < 3; ++i) choices_[i]->SetChecked(i == choice);
  UpdateOk();
}

void CSourceOpenDlg::UpdateOk() {
  bool ok = false;
  switch (choice_) {
    // The card row needs a selected drive; the folder and file rows only need non-empty text, and
    // whether the path exists is not checked.
    case kChoiceCard: ok = drives_->currentIndex() >= 0; break;
    case kChoiceFolder: ok = !folderBox_->text().isEmpty(); break;
    case kChoiceFile: ok = !fileBox_->text().isEmpty(); break;
    default: break;
  }
  ok_->setEnabled(ok);
}

void CSourceOpenDlg::BrowseFolder() {
  QString start = folderBox_->text();
  if (start.isEmpty()) start = SettingsFolder();
  const QString chosen = pickFolder ? pickFolder(start) : QString();
  if (chosen.isEmpty()) return;
  // The chosen folder is stored with native separators, while a chosen file is stored as the
  // picker returned it.
  folderBox_->setText(QDir::toNativeSeparators(chosen));
  Choose(kChoiceFolder);
}

void CSourceOpenDlg::BrowseFile() {
  QString start = QFileInfo(fileBox_->text()).absolutePath();
  // absolutePath of an empty text is not a useful start, so an empty box, like a folder that no
  // longer exists, starts at the home folder.
  if (fileBox_->text().isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
  const QString chosen = pickFile ? pickFile(start) : QString();
  if (chosen.isEmpty()) return;
  fileBox_->setText(chosen);
  Choose(kChoiceFile);
}

void CSourceOpenDlg::ClickOk() {
  // OK is rechecked because ClickOk is public and can be called directly; when it is disabled, the
  // window stays open and nothing is written.
  UpdateOk();
  if (!ok_->isEnabled()) return;
  switch (choice_) {
    case kChoiceCard:
      // Each case writes the row kind first, then only that row's value; the other rows' stored
      // values keep what they had before.
      WriteSetting(setting::kSource, setting::kSelect, "SD");
      WriteSetting(setting::kSource, setting::kSd, drives_->currentText().toStdString());
      break;
    case kChoiceFolder:
      WriteSetting(setting::kSource, setting::kSelect, "FOLDER");
      WriteSetting(setting::kSource, setting::kFolder, folderBox_->text().toStdString());
      break;
    case kChoiceFile:
      WriteSetting(setting::kSource, setting::kSelect, "FILE");
      WriteSetting(setting::kSource, setting::kFile, fileBox_->text().toStdString());
      break;
    default:
      break;
  }
  accept();
}

void CSourceOpenDlg::OnCommand(int commandId) {
  // Closing rejects without writing any settings; every other command goes to the base dialog.
  if (commandId == kCmdSourceClose) {
    reject();
    return;
  }
  CSkinDialog::OnCommand(commandId);
}

}  // namespace quillar::ui
