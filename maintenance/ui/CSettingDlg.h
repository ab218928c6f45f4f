#pragma once
// The settings window: which kinds of event marks the acceleration graph and the map show, the
// operating mode to use from the next start, and the program version. It stores nothing itself;
// every change goes to its owner as message kMsgSettingChanged (wParam 0-5 check box and its new
// state, 6-8 the mode asked for). Created hidden, shown by the settings command, hidden by its
// close button. User-interface thread only.
#include <QString>

#include "app/ui/WindowMessages.h"
#include "app/ui/controls/CSkinDialog.h"

class QGroupBox;
class QLabel;
class QRadioButton;

namespace quillar::ui {

class CSkinCheckButton;

constexpr int kSettingCheckBoxes = 6;
constexpr int kCmdSettingClose = 22;

// "Version 2.0.0" and the year of `buildDate` ("Oct 28 2022": its last word).
QString SettingVersionText(const QString& buildDate);

class CSettingDlg : public CSkinDialog {
  Q_OBJECT
public:
  // `owner` receives the messages; `storedMode` is DISPLAY/LOWLOAD.
  CSettingDlg(QWidget* owner, int storedMode);

  // Marks `mode` alone and gives it the focus; with `suppress` the next click notification of
  // a mode choice is ignored.
  void SetModeChoice(int mode, bool suppress);
  int modeChoice() const;
  bool suppressFlag() const { return suppress_; }
  // Centres the window on its owner's monitor at its family's size.
  void RefreshAndCentre();
  // Remakes fonts and positions for the current layout scale.
  void Relayout();

  // Clicks as the user makes them.
  void ClickCheckBox(int index);
  void ClickMode(int mode);

  CSkinCheckButton* checkBox(int index) const { return boxes_[index]; }
  QRadioButton* modeButton(int mode) const { return modes_[mode]; }
  QLabel* versionLabel() const { return version_; }
  void OnCommand(int commandId) override;

private:
  QWidget* owner_;
  bool suppress_ = false;
  int marked_ = 0;
  QGroupBox* iconGroup_ = nullptr;
  QGroupBox* modeGroup_ = nullptr;
  QGroupBox* versionGroup_ = nullptr;
  CSkinCheckButton* boxes_[kSettingCheckBoxes] = {};
  QRadioButton* modes_[3] = {};
  QLabel* descriptions_[3] = {};
  QLabel* version_ = nullptr;
};

}  // namespace quillar::ui
