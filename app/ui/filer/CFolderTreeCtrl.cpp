/*
 * Paints the folder tree's rows itself. drawRow fills each row across the whole viewport, frames
 * the selected row in the selection colour, then draws the folder's trigger icon and its elided
 * name, indented by depth. TriggerIcon builds that icon by stacking the resource pictures that
 * TriggerIconPictures picks from the item's bit set and the family. FullPath and Depth find an
 * item's place from its stored path role or by walking its parent chain.
 */
#include "app/ui/filer/CFolderTreeCtrl.h"

#include <QHeaderView>
#include <QPainter>

#include "app/ui/controls/SkinContext.h"
#include "app/ui/resources/CResourceImage.h"

namespace quillar::ui {

namespace {

const QColor kBack(35, 24, 21);
const QColor kSelected(0, 204, 255);

// Letters laid over the folder symbol: bit, KV20 picture, KV21 picture (0: none in that family).
struct Letter {
  TriggerBits bit;
  int kv20;
  int kv21;
};
constexpr Letter kLetters[] = {
    {kBitManual, 388, 316},        // "M" green
    {kBitImpact, 387, 315},        // "G" red
    {kBitParking, 390, 318},       // "P" blue
    {kBitParkingImpact, 389, 317}, // "S" purple
    {kBitSpeedCamera, 0, 346},     // "O" pink
    {kBitRadar, 0, 347},           // "R" orange
};

}  // namespace

CFolderTreeCtrl::CFolderTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(false);
  setIndentation(0);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUniformRowHeights(true);
  setExpandsOnDoubleClick(false);
  setFont(SharedFont(13));
  setFrameShape(QFrame::NoFrame);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, kBack);
  pal.setColor(QPalette::Text, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
}

int CFolderTreeCtrl::RowHeight() const {
  // The row is the font height plus a margin, but never less than S(30), so even a small font
  // leaves room for the icon, which is S(26) high and drawn 2 pixels below the row top.
  return std::max(fontMetrics().height() + S(6), S(30));
}

QString CFolderTreeCtrl::FullPath(const QTreeWidgetItem* item) const {
  if (!item) return {};
  // A stored path always wins. Otherwise the texts from the top item down are joined: with root
  // "R", item "B" under top item "A" gives "R/A/B", and an empty root gives just "A/B".
  const QString stored = item->data(0, kPathRole).toString();
  if (!stored.isEmpty()) return stored;
  QStringList texts;
  for (const QTreeWidgetItem* i = item; i; i = i->parent()) texts.prepend(i->text(0));
  const QString joined = texts.join(QLatin1Char('/'));
  return rootPath_.isEmpty() ? joined : rootPath_ + QLatin1Char('/') + joined;
}

int CFolderTreeCtrl::Depth(const QTreeWidgetItem* item) {
  int depth = 0;
  // Only ancestors are counted, so a top-level item or a null item has depth 0 and its child has
  // depth 1.
  for (const QTreeWidgetItem* i = item ? item->parent() : nullptr; i; i = i->parent()) ++depth;
  return depth;
}

TriggerBits CFolderTreeCtrl::Bits(const QTreeWidgetItem* item) {
  // An item without the role gives 0 here, which means no icon is drawn.
  return item ? item->data(0, kBitsRole).toUInt() : 0;
}

std::vector<int> CFolderTreeCtrl::TriggerIconPictures(TriggerBits bits, Family family) {
  const bool kv20 = family == Family::KV20;
  std::vector<int> pictures;
  // An empty set gives no pictures, so TriggerIcon returns a null image.
  if (bits == 0) return pictures;
  // The family's folder symbol goes first so that the letters paint over it.
  pictures.push_back(kv20 ? 386 : 319);
  for (const Letter& l : kLetters) {
    const int number = kv20 ? l.kv20 : l.kv21;
    // A zero picture number means the family has no letter for that bit, so it is skipped even
    // when the bit is set; for example, KV20 with kBitRadar set adds nothing for it.
    if ((bits & l.bit) && number) pictures.push_back(number);
  }
  return pictures;
}

QImage CFolderTreeCtrl::TriggerIcon(TriggerBits bits, Family family) {
  const std::vector<int> pictures = TriggerIconPictures(bits, family);
  if (pictures.empty()) return {};
  const QSize size(S(family == Family::KV20 ? 20 : 24), S(26));
  QImage icon(size, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  // Every picture is rendered at the full icon size and drawn at the origin, so they overlay into
  // one image.
  for (int number : pictures) p.drawImage(0, 0, CResourceImage::Render(number, size));
  return icon;
}

void CFolderTreeCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  // The row is filled across the viewport width, not just the cell, because indentation is zero
  // and drawBranches draws nothing.
  const QRect row(0, option.rect.y(), viewport()->width(), option.rect.height());
  painter->fillRect(row, kBack);
  const bool selected = selectionModel() && selectionModel()->isSelected(index);
  const QTreeWidgetItem* item = itemFromIndex(index);
  const QRect inner = row.adjusted(3, 3, -3, -3);
  if (selected) {
    painter->fillRect(inner, kSelected);
    painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
    // The outline is pulled in one pixel on the right and bottom so that it stays inside the
    // filled box, which is inset 3 pixels from the row.
    painter->drawRect(inner.adjusted(0, 0, -1, -1));
  }
  const TriggerBits bits = Bits(item);
  // The text offset always reserves the icon width, even when the bits are 0, so folder names line
  // up whether or not they have an icon.
  const int iconWidth = S(IsKV20(this) ? 20 : 24);
  if (bits) painter->drawImage(QPoint(2, row.y() + 2), TriggerIcon(bits, ViewerValuesOf(this).family));
  // Each depth level is indented by one row height here, since the tree's own indentation is set
  // to 0.
  const int indent = Depth(item) * row.height();
  const QRect textRect(2 + iconWidth + S(4) + indent, row.y(), row.width() - indent - iconWidth - S(8), row.height());
  painter->setFont(font());
  painter->setPen(selected ? Qt::black : Qt::white);
  const QString text = painter->fontMetrics().elidedText(item ? item->text(0) : QString(), Qt::ElideRight, textRect.width());
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

}  // namespace quillar::ui
