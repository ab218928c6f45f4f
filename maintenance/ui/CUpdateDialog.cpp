/*
 * Shows the update text in a frameless, modeless window with a word-wrapped rich-text label and a
 * close button. SetText converts the text, sizes the window for its form, centres it on the
 * primary screen and lays out the children, and every resize repeats that layout. A clicked link
 * reaches Activate, which opens it only when it is in the list SetText was given and is an https
 * address.
 */
#include "maintenance/ui/CUpdateDialog.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include "app/ui/controls/SkinContext.h"

namespace quillar::ui {

QString UpdateTextToRichText(const QString& text) {
  QString t = text;
  // CR LF is replaced before lone LF so a Windows line end becomes one break and no stray CR is
  // left behind: "a\r\nb" gives "a<br>b".
  t.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
  t.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  // Runs of spaces (the arrow between the versions) keep their width.
  t.replace(QStringLiteral("   "), QStringLiteral("&nbsp;&nbsp;&nbsp;"));
  return QStringLiteral("<html><body>") + t + QStringLiteral("</body></html>");
}

CUpdateDialog::CUpdateDialog() : CResizeDialog(nullptr, Qt::FramelessWindowHint) {
  // Closing deletes the window; the close button's reject does the same, as with close().
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setFont(SharedFont(9));
  link_ = new QLabel(this);
  link_->setObjectName(QStringLiteral("1011"));
  link_->setTextFormat(Qt::RichText);
  link_->setWordWrap(true);
  link_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // The label does not open links itself; each click arrives as linkActivated and goes through
  // Activate's checks.
  link_->setOpenExternalLinks(false);
  link_->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
  link_->setFont(SharedFont(9));
  connect(link_, &QLabel::linkActivated, this, &CUpdateDialog::Activate);
  close_ = new QPushButton(QStringLiteral("閉じる"), this);
  close_->setObjectName(QStringLiteral("2"));
  close_->setFont(SharedFont(9));
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

void CUpdateDialog::SetText(const QString& text, bool compact, const QStringList& allowedLinks) {
  compact_ = compact;
  allowed_ = allowedLinks;
  link_->setText(UpdateTextToRichText(text));
  const QSize size = compact ? QSize(S(640), S(320)) : QSize(S(640), S(480));
  resize(size);
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen) {
    // The compact form is centred in the area left free of panels and taskbars, the full form on
    // the whole screen.
    const QRect area = compact ? screen->availableGeometry() : screen->geometry();
    move(area.center() - QPoint(size.width() / 2, size.height() / 2));
  }
  Place();
}

void CUpdateDialog::Activate(const QString& address) {
  // The text holds no other anchors, but a click opens only the pages it was built with.
  if (!allowed_.contains(address)) return;
  const QUrl url(address, QUrl::StrictMode);
  // StrictMode refuses an address with invalid characters instead of correcting it.
  if (!url.isValid() || url.scheme() != QStringLiteral("https")) return;
  lastOpened_ = address;
  if (openAddress) {
    openAddress(address);
  } else {
    QDesktopServices::openUrl(url);
  }
}

void CUpdateDialog::Place() {
  const int w = width(), h = height();
  if (compact_) {
    link_->setGeometry(S(15), S(43), w - 2 * S(15), h - S(43) - S(70));
    close_->setGeometry(w - S(20) - S(100), h - S(10) - S(30), S(100), S(30));
  } else {
    link_->setGeometry(S(10), S(30), w - S(20), h - S(80));
    close_->setGeometry(w - S(10) - S(100), h - S(40), S(100), S(30));
  }
}

void CUpdateDialog::resizeEvent(QResizeEvent* e) {
  CResizeDialog::resizeEvent(e);
  Place();
}

void CUpdateDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  // The bottom S(50) strip keeps the window colour behind the close button, and the label's
  // transparent background lets the white show through above it.
  p.fillRect(QRect(0, 0, width(), height() - S(50)), Qt::white);
}

}  // namespace quillar::ui
