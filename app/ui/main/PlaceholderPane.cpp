/*
 * Paints a background for each Kind of pane. Only the kLogo kind uses images_ and logoPicture_,
 * and SetLogoPicture repaints only when the number actually changes. A left double click emits
 * doubleClicked.
 */
#include "app/ui/main/PlaceholderPane.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/ui/controls/SkinContext.h"
#include "app/ui/resources/CResourceImage.h"

namespace quillar::ui {

PlaceholderPane::PlaceholderPane(Kind kind, CResourceImage* images, QWidget* parent)
    : QWidget(parent), kind_(kind), images_(images), logoPicture_(kPicLogo) {
  // Qt does not erase the background before paintEvent runs.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlaceholderPane::SetLogoPicture(int number) {
  // Setting the same number again causes no repaint.
  if (logoPicture_ == number) return;
  logoPicture_ = number;
  update();
}

void PlaceholderPane::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect r = rect();
  switch (kind_) {
    case Kind::kMovieSurface: {
      p.fillRect(r, Qt::black);
      // The product logo, small, in the middle of the empty picture.
      const int w = std::min(r.width() * 2 / 5, S(320));
      const int h = w * 9 / 16;
      const QRect logo(r.center().x() - w / 2, r.center().y() - h / 2, w, h);
      const QImage img = CResourceImage::Render(kPicLogo, logo.size(), ViewerValuesOf(this).family);
      p.setOpacity(0.55);
      p.drawImage(logo.topLeft(), img);
      p.setOpacity(1.0);
      p.setPen(QColor(0x3a, 0x3c, 0x44));
      p.drawRect(r.adjusted(0, 0, -1, -1));
      break;
    }
    case Kind::kInfoPanel:
    case Kind::kControlPanel: {
      const QImage bg = CResourceImage::Render(201, r.size());
      p.drawImage(0, 0, bg);
      p.setPen(QColor(0x3a, 0x3c, 0x44));
      p.drawRect(r.adjusted(0, 0, -1, -1));
      break;
    }
    case Kind::kGraph: {
      // Caption area (left 52 columns of the picture) once, the grid tiled to the width.
      const int picture = IsKV20(this) ? 385 : 162;
      const QSize own = CResourceImage::OwnSize(picture);
      // k scales the picture to the pane's height, and a zero own height leaves k at 1.
      const double k = own.height() > 0 ? double(r.height()) / own.height() : 1.0;
      const QImage full = CResourceImage::Render(picture, QSize(std::max(1, int(own.width() * k)), r.height()));
      // Example: an own size of 300×40 in a pane 80 high gives k = 2, a full width of 600, a
      // caption of 104 and tiles of 496.
      const int caption = int(52 * k);
      p.drawImage(QPoint(0, 0), full, QRect(0, 0, caption, full.height()));
      const int tile = full.width() - caption;
      // The tile > 0 check stops an endless loop when the picture is no wider than its caption.
      for (int x = caption; tile > 0 && x < r.width(); x += tile) {
        p.drawImage(QPoint(x, 0), full, QRect(caption, 0, tile, full.height()));
      }
      break;
    }
    case Kind::kFileManager:
      p.fillRect(r, QColor(49, 49, 49));
      p.setPen(QColor(170, 170, 170));
      p.drawRect(r.adjusted(0, 0, -1, -1));
      break;
    case Kind::kLogo:
      // A null images_ draws nothing.
      if (images_) images_->DrawFittedPicture(p, logoPicture_, r);
      break;
  }
}

void PlaceholderPane::mouseDoubleClickEvent(QMouseEvent* e) {
  // Other mouse buttons are ignored.
  if (e->button() == Qt::LeftButton) emit doubleClicked();
}

}  // namespace quillar::ui
