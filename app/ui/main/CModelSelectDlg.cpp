/*
 * Builds a modal dialog with two buttons in one of two fixed layouts, with every coordinate scaled
 * by S. Variant 0 offers two fixed product labels, and any other variant offers the two operating
 * modes. In the mode layout each mode has a group box whose description text depends on the
 * family. The first button accepts and the second rejects, and AskModelSelection turns any result
 * other than Accepted into kSecond.
 */
#include "app/ui/main/CModelSelectDlg.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "app/ui/controls/SkinContext.h"

namespace quillar::ui {

CModelSelectDlg::CModelSelectDlg(QWidget* owner, int variant, const ViewerValues& values)
    : CSkinDialog(owner) {
  SetViewerValues(this, values);
  setFont(SharedFont(10));
  setModal(true);
  const int w = S(640);
  auto* text = new QLabel(this);
  text->setObjectName(QStringLiteral("1019"));
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->setWordWrap(true);
  // Any variant other than 0 takes the operating-mode layout.
  if (variant == 0) {
    setWindowTitle(Text(this, uitext::kProductSelection));
    resize(w, S(135));
    // The leading newline pushes the question one line down inside its label.
    text->setText(QStringLiteral("\n") + Text(this, uitext::kChooseProduct));
    text->setGeometry(S(20), S(20), w - S(40), S(64));
    first_ = new QPushButton(QStringLiteral("KV20GW/GS"), this);
    second_ = new QPushButton(QStringLiteral("KV21GW"), this);
    // The buttons sit 20 apart around the centre: with w = 640 at scale 1 they span x 110..310 and
    // 330..530.
    first_->setGeometry(w / 2 - S(210), S(90), S(200), S(32));
    second_->setGeometry(w / 2 + S(10), S(90), S(200), S(32));
  } else {
    setWindowTitle(Text(this, uitext::kOperatingModeSelection));
    resize(w, S(270));
    // Any family other than KV20 gets the Front descriptions.
    const bool kv20 = values.family == Family::KV20;
    // Each description sits inside the box of its mode, below the box's caption; the note about
    // the settings button goes under the boxes.
    auto* g1 = new QGroupBox(Text(this, uitext::kFullModeRecommended), this);
    auto* g2 = new QGroupBox(Text(this, uitext::kSingleModeRecommended), this);
    g1->setObjectName(QStringLiteral("1020"));
    g2->setObjectName(QStringLiteral("1021"));
    g1->setGeometry(S(10), S(40), w - S(20), S(60));
    g2->setGeometry(S(10), S(110), w - S(20), S(60));
    // The caption height comes from the dialog's font, so each description starts just below its
    // box caption.
    const int captionH = QFontMetrics(font()).height();
    const int descTop = captionH + S(4);
    const QString descriptions[2] = {
        Text(this, kv20 ? uitext::kFullModeDescription : uitext::kFullModeDescriptionFront),
        Text(this, kv20 ? uitext::kSingleModeDescription : uitext::kSingleModeDescriptionFront)};
    QGroupBox* boxes[2] = {g1, g2};
    for (int i = 0; i < 2; ++i) {
      auto* d = new QLabel(descriptions[i], boxes[i]);
      d->setObjectName(QStringLiteral("description%1").arg(i + 1));
      d->setWordWrap(true);
      d->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      // The height is 60 − descTop − 4, clamped at 0: with a caption 16 high at scale 1, descTop
      // is 20 and the height is 36.
      d->setGeometry(S(10), descTop, boxes[i]->width() - S(20), std::max(0, S(60) - descTop - S(4)));
    }
    text->setText(Text(this, uitext::kOperatingModeNote));
    text->setGeometry(S(20), S(178), w - S(40), S(40));
    first_ = new QPushButton(Text(this, uitext::kFullMode), this);
    second_ = new QPushButton(Text(this, uitext::kSingleMode), this);
    // Right-aligned: the second button ends 20 from the right edge, with a gap of 10 between the
    // two buttons.
    first_->setGeometry(w - S(230), S(226), S(100), S(32));
    second_->setGeometry(w - S(120), S(226), S(100), S(32));
  }
  connect(first_, &QPushButton::clicked, this, &QDialog::accept);
  // Escape or closing the window also rejects, so those count as the second answer.
  connect(second_, &QPushButton::clicked, this, &QDialog::reject);
  // Centred on the work area of the monitor nearest it.
  QScreen* s = owner ? owner->screen() : QGuiApplication::primaryScreen();
  // With no screen the dialog keeps its default position.
  if (s) move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

DialogAnswer AskModelSelection(int variant, const ViewerValues& values) {
  // Without an owner the dialog is centred on the primary screen.
  CModelSelectDlg dlg(nullptr, variant, values);
  return dlg.exec() == QDialog::Accepted ? DialogAnswer::kFirst : DialogAnswer::kSecond;
}

}  // namespace quillar::ui
