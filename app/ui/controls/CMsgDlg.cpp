/*
 * Shows the skinned message box. The dialog measures its text, takes its layout from the skin
 * geometry and places a label and one or two buttons. It then centres itself over its owner. Each
 * button and Escape end the dialog with a fixed result number, which CMsgBox::Show returns from
 * the modal run.
 */
#include "app/ui/controls/CMsgDlg.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "app/ui/controls/SkinContext.h"

namespace quillar::ui {

QSize CMsgDlg::MeasureText(const QString& text) {
  const QFontMetrics fm(SharedFont(10));
  int widest = 0, height = 0;
  // Example: "Hi\r\nthere" is two lines, as wide as "there", two line heights tall; an empty text
  // still counts one line.
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    QString l = line;
    l.remove(QLatin1Char('\r'));
    widest = std::max(widest, fm.horizontalAdvance(l));
    height += fm.height();
  }
  return {widest, height};
}

CMsgDlg::CMsgDlg(QWidget* owner, const QString& text, const QString& caption, int type)
    : CSkinDialog(owner), type_(type) {
  setWindowTitle(caption);
  setFont(SharedFont(10));
  setModal(true);
  const QSize measured = MeasureText(text);
  // The window, text and button rectangles all come from this plan, so the measurement must use
  // the font the label draws with.
  plan_ = skin::MsgBoxLayout(measured.width(), measured.height(), LayoutScale());
  resize(plan_.window.w, plan_.window.h);

  label_ = new QLabel(text, this);
  label_->setObjectName(QStringLiteral("1013"));
  label_->setGeometry(plan_.text.x, plan_.text.y, plan_.text.w, plan_.text.h);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label_->setStyleSheet(QStringLiteral("color: black; background: transparent;"));

  auto makeButton = [this](const skin::Rect& r, int textNumber, int result) {
    auto* b = new QPushButton(Text(this, textNumber), this);
    b->setGeometry(r.x, r.y, r.w, r.h);
    // The result passed to done() is what exec() returns to the caller.
    connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
    return b;
  };
  if (type_ == kMsgYesNo) {
    left_ = makeButton(plan_.leftButton, uitext::kYes, kResultYes);
    right_ = makeButton(plan_.rightButton, uitext::kNo, kResultNo);
  } else if (type_ == kMsgOkCancel) {
    left_ = makeButton(plan_.leftButton, uitext::kOk, kResultOk);
    right_ = makeButton(plan_.rightButton, uitext::kCancel, kResultCancel);
  } else {
    // With OK alone the button takes the right slot; the default then falls to it because left_
    // stays null.
    right_ = makeButton(plan_.rightButton, uitext::kOk, kResultOk);
  }
  (left_ ? left_ : right_)->setDefault(true);

  // Centred on the owner's window rectangle, else on the screen.
  QRect around;
  if (owner) {
    around = owner->window()->frameGeometry();
  } else if (QScreen* s = QGuiApplication::primaryScreen()) {
    around = s->availableGeometry();
  }
  // Without an owner or a screen the rectangle is invalid and the dialog keeps its position.
  if (around.isValid()) move(around.center() - QPoint(width() / 2, height() / 2));
}

// Escape and closing the window map to the negative answer; an OK-only box still returns OK.
void CMsgDlg::reject() {
  if (type_ == kMsgYesNo) {
    done(kResultNo);
  } else if (type_ == kMsgOkCancel) {
    done(kResultCancel);
  } else {
    done(kResultOk);
  }
}

void CMsgDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The buttons sit on a bottom band in the window colour; the area above is white.
  const int bottomBand = S(60);
  p.fillRect(QRect(0, 0, width(), height() - bottomBand), Qt::white);
  p.fillRect(QRect(0, height() - bottomBand, width(), bottomBand), palette().color(QPalette::Window));
  PaintCaption(p);
}

int CMsgBox::Show(const QString& text, const QString& caption, int type) const {
  // The dialog lives only for the blocking run and is destroyed when Show returns.
  CMsgDlg dlg(owner_, text, caption, type);
  return dlg.exec();
}

}  // namespace quillar::ui
