// The viewer as a desktop program: `quillar PATH` opening a card's root, a folder and a movie as
// the source, the source window's mends, the note without a source, disabled buttons' tooltips,
// and every window in both languages checked for labels that do not fit their boxes, with
// screenshots of the English windows.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

#include "app/Settings.h"
#include "app/ui/controls/CMsgDlg.h"
#include "app/ui/controls/CSkinButton.h"
#include "app/ui/controls/CSkinCheckButton.h"
#include "app/ui/controls/CSkinSliderCtrl.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/filer/CFileListCtrl.h"
#include "app/ui/geom/MainLayout.h"
#include "app/ui/filer/CFileSelectDlg.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/filer/CFilerHost.h"
#include "app/ui/filer/CFolderTreeCtrl.h"
#include "app/ui/filer/CSourceOpenDlg.h"
#include "app/ui/main/CModelSelectDlg.h"
#include "app/ui/main/ViroveRid.h"
#include "app/ui/resources/CResourceImage.h"
#include "common/TempDir.h"
#include "maintenance/ui/CSettingDlg.h"
#include "tools/mkcard/MkCard.h"

namespace quillar::ui {
namespace {

namespace fs = std::filesystem;

QString ScreenshotDir() {
  const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  return dir;
}

// ---- Labels against their boxes -------------------------------------------------------------

struct Fit {
  QString window;
  QString control;
  QString text;
  QSize need;
  QSize room;
  bool fits() const { return need.width() <= room.width() && need.height() <= room.height(); }
};

// Width of the widest line and height of all lines of `text` in `fm`.
QSize TextSize(const QFontMetrics& fm, const QString& text) {
  int w = 0;
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (const QString& line : lines) w = std::max(w, fm.horizontalAdvance(line));
  return {w, static_cast<int>(lines.size()) * fm.height()};
}

// Every visible labelled control under `top` (and its own painted texts that the caller adds).
std::vector<Fit> MeasureLabels(QWidget* top, const QString& window) {
  std::vector<Fit> fits;
  // The title in the caption strip: from x = 21 (after the icon) to the close button, 20 from
  // the right edge.
  if (!top->windowTitle().isEmpty()) {
    const QFontMetrics fm(SharedFont(10));
    fits.push_back({window, QStringLiteral("caption"), top->windowTitle(),
                    TextSize(fm, top->windowTitle()) + QSize(21, 0), QSize(top->width() - 20, S(20))});
  }
  for (QWidget* c : top->findChildren<QWidget*>()) {
    if (!c->isVisibleTo(top) || c->width() <= 0) continue;
    const QFontMetrics fm(c->font());
    const QString name = QString::fromLatin1(c->metaObject()->className()) +
                         (c->objectName().isEmpty() ? QString() : QLatin1Char('#') + c->objectName());
    if (auto* check = qobject_cast<CSkinCheckButton*>(c)) {
      // The box is 16 wide; the label is drawn from there to the right edge.
      if (check->windowTitle().isEmpty()) continue;
      fits.push_back({window, name, check->windowTitle(), TextSize(fm, check->windowTitle()),
                      QSize(c->width() - 16, c->height())});
    } else if (auto* button = qobject_cast<QPushButton*>(c)) {
      if (button->text().isEmpty()) continue;
      // Qt's push button keeps a margin of a few pixels inside its frame on each side.
      const QSize text = TextSize(fm, button->text());
      fits.push_back({window, name, button->text(), text + QSize(8, 4), c->size()});
    } else if (auto* other = qobject_cast<QAbstractButton*>(c)) {
      // Radio buttons and check boxes: the indicator and its gap before the text.
      if (other->text().isEmpty()) continue;
      fits.push_back({window, name, other->text(), TextSize(fm, other->text()) + QSize(22, 0), c->size()});
    } else if (auto* group = qobject_cast<QGroupBox*>(c)) {
      if (group->title().isEmpty()) continue;
      fits.push_back({window, name, group->title(), TextSize(fm, group->title()) + QSize(16, 0),
                      QSize(c->width(), c->height())});
    } else if (auto* label = qobject_cast<QLabel*>(c)) {
      const QString text = label->text();
      if (text.isEmpty() || label->textFormat() == Qt::RichText || Qt::mightBeRichText(text)) continue;
      const int margins = 2 * label->margin() + 2 * label->frameWidth();
      QSize need = TextSize(fm, text);
      if (label->wordWrap()) {
        // Wrapped: every word fits the width, all the lines fit the height.
        int widest = 0;
        for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
          widest = std::max(widest, fm.horizontalAdvance(word));
        need = QSize(widest, label->heightForWidth(label->width()));
      }
      fits.push_back({window, name, text, need + QSize(margins, 0), c->size()});
    }
  }
  return fits;
}

// Where a labelled control actually draws, in its parent's coordinates: the box and the text
// of a skinned check box, the text of a label as laid out, the whole of a button.
QRect ContentRect(QWidget* c) {
  const QFontMetrics fm(c->font());
  if (auto* check = qobject_cast<CSkinCheckButton*>(c)) {
    // The ink of the one-line label, centred on the control as it is drawn.
    const QRect ink = fm.tightBoundingRect(check->windowTitle());
    const QRect drawn(16, (c->height() - ink.height()) / 2, ink.width(), ink.height());
    return drawn.united(QRect(0, 4, 12, 12)).translated(c->pos());
  }
  if (auto* label = qobject_cast<QLabel*>(c)) {
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    return fm.boundingRect(QRect(QPoint(0, 0), c->size()), flags, label->text()).translated(c->pos());
  }
  return c->geometry();
}

// Labelled controls that share a parent must not draw over each other.
std::vector<QString> Overlaps(QWidget* top) {
  std::vector<QString> found;
  QList<QWidget*> parents = top->findChildren<QWidget*>();
  parents << top;
  for (QWidget* parent : parents) {
    std::vector<QWidget*> labelled;
    for (QObject* o : parent->children()) {
      auto* c = qobject_cast<QWidget*>(o);
      if (!c || !c->isVisibleTo(top) || c->isWindow()) continue;
      if (qobject_cast<CSkinCheckButton*>(c) || qobject_cast<QAbstractButton*>(c) || qobject_cast<QLabel*>(c))
        labelled.push_back(c);
    }
    for (size_t i = 0; i < labelled.size(); ++i)
      for (size_t j = i + 1; j < labelled.size(); ++j)
        if (ContentRect(labelled[i]).intersects(ContentRect(labelled[j])))
          found.push_back(QStringLiteral("%1 (%2) and %3 (%4)")
                              .arg(QString::fromLatin1(labelled[i]->metaObject()->className()),
                                   labelled[i]->windowTitle() + labelled[i]->property("text").toString(),
                                   QString::fromLatin1(labelled[j]->metaObject()->className()),
                                   labelled[j]->windowTitle() + labelled[j]->property("text").toString()));
  }
  return found;
}

std::string Table(const std::vector<Fit>& fits) {
  std::string out = "window | control | text | text w x h | box w x h | fits\n";
  for (const Fit& f : fits) {
    QString text = f.text;
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    if (text.size() > 40) text = text.left(37) + QStringLiteral("...");
    char line[512];
    std::snprintf(line, sizeof line, "%s | %s | %s | %d x %d | %d x %d | %s\n", qPrintable(f.window),
                  qPrintable(f.control), qPrintable(text), f.need.width(), f.need.height(), f.room.width(),
                  f.room.height(), f.fits() ? "yes" : "NO");
    out += line;
  }
  return out;
}

// ---- Fixture --------------------------------------------------------------------------------

class Desktop : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    master_ = new test::TempDir("quillar-desktop");
    manifest_ = new mkcard::CardManifest(
        mkcard::WriteCard({mkcard::Family::KV21, mkcard::Profile::Small, 5, false}, master_->path() / "card"));
  }
  static void TearDownTestSuite() {
    delete manifest_;
    delete master_;
  }

  void SetUp() override {
    SetProcessSettingsFolder(settings_.path());
    unsetenv("QUILLAR_CARD_ROOTS");
  }

  // The viewer as `quillar PATH` starts it (no card in the reader), in the given language.
  std::unique_ptr<ViroveRid> Start(const QString& path, const char* language = "en", double scale = 1.0) {
    WriteSetting("DISPLAY", "LANGUAGE", language);
    ViroveRid::Options o;
    o.useVolumes = true;
    o.layoutScale = scale;
    o.openPath = path;
    o.dialogs.askProduct = [] { return DialogAnswer::kSecond; };  // KV21
    o.dialogs.askOperatingMode = [](Family) { return DialogAnswer::kFirst; };
    auto w = std::make_unique<ViroveRid>(o);
    // The missing-path message is posted; catch it before the event loop runs.
    w->filerHost()->inform = [this](const QString& text, const QString& caption) {
      informed_.push_back(caption + QStringLiteral(": ") + text);
    };
    w->move(0, 0);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QCoreApplication::processEvents();
    return w;
  }

  static QStringList Rows(const CFilerContainerDlg* f) {
    QStringList rows;
    for (int i = 0; i < f->list()->count(); ++i) rows << f->list()->item(i)->text();
    return rows;
  }
  static QStringList TopFolders(const CFilerContainerDlg* f) {
    QStringList names;
    for (int i = 0; i < f->tree()->topLevelItemCount(); ++i) names << f->tree()->topLevelItem(i)->text(0);
    return names;
  }
  // Every row names a movie the card holds in `folder` (its display name starts that file's name).
  static void ExpectRowsAreMoviesOf(const QStringList& rows, const fs::path& folder) {
    for (const QString& row : rows) {
      bool found = false;
      for (const auto& m : manifest_->movies)
        found |= m.path.parent_path() == folder && QString::fromStdString(m.fileName).startsWith(row);
      EXPECT_TRUE(found) << row.toStdString() << " in " << folder;
    }
  }
  static fs::path Root() { return manifest_->root; }

  static test::TempDir* master_;
  static mkcard::CardManifest* manifest_;
  test::TempDir settings_{"quillar-desktop-settings"};
  std::vector<QString> informed_;
};

test::TempDir* Desktop::master_ = nullptr;
mkcard::CardManifest* Desktop::manifest_ = nullptr;

TEST_F(Desktop, CommandLinePathOpensACardAFolderAndAMovie) {
  // The card's date folders at the top level, with recordings in them.
  std::vector<fs::path> topDates;
  for (const auto& d : manifest_->dateFolders)
    if (d.parent_path() == Root()) topDates.push_back(d);
  ASSERT_FALSE(topDates.empty());
  fs::path movieFolder, movie;
  for (const auto& m : manifest_->movies) {
    if (m.camera == "front" && m.role == "pair") {
      movie = m.path;
      movieFolder = m.path.parent_path();
      break;
    }
  }
  ASSERT_FALSE(movie.empty());

  {
    SCOPED_TRACE("card root");
    auto w = Start(QString::fromStdString(Root().string()));
    CFilerContainerDlg* f = w->fileManager();
    EXPECT_EQ(f->sourceKind(), FilerSourceKind::kCard);
    EXPECT_EQ(w->family(), Family::KV21);  // from the card's marker file, no question asked
    const QStringList top = TopFolders(f);
    EXPECT_FALSE(top.contains(QStringLiteral("DCIM")));
    EXPECT_FALSE(top.contains(QStringLiteral("Delete Folder")));
    // Only the card's date folders, each one the card holds at its root.
    EXPECT_GE(top.size(), 1);
    for (const QString& name : top) {
      EXPECT_TRUE(std::any_of(topDates.begin(), topDates.end(),
                              [&](const fs::path& d) { return d.filename().string() == name.toStdString(); }))
          << name.toStdString();
    }
    EXPECT_TRUE(f->tree()->isVisible());
    EXPECT_FALSE(f->emptyNote()->isVisible());
    const QStringList rows = Rows(f);
    EXPECT_GT(rows.size(), 0);
    ExpectRowsAreMoviesOf(rows, fs::path(f->pathBox()->text().toStdString()));
    EXPECT_EQ(ReadSetting("SOURCE", "SELECT"), "SD");
    EXPECT_TRUE(informed_.empty());
    // A date folder nested in another one, holding recordings, carries its trigger icon once its
    // parent is opened.
    int nestedWithIcon = 0, nested = 0;
    for (int i = 0; i < f->tree()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* top = f->tree()->topLevelItem(i);
      const fs::path folder = Root() / top->text(0).toStdString();
      for (const auto& sub : fs::directory_iterator(folder)) {
        if (!sub.is_directory()) continue;
        bool holds = false;
        for (const auto& file : fs::directory_iterator(sub.path())) holds |= file.path().extension() == ".MP4";
        if (!holds) continue;
        ++nested;
        f->tree()->setCurrentItem(top);
        QCoreApplication::processEvents();
        for (int c = 0; c < top->childCount(); ++c) {
          if (top->child(c)->text(0).toStdString() == sub.path().filename().string())
            nestedWithIcon += CFolderTreeCtrl::Bits(top->child(c)) != 0;
        }
      }
    }
    EXPECT_GE(nested, 1);
    EXPECT_EQ(nestedWithIcon, nested);
    w->grab().save(ScreenshotDir() + QStringLiteral("/desktop-nested-folder-en.png"));
  }
  {
    SCOPED_TRACE("folder");
    auto w = Start(QString::fromStdString(movieFolder.string()));
    CFilerContainerDlg* f = w->fileManager();
    EXPECT_EQ(f->sourceKind(), FilerSourceKind::kFolder);
    EXPECT_EQ(TopFolders(f), QStringList{QString::fromStdString(movieFolder.filename().string())});
    const QStringList rows = Rows(f);
    EXPECT_GT(rows.size(), 1);
    ExpectRowsAreMoviesOf(rows, movieFolder);
    EXPECT_EQ(ReadSetting("SOURCE", "SELECT"), "FOLDER");
    EXPECT_EQ(ReadSetting("SOURCE", "FOLDER"), movieFolder.string());
  }
  {
    SCOPED_TRACE("movie");
    auto w = Start(QString::fromStdString(movie.string()));
    CFilerContainerDlg* f = w->fileManager();
    EXPECT_EQ(f->sourceKind(), FilerSourceKind::kFile);
    const QStringList rows = Rows(f);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(QString::fromStdString(movie.filename().string()).startsWith(rows[0])) << rows[0].toStdString();
    EXPECT_EQ(ReadSetting("SOURCE", "FILE"), movie.string());
  }
  {
    SCOPED_TRACE("relative path with a trailing slash");
    const QString before = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(Root().parent_path().string()));
    auto w = Start(QStringLiteral("card/"));
    QDir::setCurrent(before);
    EXPECT_EQ(w->fileManager()->sourceKind(), FilerSourceKind::kCard);
    EXPECT_EQ(ReadSetting("SOURCE", "SD"), Root().string());
  }
  EXPECT_TRUE(informed_.empty());
}

TEST_F(Desktop, MissingOrEmptyPathSaysSoAndOffersTheSourceWindow) {
  {
    // A KV21 user's settings, so that the card chosen later is accepted.
    WriteSetting("DISPLAY", "MODELSELECT", "3");
    auto w = Start(QString::fromStdString((Root() / "no such folder").string()));
    ASSERT_EQ(informed_.size(), 1u);
    EXPECT_EQ(informed_[0], QStringLiteral("ERROR: ") + Text(w.get(), 100));
    EXPECT_EQ(Text(w.get(), 100), QStringLiteral("The movie could not be opened."));
    CFilerContainerDlg* f = w->fileManager();
    EXPECT_EQ(f->rowCount(), 0);
    EXPECT_TRUE(f->emptyNote()->isVisible());
    EXPECT_FALSE(f->list()->isVisible());
    EXPECT_EQ(f->emptyNote()->text(), Text(w.get(), 103));
    // The note's button runs the source window; choosing the card there fills the list.
    bool asked = false;
    w->filerHost()->chooseSource = [&] {
      asked = true;
      WriteSetting("SOURCE", "SELECT", "FOLDER");  // a card's root chosen as a folder
      WriteSetting("SOURCE", "FOLDER", Root().string());
      return true;
    };
    ASSERT_TRUE(f->chooseSourceButton()->isVisible());
    QTest::mouseClick(f->chooseSourceButton(), Qt::LeftButton);
    EXPECT_TRUE(asked);
    EXPECT_EQ(informed_.size(), 1u);
    EXPECT_EQ(f->sourceKind(), FilerSourceKind::kCard);  // opened as the card it is
    EXPECT_FALSE(TopFolders(f).contains(QStringLiteral("Delete Folder")));
    EXPECT_GT(f->rowCount(), 0);
    EXPECT_FALSE(f->emptyNote()->isVisible());
    EXPECT_TRUE(f->list()->isVisible());
    // A typed path that is not there: the same message, the list stays.
    const int rows = f->rowCount();
    w->filerHost()->chooseSource = [&] {
      WriteSetting("SOURCE", "SELECT", "FOLDER");
      WriteSetting("SOURCE", "FOLDER", (Root() / "gone").string());
      return true;
    };
    w->OnCommand(kCmdSourceChange);
    ASSERT_EQ(informed_.size(), 2u);
    EXPECT_EQ(informed_[1], QStringLiteral("ERROR: ") + Text(w.get(), 100));
    EXPECT_EQ(f->rowCount(), rows);
  }
  {
    test::TempDir empty("quillar-desktop-empty");
    informed_.clear();
    auto w = Start(QString::fromStdString(empty.path().string()), "ja");
    EXPECT_TRUE(informed_.empty());
    EXPECT_EQ(w->fileManager()->sourceKind(), FilerSourceKind::kFolder);
    EXPECT_TRUE(w->fileManager()->emptyNote()->isVisible());
    EXPECT_EQ(w->fileManager()->emptyNote()->text(), QStringLiteral("動画ファイルがありません。"));
    w->grab().save(ScreenshotDir() + QStringLiteral("/desktop-no-recordings-ja.png"));
  }
}

TEST_F(Desktop, SourceWindowTypedPathChoosesItsRowAndCancelStoresNothing) {
  WriteSetting("DISPLAY", "LANGUAGE", "en");
  QWidget english;  // stands in for a main window showing the English texts
  SetViewerValues(&english, {Family::KV21, 1});
  SetDisplayScale(1.0, 1.0, 96);
  WriteSetting("SOURCE", "SELECT", "SD");
  CSourceOpenDlg dlg(&english, {Root()});
  EXPECT_EQ(dlg.choice(), kChoiceCard);
  ASSERT_NE(dlg.cancelButton(), nullptr);
  EXPECT_EQ(dlg.cancelButton()->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(dlg.okButton()->text(), QStringLiteral("OK"));
  // OK and Cancel side by side on one line, Cancel on the right.
  EXPECT_EQ(dlg.okButton()->y(), dlg.cancelButton()->y());
  EXPECT_LT(dlg.okButton()->geometry().right(), dlg.cancelButton()->x());
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  dlg.folderBox()->clear();
  QTest::keyClicks(dlg.folderBox(), QString::fromStdString(Root().string()));
  EXPECT_EQ(dlg.choice(), kChoiceFolder);
  EXPECT_TRUE(dlg.okButton()->isEnabled());
  dlg.grab().save(ScreenshotDir() + QStringLiteral("/desktop-source-window-en.png"));
  QTest::mouseClick(dlg.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_EQ(ReadSetting("SOURCE", "SELECT"), "SD");  // nothing stored
  // Typing into the file box chooses the file row.
  CSourceOpenDlg again(&english, {Root()});
  again.show();
  QTest::keyClicks(again.fileBox(), QStringLiteral("x"));
  EXPECT_EQ(again.choice(), kChoiceFile);
  again.ClickOk();
  EXPECT_EQ(ReadSetting("SOURCE", "SELECT"), "FILE");
}

TEST_F(Desktop, DisabledToolbarButtonsShowTheirTooltips) {
  auto w = Start(QString(), "en");
  // Without a recording list the play button is disabled.
  CSkinButton* play = w->toolbarButton(2);
  ASSERT_FALSE(play->isEnabled());
  ASSERT_FALSE(play->toolTip().isEmpty());
  const QPoint inside(play->width() / 2, play->height() / 2);
  QHelpEvent help(QEvent::ToolTip, inside, play->mapToGlobal(inside));
  QApplication::sendEvent(play, &help);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), play->toolTip());
  // The English text, with the key that does the same.
  EXPECT_EQ(play->toolTip(), QStringLiteral("Play (Space)"));
  QToolTip::hideText();
}

// The folder icon's trigger letters: each one whole inside the icon (no ink on its edge) and
// clear of the folder symbol, at both scales and in both families; a picture of each to look at.
TEST_F(Desktop, FolderIconLettersAreWholeAndClearOfTheFolder) {
  for (Family family : {Family::KV20, Family::KV21}) {
    for (double scale : {1.0, 1.5, 4.0}) {
      SetDisplayScale(scale, scale, 96);
      const QSize size(S(family == Family::KV20 ? 20 : 24), S(26));
      const std::vector<int> pictures = CFolderTreeCtrl::TriggerIconPictures(0x7F, family);
      ASSERT_GE(pictures.size(), 5u);
      const QImage base = CResourceImage::Render(pictures[0], size).convertToFormat(QImage::Format_ARGB32);
      for (size_t i = 1; i < pictures.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "picture " << pictures[i] << " x" << scale);
        const QImage letter = CResourceImage::Render(pictures[i], size).convertToFormat(QImage::Format_ARGB32);
        int ink = 0, onEdge = 0, onFolder = 0;
        for (int y = 0; y < size.height(); ++y) {
          for (int x = 0; x < size.width(); ++x) {
            if (qAlpha(letter.pixel(x, y)) < 64) continue;
            ++ink;
            onEdge += x == 0 || y == 0 || x == size.width() - 1 || y == size.height() - 1;
            onFolder += qAlpha(base.pixel(x, y)) >= 64;
          }
        }
        EXPECT_GT(ink, 0);
        EXPECT_EQ(onEdge, 0);
        EXPECT_EQ(onFolder, 0);
      }
      if (scale == 4.0) {
        CFolderTreeCtrl::TriggerIcon(0x7F, family).save(
            ScreenshotDir() + QStringLiteral("/desktop-folder-icon-%1.png").arg(family == Family::KV20 ? "kv20" : "kv21"));
      }
    }
  }
  SetDisplayScale(1.0, 1.0, 96);
}

// The window keeps its base size as its minimum, where the volume slider clears the toolbar;
// maximised, the file manager's column and its list grow.
TEST_F(Desktop, SmallestWindowDoesNotOverlapAndMaximisedListWidens) {
  WriteSetting("DISPLAY", "MODELSELECT", "3");  // a KV21 card in single mode: the widest toolbar
  WriteSetting("DISPLAY", "LOWLOAD", "1");
  for (double scale : {0.75, 1.0}) {
    SCOPED_TRACE(scale);
    auto w = Start(QString::fromStdString(Root().string()), "en", scale);
    w->resize(S(800), S(500));
    QCoreApplication::processEvents();
    EXPECT_GE(w->width(), S(1100));
    EXPECT_GE(w->height(), S(700));
    const QRect volume = w->volumeSlider()->geometry();
    int shown = 0;
    for (int i = 0; i < mainwin::kToolbarButtons; ++i) {
      CSkinButton* b = w->toolbarButton(i);
      if (!b->isVisible()) continue;
      ++shown;
      EXPECT_FALSE(b->geometry().intersects(volume)) << "button " << i;
    }
    EXPECT_EQ(shown, 18);  // 19 but the KV20 family's save button
    const int listBefore = w->fileManager()->list()->width();
    const int columnBefore = w->fileManager()->width();
    w->ToggleMaximise();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w->isMaximised());
    if (w->width() > S(1100) + 40) {
      EXPECT_GT(w->fileManager()->width(), columnBefore);
      EXPECT_GT(w->fileManager()->list()->width(), listBefore);
      EXPECT_LE(w->fileManager()->geometry().right(), w->width());
      // The longest display name of the card fits the widened list without being cut.
      const QFontMetrics fm(w->fileManager()->list()->font());
      int widest = 0;
      for (int r = 0; r < w->fileManager()->list()->count(); ++r)
        widest = std::max(widest, fm.horizontalAdvance(w->fileManager()->list()->item(r)->text()));
      EXPECT_LT(widest + S(2), w->fileManager()->list()->viewport()->width());
    }
    if (scale == 1.0) w->grab().save(ScreenshotDir() + QStringLiteral("/desktop-maximised-en.png"));
  }
}

// Every labelled control of every window, in both languages and at two layout scales: the text
// fits its box. The table is printed for the record; English screenshots are left to look at.
TEST_F(Desktop, NoLabelIsClippedInEitherLanguage) {
  std::vector<Fit> all;
  for (const char* language : {"ja", "en"}) {
    for (double scale : {1.0, 1.5}) {
      const QString tag = QStringLiteral("%1 x%2").arg(QLatin1String(language)).arg(scale);
      const bool shoot = scale == 1.0 && std::string(language) == "en";
      auto w = Start(QString::fromStdString(Root().string()), language, scale);
      ASSERT_EQ(w->uiRow(), std::string(language) == "en" ? 1 : 0);
      auto add = [&](QWidget* top, const QString& name) {
        const auto fits = MeasureLabels(top, name + QStringLiteral(" ") + tag);
        all.insert(all.end(), fits.begin(), fits.end());
        for (const QString& o : Overlaps(top)) ADD_FAILURE() << qPrintable(name + QStringLiteral(" ") + tag) << ": " << qPrintable(o);
      };
      add(w.get(), QStringLiteral("main"));
      // The item count is painted right-aligned in its own box beside the path box.
      CFilerContainerDlg* f = w->fileManager();
      const QFontMetrics countFm(SharedFont(10));
      QString bigCount = Text(w.get(), 38);
      bigCount.replace(QStringLiteral("%d"), QStringLiteral("1500"));
      all.push_back({QStringLiteral("main ") + tag, QStringLiteral("item count"), bigCount,
                     TextSize(countFm, bigCount), f->countRect().size()});
      EXPECT_FALSE(f->countRect().intersects(f->pathBox()->geometry())) << tag.toStdString();
      if (shoot) w->grab().save(ScreenshotDir() + QStringLiteral("/desktop-main-window-en.png"));

      for (FileSelectMode mode : {FileSelectMode::kDelete, FileSelectMode::kJoin, FileSelectMode::kSave}) {
        const EntryVector current = f->shownEntries();
        CFileSelectDlg dlg(w.get(), mode, current, current);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        add(&dlg, QStringLiteral("selection %1").arg(static_cast<int>(mode)));
        if (shoot && mode == FileSelectMode::kJoin) dlg.grab().save(ScreenshotDir() + QStringLiteral("/desktop-selection-en.png"));
      }
      {
        CSettingDlg dlg(w.get(), 0);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        add(&dlg, QStringLiteral("settings"));
        if (shoot) dlg.grab().save(ScreenshotDir() + QStringLiteral("/desktop-settings-en.png"));
      }
      {
        CSourceOpenDlg dlg(w.get(), {Root()});
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        add(&dlg, QStringLiteral("source"));
      }
      for (Family family : {Family::KV20, Family::KV21}) {
        for (int variant : {0, 1}) {
          CModelSelectDlg dlg(nullptr, variant, {family, w->uiRow()});
          dlg.show();
          ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
          add(&dlg, QStringLiteral("mode %1 %2").arg(variant).arg(family == Family::KV20 ? "KV20" : "KV21"));
          if (shoot && variant == 1)
            dlg.grab().save(ScreenshotDir() + QStringLiteral("/desktop-mode-%1-en.png").arg(family == Family::KV20 ? "kv20" : "kv21"));
        }
      }
      for (int text : {94, 107, 192}) {
        CMsgDlg box(w.get(), Text(w.get(), text), Text(w.get(), 108), text == 192 ? 4 : 1);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        add(&box, QStringLiteral("message %1").arg(text));
      }
    }
  }
  std::printf("%s", Table(all).c_str());
  ASSERT_GT(all.size(), 100u);
  for (const Fit& f : all)
    EXPECT_TRUE(f.fits()) << qPrintable(f.window) << " | " << qPrintable(f.control) << " | " << qPrintable(f.text)
                          << " needs " << f.need.width() << "x" << f.need.height() << ", has " << f.room.width()
                          << "x" << f.room.height();
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
