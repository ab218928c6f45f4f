/*
 * Draws the file manager's recording list through a private item delegate that asks the list for
 * each row's colours, so the colour rules live only in RowBackground and RowText. Colour depends
 * on the item's kEventRole flag and on the row given to SetCurrentRow, which is separate from the
 * widget's selection. SetCurrentRow repaints the viewport so new colours show at once.
 */
#include "app/ui/filer/CFileListCtrl.h"

#include <QPainter>
#include <QStyledItemDelegate>

#include "app/ui/controls/SkinContext.h"

namespace quillar::ui {

namespace {

const QColor kBack(35, 24, 21);
const QColor kEvent(255, 255, 204);
const QColor kCurrentEvent(178, 178, 142);
const QColor kCurrent(178, 178, 178);
const QColor kFrame(136, 136, 136);

class RowDelegate : public QStyledItemDelegate {
public:
  explicit RowDelegate(CFileListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int row = index.row();
    const QRect r = option.rect;
    p->save();
    p->fillRect(r, list_->RowBackground(row));
    p->setPen(kFrame);
    // The frame is inset by one pixel so its right and bottom edges stay inside the row.
    p->drawRect(r.adjusted(0, 0, -1, -1));
    p->setPen(list_->RowText(row));
    p->setFont(list_->font());
    const QRect text = r.adjusted(S(2), 0, -S(2), 0);
    // Text wider than the row, less S(2) on each side, is cut with an ellipsis at the end.
    const QString elided = p->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, text.width());
    p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    p->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // With uniform item sizes, this one hint serves every row, each as wide as the viewport.
    return QSize(list_->viewport()->width(), list_->RowHeight());
  }

private:
  CFileListCtrl* list_;
};

}  // namespace

CFileListCtrl::CFileListCtrl(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setUniformItemSizes(true);
  setFont(SharedFont(13));
  setFrameShape(QFrame::NoFrame);
  setItemDelegate(new RowDelegate(this));
  QPalette pal = palette();
  pal.setColor(QPalette::Base, kBack);
  pal.setColor(QPalette::Text, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
}

// The font's height plus S(6) of padding.
int CFileListCtrl::RowHeight() const { return fontMetrics().height() + S(6); }

void CFileListCtrl::SetCurrentRow(int row) {
  if (row == currentRow_) return;
  currentRow_ = row;
  viewport()->update();
}

QColor CFileListCtrl::RowBackground(int row) const {
  const QListWidgetItem* it = item(row);
  // A row with no item, such as -1, counts as a plain row.
  const bool event = it && it->data(kEventRole).toBool();
  if (row == currentRow_) return event ? kCurrentEvent : kCurrent;
  return event ? kEvent : kBack;
}

QColor CFileListCtrl::RowText(int row) const {
  const QListWidgetItem* it = item(row);
  const bool event = it && it->data(kEventRole).toBool();
  // Black on the lighter backgrounds, white only on the dark plain rows.
  return (row == currentRow_ || event) ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace quillar::ui
