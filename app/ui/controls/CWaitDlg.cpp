/*
 * Modal dialog that runs a job on a std::thread while the GUI thread spins a local event loop. Run
 * builds the dialog, and StartWorker arms a one-second single-shot timer that shows it, then
 * starts the thread. The thread runs the job, sets the bar to the total unless cancelled, and
 * posts kMsgWaitDone to the dialog. event() handles that message on the GUI thread by stopping the
 * timer and finishing the dialog, which ends Run's loop. Cancel only sets cancelled_, which the
 * job can poll through cancelled(), and the dialog still waits for the worker.
 */
#include "app/ui/controls/CWaitDlg.h"

#include <QEventLoop>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"

namespace quillar::ui {

CWaitDlg::CWaitDlg(const Job& job, QWidget* owner, bool progressMode, int totalCount)
    : QDialog(owner), job_(job), progressMode_(progressMode), total_(totalCount) {
  setFont(SharedFont(10));
  setModal(true);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("38400"));
  bar_->setGeometry(S(40), S(120), S(210), S(20));
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("38401"));
  label_->setGeometry(S(10), S(10), S(190), S(20));
  cancel_ = new QPushButton(Text(this, uitext::kCancel), this);
  // Goes through the overridden reject, so Cancel only raises the flag and does not close the
  // dialog.
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  if (progressMode_) {
    // The bar runs from 0 to the total count; a count of 0 would give a 0..0 range, which the
    // marquee mode below uses.
    bar_->setRange(0, total_);
    bar_->setValue(0);
    resize(S(290), S(180));
    cancel_->setGeometry(S(100), S(148), S(90), S(24));
  } else {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Frameless, so the style sheet supplies the only visible border.
    setStyleSheet(QStringLiteral("CWaitDlg { border: 3px solid palette(mid); }"));
    setGeometry(S(800), S(600), S(450), S(200));
    cancel_->setGeometry(S(60), S(160), S(90), S(20));
    cancel_->hide();
    label_->setGeometry(S(160), S(40), S(160), S(20));
    label_->setText(Text(this, uitext::kPleaseWait));
    bar_->setGeometry(S(60), S(80), S(300), S(20));
    // The zero range also turns SetProgress into a no-op in this mode, since its lambda checks
    // maximum() > 0.
    bar_->setRange(0, 0);  // marquee
    bar_->setTextVisible(false);
  }
  // Shown only when the job runs longer than a second.
  showTimer_ = new QTimer(this);
  showTimer_->setSingleShot(true);
  showTimer_->setInterval(1000);
  connect(showTimer_, &QTimer::timeout, this, [this] { show(); });
}

CWaitDlg::~CWaitDlg() {
  // The worker captures this, so it must not outlive the dialog; Run normally joins first, and
  // this then does nothing.
  if (worker_.joinable()) worker_.join();
}

void CWaitDlg::StartWorker() {
  showTimer_->start();
  // The lambda captures this, so the thread has to be joined before the dialog is destroyed, which
  // Run and the destructor both do.
  worker_ = std::thread([this] {
    if (job_) job_(*this);
    // A job that was not cancelled leaves the bar full, whatever progress it reported itself.
    if (!cancelled_.load()) SetProgress(total_);
    // Posting instead of calling keeps the finish on the GUI thread, where event() receives it.
    PostSkinMessage(this, kMsgWaitDone);
  });
}

void CWaitDlg::SetProgress(int value) {
  // The QPointer guards against the bar being deleted before the queued call runs; bar_ as context
  // makes the call run on the bar's thread.
  QPointer<QProgressBar> bar = bar_;
  QMetaObject::invokeMethod(bar_, [bar, value] {
    if (bar && bar->maximum() > 0) bar->setValue(value);
  }, Qt::QueuedConnection);
}

bool CWaitDlg::event(QEvent* e) {
  if (e->type() == SkinMessage::EventType() && static_cast<SkinMessage*>(e)->message() == kMsgWaitDone) {
    showTimer_->stop();
    // The result reflects the flag at the moment the job ends.
    done(cancelled_.load() ? QDialog::Rejected : QDialog::Accepted);
    return true;
  }
  return QDialog::event(e);
}

void CWaitDlg::reject() {
  // Cancel only asks the job to stop; the dialog ends when the worker has finished.
  cancelled_.store(true);
}

bool CWaitDlg::Run(const Job& job, QWidget* owner, bool progressMode, int totalCount) {
  CWaitDlg dlg(job, owner, progressMode, totalCount);
  QEventLoop loop;
  int result = QDialog::Rejected;
  // done() in event() emits finished, which stores the code and quits the loop.
  connect(&dlg, &QDialog::finished, &loop, [&](int r) {
    result = r;
    loop.quit();
  });
  dlg.StartWorker();
  // Blocks here, still processing events, until the worker's message finishes the dialog.
  loop.exec(QEventLoop::DialogExec);
  dlg.hide();
  if (dlg.worker_.joinable()) dlg.worker_.join();
  // Both the code and the flag are checked, so a job that ends with the flag set returns false
  // even if it ran to its end.
  return result == QDialog::Accepted && !dlg.cancelled();
}

}  // namespace quillar::ui
