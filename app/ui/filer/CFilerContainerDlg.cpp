#include "app/ui/filer/CFilerContainerDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <QPainter>
#include <QSignalBlocker>
#include <QTextDocument>

#include "app/ui/controls/CMsgDlg.h"
#include "app/ui/controls/CSkinCheckButton.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"
#include "app/ui/filer/CFileListCtrl.h"
#include "app/ui/filer/CFolderTreeCtrl.h"
#include "mp4/Telemetry.h"

namespace quillar::ui {

namespace fs = std::filesystem;

namespace {

const QColor kBack(49, 49, 49);
const QColor kFrame(170, 170, 170);
const QColor kSkippedColour(255, 204, 102);
constexpr int kFilterLabels[kFilterButtons] = {uitext::kTriggerContinuous,    uitext::kTriggerImpact,
                                               uitext::kTriggerManual,        uitext::kTriggerParking,
                                               uitext::kTriggerParkingImpact, uitext::kTriggerSpeedCamera};
// Distance from each filter button to the next.
constexpr int kFilterStep[kFilterButtons - 1] = {45, 45, 86, 45, 70};

QString FromPath(const fs::path& p) { return QString::fromStdString(p.string()); }
fs::path ToPath(const QString& s) { return fs::path(s.toStdString()); }

// The note of the movie files the list leaves out. The UI text table has no texts for it, so
// they live here, the Japanese (text row 0) and the English (row 1) side by side.
struct SkippedTexts {
  const char* count;     // "%d": the number of files
  const char* countOne;  // the same for one file
  const char* more;      // the tooltip's last line when it names only the first files; "%d" the rest
  const char* separator; // between a file's name and why
  // Why, by SkipReason; "%s" in the unreadable one is the system's error. The English row uses
  // the catalogue's own text instead.
  const char* reasons[5];
};
constexpr SkippedTexts kSkippedTexts[2] = {
    {"一覧にないファイル：%d個", "一覧にないファイル：%d個", "ほか%d個", "：",
     {"録画機の付けるファイル名ではありません", "ファイルを読み込めません（%s）", "MP4動画ではありません",
      "録画機の動画としては短すぎます",
      "走行データの終端マークがありません（電源が切れたときなどに動画の終わりが失われています）"}},
    {"%d files not listed", "1 file not listed", "and %d more", ": ", {nullptr, nullptr, nullptr, nullptr, nullptr}},
};
// The tooltip names at most this many files.
constexpr int kSkippedToolTipLines = 40;

const SkippedTexts& SkippedTextsOf(const QObject* object) {
  return kSkippedTexts[ViewerValuesOf(object).uiRow == 1 ? 1 : 0];
}

}  // namespace

CFilerContainerDlg::CFilerContainerDlg(QWidget* parent, QObject* owner) : QWidget(parent), owner_(owner) {
  setAutoFillBackground(false);
  pathBox_ = new QLineEdit(this);
  pathBox_->setReadOnly(true);
  pathBox_->setFont(SharedFont(10));
  pathBox_->setFocusPolicy(Qt::NoFocus);
  for (int i = 0; i < kFilterButtons; ++i) {
    auto* b = new CSkinCheckButton(217, Text(this, kFilterLabels[i]), QRect(), this, kCmdFilterBase + i);
    QPalette pal = b->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    b->setPalette(pal);
    b->SetChecked(true);
    connect(b, &CSkinCheckButton::commandTriggered, this, [this](int id) { emit filterCommand(id); });
    filterButtons_[static_cast<std::size_t>(i)] = b;
  }
  tree_ = new CFolderTreeCtrl(this);
  list_ = new CFileListCtrl(this);
  connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { OnTreeSelection(); });
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { OnListSelection(); });
  // Without a source (or with one that holds no recordings) the column says so and offers the
  // source window instead of showing an empty list.
  emptyNote_ = new QLabel(Text(this, uitext::kNoMovieFiles), this);
  emptyNote_->setObjectName(QStringLiteral("emptyNote"));
  emptyNote_->setWordWrap(true);
  emptyNote_->setAlignment(Qt::AlignCenter);
  emptyNote_->setFont(SharedFont(13));
  QPalette notePal = emptyNote_->palette();
  notePal.setColor(QPalette::WindowText, Qt::white);
  emptyNote_->setPalette(notePal);
  chooseSource_ = new QPushButton(Text(this, uitext::kSourceCaption), this);
  chooseSource_->setObjectName(QStringLiteral("chooseSource"));
  chooseSource_->setFont(SharedFont(10));
  connect(chooseSource_, &QPushButton::clicked, this, [this] { emit sourceWanted(); });
  // The files the list leaves out, counted under the list, named in its tooltip.
  skippedNote_ = new QLabel(this);
  skippedNote_->setObjectName(QStringLiteral("skippedNote"));
  skippedNote_->setFont(SharedFont(10));
  skippedNote_->setTextFormat(Qt::PlainText);
  QPalette skippedPal = skippedNote_->palette();
  skippedPal.setColor(QPalette::WindowText, kSkippedColour);
  skippedNote_->setPalette(skippedPal);
  skippedNote_->hide();
  showError = [this](int text) { CMsgBox(window()).Show(Text(this, text), QStringLiteral("ERROR"), kMsgOk); };
  // The watcher only posts; the owner ends the source.
  QObject* target = owner_ ? owner_ : this;
  watcher_ = std::make_unique<SourceWatcher>([target] { PostSkinMessage(target, kMsgSourceRemoved, 0, 0); });
  Relayout();
  UpdateEmptyNote();
}

CFilerContainerDlg::~CFilerContainerDlg() { watcher_->Stop(); }

fs::path CFilerContainerDlg::watchedPath() const { return watcher_->path(); }

int CFilerContainerDlg::rowCount() const { return list_->count(); }

int CFilerContainerDlg::currentRow() const { return list_->currentRecordingRow(); }

void CFilerContainerDlg::Relayout() {
  const bool kv21 = !IsKV20(this);
  const int w = width(), h = height();
  const int line = QFontMetrics(SharedFont(10)).height();
  // The path box ends where the item count's box begins.
  pathBox_->setGeometry(S(5), S(6), std::min(S(305), countRect().left() - S(5) - S(5)), line + S(7));
  // Each label gets the room its text needs, at least the step the skin gives it (the Japanese
  // labels fit those steps; English ones are longer). The sixth button of the KV21 family starts
  // a second row, and so does any button that would run past the column's edge.
  const QFontMetrics fm(filterButtons_[0]->font());
  const double scale = LayoutScale() > 0 ? LayoutScale() : 1.0;
  // A second row sits 14 below the first, or lower when the labels' glyphs are taller than that.
  int ink = 0;
  for (CSkinCheckButton* b : filterButtons_) ink = std::max(ink, fm.tightBoundingRect(b->windowTitle()).height());
  const int rowStep = std::max(S(14), ink + S(2));
  int x = 6, row = 0, rows = 1;
  for (int i = 0; i < kFilterButtons; ++i) {
    CSkinCheckButton* b = filterButtons_[static_cast<std::size_t>(i)];
    const bool shown = i < 5 || kv21;
    b->setVisible(shown);
    if (!shown) continue;
    const int needPx = 16 + fm.horizontalAdvance(b->windowTitle()) + S(4);
    const int need = static_cast<int>(std::ceil(needPx / scale));
    const int step = std::max(i < kFilterButtons - 1 ? kFilterStep[i] : 96, need);
    const int width = std::max(i < 4 ? kFilterStep[i] : 96, need);
    if ((kv21 && i == 5 && row == 0) || (row == 0 && x > 6 && S(x) + needPx > w - S(5))) {
      row = 1;
      x = 6;
      rows = 2;
    }
    // The box sits 4 below the control's top, the label 16 to the right of the box.
    b->setGeometry(S(x), S(33) + row * rowStep - 4, S(width), std::max({20, S(16) + 4, fm.height()}));
    x += step;
  }
  const int topPx = rows == 2 ? std::max(S(64), S(33) + 2 * rowStep) : S(50);
  tree_->setGeometry(S(5), topPx, S(kv21 ? 185 : 195), std::max(0, h - topPx - S(5)));
  // The list gives a line at its foot to the note of the files it leaves out, when there are any.
  const int skippedH = skipped_.empty() ? 0 : line + S(4);
  const int listX = S(kv21 ? 195 : 205), listW = std::max(0, w - listX - S(5));
  const int listH = std::max(0, h - topPx - S(5) - (skippedH ? skippedH + S(3) : 0));
  list_->setGeometry(listX, topPx, listW, listH);
  // The note over the tree and the list when there is nothing to list.
  const QRect area(S(5), topPx, std::max(0, w - S(10)), std::max(0, h - topPx - S(5)));
  const int noteH = emptyNote_->heightForWidth(area.width() - S(20));
  emptyNote_->setGeometry(area.x() + S(10), area.y() + S(40), area.width() - S(20), std::max(noteH, S(20)));
  const int bw = std::max(S(120), chooseSource_->sizeHint().width());
  chooseSource_->setGeometry(area.x() + (area.width() - bw) / 2, emptyNote_->geometry().bottom() + S(12), bw, S(26));
  if (sourceHasRecordings()) {
    skippedNote_->setGeometry(listX, topPx + listH + S(3), listW, skippedH);
  } else {
    // Nothing listed: under the source button, where the eye already is.
    skippedNote_->setGeometry(area.x() + S(10), chooseSource_->geometry().bottom() + S(12), area.width() - S(20),
                              skippedH);
  }
  skippedNote_->setAlignment(sourceHasRecordings() ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter);
  update();
}

void CFilerContainerDlg::resizeEvent(QResizeEvent*) { Relayout(); }

QString CFilerContainerDlg::countText() const {
  QString t = Text(this, uitext::kItemCount);
  t.replace(QStringLiteral("%d"), QString::number(rowCount()));
  return t;
}

QString CFilerContainerDlg::skippedText() const {
  if (skipped_.empty()) return {};
  const SkippedTexts& t = SkippedTextsOf(this);
  QString text = QString::fromUtf8(skipped_.size() == 1 ? t.countOne : t.count);
  return text.replace(QStringLiteral("%d"), QString::number(skipped_.size()));
}

QString CFilerContainerDlg::skippedToolTip() const {
  const SkippedTexts& t = SkippedTextsOf(this);
  QStringList lines;
  for (const SkippedFile& f : skipped_) {
    if (lines.size() == kSkippedToolTipLines) {
      const qsizetype rest = static_cast<qsizetype>(skipped_.size()) - lines.size();
      lines << QString::fromUtf8(t.more).replace(QStringLiteral("%d"), QString::number(rest));
      break;
    }
    const char* own = t.reasons[static_cast<std::size_t>(f.kind)];
    QString why = own ? QString::fromUtf8(own) : QString::fromStdString(f.reason);
    if (own && f.kind == SkipReason::kUnreadable) {
      why.replace(QStringLiteral("%s"), QString::fromStdString(f.reason));
    }
    lines << FromPath(fs::path(f.path).filename()) + QString::fromUtf8(t.separator) + why;
  }
  return lines.join(QLatin1Char('\n'));
}

void CFilerContainerDlg::UpdateSkippedNote() {
  skippedNote_->setText(skippedText());
  // Shown as plain text whatever the files are called: a tooltip that starts like markup (a
  // first name such as "<b>.mp4") would be taken for it, so that one is converted.
  const QString tip = skippedToolTip();
  skippedNote_->setToolTip(Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip, Qt::WhiteSpaceNoWrap) : tip);
  Relayout();
}

void CFilerContainerDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kBack);
  p.setPen(kFrame);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setFont(SharedFont(10));
  p.setPen(Qt::white);
  p.drawText(countRect(), Qt::AlignRight | Qt::AlignVCenter, countText());
}

QRect CFilerContainerDlg::countRect() const {
  // 60 wide, or as wide as a four-digit count needs in the interface's language.
  const QFontMetrics fm(SharedFont(10));
  QString widest = Text(this, uitext::kItemCount);
  widest.replace(QStringLiteral("%d"), QStringLiteral("8888"));
  const int w = std::max(S(60), fm.horizontalAdvance(widest) + 2);
  return QRect(QPoint(width() - S(5) - w, S(5)), QPoint(width() - S(5), S(12) + fm.height()));
}

// ---- Source -------------------------------------------------------------------------------

void CFilerContainerDlg::ClearSource() {
  filling_ = true;
  tree_->clear();
  list_->clear();
  list_->SetCurrentRow(-1);
  entries_.clear();
  shown_.clear();
  folderEntries_.clear();
  skipped_.clear();
  pathBox_->clear();
  filling_ = false;
  UpdateSkippedNote();
  UpdateEmptyNote();
  update();
}

bool CFilerContainerDlg::sourceHasRecordings() const {
  if (!entries_.empty() || rowCount() > 0) return true;
  // Any folder of the tree with a recording carries at least one trigger bit.
  std::vector<QTreeWidgetItem*> pending;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) pending.push_back(tree_->topLevelItem(i));
  while (!pending.empty()) {
    QTreeWidgetItem* item = pending.back();
    pending.pop_back();
    if (item->data(0, CFolderTreeCtrl::kBitsRole).toUInt() != 0) return true;
    for (int i = 0; i < item->childCount(); ++i) pending.push_back(item->child(i));
  }
  return false;
}

void CFilerContainerDlg::UpdateEmptyNote() {
  const bool empty = !sourceHasRecordings();
  emptyNote_->setVisible(empty && controlsShown_);
  chooseSource_->setVisible(empty && controlsShown_);
  tree_->setVisible(!empty && controlsShown_);
  list_->setVisible(!empty && controlsShown_);
  if (skippedNote_) skippedNote_->setVisible(!skipped_.empty() && controlsShown_);
}

void CFilerContainerDlg::FillFromSource(const QString& rawPath, FilerSourceKind kind,
                                        Family family) {
  ClearSource();
  serials_.list = 0;
  QString path = rawPath;
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  sourcePath_ = path;
  kind_ = kind;
  family_ = family;
  watcher_->SetPath({});
  switch (kind) {
    case FilerSourceKind::kCard: {
      tree_->SetRootPath(path);
      watcher_->SetPath(ToPath(path));
      FolderItem root;
      root.path = ToPath(path);
      // The card's own level is the listed folder until a date folder is selected.
      ScanSourceTree(ToPath(path), root, entries_, folderEntries_, family_, serials_, nullptr, &skipped_);
      SortEntries(entries_);
      filling_ = true;
      AddChildren(nullptr, root);
      filling_ = false;
      if (tree_->topLevelItemCount() > 0) {
        tree_->setCurrentItem(tree_->topLevelItem(0));  // selects its folder
      } else {
        RefillList();
      }
      FindVersions();
      break;
    }
    case FilerSourceKind::kFolder: {
      const fs::path folder = ToPath(path);
      tree_->SetRootPath(FromPath(folder.parent_path()));
      // The folder itself is watched, so deleting it (or anything above it) ends the source.
      watcher_->SetPath(folder);
      auto* top = new QTreeWidgetItem(QStringList(FromPath(folder.filename())));
      top->setData(0, CFolderTreeCtrl::kPathRole, path);
      top->setData(0, CFolderTreeCtrl::kBitsRole, 0u);
      top->setSizeHint(0, QSize(0, tree_->RowHeight()));
      filling_ = true;
      tree_->addTopLevelItem(top);
      filling_ = false;
      tree_->setCurrentItem(top);
      break;
    }
    case FilerSourceKind::kFile: {
      const fs::path file = ToPath(path);
      tree_->SetRootPath(FromPath(file.parent_path()));
      if (!IsRecorderMovie(file.string(), family_)) {
        if (showError) showError(uitext::kOpenMovieFailed);
        break;
      }
      watcher_->SetPath(file);
      AddFile(file, entries_, family_, serials_);
      pathBox_->setText(FromPath(file.parent_path()));
      RefillList();
      if (rowCount() > 0) SelectRow(0);
      break;
    }
    case FilerSourceKind::kNone:
      break;
  }
  UpdateSkippedNote();
  UpdateEmptyNote();
  update();
}

void CFilerContainerDlg::AddChildren(QTreeWidgetItem* parent, const FolderItem& folder) {
  for (const FolderItem& child : folder.children) {
    auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(child.text)));
    item->setData(0, CFolderTreeCtrl::kBitsRole, static_cast<uint>(child.triggerBits));
    item->setData(0, CFolderTreeCtrl::kPathRole, FromPath(child.path));
    item->setSizeHint(0, QSize(0, tree_->RowHeight()));
    if (parent) {
      parent->addChild(item);
    } else {
      tree_->addTopLevelItem(item);
    }
    AddChildren(item, child);
  }
}

int CFilerContainerDlg::SelectFolder(QTreeWidgetItem* item) {
  const QString path = tree_->FullPath(item);
  if (path.isEmpty()) return 0;
  pathBox_->setText(path);
  entries_.clear();
  skipped_.clear();
  serials_.list = 0;
  filling_ = true;
  for (QTreeWidgetItem* c : item->takeChildren()) delete c;
  FolderItem scanned;
  scanned.path = ToPath(path);
  // The files the list leaves out are found in the same pass.
  ScanFolder(ToPath(path), scanned, CFolderTreeCtrl::Depth(item), entries_, family_, serials_, nullptr, &skipped_);
  SortEntries(entries_);
  // A folder found inside this one shows the triggers of the recordings it holds, as the card's
  // top-level date folders do.
  for (FolderItem& child : scanned.children) child.triggerBits = FolderTriggerBits(child.path, family_);
  AddChildren(item, scanned);
  for (QTreeWidgetItem* i = item; i; i = i->parent()) i->setExpanded(true);
  filling_ = false;
  RefillList();
  UpdateSkippedNote();
  UpdateEmptyNote();
  return static_cast<int>(entries_.size());
}

void CFilerContainerDlg::OnTreeSelection() {
  if (filling_) return;
  const auto selected = tree_->selectedItems();
  if (selected.isEmpty()) return;
  const int count = SelectFolder(selected.front());
  emit folderFilled(count);
  if (rowCount() > 0) SelectRow(0, true);
}

void CFilerContainerDlg::FindVersions() {
  firmwareVersion_ = CardFirmwareVersion(folderEntries_, family_);
  ReadDataVersion(ToPath(sourcePath_), dataVersion_);
}

EntryVector CFilerContainerDlg::CollectAllRecordings() const {
  fs::path root = ToPath(sourcePath_);
  if (kind_ == FilerSourceKind::kFolder) {
    root = tree_->topLevelItemCount() > 0 ? ToPath(tree_->FullPath(tree_->topLevelItem(0))) : fs::path();
  }
  return quillar::CollectAllRecordings(kind_, root, family_);
}

// ---- List ---------------------------------------------------------------------------------

void CFilerContainerDlg::RefillList() {
  filling_ = true;
  shown_.clear();
  FilterEntries(entries_, filter_, shown_);
  list_->clear();
  list_->SetCurrentRow(-1);
  for (const sMOVIEENTRY& e : shown_) {
    auto* item = new QListWidgetItem(QString::fromStdString(RecordingName(e.KeyName())));
    item->setData(CFileListCtrl::kEventRole, IsEventName(e.KeyName(), e.family));
    list_->addItem(item);
  }
  filling_ = false;
  update();
}

void CFilerContainerDlg::SelectRow(int row, bool reopen) {
  if (row < 0 || row >= rowCount()) return;
  const bool open = reopen || row != list_->currentRecordingRow();
  list_->SetCurrentRow(row);
  filling_ = true;
  list_->setCurrentRow(row);
  list_->scrollToItem(list_->item(row));
  filling_ = false;
  if (open) emit openRecording(row);
}

void CFilerContainerDlg::ClearCurrent() {
  list_->SetCurrentRow(-1);
  filling_ = true;
  list_->clearSelection();
  filling_ = false;
}

void CFilerContainerDlg::OnListSelection() {
  if (filling_) return;
  const int row = list_->currentRow();
  if (row < 0 || !list_->item(row)->isSelected()) return;
  if (row == list_->currentRecordingRow()) return;
  list_->SetCurrentRow(row);
  emit openRecording(row);
}

// ---- Filters and controls -------------------------------------------------------------------

void CFilerContainerDlg::SetFilter(int index, bool on) {
  if (index < 0 || index >= kFilterButtons) return;
  filter_[static_cast<std::size_t>(index)] = on;
  filterButtons_[static_cast<std::size_t>(index)]->SetChecked(on);
  RefillList();
  if (rowCount() > 0) SelectRow(0, true);
}

void CFilerContainerDlg::EnableControls(bool on) {
  tree_->setEnabled(on);
  list_->setEnabled(on);
  chooseSource_->setEnabled(on);
  for (CSkinCheckButton* b : filterButtons_) b->setEnabled(on);
}

void CFilerContainerDlg::ShowControls(bool on) {
  controlsShown_ = on;
  UpdateEmptyNote();
  for (int i = 0; i < kFilterButtons; ++i) {
    filterButtons_[static_cast<std::size_t>(i)]->setVisible(on && (i < 5 || !IsKV20(this)));
  }
}

}  // namespace quillar::ui
