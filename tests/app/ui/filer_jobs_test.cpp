// The long jobs run from the main window on a copy of an mkcard card: CSV export, join, save
// and delete leave the files the core jobs leave, the progress strip reaches 100 %, the
// completion or failure text is shown once; stop during a job; screenshots of the window with
// the card listed and of the selection window in join mode.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "app/Settings.h"
#include "app/ui/controls/CSkinCheckButton.h"
#include "app/ui/controls/CSkinListCtrl.h"
#include "app/ui/controls/CSkinProgressBarCtrl.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/convert/CConvertDlg.h"
#include "app/ui/filer/CFileListCtrl.h"
#include "app/ui/filer/CFileSelectDlg.h"
#include "app/ui/filer/CFolderTreeCtrl.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/filer/CFilerHost.h"
#include "app/ui/main/ViroveRid.h"
#include "common/TempDir.h"
#include "mp4/Telemetry.h"
#include "tools/mkcard/MkCard.h"

namespace quillar::ui {
namespace {

namespace fs = std::filesystem;

QString ScreenshotDir() {
  const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  return dir;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Shown {
  QString text;
  QString caption;
};

class FilerJobs : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    master_ = new test::TempDir("quillar-jobs-master");
    mkcard::WriteCard({mkcard::Family::KV21, mkcard::Profile::Small, 1, false}, master_->path() / "card");
  }
  static void TearDownTestSuite() {
    delete master_;
    master_ = nullptr;
  }

  void SetUp() override {
    SetProcessSettingsFolder(settings_.path());
    card_ = tmp_.path() / "card";
    out_ = tmp_.path() / "out";
    fs::copy(master_->path() / "card", card_, fs::copy_options::recursive);
    fs::create_directory(out_);
    // The copy counts as a removable card, so deleting recycles into its own folder.
    setenv("QUILLAR_CARD_ROOTS", card_.c_str(), 1);
    ViroveRid::Options o;
    o.useVolumes = true;
    o.volumes = {card_};
    o.layoutScale = 1.0;
    o.dialogs.askProduct = [] { return DialogAnswer::kSecond; };
    o.dialogs.askOperatingMode = [](Family) { return DialogAnswer::kFirst; };
    w_ = std::make_unique<ViroveRid>(o);
    w_->move(0, 0);
    w_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w_.get()));
    QCoreApplication::processEvents();
    host_ = w_->filerHost();
    ASSERT_NE(host_, nullptr);
    host_->browseFolder = [this](const char*, int) { return QString::fromStdString(out_.string()); };
    host_->inform = [this](const QString& text, const QString& caption) { shown_.push_back({text, caption}); };
    host_->ask = [this](int text, int) {
      asked_.push_back(text);
      return answer_;
    };
  }
  void TearDown() override {
    w_.reset();
    unsetenv("QUILLAR_CARD_ROOTS");
  }

  // Picks rows through the selection rules of the mode, as a user ticking them would.
  void Pick(std::vector<int> rows, bool frontOnly = false) {
    host_->selectFiles = [rows, frontOnly](FileSelectMode mode, const EntryVector& current, const EntryVector& all,
                                           SelectionAnswer& answer) {
      FileSelectModel m(mode, current, all);
      if (frontOnly) m.SetRearBox(false);
      for (int r : rows) m.SetTick(r, true);
      if (!m.OkEnabled() || m.OkRefusal()) return false;
      answer.chosen = m.Result();
      answer.camera = m.CameraChoice();
      answer.upload = m.upload();
      return true;
    };
  }

  // Runs a command and waits for the job's end; returns the text shown at the end (0 none).
  int Run(int command) {
    QSignalSpy finished(host_, &CFilerHost::jobFinished);
    w_->OnCommand(command);
    EXPECT_TRUE(host_->jobRunning());
    EXPECT_TRUE(w_->progressStrip()->isVisible());
    // Everything but the job is disabled meanwhile.
    for (int i = 0; i < 19; ++i) EXPECT_FALSE(w_->toolbarButton(i)->isEnabled()) << i;
    EXPECT_TRUE(finished.wait(60000));
    EXPECT_FALSE(host_->jobRunning());
    EXPECT_FALSE(w_->progressStrip()->isVisible());
    EXPECT_TRUE(w_->toolbarButton(14)->isEnabled());
    return host_->lastJobText();
  }

  static test::TempDir* master_;
  test::TempDir settings_{"quillar-jobs-settings"};
  test::TempDir tmp_{"quillar-jobs"};
  fs::path card_, out_;
  std::unique_ptr<ViroveRid> w_;
  CFilerHost* host_ = nullptr;
  std::vector<Shown> shown_;
  std::vector<int> asked_;
  bool answer_ = true;
};
test::TempDir* FilerJobs::master_ = nullptr;

TEST_F(FilerJobs, CardIsListedInTheWindow) {
  CFilerContainerDlg* f = w_->fileManager();
  EXPECT_EQ(f->geometry(), QRect(w_->layoutRects().fileManager.x, w_->layoutRects().fileManager.y,
                                 w_->layoutRects().fileManager.w, w_->layoutRects().fileManager.h));
  EXPECT_EQ(f->sourceKind(), FilerSourceKind::kCard);
  EXPECT_EQ(f->rowCount(), 10);
  EXPECT_EQ(f->currentRow(), 0);
  EXPECT_TRUE(w_->toolbarButton(15)->isEnabled());  // delete with a list
  const QImage shot = w_->grab().toImage();
  EXPECT_TRUE(shot.save(ScreenshotDir() + QStringLiteral("/main-window-card.png")));
}

TEST_F(FilerJobs, CsvExportWritesTheFileAndRemembersTheFolder) {
  EXPECT_EQ(Run(kCmdCsv), 49);
  EXPECT_EQ(w_->progressStrip()->position(), 100);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, Text(w_.get(), 50));
  const auto names = Names(out_);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "Dv_20240517_093000.csv");
  std::ifstream csv(out_ / names[0]);
  int lines = 0;
  for (std::string line; std::getline(csv, line);) ++lines;
  EXPECT_EQ(lines, 1 + 12);  // header and every recording of the card, the nested folder's too
  EXPECT_EQ(ReadSetting("FOLDERPATH", "CSV_FOLDER"), out_.string());

  // The same again: the overwrite question; Cancel writes nothing and shows nothing.
  shown_.clear();
  answer_ = false;
  EXPECT_EQ(Run(kCmdCsv), 0);
  EXPECT_EQ(asked_, std::vector<int>{94});
  EXPECT_TRUE(shown_.empty());

  // OK, but stop pressed while the job waits: it ends without the completion text.
  answer_ = true;
  host_->ask = [this](int text, int) {
    asked_.push_back(text);
    w_->OnCommand(kCmdStop);
    return true;
  };
  EXPECT_EQ(Run(kCmdCsv), 0);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(FilerJobs, JoinWritesTheJoinedPairs) {
  Pick({0, 1});
  EXPECT_EQ(Run(kCmdJoinOrConvert), 49);
  EXPECT_EQ(w_->progressStrip()->position(), 100);
  const auto names = Names(out_);
  ASSERT_EQ(names.size(), 2u);
  for (const std::string& n : names) {
    EXPECT_EQ(n.substr(0, 5), "JB02_") << n;
    EXPECT_TRUE(IsRecorderMovie((out_ / n).string(), Family::KV21)) << n;
  }
  EXPECT_EQ(ReadSetting("FOLDERPATH", "CONNECT_FOLDER"), out_.string());
}

TEST_F(FilerJobs, SaveCopiesAndAFailureShowsItsOwnText) {
  Pick({0});
  EXPECT_EQ(Run(kCmdSave), 49);
  EXPECT_EQ(Names(out_), (std::vector<std::string>{"001_093000ANN_F.MP4", "001_093002ANN_R.MP4"}));
  EXPECT_EQ(fs::file_size(out_ / "001_093000ANN_F.MP4"), fs::file_size(card_ / "20240517_001/001_093000ANN_F.MP4"));
  EXPECT_EQ(ReadSetting("FOLDERPATH", "DOWNLOAD_FOLDER"), out_.string());

  // Saving into the recordings' own folder is refused with the save's failure text.
  shown_.clear();
  out_ = card_ / "20240517_001";
  const auto before = Names(out_);
  EXPECT_EQ(Run(kCmdSave), 219);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, QStringLiteral("ERROR"));
  EXPECT_EQ(Names(out_), before);
}

TEST_F(FilerJobs, DeleteRecyclesOnTheCardAndRefillsTheList) {
  const fs::path folder = card_ / "20240517_001";
  Pick({0});
  EXPECT_EQ(Run(kCmdDelete), 49);
  EXPECT_EQ(w_->progressStrip()->position(), 100);
  EXPECT_FALSE(fs::exists(folder / "001_093000ANN_F.MP4"));
  EXPECT_FALSE(fs::exists(folder / "001_093002ANN_R.MP4"));
  // The recycle folder held NTM0003 and NTM0005: the pair takes the next free number.
  const auto recycled = Names(card_ / "Delete Folder");
  EXPECT_EQ(std::count(recycled.begin(), recycled.end(), "NTM0006F.DAT") +
                std::count(recycled.begin(), recycled.end(), "NTM0000F.DAT") +
                std::count(recycled.begin(), recycled.end(), "NTM0004F.DAT"),
            1)
      << "recycled: " << recycled.size();
  EXPECT_EQ(recycled.size(), 4u + 2u);
  CFilerContainerDlg* f = w_->fileManager();
  EXPECT_EQ(f->rowCount(), 9);
  EXPECT_NE(f->list()->item(0)->text(), QStringLiteral("001_093000ANN"));
  EXPECT_EQ(f->currentRow(), 0);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, Text(w_.get(), 49));
}

TEST_F(FilerJobs, RemovingTheCardClearsTheWindowOnce) {
  fs::remove_all(card_);
  EXPECT_TRUE(QTest::qWaitFor([this] { return w_->fileManager()->rowCount() == 0; }, 3000));
  EXPECT_EQ(w_->fileManager()->tree()->topLevelItemCount(), 0);
  EXPECT_FALSE(w_->toolbarButton(15)->isEnabled());
  EXPECT_TRUE(w_->toolbarButton(14)->isEnabled());
}

TEST_F(FilerJobs, SourceChangeToAFolderConvertsTheCurrentRecording) {
  // The source window's answer as it stores it.
  host_->chooseSource = [this] {
    WriteSetting("SOURCE", "SELECT", "FOLDER");
    WriteSetting("SOURCE", "FOLDER", (card_ / "20240517_001").string() + "/");
    return true;
  };
  w_->OnCommand(kCmdSourceChange);
  CFilerContainerDlg* f = w_->fileManager();
  EXPECT_EQ(f->sourceKind(), FilerSourceKind::kFolder);
  EXPECT_EQ(f->sourcePath().toStdString(), (card_ / "20240517_001").string());
  EXPECT_EQ(f->rowCount(), 10);
  EXPECT_EQ(w_->source().kind, SourceKind::kFolder);
  EXPECT_EQ(w_->toolbarButton(7)->bitmapNumber(), 368);  // convert for a folder

  // Button 7 now converts the current recording for upload, after the conversion window, in
  // which a mask is drawn and OK pressed.
  std::vector<MaskArea> masksGiven;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<CConvertDlg*>(QApplication::activeModalWidget());
    if (!dlg) return;
    poll.stop();
    QTest::mousePress(dlg->preview(), Qt::LeftButton, Qt::NoModifier, {100, 300});
    QTest::mouseMove(dlg->preview(), {200, 400});
    QTest::mouseRelease(dlg->preview(), Qt::LeftButton, Qt::NoModifier, {200, 400});
    dlg->RefreshMaskButtons();
    masksGiven = dlg->masks();
    QTest::mouseClick(dlg->okButton(), Qt::LeftButton);
  });
  poll.start();
  EXPECT_EQ(Run(kCmdJoinOrConvert), 49);
  EXPECT_EQ(masksGiven, (std::vector<MaskArea>{{192, 576, 384, 768}}));
  EXPECT_EQ(Names(out_), std::vector<std::string>{"YM01_001_093000ANN_F.MP4"});
  EXPECT_EQ(w_->progressStrip()->position(), 100);
  EXPECT_EQ(ReadSetting("FOLDERPATH", "CONVERT_FOLDER"), out_.string());

  // A card of the other family after start-up is refused: the folder stays.
  const fs::path other = tmp_.path() / "kv20card";
  fs::create_directory(other);
  std::ofstream(other / "KV20GW_KV20GS_Viewer_download.url") << "[InternetShortcut]\n";
  host_->chooseSource = [other] {
    WriteSetting("SOURCE", "SELECT", "SD");
    WriteSetting("SOURCE", "SD", other.string());
    return true;
  };
  w_->OnCommand(kCmdSourceChange);
  EXPECT_EQ(f->sourceKind(), FilerSourceKind::kFolder);
  EXPECT_EQ(w_->family(), Family::KV21);
  EXPECT_EQ(f->rowCount(), 10);
  // A cancelled source window changes nothing either.
  host_->chooseSource = [] { return false; };
  w_->OnCommand(kCmdSourceChange);
  EXPECT_EQ(f->rowCount(), 10);
}

TEST_F(FilerJobs, SelectionWindowInJoinModeScreenshot) {
  CFilerContainerDlg* f = w_->fileManager();
  EntryVector current = f->shownEntries();
  current[3].selectedMark = 1;  // taken into a job: magenta on yellow
  CFileSelectDlg dlg(w_.get(), FileSelectMode::kJoin, current, current);
  std::vector<int> notices;
  dlg.showMessage = [&notices](int text, const QString&) { notices.push_back(text); };
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  EXPECT_EQ(dlg.windowTitle(), Text(w_.get(), 45));
  EXPECT_FALSE(dlg.okButton()->isEnabled());
  EXPECT_FALSE(dlg.box(kBoxShowAll)->isVisible());
  EXPECT_TRUE(dlg.box(kBoxRear)->isChecked());
  // Row 0 then row 7: row 6 (a front movie alone) stops the run, the notice follows.
  dlg.ClickRow(0);
  dlg.ClickRow(7);
  EXPECT_EQ(dlg.model().TickedRows(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(dlg.noticePending());
  EXPECT_TRUE(notices.empty());
  QTest::qWait(700);
  EXPECT_EQ(notices, std::vector<int>{181});
  EXPECT_TRUE(dlg.okButton()->isEnabled());
  EXPECT_EQ(dlg.list()->topLevelItem(2)->checkState(0), Qt::Checked);
  EXPECT_EQ(dlg.list()->topLevelItem(6)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(dlg.list()->topLevelItem(3)->background(0).color(), QColor(255, 255, 0));
  EXPECT_EQ(dlg.total(0)->text(), QStringLiteral("0 MB"));
  QApplication::processEvents();
  EXPECT_TRUE(dlg.grab().toImage().save(ScreenshotDir() + QStringLiteral("/select-join.png")));
  // OK hands back the run in list order with the camera choice.
  dlg.ClickOk();
  EXPECT_EQ(dlg.result().size(), 6u);
  EXPECT_EQ(dlg.cameraChoice(), 3);
  EXPECT_EQ(dlg.result()[0].frontName, current[0].frontName);
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
