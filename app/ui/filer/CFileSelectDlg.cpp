/*
 * Builds the modal window for choosing recordings to delete, join or save. The mode picks the
 * title, the boxes shown and the OK text. FileSelectModel holds all the state (rows, ticks, box
 * states, totals, limits) and the window only mirrors it. Each user action calls a model setter,
 * then SyncFromModel copies ticks, boxes, totals and OK's state back; FillRows rebuilds the rows
 * when the row set changes. syncing_ keeps the list's own itemChanged signals out of the model
 * while the window rewrites check marks. showMessage is a replaceable callback behind every
 * message box.
 */
#include "app/ui/filer/CFileSelectDlg.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidgetItem>

#include "app/ui/controls/CMsgDlg.h"
#include "app/ui/controls/CSkinCheckButton.h"
#include "app/ui/controls/CSkinListCtrl.h"
#include "app/ui/controls/SkinContext.h"

namespace quillar::ui {

namespace {

const QColor kMarkedText(255, 0, 255);
const QColor kMarkedBack(255, 255, 0);

QString Mb(std::int64_t mb) { return QStringLiteral("%1 MB").arg(mb); }

}  // namespace

CFileSelectDlg::CFileSelectDlg(QWidget* owner, FileSelectMode mode, const EntryVector& current,
                               const EntryVector& all)
    : CSkinDialog(owner), model_(mode, current, all) {
  setModal(true);
  setFont(SharedFont(10));
  const int W = S(500), H = S(500);
  resize(W, H);
  const bool join = mode == FileSelectMode::kJoin;
  const bool save = mode == FileSelectMode::kSave;
  setWindowTitle(Text(this, mode == FileSelectMode::kDelete ? uitext::kFilerDelete
                            : join                          ? uitext::kFilerJoin
                                                            : uitext::kSaveSplit));
  AddCloseButton(kCmdSelectClose);

  list_ = new CSkinListCtrl(this);
  list_->setObjectName(QStringLiteral("1003"));
  list_->setGeometry(S(10), S(30), W - S(20), H - S(150));
  list_->setColumnCount(3);
  list_->setHeaderLabels(
      {Text(this, uitext::kFileName), TextForFamily(this, uitext::kMainCamera), Text(this, uitext::kRearCamera)});
  list_->header()->resizeSection(0, S(250));
  list_->header()->resizeSection(1, S(105));
  list_->header()->resizeSection(2, S(105));
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    // Only a user change to the tick in column 0 reaches the model. Changes made while syncing_ is
    // set are ignored.
    if (syncing_ || column != 0) return;
    const int row = list_->indexOfTopLevelItem(item);
    const bool on = item->checkState(0) == Qt::Checked;
    // A true return from SetTick makes AfterTick start the notice timer.
    AfterTick(model_.SetTick(row, on));
  });

  const struct {
    int id;
    QString text;
  } boxes[5] = {
      {kBoxShowAll, Text(this, uitext::kShowAllFiles)},
      {kBoxTickAll, Text(this, uitext::kSelectAllShown)},
      {kBoxFront, TextForFamily(this, save ? uitext::kSaveMain : uitext::kJoinMain)},
      {kBoxRear, Text(this, save ? uitext::kSaveRear : uitext::kJoinRear)},
      {kBoxUpload, Text(this, uitext::kUploadConvert)},
  };
  for (int i = 0; i < 5; ++i) {
    // All five boxes start at x = S(20); place then sets each one's height from the bottom for the
    // mode.
    boxes_[i] = new CSkinCheckButton(217, boxes[i].text, QRect(S(20), 0, S(240), S(20)), this, boxes[i].id);
    connect(boxes_[i], &CSkinCheckButton::commandTriggered, this, [this](int id) { OnBox(id); });
  }
  // For example, fromBottom 70 at scale 1 puts a box at y = 500 - 70 = 430.
  auto place = [&](int id, int fromBottom) { box(id)->move(S(20), H - S(fromBottom)); };
  frontTotal_ = new QLabel(this);
  rearTotal_ = new QLabel(this);
  for (QLabel* l : {frontTotal_, rearTotal_}) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Delete mode keeps only show-all, tick-all and one total. The other modes hide show-all, show
  // the camera boxes, and show the upload box only when joining.
  if (mode == FileSelectMode::kDelete) {
    place(kBoxShowAll, 70);
    place(kBoxTickAll, 40);
    for (int id : {kBoxFront, kBoxRear, kBoxUpload}) box(id)->hide();
    frontTotal_->setGeometry(W - S(130), H - S(70), S(120), S(20));
    rearTotal_->hide();
  } else {
    box(kBoxShowAll)->hide();
    place(kBoxTickAll, 110);
    place(kBoxFront, 90);
    place(kBoxRear, 70);
    place(kBoxUpload, 50);
    box(kBoxUpload)->setVisible(join);
    frontTotal_->setGeometry(W - S(250), H - S(70), S(120), S(20));
    rearTotal_->setGeometry(W - S(130), H - S(70), S(120), S(20));
  }
  ok_ = new QPushButton(Text(this, mode == FileSelectMode::kDelete ? uitext::kFilerDelete : uitext::kFilerNext), this);
  ok_->setGeometry(W - S(130), H - S(40), S(120), S(30));
  connect(ok_, &QPushButton::clicked, this, [this] { ClickOk(); });

  // Every stopped tick restarts this single-shot timer, so a burst (e.g. from tick-all) gives one
  // message 500 ms after the last one.
  notice_.setSingleShot(true);
  notice_.setInterval(500);
  connect(&notice_, &QTimer::timeout, this, [this] {
    if (showMessage) showMessage(uitext::kSomeFilesUnselectable, Text(this, uitext::kConfirmCaption));
  });
  // Assigned after the timer connection; the lambdas read showMessage only when they fire.
  showMessage = [this](int text, const QString& caption) { CMsgBox(this).Show(Text(this, text), caption, kMsgOk); };

  FillRows();
  QScreen* s = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (s) move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

CSkinCheckButton* CFileSelectDlg::box(int id) const {
  for (CSkinCheckButton* b : boxes_) {
    if (b->id() == id) return b;
  }
  return nullptr;
}

void CFileSelectDlg::showEvent(QShowEvent* e) {
  CSkinDialog::showEvent(e);
  // limitShown_ limits the display-limit message to one showing. The zero-delay timer posts it to
  // appear after the window is shown.
  if (model_.currentWasCut() && !limitShown_) {
    limitShown_ = true;
    QTimer::singleShot(0, this, [this] {
      if (showMessage) showMessage(uitext::kDisplayLimitNotice, QStringLiteral("ERROR"));
    });
  }
}

void CFileSelectDlg::FillRows() {
  // clear() and the new items emit itemChanged; syncing_ keeps those away from the model.
  syncing_ = true;
  list_->clear();
  for (int row = 0; row < model_.rowCount(); ++row) {
    const sMOVIEENTRY& e = model_.entry(row);
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, QString::fromStdString(model_.RowText(row)));
    // A size column stays blank when the entry has no file for that camera.
    item->setText(1, e.frontPath.empty() ? QString() : Mb(FileSelectModel::SizeMb(e.sizes[0])));
    item->setText(2, e.rearPath.empty() ? QString() : Mb(FileSelectModel::SizeMb(e.sizes[1])));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    if (model_.marked(row)) {
      for (int c = 0; c < 3; ++c) {
        item->setForeground(c, kMarkedText);
        item->setBackground(c, kMarkedBack);
      }
    }
  }
  syncing_ = false;
  // Check marks are set only here, after every row exists.
  SyncFromModel();
}

void CFileSelectDlg::SyncFromModel() {
  syncing_ = true;
  for (int row = 0; row < model_.rowCount(); ++row) {
    list_->topLevelItem(row)->setCheckState(0, model_.ticked(row) ? Qt::Checked : Qt::Unchecked);
  }
  syncing_ = false;
  box(kBoxShowAll)->SetChecked(model_.showAll());
  box(kBoxFront)->SetChecked(model_.frontBox());
  box(kBoxRear)->SetChecked(model_.rearBox());
  box(kBoxRear)->setEnabled(model_.rearBoxEnabled());
  box(kBoxUpload)->SetChecked(model_.upload());
  const bool isDelete = model_.mode() == FileSelectMode::kDelete;
  // Delete mode passes -1 for its single total; the other modes show camera 0 and camera 1.
  frontTotal_->setText(Mb(model_.TotalMb(isDelete ? -1 : 0)));
  rearTotal_->setText(Mb(model_.TotalMb(1)));
  for (int camera = 0; camera < 2; ++camera) {
    QLabel* l = total(camera);
    // A total turns red when the model reports either its size limit or its count limit passed for
    // that camera.
    const bool over = model_.OverSize(camera) || model_.OverCount(camera);
    l->setStyleSheet(over ? QStringLiteral("color: rgb(255,0,0);") : QString());
  }
  ok_->setEnabled(model_.OkEnabled());
}

void CFileSelectDlg::AfterTick(bool stopped) {
  SyncFromModel();
  if (stopped) notice_.start();
}

void CFileSelectDlg::ClickRow(int row) {
  if (row < 0 || row >= model_.rowCount()) return;
  // Flips the row's tick through the same path as a click on its check mark.
  AfterTick(model_.SetTick(row, !model_.ticked(row)));
}

void CFileSelectDlg::ClickBox(int id) {
  CSkinCheckButton* b = box(id);
  // A disabled box is ignored, so a box the model has turned off cannot be flipped.
  if (!b || !b->isEnabled()) return;
  b->SetChecked(!b->isChecked());
  OnBox(id);
}

void CFileSelectDlg::OnBox(int id) {
  CSkinCheckButton* b = box(id);
  if (!b) return;
  const bool on = b->isChecked();
  switch (id) {
    case kBoxShowAll:
      model_.SetShowAll(on);
      // Show-all changes the row set, so tick-all is cleared and the rows are rebuilt.
      box(kBoxTickAll)->SetChecked(false);
      FillRows();
      break;
    case kBoxTickAll: {
      // The selected row, or -1 when there is none.
      const int selected = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
      AfterTick(model_.TickAll(on, selected));
      break;
    }
    case kBoxFront:
      model_.SetFrontBox(on);
      SyncFromModel();
      break;
    case kBoxRear:
      model_.SetRearBox(on);
      SyncFromModel();
      break;
    case kBoxUpload:
      model_.SetUpload(on);
      SyncFromModel();
      break;
    default:
      break;
  }
}

void CFileSelectDlg::ClickOk() {
  if (!model_.OkEnabled()) return;
  // A nonzero refusal is a UI text number. It is shown as an error and the window stays open.
  if (const int refusal = model_.OkRefusal()) {
    if (showMessage) showMessage(refusal, QStringLiteral("ERROR"));
    return;
  }
  // Stored before accept so the result is ready when exec returns.
  result_ = model_.Result();
  accept();
}

void CFileSelectDlg::OnCommand(int commandId) {
  if (commandId == kCmdSelectClose) {
    // The close button leaves the caller an empty result.
    result_.clear();
    reject();
    return;
  }
  CSkinDialog::OnCommand(commandId);
}

void CFileSelectDlg::paintEvent(QPaintEvent* e) {
  CSkinDialog::paintEvent(e);
}

}  // namespace quillar::ui
