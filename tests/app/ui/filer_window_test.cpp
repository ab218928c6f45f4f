// The file manager column on the virtual display, filled from cards written by mkcard: tree,
// trigger icons, list order and colours, filters, folder and file sources, source removal, the
// note of the movie files the list leaves out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QToolTip>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidgetItem>

#include <fstream>

#include "app/Settings.h"
#include "app/ui/controls/CSkinCheckButton.h"
#include "app/ui/controls/CSkinListCtrl.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"
#include "app/ui/filer/CFileListCtrl.h"
#include "app/ui/filer/CFileSelectDlg.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/filer/CFolderTreeCtrl.h"
#include "app/ui/filer/CSourceOpenDlg.h"
#include "catalogue/Catalogue.h"
#include "common/TempDir.h"
#include "text/UiText.h"
#include "tools/mkcard/MkCard.h"

namespace quillar::ui {
namespace {

namespace fs = std::filesystem;

// Counts the messages the file manager posts to its owner.
class Receiver : public QObject {
public:
  bool event(QEvent* e) override {
    if (e->type() == SkinMessage::EventType()) {
      if (static_cast<SkinMessage*>(e)->message() == kMsgSourceRemoved) ++removed;
      return true;
    }
    return QObject::event(e);
  }
  int removed = 0;
};

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

class FilerWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    cards_ = new test::TempDir("quillar-filer-cards");
    mkcard::WriteCard({mkcard::Family::KV21, mkcard::Profile::Small, 1, false}, cards_->path() / "kv21");
    mkcard::WriteCard({mkcard::Family::KV20, mkcard::Profile::Small, 1, false}, cards_->path() / "kv20");
  }
  static void TearDownTestSuite() {
    delete cards_;
    cards_ = nullptr;
  }
  void SetUp() override {
    SetDisplayScale(1.0, 1.0, 96);
  }
  // A fresh file manager of 375 × 500 with its owner.
  std::unique_ptr<CFilerContainerDlg> Make(int uiRow = 0) {
    auto f = std::make_unique<CFilerContainerDlg>(nullptr, &receiver_);
    SetViewerValues(f.get(), {family_, uiRow});  // what the main window would show by
    f->Relayout();
    f->resize(375, 500);
    f->showError = [this](int text) { errors_.push_back(text); };
    f->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    return f;
  }
  static fs::path Card(const char* name) { return cards_->path() / name; }
  static std::vector<QString> Rows(const CFilerContainerDlg& f) {
    std::vector<QString> rows;
    for (int i = 0; i < f.rowCount(); ++i) rows.push_back(f.list()->item(i)->text());
    return rows;
  }

  static test::TempDir* cards_;
  Receiver receiver_;
  std::vector<int> errors_;
  Family family_ = Family::KV21;  // the family the file manager is shown for
};
test::TempDir* FilerWindow::cards_ = nullptr;

TEST_F(FilerWindow, CardFillsTreeIconsAndTheFirstFolderInOrderAndColours) {
  // The card with a second date folder holding an impact pair.
  test::TempDir tmp("quillar-filer-card");
  const fs::path card = tmp.path() / "card";
  fs::copy(Card("kv21"), card, fs::copy_options::recursive);
  fs::create_directory(card / "20240519_003");
  for (const char* name : {"002_093005GNN_F.MP4", "002_093008ANN_R.MP4"}) {
    fs::copy_file(card / "20240517_001" / name, card / "20240519_003" / name);
  }
  auto f = Make();
  QSignalSpy opened(f.get(), &CFilerContainerDlg::openRecording);
  f->FillFromSource(Q(card) + QStringLiteral("/"), FilerSourceKind::kCard, family_);
  EXPECT_EQ(f->sourcePath(), Q(card));
  EXPECT_EQ(f->watchedPath(), card);

  // The date folders with recordings.
  CFolderTreeCtrl* tree = f->tree();
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("20240517_001"));
  EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("20240518_002"));  // nested day inside
  EXPECT_EQ(tree->topLevelItem(2)->text(0), QStringLiteral("20240519_003"));
  EXPECT_EQ(tree->FullPath(tree->topLevelItem(2)), Q(card / "20240519_003"));
  // The first folder: folder symbol and the letters of the kinds it holds; the second: impact.
  EXPECT_EQ(CFolderTreeCtrl::TriggerIconPictures(CFolderTreeCtrl::Bits(tree->topLevelItem(0)), family_),
            (std::vector<int>{319, 316, 315, 318, 317, 346}));
  EXPECT_EQ(CFolderTreeCtrl::TriggerIconPictures(CFolderTreeCtrl::Bits(tree->topLevelItem(2)), family_),
            (std::vector<int>{319, 315}));
  EXPECT_EQ(CFolderTreeCtrl::TriggerIconPictures(0, family_), std::vector<int>{});
  EXPECT_EQ(CFolderTreeCtrl::TriggerIcon(0x04, family_).size(), QSize(24, 26));
  EXPECT_TRUE(tree->topLevelItem(0)->isSelected());

  // The first folder's recordings, numbered names first, joined ones after.
  const std::vector<QString> expected = {
      "001_093000ANN", "002_093005GNN", "003_093011MNN", "004_093017PTN", "005_093022SNN",
      "006_093027ANO", "008_093037_TN", "011_093052SNN", "JB02_009_093042ANN", "JM01_010_093047MNN"};
  EXPECT_EQ(Rows(*f), expected);
  EXPECT_EQ(f->countText(), QStringLiteral("10") + QString::fromStdString(UiTextInRow(0, 38)).remove(QStringLiteral("%d")));
  EXPECT_EQ(f->pathBox()->text(), Q(card / "20240517_001"));

  // Row 0 is current and was opened once; events on yellow, the current row grey.
  EXPECT_EQ(f->currentRow(), 0);
  EXPECT_EQ(opened.count(), 1);
  CFileListCtrl* list = f->list();
  EXPECT_EQ(list->RowBackground(0), QColor(178, 178, 178));
  EXPECT_EQ(list->RowBackground(1), QColor(255, 255, 204));  // impact
  EXPECT_EQ(list->RowText(1), QColor(Qt::black));
  EXPECT_EQ(list->RowBackground(8), QColor(35, 24, 21));     // continuous
  EXPECT_EQ(list->RowText(8), QColor(Qt::white));
  // Choosing an event row makes it current: khaki.
  list->setCurrentRow(1);
  EXPECT_EQ(f->currentRow(), 1);
  EXPECT_EQ(opened.count(), 2);
  EXPECT_EQ(list->RowBackground(1), QColor(178, 178, 142));
  EXPECT_EQ(list->RowBackground(0), QColor(35, 24, 21));

  // What is drawn: the event row's colour in the list, a letter over the icon in the tree.
  QApplication::processEvents();
  const QImage listShot = list->viewport()->grab().toImage();
  const QRect row2 = list->visualItemRect(list->item(2));
  EXPECT_EQ(listShot.pixelColor(row2.center().x(), row2.top() + 3), QColor(255, 255, 204));
  const QImage treeShot = tree->viewport()->grab().toImage();
  bool coloured = false;
  for (int y = 2; y < 28 && !coloured; ++y) {
    for (int x = 2; x < 26 && !coloured; ++x) {
      const QColor c = treeShot.pixelColor(x, y);
      coloured = c != QColor(0, 204, 255) && c != QColor(35, 24, 21) && c.saturation() > 80;
    }
  }
  EXPECT_TRUE(coloured);

  // Versions of the card: the newest folder's first recording and the data file.
  EXPECT_EQ(f->firmwareVersion(), "2.1.5");  // "V20105"
  EXPECT_EQ(f->dataVersion(), "240401");

  // Selecting the second folder fills its recording and opens it.
  tree->setCurrentItem(tree->topLevelItem(2));
  EXPECT_EQ(Rows(*f), (std::vector<QString>{"002_093005GNN"}));
  EXPECT_EQ(f->pathBox()->text(), Q(card / "20240519_003"));
  EXPECT_EQ(opened.count(), 3);
  EXPECT_EQ(f->currentRow(), 0);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FilerWindow, FiltersHideAndShowRowsAndReopenRowZero) {
  auto f = Make();
  f->FillFromSource(Q(Card("kv21")), FilerSourceKind::kCard, family_);
  QSignalSpy opened(f.get(), &CFilerContainerDlg::openRecording);
  ASSERT_EQ(f->rowCount(), 10);
  // The sixth button (speed camera) is shown on a second row in this family.
  EXPECT_TRUE(f->filterButton(5)->isVisible());
  // 14 below the first row, or lower when the labels' glyphs need it.
  EXPECT_GE(f->filterButton(5)->y(), 47 - 4);
  EXPECT_GE(f->tree()->y(), f->filterButton(5)->geometry().bottom() - 4);
  struct Case {
    int filter;
    std::vector<QString> gone;
  };
  const std::vector<Case> cases = {
      {3, {"004_093017PTN"}},                   // parking (time-lapse stays in this family)
      {1, {"002_093005GNN"}},                   // impact
      {4, {"005_093022SNN", "011_093052SNN"}},  // parking impact
      {5, {"006_093027ANO"}},                   // speed camera
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const int before = opened.count();
    f->SetFilter(c.filter, false);
    EXPECT_FALSE(f->filterButton(c.filter)->isChecked());
    const std::vector<QString> rows = Rows(*f);
    EXPECT_EQ(rows.size(), 10 - c.gone.size());
    for (const QString& g : c.gone) EXPECT_EQ(std::count(rows.begin(), rows.end(), g), 0) << g.toStdString();
    EXPECT_EQ(f->currentRow(), 0);
    EXPECT_EQ(opened.count(), before + 1);
    f->SetFilter(c.filter, true);
    EXPECT_EQ(f->rowCount(), 10);
  }
}

TEST_F(FilerWindow, Kv20CardHasFiveFiltersItsOwnIconsAndVersion) {
  family_ = Family::KV20;
  // The versions come from the newest date folder's own recordings; the card's second day sits
  // in a nested folder, so give it a newer day with a recording of its own.
  test::TempDir tmp("quillar-filer-kv20");
  const fs::path card = tmp.path() / "card";
  fs::copy(Card("kv20"), card, fs::copy_options::recursive);
  fs::create_directory(card / "20240519_003");
  fs::copy_file(card / "20240517_001" / "001_093000A_M.MP4", card / "20240519_003" / "001_093000A_M.MP4");
  auto f = Make();
  f->FillFromSource(Q(card), FilerSourceKind::kCard, family_);
  EXPECT_EQ(f->firmwareVersion(), "1.2.3");  // "V10203"
  EXPECT_FALSE(f->filterButton(5)->isVisible());
  EXPECT_EQ(CFolderTreeCtrl::TriggerIcon(0x04, family_).size(), QSize(20, 26));
  ASSERT_EQ(f->tree()->topLevelItemCount(), 3);
  // M, G, P and S over the family's folder symbol; no letters for the KV21-only bits.
  EXPECT_EQ(CFolderTreeCtrl::TriggerIconPictures(CFolderTreeCtrl::Bits(f->tree()->topLevelItem(0)), family_),
            (std::vector<int>{386, 388, 387, 390, 389}));
  EXPECT_EQ(CFolderTreeCtrl::TriggerIconPictures(0x7F, family_), (std::vector<int>{386, 388, 387, 390, 389}));
  std::vector<QString> rows = Rows(*f);
  ASSERT_EQ(std::count(rows.begin(), rows.end(), QStringLiteral("004_093017_P")), 1);
  const int all = f->rowCount();
  f->SetFilter(3, false);
  rows = Rows(*f);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), QStringLiteral("004_093017_P")), 0);
  EXPECT_EQ(f->rowCount(), all - 1);
}

TEST_F(FilerWindow, FolderAndFileSources) {
  auto f = Make();
  const fs::path folder = Card("kv21") / "20240517_001";
  f->FillFromSource(Q(folder) + QStringLiteral("/"), FilerSourceKind::kFolder, family_);
  ASSERT_EQ(f->tree()->topLevelItemCount(), 1);
  EXPECT_EQ(f->tree()->topLevelItem(0)->text(0), QStringLiteral("20240517_001"));
  EXPECT_EQ(f->tree()->rootPath(), Q(Card("kv21")));
  EXPECT_EQ(f->watchedPath(), folder);
  EXPECT_EQ(f->rowCount(), 10);
  EXPECT_EQ(f->pathBox()->text(), Q(folder));
  EXPECT_TRUE(f->firmwareVersion().empty());
  EXPECT_EQ(f->CollectAllRecordings().size(), f->entries().size());

  // One movie: its recording alone; the path box shows its folder.
  const fs::path file = folder / "002_093005GNN_F.MP4";
  f->FillFromSource(Q(file), FilerSourceKind::kFile, family_);
  EXPECT_EQ(f->tree()->topLevelItemCount(), 0);
  EXPECT_EQ(Rows(*f), std::vector<QString>{"002_093005GNN"});
  EXPECT_EQ(f->currentRow(), 0);
  EXPECT_EQ(f->pathBox()->text(), Q(folder));
  EXPECT_EQ(f->watchedPath(), file);
  EXPECT_EQ(f->CollectAllRecordings().size(), 1u);

  // A file that is no recorder movie: UI text 100 and an empty list.
  f->FillFromSource(Q(folder / "memo.txt"), FilerSourceKind::kFile, family_);
  EXPECT_EQ(errors_, std::vector<int>{100});
  EXPECT_EQ(f->rowCount(), 0);
  EXPECT_TRUE(f->watchedPath().empty());
}

void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

QStringList ToolTipLines(const CFilerContainerDlg& f) { return f.skippedToolTip().split(QLatin1Char('\n')); }

// Whether any pixel of `rect` in the window's picture has the colour.
bool Painted(const QImage& shot, const QRect& rect, const QColor& colour) {
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (shot.pixelColor(x, y) == colour) return true;
  return false;
}

TEST_F(FilerWindow, TheNoteUnderTheListCountsTheMoviesItLeavesOutAndNamesThemWithWhy) {
  family_ = Family::KV20;
  // The KV20 card's first date folder already holds a movie without end marker (012); add one
  // cut short by a power cut and a file under a recorder's name that is no movie. A third date
  // folder holds one clean recording.
  test::TempDir tmp("quillar-filer-skipped");
  const fs::path card = tmp.path() / "card";
  fs::copy(Card("kv20"), card, fs::copy_options::recursive);
  const fs::path day = card / "20240517_001";
  fs::resize_file(day / "003_093011_M.MP4", fs::file_size(day / "003_093011_M.MP4") / 2);
  WriteBytes(day / "020_094000A_M.MP4", "no movie, only a name");
  fs::create_directory(card / "20240519_003");
  fs::copy_file(day / "001_093000A_M.MP4", card / "20240519_003" / "001_093000A_M.MP4");

  auto f = Make();
  f->FillFromSource(Q(card), FilerSourceKind::kCard, family_);
  ASSERT_EQ(f->tree()->topLevelItemCount(), 3);
  ASSERT_TRUE(f->tree()->topLevelItem(0)->isSelected());
  QLabel* note = f->skippedNote();
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), QStringLiteral("一覧にないファイル：3個"));
  // One line per file in listing order: its name and why.
  const QStringList lines = ToolTipLines(*f);
  ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("003_093011_M.MP4："))) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("終端マークがありません")));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("012_093042A_M.MP4："))) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains(QStringLiteral("終端マークがありません")));
  EXPECT_EQ(lines[2], QStringLiteral("020_094000A_M.MP4：MP4動画ではありません"));
  EXPECT_TRUE(note->toolTip().contains(QStringLiteral("020_094000A_M.MP4：MP4動画ではありません")));
  // The listing rule stays: none of them is a row.
  for (const sMOVIEENTRY& e : f->entries())
    for (const char* gone : {"003_093011_M.MP4", "012_093042A_M.MP4", "020_094000A_M.MP4"})
      EXPECT_NE(e.frontName, gone);

  // The note sits under the list, inside the column, its text whole, and is drawn.
  const QRect list = f->list()->geometry();
  EXPECT_GT(note->geometry().top(), list.bottom());
  EXPECT_EQ(note->geometry().left(), list.left());
  EXPECT_LE(note->geometry().bottom(), f->height() - 5);
  EXPECT_LE(QFontMetrics(note->font()).horizontalAdvance(note->text()), note->width());
  QApplication::processEvents();
  const QImage shot = f->grab().toImage();
  EXPECT_TRUE(Painted(shot, note->geometry(), QColor(255, 204, 102)));
  const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
  if (QDir().mkpath(dir)) {
    shot.save(dir + QStringLiteral("/filer-skipped.png"));
    // With its tooltip, as a pointer resting on the note shows it.
    QToolTip::showText(note->mapToGlobal(note->rect().center()), note->toolTip(), note);
    if (QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000)) {
      QTest::qWait(100);
      QRect area(f->mapToGlobal(QPoint(0, 0)), f->size());
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) area |= w->geometry();
      QGuiApplication::primaryScreen()
          ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
          .save(dir + QStringLiteral("/filer-skipped-tooltip.png"));
    }
    QToolTip::hideText();
  }

  // A clean folder shows no note, and the list has the column's height again.
  const int fullBottom = f->height() - 5 - 1;
  f->tree()->setCurrentItem(f->tree()->topLevelItem(2));
  EXPECT_EQ(f->rowCount(), 1);
  EXPECT_TRUE(f->skippedFiles().empty());
  EXPECT_FALSE(note->isVisible());
  EXPECT_EQ(f->list()->geometry().bottom(), fullBottom);
  // Back to the first folder, and its refill after a job removed a file: the count follows.
  f->tree()->setCurrentItem(f->tree()->topLevelItem(0));
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(f->skippedFiles().size(), 3u);
  fs::remove(day / "020_094000A_M.MP4");
  f->SelectFolder(f->tree()->topLevelItem(0));
  EXPECT_EQ(note->text(), QStringLiteral("一覧にないファイル：2個"));
  EXPECT_EQ(ToolTipLines(*f).size(), 2);

  // In English the reasons are the catalogue's own, as quillar-cli scan prints them.
  auto en = Make(1);
  en->FillFromSource(Q(card), FilerSourceKind::kCard, family_);
  EXPECT_EQ(en->skippedNote()->text(), QStringLiteral("2 files not listed"));
  const QStringList enLines = ToolTipLines(*en);
  ASSERT_EQ(enLines.size(), 2);
  for (int i = 0; i < 2; ++i) {
    const fs::path path = en->skippedFiles()[static_cast<std::size_t>(i)].path;
    EXPECT_EQ(enLines[i], Q(path.filename()) + QStringLiteral(": ") + QString::fromStdString(WhySkipped(path, family_)));
  }

  // A folder whose only movie is damaged lists nothing: the note stands under the source button.
  const fs::path lone = tmp.path() / "lone";
  fs::create_directory(lone);
  fs::copy_file(day / "003_093011_M.MP4", lone / "003_093011_M.MP4");
  WriteBytes(lone / "<b>clip.mp4", "a name that looks like markup");
  en->FillFromSource(Q(lone), FilerSourceKind::kFolder, family_);
  EXPECT_EQ(en->rowCount(), 0);
  EXPECT_TRUE(en->emptyNote()->isVisible());
  EXPECT_TRUE(en->skippedNote()->isVisible());
  EXPECT_EQ(en->skippedNote()->text(), QStringLiteral("2 files not listed"));
  EXPECT_GT(en->skippedNote()->geometry().top(), en->chooseSourceButton()->geometry().bottom());
  // The tooltip shows a name as it is, not as markup, also when it comes first.
  EXPECT_TRUE(en->skippedToolTip().contains(QStringLiteral("\n<b>clip.mp4: the name is not one")));
  EXPECT_EQ(en->skippedNote()->toolTip(), en->skippedToolTip());
  fs::remove(lone / "003_093011_M.MP4");
  en->SelectFolder(en->tree()->topLevelItem(0));
  EXPECT_EQ(en->skippedNote()->text(), QStringLiteral("1 file not listed"));
  EXPECT_TRUE(en->skippedNote()->toolTip().contains(QStringLiteral("&lt;b&gt;clip.mp4: the name is not one")));
  // Another source, and no source: no note.
  en->FillFromSource(Q(card / "20240519_003"), FilerSourceKind::kFolder, family_);
  EXPECT_FALSE(en->skippedNote()->isVisible());
  en->FillFromSource(Q(lone), FilerSourceKind::kFolder, family_);
  en->ClearSource();
  EXPECT_FALSE(en->skippedNote()->isVisible());
  EXPECT_TRUE(en->skippedFiles().empty());
}

TEST_F(FilerWindow, RemovingTheCardPostsOnceAndClearSourceEmptiesEverything) {
  test::TempDir tmp("quillar-filer-removal");
  const fs::path card = tmp.path() / "card";
  fs::copy(Card("kv21"), card, fs::copy_options::recursive);
  auto f = Make();
  f->FillFromSource(Q(card), FilerSourceKind::kCard, family_);
  ASSERT_GT(f->rowCount(), 0);
  QTest::qWait(250);
  EXPECT_EQ(receiver_.removed, 0);
  fs::remove_all(card);
  EXPECT_TRUE(QTest::qWaitFor([this] { return receiver_.removed > 0; }, 2000));
  QTest::qWait(300);
  EXPECT_EQ(receiver_.removed, 1);
  EXPECT_TRUE(f->watchedPath().empty());
  f->ClearSource();
  EXPECT_EQ(f->tree()->topLevelItemCount(), 0);
  EXPECT_EQ(f->rowCount(), 0);
  EXPECT_TRUE(f->entries().empty());
  EXPECT_TRUE(f->pathBox()->text().isEmpty());
}


TEST_F(FilerWindow, SourceWindowChoicesOkRulesAndSettings) {
  test::TempDir settings("quillar-source-dlg");
  SetProcessSettingsFolder(settings.path());
  WriteSetting("SOURCE", "SELECT", "FOLDER");
  WriteSetting("SOURCE", "FOLDER", "/media/rec");
  {
    CSourceOpenDlg dlg(nullptr, {"/media/a", "/media/b"});
    EXPECT_EQ(dlg.windowTitle(), QString::fromStdString(UiTextInRow(0, 135)));
    EXPECT_EQ(dlg.size(), QSize(540, 250));
    EXPECT_EQ(dlg.choice(), kChoiceFolder);
    EXPECT_TRUE(dlg.choiceButton(kChoiceFolder)->isChecked());
    EXPECT_FALSE(dlg.choiceButton(kChoiceCard)->isChecked());
    EXPECT_EQ(dlg.folderBox()->text(), QStringLiteral("/media/rec"));
    EXPECT_EQ(dlg.driveList()->currentText(), QStringLiteral("/media/b"));  // the last drive
    EXPECT_TRUE(dlg.okButton()->isEnabled());
    // The file row with an empty box: no OK until something is typed.
    dlg.Choose(kChoiceFile);
    EXPECT_FALSE(dlg.okButton()->isEnabled());
    dlg.fileBox()->setText(QStringLiteral("/media/x.mp4"));
    EXPECT_TRUE(dlg.okButton()->isEnabled());
    // "..." of the folder row fills the box and chooses the row.
    QString startedAt;
    dlg.pickFolder = [&startedAt](const QString& start) {
      startedAt = start;
      return QStringLiteral("/media/other");
    };
    dlg.BrowseFolder();
    EXPECT_EQ(startedAt, QStringLiteral("/media/rec"));
    EXPECT_EQ(dlg.choice(), kChoiceFolder);
    dlg.ClickOk();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
  }
  EXPECT_EQ(ReadSetting("SOURCE", "SELECT"), "FOLDER");
  EXPECT_EQ(ReadSetting("SOURCE", "FOLDER"), "/media/other");
  {
    // No removable drive and the card chosen: no OK; closing writes nothing.
    WriteSetting("SOURCE", "SELECT", "SD");
    CSourceOpenDlg dlg(nullptr, {});
    EXPECT_EQ(dlg.choice(), kChoiceCard);
    EXPECT_FALSE(dlg.okButton()->isEnabled());
    dlg.ClickOk();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    dlg.OnCommand(kCmdSourceClose);
    EXPECT_EQ(ReadSetting("SOURCE", "SD"), "");
  }
}

TEST_F(FilerWindow, SelectionWindowLimitDeleteTotalsAndRefusedOk) {
  EntryVector many;
  for (int i = 0; i < 1600; ++i) {
    sMOVIEENTRY e;
    e.frontName = "001_0930" + std::to_string(10 + i % 50) + "ANN_F.MP4";
    e.frontPath = "/card/20240517_001/" + e.frontName;
    e.sizes = {3 * 1024 * 1024, 0};
    many.push_back(e);
  }
  {
    CFileSelectDlg dlg(nullptr, FileSelectMode::kDelete, many, many);
    std::vector<std::pair<int, QString>> shown;
    dlg.showMessage = [&shown](int text, const QString& caption) { shown.push_back({text, caption}); };
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QApplication::processEvents();
    EXPECT_EQ(shown, (std::vector<std::pair<int, QString>>{{107, QStringLiteral("ERROR")}}));
    EXPECT_EQ(dlg.list()->topLevelItemCount(), 1500);
    EXPECT_EQ(dlg.windowTitle(), QString::fromStdString(UiTextInRow(0, 48)));
    EXPECT_TRUE(dlg.box(kBoxShowAll)->isVisible());
    EXPECT_FALSE(dlg.box(kBoxFront)->isVisible());
    EXPECT_FALSE(dlg.okButton()->isEnabled());
    dlg.ClickRow(0);
    dlg.ClickRow(9);
    EXPECT_EQ(dlg.total(0)->text(), QStringLiteral("6 MB"));
    EXPECT_EQ(dlg.list()->topLevelItem(0)->text(1), QStringLiteral("3 MB"));
    EXPECT_TRUE(dlg.okButton()->isEnabled());
    dlg.ClickOk();
    EXPECT_EQ(dlg.result().size(), 2u);
  }
  {
    // Two recordings of 600 MB joined: OK shows UI text 141 and the window stays.
    EntryVector big(many.begin(), many.begin() + 2);
    for (sMOVIEENTRY& e : big) e.sizes = {600LL * 1024 * 1024, 0};
    CFileSelectDlg dlg(nullptr, FileSelectMode::kJoin, big, big);
    std::vector<int> shown;
    dlg.showMessage = [&shown](int text, const QString&) { shown.push_back(text); };
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_FALSE(dlg.box(kBoxRear)->isChecked());  // no rear movies: front only
    dlg.ClickBox(kBoxTickAll);
    EXPECT_EQ(dlg.model().TickedRows().size(), 2u);
    dlg.ClickBox(kBoxTickAll);
    EXPECT_EQ(dlg.model().TickedRows().size(), 0u);
    dlg.ClickBox(kBoxTickAll);
    EXPECT_EQ(dlg.total(0)->text(), QStringLiteral("1200 MB"));
    EXPECT_EQ(dlg.total(0)->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_TRUE(dlg.okButton()->isEnabled());
    dlg.ClickOk();
    EXPECT_EQ(shown, std::vector<int>{141});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.result().empty());
  }
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
