#pragma once
// The source window: where recordings come from, a recorder card (one of the removable drives),
// a folder or one movie file. OK stores the choice under "SOURCE" in the settings; the caller
// reads it back from there.
#include <filesystem>
#include <functional>
#include <vector>

#include "app/ui/controls/CSkinDialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace quillar::ui {

class CSkinCheckButton;

enum SourceChoice : int { kChoiceCard = 0, kChoiceFolder = 1, kChoiceFile = 2 };
constexpr int kCmdSourceClose = 24;

class CSourceOpenDlg : public CSkinDialog {
  Q_OBJECT
public:
  // `drives`: the removable volumes in drive order.
  CSourceOpenDlg(QWidget* owner, const std::vector<std::filesystem::path>& drives);

  int choice() const { return choice_; }
  void Choose(int choice);
  QComboBox* driveList() const { return drives_; }
  QLineEdit* folderBox() const { return folderBox_; }
  QLineEdit* fileBox() const { return fileBox_; }
  QPushButton* okButton() const { return ok_; }
  // Closes without storing anything, as the caption's close button does.
  QPushButton* cancelButton() const { return cancel_; }
  CSkinCheckButton* choiceButton(int choice) const { return choices_[choice]; }
  // "..." of the folder and file rows; the system pickers unless replaced.
  void BrowseFolder();
  void BrowseFile();
  std::function<QString(const QString& start)> pickFolder;
  std::function<QString(const QString& start)> pickFile;
  // Writes the choice to the settings and closes with Accepted.
  void ClickOk();
  void OnCommand(int commandId) override;

private:
  void UpdateOk();

  int choice_ = kChoiceCard;
  CSkinCheckButton* choices_[3] = {};
  QComboBox* drives_ = nullptr;
  QLineEdit* folderBox_ = nullptr;
  QLineEdit* fileBox_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// The folder browser with a remembered start folder: starts at the folder stored under
// section/key (the settings folder when none is stored) and returns the chosen folder, or an
// empty text when the user cancels. The caller stores the folder after its job succeeded.
QString BrowseFolderSetting(QWidget* owner, const char* section, const char* key, const QString& title);

}  // namespace quillar::ui
