/*
 * Builds the modal conversion window and runs its looping preview. Prepare splits a combined movie
 * into a folder of its own when needed, probes the preview movie, and starts a worker that runs
 * PreviewLoop. The worker renders each frame with the shared MaskEditor, stores a scaled copy in
 * picture_ under pictureLock_, and queues a repaint of CConvertMovieStatic. That widget paints
 * LatestPicture and turns mouse drags into EditMasks calls. Every way out (done(), the destructor,
 * a failed Prepare) goes through CloseConversionDialog, which stops and joins the worker, keeps
 * the masks and removes the split folder.
 */
#include "app/ui/convert/CConvertDlg.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/Settings.h"
#include "app/ui/controls/CMsgDlg.h"
#include "app/ui/controls/CSkinCheckButton.h"
#include "app/ui/controls/CWaitDlg.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"
#include "mp4/ConvertRules.h"
#include "mp4/Mp4Reader.h"
#include "mp4/Split.h"
#include "platform/Log.h"
#include "platform/TemporaryFiles.h"
#include "playcore/ConversionRenderer.h"
#include "playcore/media/FrameDecoder.h"

namespace fs = std::filesystem;

namespace quillar::ui {

namespace {

// Preview size in unscaled layout units. Prepare and Layout both pass it through S, so the
// pictures the worker scales and the widget that shows them end up the same size.
constexpr int kPreviewWidth = 1000;
constexpr int kPreviewHeight = 500;

// A new folder of its own for the split files: "convert-XXXXXX" in `parent`.
// A folder of the program's temporary pattern, so that one a killed run left is removed at the
// next start.
fs::path MakeUniqueFolder(const fs::path& parent) {
  std::string error;
  fs::path folder = CreateTemporaryFolder(parent, &error);
  // The caller takes an empty path as failure.
  if (folder.empty()) LogError("convert", error);
  return folder;
}

}  // namespace

// ---- Preview area ---------------------------------------------------------------------------

CConvertMovieStatic::CConvertMovieStatic(CConvertDlg* dialog, QWidget* parent) : QWidget(parent), dialog_(dialog) {
  // paintEvent fills every pixel, either black or the picture, so Qt need not clear the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::CrossCursor);
}

void CConvertMovieStatic::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QImage picture = dialog_->LatestPicture();
  // Until the worker stores its first picture, the area stays black.
  if (picture.isNull()) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  // The picture is already S(kPreviewWidth)×S(kPreviewHeight), the size Layout gives this widget,
  // so drawing it to rect() normally does not rescale it.
  p.drawImage(rect(), picture);
}

void CConvertMovieStatic::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  captured_ = true;
  // Grabbing the mouse keeps move and release events coming after the pointer leaves the area, so
  // a drag always reaches kMaskEnd.
  grabMouse();
  const QPoint pos = e->position().toPoint();
  dialog_->EditMasks(kMaskStart, pos.x(), pos.y());
}

void CConvertMovieStatic::mouseMoveEvent(QMouseEvent* e) {
  // Moves without a left press are ignored.
  if (!captured_) return;
  const QPoint pos = e->position().toPoint();
  dialog_->EditMasks(kMaskDrag, pos.x(), pos.y());
}

void CConvertMovieStatic::mouseReleaseEvent(QMouseEvent* e) {
  if (!captured_ || e->button() != Qt::LeftButton) return;
  captured_ = false;
  releaseMouse();
  const QPoint pos = e->position().toPoint();
  // Only the end point is clamped into the widget. A release at x = -15 ends the area at x = 0.
  const int x = std::clamp(pos.x(), 0, width() - 1);
  const int y = std::clamp(pos.y(), 0, height() - 1);
  dialog_->EditMasks(kMaskEnd, x, y);
  // Posted rather than called, so the dialog's event() refreshes the buttons after this event has
  // finished.
  PostSkinMessage(dialog_, kMsgRefreshMaskButtons);
}

// ---- Window ---------------------------------------------------------------------------------

CConvertDlg::CConvertDlg(QWidget* owner, fs::path source, Family family, bool flip, fs::path temporaryFolder)
    : CSkinDialog(owner),
      source_(std::move(source)),
      family_(family),
      temporaryFolder_(temporaryFolder.empty() ? CacheFolder() : std::move(temporaryFolder)),
      flip_(flip),
      editor_(kConversionWidth) {
  setModal(true);
  setFont(SharedFont(10));
  setWindowTitle(Text(this, uitext::kMaskAreaCaption));
  preview_ = new CConvertMovieStatic(this, this);
  preview_->setObjectName(QStringLiteral("preview"));
  auto button = [this](int text, const char* name) {
    auto* b = new QPushButton(Text(this, text), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(SharedFont(10));
    return b;
  };
  undo_ = button(uitext::kBackOneStep, "35");
  clear_ = button(uitext::kDeleteAll, "34");
  cancel_ = button(uitext::kCancel, "2");
  ok_ = button(uitext::kOk, "1");
  connect(undo_, &QPushButton::clicked, this, [this] { OnCommand(kCmdMaskUndo); });
  connect(clear_, &QPushButton::clicked, this, [this] { OnCommand(kCmdMaskClear); });
  // OK and Cancel end in done(), which stops the worker before the dialog closes.
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  sound_ = new CSkinCheckButton(217, Text(this, uitext::kRemoveSound), QRect(), this, kCmdRemoveSound);
  // removeSound_ follows every toggle, so it can be read after exec without the box.
  connect(sound_, &CSkinCheckButton::commandTriggered, this, [this](int) { removeSound_ = sound_->isChecked(); });
  AddCloseButton(kCmdConvertClose);
  // Must come before the centring below, because width() and height() come from Layout's resize.
  Layout();
  RefreshMaskButtons();
  // Centred on the main window (or the screen without one).
  const QRect around = owner ? owner->window()->geometry()
                             : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect());
  // For example, an owner at 0,0 that is 1920×1080 has centre (959, 539), so a 1009×600 window
  // moves to (455, 239).
  if (around.isValid()) move(around.center() - QPoint(width() / 2, height() / 2));
}

// CloseConversionDialog may run twice (done, then here). The join and the folder removal are
// skipped or harmless the second time, and closed_ keeps the masks from being taken again.
CConvertDlg::~CConvertDlg() { CloseConversionDialog(); }

void CConvertDlg::Layout() {
  // Every size is S of a design value. At layout scale 1.5 the window is 1513×900, since
  // trunc(1513.5) is 1513.
  resize(S(1009), S(600));
  const int h = height();
  preview_->setGeometry(S(4), S(20), S(kPreviewWidth), S(kPreviewHeight));
  undo_->setGeometry(S(460), h - S(50), S(100), S(30));
  clear_->setGeometry(S(600), h - S(50), S(100), S(30));
  cancel_->setGeometry(S(740), h - S(50), S(100), S(30));
  ok_->setGeometry(S(880), h - S(50), S(100), S(30));
  // Written as differences so the box's right and bottom edges land exactly on S(284) and S(600)
  // after truncation.
  sound_->setGeometry(S(44), S(560), S(284) - S(44), S(600) - S(560));
  sound_->setFont(SharedFont(10));
  PlaceCloseButton();
}

bool CConvertDlg::Prepare() {
  previewPath_ = source_;
  // A combined movie (front picture, rear picture and sound; the recorder's "001_123456_G.MP4")
  // is known by its tracks, whatever the product family of its name.
  if (MovieTrackCount(source_.string(), family_) == 3) {
    // Preview the front picture of a combined movie through its split front file.
    splitFolder_ = MakeUniqueFolder(temporaryFolder_);
    bool ok = !splitFolder_.empty();
    if (ok) {
      const fs::path front = splitFolder_ / "_temp_out_M.mp4";
      const fs::path rear = splitFolder_ / "_temp_out_R.mp4";
      // On a worker behind the wait window, which shows when the split takes over a second.
      ok = false;
      CWaitDlg::Run(
          [&](CWaitDlg&) {
            MoviePtr movie = OpenMovie(source_.string(), family_);
            // Success needs the movie to open, the split to succeed and the front file to exist.
            ok = movie && SplitCombinedMovie(*movie, front.string(), rear.string()) && fs::exists(front);
          },
          this, false, 0);
      previewPath_ = front;
    }
    if (!ok) {
      LogError("convert", "the preview could not split " + source_.string());
      failed_ = true;
      // Closing here removes the partly filled split folder. failed_ then marks the window as
      // failed rather than cancelled.
      CloseConversionDialog();
      return false;
    }
  }
  // The probe only proves the file opens and has frames, and reads its rate. The worker opens its
  // own decoder.
  media::FrameDecoder probe;
  std::string error;
  if (!probe.Open(previewPath_, 0, &error) || probe.FrameCount() <= 0) {
    LogError("convert", "the preview could not start: " + error);
    failed_ = true;
    CloseConversionDialog();
    return false;
  }
  // A file that reports no rate uses 30 frames a second, which keeps 1 / frameRate finite in
  // PreviewLoop.
  const float rate = probe.FrameRate() > 0 ? float(probe.FrameRate()) : 30.0f;
  // Computed here because S reads the process-wide layout scale, which belongs to the
  // user-interface thread.
  const QSize shown(S(kPreviewWidth), S(kPreviewHeight));
  // The worker starts only after every failure path has returned, so previewRunning() means a
  // prepared preview.
  worker_ = std::thread([this, rate, shown] { PreviewLoop(rate, shown); });
  return true;
}

void CConvertDlg::PreviewLoop(float frameRate, QSize shown) {
  using clock = std::chrono::steady_clock;
  // For example, 29.97 frames a second gives an interval of about 33.37 ms.
  const auto interval = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / frameRate));
  ConversionRenderer renderer;
  renderer.SetUp(kConversionWidth, kConversionHeight, flip_, false);
  media::RgbaPicture rgba;
  // closing_ is read under lock_, the same lock CloseConversionDialog sets it under.
  auto closing = [this] {
    std::lock_guard<std::mutex> hold(lock_);
    return closing_;
  };
  // Each pass plays the movie once into the preview.
  while (!closing()) {
    // Reopening on each pass restarts the movie at frame 0, which makes the preview loop.
    media::FrameDecoder decoder;
    // If the file cannot be reopened, the worker ends and the last picture stays on screen.
    if (!decoder.Open(previewPath_)) return;
    auto next = clock::now();
    bool any = false;
    for (std::int64_t n = 0; n < decoder.FrameCount() && !closing(); ++n) {
      if (!decoder.DecodeFrame(n) || !decoder.ToRgba(&rgba)) break;
      renderer.RenderConversionFrame(rgba.pixels.data(), rgba.width, rgba.height, &editor_, nullptr);
      const RgbaImage& surface = renderer.Surface();
      // full wraps the renderer's surface without copying it. scaled is a separate image, so
      // picture_ does not share memory the renderer reuses for the next frame.
      const QImage full(surface.pixels.data(), surface.width, surface.height, surface.width * 4,
                        QImage::Format_RGBA8888);
      QImage scaled = full.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      {
        std::lock_guard<std::mutex> hold(pictureLock_);
        picture_ = std::move(scaled);
      }
      ++shown_;
      any = true;
      // Queued, so update() runs on the widget's own thread.
      QMetaObject::invokeMethod(preview_, qOverload<>(&QWidget::update), Qt::QueuedConnection);
      // Deadlines advance from the previous deadline, not from now, so decode time does not add
      // drift. A late frame finds its deadline passed and does not wait.
      next += interval;
      std::unique_lock<std::mutex> hold(lock_);
      // The wait also ends early once closing_ turns true and notify_all wakes it.
      wake_.wait_until(hold, next, [this] { return closing_; });
    }
    // A pass that drew nothing ends the worker, so it does not reopen the file forever.
    if (!any) return;
  }
}

QImage CConvertDlg::LatestPicture() const {
  std::lock_guard<std::mutex> hold(pictureLock_);
  return picture_;
}

// The point is in scaled preview pixels and is passed along with the current layout scale.
void CConvertDlg::EditMasks(int command, int x, int y) { editor_.EditMasks(command, x, y, LayoutScale()); }

void CConvertDlg::RefreshMaskButtons() {
  // masks_ is refreshed here too, so masks() is current even before the window closes.
  masks_ = editor_.Snapshot().areas;
  const bool any = !masks_.empty();
  undo_->setEnabled(any);
  clear_->setEnabled(any);
}

void CConvertDlg::OnCommand(int commandId) {
  switch (commandId) {
    case kCmdMaskUndo:
      EditMasks(kMaskRemoveLast, 0, 0);
      RefreshMaskButtons();
      break;
    case kCmdMaskClear:
      EditMasks(kMaskRemoveAll, 0, 0);
      RefreshMaskButtons();
      break;
    case kCmdConvertClose:
      reject();
      break;
    default:
      CSkinDialog::OnCommand(commandId);
  }
}

bool CConvertDlg::event(QEvent* e) {
  if (e->type() == SkinMessage::EventType()) {
    // Every SkinMessage is consumed here; only kMsgRefreshMaskButtons does anything.
    if (static_cast<SkinMessage*>(e)->message() == kMsgRefreshMaskButtons) RefreshMaskButtons();
    return true;
  }
  return CSkinDialog::event(e);
}

void CConvertDlg::CloseConversionDialog() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    closing_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  // Only the first close takes the masks, so a later close from the destructor keeps them.
  if (!closed_) masks_ = editor_.Snapshot().areas;
  closed_ = true;
  // The folder is removed only after the join, once the worker no longer reads the front file.
  if (!splitFolder_.empty()) {
    std::error_code ec;
    fs::remove_all(splitFolder_, ec);
    if (ec) LogWarning("convert", "could not remove " + splitFolder_.string() + ": " + ec.message());
  }
}

void CConvertDlg::done(int result) {
  CloseConversionDialog();
  CSkinDialog::done(result);
}

void CConvertDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // At least one pixel wide, even when S(4) truncates to 0 below scale 0.25.
  p.setPen(QPen(QColor(0xCF, 0xCF, 0xCF), std::max(1, S(4))));
  p.setBrush(QColor(0xAA, 0xAA, 0xAA));
  p.drawRect(rect());
  PaintCaption(p);
}

bool RunConversionDialog(QWidget* owner, const fs::path& source, Family family, bool flip,
                         std::vector<MaskArea>& masks, bool& removeSound) {
  CConvertDlg dlg(owner, source, family, flip);
  if (!dlg.Prepare()) {
    // A preview that cannot start is a failure, not a cancel.
    CMsgBox(owner).Show(Text(owner, uitext::kConvertFailed), QStringLiteral("ERROR"), kMsgOk);
    return false;
  }
  // On Cancel or the close button, masks and removeSound are left unchanged.
  if (dlg.exec() != QDialog::Accepted) return false;
  masks = dlg.masks();
  removeSound = dlg.removeSound();
  return true;
}

}  // namespace quillar::ui
