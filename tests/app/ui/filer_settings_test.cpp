// The settings window of both families: layout, starting ticks, messages to the owner, the mode
// choice with the restart request and its suppress flag, the version text; screenshots.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/RestartRequest.h"
#include "app/Settings.h"
#include "app/ui/controls/CSkinCheckButton.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"
#include "common/TempDir.h"
#include "maintenance/ui/CSettingDlg.h"

namespace quillar::ui {
namespace {

// Stands in for the main window: records 0x81F5 and runs the restart request on mode requests.
class Owner : public QWidget {
public:
  // Only SkinMessage events carrying kMsgSettingChanged are recorded and handled; other
  // SkinMessages are swallowed by returning true, and every other event goes on to QWidget.
  bool event(QEvent* e) override {
    if (e->type() != SkinMessage::EventType()) return QWidget::event(e);
    auto* m = static_cast<SkinMessage*>(e);
    if (m->message() != kMsgSettingChanged) return true;
    // The pair is (wParam, lParam). In these tests it is the control index and its state: {3,0}
    // for the fourth check box unticked, {6,1} for mode button 0, {8,1} for mode button 2.
    messages.push_back({static_cast<int>(m->wParam()), static_cast<int>(m->lParam())});
    RestartActions a;
    // The confirm step always answers No and counts each question in asked, so a mode change ends
    // as kDeclined and relaunch is never reached.
    a.confirm = [this] {
      ++asked;
      return false;  // No
    };
    // dlg must be set before any mode request arrives, because this lambda dereferences it to move
    // the dialog's mark.
    a.setModeChoice = [this](int mode) { dlg->SetModeChoice(mode, true); };
    a.relaunch = [] { return false; };
    // Check-box messages come out as kIgnored. A request for the running mode comes out as
    // kSameMode without asking. Any other mode asks first.
    outcome = HandleRestartRequest(static_cast<int>(m->wParam()), runningMode, ProcessSettings(), a);
    return true;
  }
  std::vector<std::pair<int, int>> messages;
  CSettingDlg* dlg = nullptr;
  int runningMode = 0;
  int asked = 0;
  RestartOutcome outcome = RestartOutcome::kIgnored;
};

class SettingsWindow : public ::testing::Test {
protected:
  void SetUp() override {
    // Each test gets a fresh settings folder, so ReadOperatingMode sees only what that test
    // stored.
    SetProcessSettingsFolder(settings_.path());
    // The scale is fixed at 1.0 and 96 dpi so the window sizes below, such as 720 × 520, can be
    // compared exactly.
    SetDisplayScale(1.0, 1.0, 96);
  }
  test::TempDir settings_{"quillar-setting-dlg"};
};

TEST_F(SettingsWindow, BothFamiliesLayoutTicksVersionAndScreenshots) {
  const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  struct Case {
    Family family;
    int height;
    std::vector<bool> shown, ticked;
    const char* shot;
  };
  // KV21 shows five of the six boxes and ticks all six. KV20 shows only boxes 2 and 4 and ticks
  // only box 2.
  const std::vector<Case> cases = {
      {Family::KV21, 520, {true, true, true, true, true, false}, {true, true, true, true, true, true}, "settings-kv21.png"},
      {Family::KV20, 480, {false, false, true, false, true, false}, {false, false, true, false, false, false},
       "settings-kv20.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    Owner owner;
    SetViewerValues(&owner, {c.family, 0});
    // The second argument sets the starting mode: 1 gives modeChoice 1, with button 1 checked and
    // button 0 not.
    CSettingDlg dlg(&owner, 1);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.size(), QSize(720, c.height));
    EXPECT_EQ(dlg.windowTitle(), Text(&owner, 126));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    for (int i = 0; i < kSettingCheckBoxes; ++i) {
      EXPECT_EQ(dlg.checkBox(i)->isVisible(), c.shown[static_cast<std::size_t>(i)]) << i;
      EXPECT_EQ(dlg.checkBox(i)->isChecked(), c.ticked[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(dlg.modeChoice(), 1);
    EXPECT_TRUE(dlg.modeButton(1)->isChecked());
    EXPECT_FALSE(dlg.modeButton(0)->isChecked());
    const QString version = dlg.versionLabel()->text();
    EXPECT_TRUE(version.startsWith(QStringLiteral("Version 2.0.0\n"))) << version.toStdString();
    // __DATE__ has the form "Mmm dd yyyy", so its last word is the build year. This matches the
    // fixed case below, where "Oct 28 2022" yields "Built in 2022".
    EXPECT_TRUE(version.endsWith(QString::fromLatin1(__DATE__).split(QLatin1Char(' '), Qt::SkipEmptyParts).last()));
    // Pending paint events are handled first so the grabbed image shows the finished window.
    QApplication::processEvents();
    EXPECT_TRUE(dlg.grab().toImage().save(dir + QLatin1Char('/') + QLatin1String(c.shot)));
  }
  EXPECT_EQ(SettingVersionText(QStringLiteral("Oct 28 2022")), QStringLiteral("Version 2.0.0\nBuilt in 2022"));
}

TEST_F(SettingsWindow, CheckBoxesPostTheirIndexAndState) {
  Owner owner;
  SetViewerValues(&owner, {Family::KV21, 0});
  CSettingDlg dlg(&owner, 0);
  owner.dlg = &dlg;
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  // A real mouse click on box 3 posts {3,0}. The two ClickCheckBox calls then untick box 0 and
  // tick it again, giving {0,0} and then {0,1}.
  QTest::mouseClick(dlg.checkBox(3), Qt::LeftButton, {}, QPoint(5, 10));
  dlg.ClickCheckBox(0);
  dlg.ClickCheckBox(0);
  QApplication::processEvents();
  EXPECT_EQ(owner.messages, (std::vector<std::pair<int, int>>{{3, 0}, {0, 0}, {0, 1}}));
  EXPECT_EQ(owner.outcome, RestartOutcome::kIgnored);
}

TEST_F(SettingsWindow, ModeRequestsSameModeAndDeclinedRestart) {
  Owner owner;
  SetViewerValues(&owner, {Family::KV20, 0});
  owner.runningMode = 0;
  CSettingDlg dlg(&owner, 0);
  owner.dlg = &dlg;
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

  // The running mode: a message, no question, the mark stays.
  QTest::mouseClick(dlg.modeButton(0), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(owner.messages, (std::vector<std::pair<int, int>>{{6, 1}}));
  EXPECT_EQ(owner.asked, 0);
  EXPECT_EQ(owner.outcome, RestartOutcome::kSameMode);
  EXPECT_EQ(dlg.modeChoice(), 0);
  EXPECT_TRUE(dlg.modeButton(0)->isChecked());
  // Requesting the running mode sets the suppress flag, so the next click on that button is not
  // taken as a new request.
  EXPECT_TRUE(dlg.suppressFlag());
  // The click the program's own focus change produces is absorbed.
  QTest::mouseClick(dlg.modeButton(0), Qt::LeftButton);
  QApplication::processEvents();
  // The absorbed click posts nothing and clears the flag.
  EXPECT_EQ(owner.messages.size(), 1u);
  EXPECT_FALSE(dlg.suppressFlag());

  // Light mode, answered No: back on the running mode, nothing stored, no second message.
  owner.messages.clear();
  // The confirm step answers No, so setModeChoice puts the mark back on mode 0 and no operating
  // mode is written to the settings.
  QTest::mouseClick(dlg.modeButton(2), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(owner.messages, (std::vector<std::pair<int, int>>{{8, 1}}));
  EXPECT_EQ(owner.asked, 1);
  EXPECT_EQ(owner.outcome, RestartOutcome::kDeclined);
  EXPECT_EQ(dlg.modeChoice(), 0);
  EXPECT_TRUE(dlg.modeButton(0)->isChecked());
  EXPECT_FALSE(dlg.modeButton(2)->isChecked());
  EXPECT_EQ(ReadOperatingMode(ProcessSettings()), 0);
  // Events are run again to show that putting the mark back on button 0 posts no further message.
  QApplication::processEvents();
  EXPECT_EQ(owner.messages.size(), 1u);
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
  // QApplication must exist before any widget is built or any test runs.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
