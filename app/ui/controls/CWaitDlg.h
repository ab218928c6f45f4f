#pragma once
// Runs a job on a worker thread behind a modal wait dialog that appears only when the job takes
// longer than a second. In progress mode the dialog shows a bar from 0 to the total count; in
// wait mode a moving marquee and UI text 138. The worker touches the dialog only through
// SetProgress and by posting 0x401 when the job ends; Cancel sets a flag the job may read.

#include <QDialog>
#include <atomic>
#include <functional>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace quillar::ui {

class CWaitDlg : public QDialog {
  Q_OBJECT
public:
  using Job = std::function<void(CWaitDlg&)>;

  // Creates the dialog hidden, starts the job and runs a modal loop until the job ends.
  // Returns false when the user cancelled.
  static bool Run(const Job& job, QWidget* owner, bool progressMode, int totalCount);

  CWaitDlg(const Job& job, QWidget* owner, bool progressMode, int totalCount);
  ~CWaitDlg() override;

  // Any thread.
  void SetProgress(int value);
  bool cancelled() const { return cancelled_.load(); }
  QProgressBar* bar() const { return bar_; }
  QLabel* label() const { return label_; }

protected:
  bool event(QEvent* e) override;
  void reject() override;

private:
  void StartWorker();

  Job job_;
  bool progressMode_;
  int total_;
  std::atomic<bool> cancelled_{false};
  std::thread worker_;
  QProgressBar* bar_ = nullptr;
  QLabel* label_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer* showTimer_ = nullptr;
};

}  // namespace quillar::ui
