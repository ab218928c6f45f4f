/*
 * Builds the settings window's widgets, places them for the recorder family and the layout scale,
 * and reports every user change to the owner as a posted kMsgSettingChanged message instead of
 * storing it. The constructor creates the three groups and wires the check boxes and mode buttons.
 * It then lays out, marks the stored mode and centres the window before hiding it; Relayout and
 * RefreshAndCentre redo the geometry later. marked_ and suppress_, shared by SetModeChoice and
 * ClickMode, hold which mode is shown as chosen and whether the next mode click is absorbed.
 */
#include "maintenance/ui/CSettingDlg.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>

#include "app/ui/controls/CSkinCheckButton.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"

namespace quillar::ui {

namespace {

constexpr const char* kVersionNumber = "2.0.0";
// A box's index in this table is also its wParam in kMsgSettingChanged and the offset of its
// command id from 32968.
constexpr int kBoxTexts[kSettingCheckBoxes] = {uitext::kDriveSupport,         uitext::kSettingEmergencyStop,
                                               uitext::kSettingParkingImpact, uitext::kSettingSpeeding,
                                               uitext::kSettingSpeedCamera,   uitext::kSettingRadarWarning};
constexpr int kModeTexts[3] = {uitext::kSettingFullMode, uitext::kSettingSingleMode, uitext::kSettingLightMode};
// KV20 texts: TextForFamily says "front" for the KV21 family.
constexpr int kModeDescriptionTexts[3] = {uitext::kSettingFullModeDescription, uitext::kSettingSingleModeDescription,
                                          uitext::kSettingLightModeDescription};

}  // namespace

QString SettingVersionText(const QString& buildDate) {
  // SkipEmptyParts matters because __DATE__ pads a one-digit day with a space: "Oct  8 2022" still
  // splits into three words, and the last one, "2022", is the year.
  const QStringList words = buildDate.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const QString year = words.isEmpty() ? QString() : words.last();
  return QStringLiteral("Version %1\nBuilt in %2").arg(QString::fromLatin1(kVersionNumber), year);
}

CSettingDlg::CSettingDlg(QWidget* owner, int storedMode) : CSkinDialog(owner), owner_(owner) {
  setFont(SharedFont(10));
  setWindowTitle(Text(this, uitext::kSettingsCaption));
  iconGroup_ = new QGroupBox(Text(this, uitext::kGraphIconSettings), this);
  for (int i = 0; i < kSettingCheckBoxes; ++i) {
    boxes_[i] = new CSkinCheckButton(217, Text(this, kBoxTexts[i]), QRect(), iconGroup_, 32968 + i);
    connect(boxes_[i], &CSkinCheckButton::commandTriggered, this, [this, i](int) {
      // The click toggled the box already: tell the owner its new state.
      PostSkinMessage(owner_, kMsgSettingChanged, i, boxes_[i]->isChecked() ? 1 : 0);
    });
    // The KV21 family starts with every kind shown, the KV20 family with parking impacts only.
    boxes_[i]->SetChecked(!IsKV20(this) || i == 2);
  }
  modeGroup_ = new QGroupBox(Text(this, uitext::kOperatingModeSetting), this);
  for (int m = 0; m < 3; ++m) {
    modes_[m] = new QRadioButton(Text(this, kModeTexts[m]), modeGroup_);
    // With automatic exclusion off, the dialog alone decides which button is marked, which lets
    // ClickMode put the mark back after an absorbed click.
    modes_[m]->setAutoExclusive(false);
    connect(modes_[m], &QRadioButton::clicked, this, [this, m] { ClickMode(m); });
    descriptions_[m] = new QLabel(TextForFamily(this, kModeDescriptionTexts[m]), modeGroup_);
    descriptions_[m]->setWordWrap(true);
  }
  versionGroup_ = new QGroupBox(Text(this, uitext::kVersionInfo), this);
  version_ = new QLabel(SettingVersionText(QStringLiteral(__DATE__)), versionGroup_);
  version_->setObjectName(QStringLiteral("32981"));
  AddCloseButton(kCmdSettingClose);
  Relayout();
  // A stored mode outside 0-2 falls back to 0, and this first marking posts no message to the
  // owner.
  SetModeChoice(storedMode >= 0 && storedMode <= 2 ? storedMode : 0, false);
  RefreshAndCentre();
  hide();
}

void CSettingDlg::Relayout() {
  const bool kv21 = !IsKV20(this);
  const int w = S(720);
  const int h = S(kv21 ? 520 : 480);
  resize(w, h);
  for (QWidget* wd : std::initializer_list<QWidget*>{iconGroup_, modeGroup_, versionGroup_, version_}) {
    wd->setFont(SharedFont(10));
  }
  const int frame = 2;
  // The width leaves S(10) of margin on each side plus a two-pixel frame on both edges.
  const int groupW = w - S(10) - 2 * frame - S(10);
  const int iconH = S(kv21 ? 110 : 70);
  iconGroup_->setGeometry(S(10), S(34), groupW, iconH);
  // Inside the group the rows sit at the window's y 60 and 100.
  auto place = [&](int i, int x0, int x1, int y0) {
    // Positions are given in window terms and shifted by the group's origin: place(0, 40, 160, 60)
    // puts the box at S(40) − S(10), S(60) − S(34), S(120) wide.
    boxes_[i]->setGeometry(S(x0) - S(10), S(y0) - S(34), S(x1 - x0), S(20));
    boxes_[i]->setFont(SharedFont(10));
  };
  if (kv21) {
    place(0, 40, 160, 60);
    place(2, 190, 310, 60);
    place(1, 340, 460, 60);
    place(3, 490, 610, 60);
    place(4, 40, 160, 100);
    place(5, 190, 310, 100);
    // The KV21 family shows five of the six boxes; the one at index 5 stays hidden.
    for (int i = 0; i < kSettingCheckBoxes; ++i) boxes_[i]->setVisible(i != 5);
  } else {
    // The KV20 family offers the parking impacts and the speed cameras.
    place(2, 40, 200, 60);
    place(4, 240, 400, 60);
    for (int i = 0; i < kSettingCheckBoxes; ++i) boxes_[i]->setVisible(i == 2 || i == 4);
  }
  const int modeTop = S(34) + iconH + S(10);
  // The light mode's description runs to five lines: the group leaves room below the last.
  const int lineH = QFontMetrics(SharedFont(10)).lineSpacing();
  // The third row starts at S(119). Adding S(10), five description lines and S(4) keeps the last
  // description label, which starts at S(121), inside the group.
  const int modeH = S(25 + 2 * 47 + 10) + 5 * lineH + S(4);
  modeGroup_->setGeometry(S(10), modeTop, groupW, modeH);
  for (int m = 0; m < 3; ++m) {
    modes_[m]->setGeometry(S(20), S(25 + 47 * m), S(130), S(24));
    modes_[m]->setFont(SharedFont(10));
    descriptions_[m]->setGeometry(S(160), S(27 + 47 * m), groupW - S(170), 5 * lineH + S(4));
    descriptions_[m]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    descriptions_[m]->setFont(SharedFont(10));
  }
  versionGroup_->setGeometry(S(10), modeTop + modeH + S(10), groupW, S(100));
  version_->setGeometry(S(20), S(25), groupW - S(40), S(65));
  PlaceCloseButton();
}

void CSettingDlg::RefreshAndCentre() {
  Relayout();
  QScreen* s = owner_ ? owner_->screen() : QGuiApplication::primaryScreen();
  // When no screen is known, the window keeps its position.
  if (s) move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void CSettingDlg::SetModeChoice(int mode, bool suppress) {
  marked_ = mode;
  // Each button is set explicitly because automatic exclusion is off; a mode outside 0-2 leaves no
  // button marked and moves no focus.
  for (int m = 0; m < 3; ++m) modes_[m]->setChecked(m == mode);
  suppress_ = suppress;
  if (mode >= 0 && mode < 3) modes_[mode]->setFocus();
}

int CSettingDlg::modeChoice() const { return marked_; }

void CSettingDlg::ClickCheckBox(int index) {
  if (index < 0 || index >= kSettingCheckBoxes) return;
  // Toggles first, as a real click does, so the message carries the new state.
  boxes_[index]->SetChecked(!boxes_[index]->isChecked());
  PostSkinMessage(owner_, kMsgSettingChanged, index, boxes_[index]->isChecked() ? 1 : 0);
}

void CSettingDlg::ClickMode(int mode) {
  if (suppress_) {
    // The program moved the mark itself; the click that came with the focus change is absorbed.
    suppress_ = false;
    for (int m = 0; m < 3; ++m) modes_[m]->setChecked(m == marked_);
    return;
  }
  marked_ = mode;
  for (int m = 0; m < 3; ++m) modes_[m]->setChecked(m == mode);
  // Modes 0-2 are sent as wParam 6-8, after the six check boxes.
  PostSkinMessage(owner_, kMsgSettingChanged, 6 + mode, 1);
}

void CSettingDlg::OnCommand(int commandId) {
  if (commandId == kCmdSettingClose) {
    // Closing only hides the window; the widgets and their state remain for the next showing.
    hide();
    return;
  }
  CSkinDialog::OnCommand(commandId);
}

}  // namespace quillar::ui
