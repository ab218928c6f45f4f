/*
 * Tree widget used as a flat list, in which a row's state number, stored as item data under
 * kStateRole in column 0, decides whether the row can light up. Mouse movement moves the
 * highlight: the previously lit row goes back from 2 to 1, and a row under the cursor at state 1
 * becomes 2. drawRow paints a dark background under rows at state 2. A left release stores the
 * clicked row, clears the highlight, and posts kMsgListClick with the top-level row index.
 */
#include "app/ui/controls/CSkinListCtrl.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/ui/controls/SkinMessages.h"

namespace quillar::ui {

CSkinListCtrl::CSkinListCtrl(QWidget* parent) : QTreeWidget(parent) {
  setMouseTracking(true);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QTreeWidgetItem* CSkinListCtrl::highlighted() const {
  return highlighted_.isValid() ? itemFromIndex(highlighted_) : nullptr;
}

QTreeWidgetItem* CSkinListCtrl::clickedItem() const {
  return clicked_.isValid() ? itemFromIndex(clicked_) : nullptr;
}

int CSkinListCtrl::StateImage(const QTreeWidgetItem* item) {
  // Items never given a state read as 0, since an absent QVariant converts to 0.
  return item ? item->data(0, kStateRole).toInt() : 0;
}

void CSkinListCtrl::SetStateImage(QTreeWidgetItem* item, int state) {
  if (item) item->setData(0, kStateRole, state);
}

void CSkinListCtrl::ClearHighlight() {
  QTreeWidgetItem* item = highlighted();
  // Only a row still at state 2 is reset to 1; a row whose state the owner changed meanwhile is
  // left as it is.
  if (item && StateImage(item) == 2) SetStateImage(item, 1);
  highlighted_ = QPersistentModelIndex();
  viewport()->update();
}

void CSkinListCtrl::TrackHover(const QPoint& pos) {
  QTreeWidgetItem* under = itemAt(pos);
  // Staying on the lit row returns early, so moving within it causes no reset and no repaint.
  if (under && under == highlighted()) return;
  ClearHighlight();
  // Rows at state 0 are never lit, yet moving over them still clears the previous highlight.
  if (under && StateImage(under) == 1) {
    SetStateImage(under, 2);
    highlighted_ = QPersistentModelIndex(indexFromItem(under));
  }
  viewport()->update();
}

void CSkinListCtrl::mouseMoveEvent(QMouseEvent* e) {
  TrackHover(e->position().toPoint());
  QTreeWidget::mouseMoveEvent(e);
}

void CSkinListCtrl::leaveEvent(QEvent* e) {
  ClearHighlight();
  QTreeWidget::leaveEvent(e);
}

void CSkinListCtrl::mouseReleaseEvent(QMouseEvent* e) {
  // The base release handling runs first, for every button, before the left-button check.
  QTreeWidget::mouseReleaseEvent(e);
  if (e->button() != Qt::LeftButton) return;
  QTreeWidgetItem* item = itemAt(e->position().toPoint());
  clicked_ = item ? QPersistentModelIndex(indexFromItem(item)) : QPersistentModelIndex();
  ClearHighlight();
  // The parent gets the top-level row index, or -1 when the release hit no row;
  // indexOfTopLevelItem also gives -1 for a child item.
  PostSkinMessage(parentWidget(), kMsgListClick, 0, item ? indexOfTopLevelItem(item) : -1);
}

void CSkinListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The lit background is filled before the base draws the row, so the row's content is painted
  // over it.
  if (index.data(kStateRole).toInt() == 2) painter->fillRect(option.rect, QColor(0x3a, 0x41, 0x52));
  QTreeWidget::drawRow(painter, option, index);
}

}  // namespace quillar::ui
