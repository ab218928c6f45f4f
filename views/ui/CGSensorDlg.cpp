/*
 * Paints the acceleration graph. Each paint asks BuildGraphDrawList for a fresh draw list from the
 * current recording, position and switches, renders it into a back buffer, and paintEvent copies
 * that buffer to the screen. The event list is rebuilt only when the recording, the family or the
 * switches change, and every rebuild emits eventListChanged. The telemetry set is reached only
 * inside the holder's WithActive callback, so the set pointer placed in the draw input is used
 * only during that call. A pending seek target stands in for the playback position until the
 * player reports reaching it.
 */
#include "views/ui/CGSensorDlg.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/ui/resources/CResourceImage.h"
#include "mp4/TelemetryHolder.h"
#include "views/ui/ViewFonts.h"

namespace quillar::views::ui {

using quillar::ui::CResourceImage;

namespace {

// Converts the draw list's plain colour and rectangle types into Qt's.
QColor ToQ(Rgb c) { return QColor(c.r, c.g, c.b); }

QRect ToQ(const GraphRect& r) { return QRect(r.x, r.y, r.w, r.h); }

}  // namespace

CGSensorDlg::CGSensorDlg(bool kv20, double layoutScale, double fontScale, QWidget* parent)
    : QWidget(parent), kv20_(kv20), scale_s_(layoutScale), fontScale_(fontScale) {
    // The back buffer covers every pixel, so Qt need not clear the widget before paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void CGSensorDlg::SetFamily(bool kv20) {
    // An unchanged family keeps the cached background and the event list.
    if (kv20_ == kv20) return;
    kv20_ = kv20;
    // The cached background holds the old family's picture; clearing it makes Background render
    // the new one on the next paint.
    background_ = QImage();
    Rebuild();
    update();
}

void CGSensorDlg::SetRecording(const TelemetryHolder* telemetry, bool samplePaced,
                               double lengthRatio) {
    telemetry_ = telemetry;
    samplePaced_ = samplePaced;
    // A zero or negative ratio is replaced by 1.0.
    lengthRatio_ = lengthRatio > 0 ? lengthRatio : 1.0;
    // With no recording the scale index stays 0; otherwise the callback chooses it from the set's
    // largest acceleration, under the holder's lock.
    scale_ = 0;
    // A seek pending on the previous recording no longer applies.
    seekTarget_ = -1;
    if (telemetry_)
        telemetry_->WithActive(
            [&](const sSENSORSET& set) { scale_ = ScaleForMaxAcceleration(set.maxAcceleration); });
    Rebuild();
    update();
}

void CGSensorDlg::SetPlayPosition(int currentFrame, int frameCount) {
    currentFrame_ = currentFrame;
    frameCount_ = frameCount;
    // The player has reached the pending seek, so the graph goes back to following the real
    // position.
    if (seekTarget_ == currentFrame) seekTarget_ = -1;
    // repaint paints at once rather than queueing a paint, so the cursor keeps step with each
    // position report.
    repaint();
}

void CGSensorDlg::SetSeekTarget(int frame) {
    seekTarget_ = frame;
    repaint();
}

void CGSensorDlg::SetPlayState(PlayState state) { playState_ = state; }

void CGSensorDlg::ApplyAxisToggle(int axis, int state) {
    // The switches report whether anything changed; an unchanged toggle skips the rebuild and the
    // repaint.
    if (!switches_.ApplyAxisToggle(axis, state)) return;
    Rebuild();
    update();
}

void CGSensorDlg::ApplySettingsSwitch(int which, int state) {
    if (!switches_.ApplySettingsSwitch(which, state)) return;
    Rebuild();
    update();
}

void CGSensorDlg::JumpToPreviousEvent() {
    // At the movie's end both jumps are ignored.
    if (playState_ == PlayState::kEnded) return;
    // The search starts from the shown frame, so during a pending seek it starts from the seek
    // target; with no event found, no seek is requested.
    if (const auto f = PreviousEventFrame(events_, switches_, ShownFrame())) emit seekRequested(*f);
}

void CGSensorDlg::JumpToNextEvent() {
    if (playState_ == PlayState::kEnded) return;
    if (const auto f = NextEventFrame(events_, switches_, ShownFrame())) emit seekRequested(*f);
}

void CGSensorDlg::Rebuild() {
    // Cleared first so that a closed recording leaves an empty list.
    events_.clear();
    if (telemetry_)
        telemetry_->WithActive(
            [&](const sSENSORSET& set) { events_ = BuildEventList(set, kv20_, switches_); });
    // Emitted even when the list ends up empty, so listeners also drop the pins of a closed
    // recording.
    emit eventListChanged();
}

const QImage& CGSensorDlg::Background(int width, int height) {
    // The cache is keyed only by size; SetFamily clears it when the picture changes.
    if (background_.size() != QSize(width, height)) {
        const int number = kv20_ ? kGraphBackgroundKV20 : kGraphBackgroundKV21;
        background_ = CResourceImage::Render(number, QSize(width, height));
    }
    return background_;
}

const QImage& CGSensorDlg::Star() {
    // The star is 11 layout units square and at least 1 pixel; the cache is re-rendered only when
    // that side changes.
    const int side = std::max(1, static_cast<int>(11 * scale_s_));
    if (star_.width() != side) {
        // The star's background colour is transparent.
        QImage img = CResourceImage::Render(kGraphStar, QSize(side, side))
                         .convertToFormat(QImage::Format_ARGB32);
        // Pixels matching this key colour on RGB alone are set to 0, which clears both colour and
        // alpha.
        const QRgb key = qRgb(20, 20, 40);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
        }
        star_ = img;
    }
    return star_;
}

void CGSensorDlg::Render() {
    const int W = width(), H = height();
    GraphInput in;
    in.kv20 = kv20_;
    // Without telemetry the curves are off; the list still carries the background tiles and the
    // cursor.
    in.curvesOn = telemetry_ != nullptr;
    in.samplePaced = samplePaced_;
    in.scale = scale_;
    in.currentFrame = ShownFrame();
    in.frameCount = frameCount_;
    in.lengthRatio = lengthRatio_;
    in.switches = switches_;
    GraphGeometry g;
    g.width = W;
    g.height = H;
    g.scale = scale_s_;
    g.fontScale = fontScale_;
    g.originX = GraphOriginX(kv20_, scale_s_);
    if (telemetry_) {
        telemetry_->WithActive([&](const sSENSORSET& set) {
            in.set = &set;
            // The set pointer is valid only inside this callback, so the list is built here.
            drawn_ = BuildGraphDrawList(in, g);
        });
    } else {
        drawn_ = BuildGraphDrawList(in, g);
    }
    if (buffer_.size() != QSize(W, H))
        buffer_ = QImage(std::max(W, 1), std::max(H, 1), QImage::Format_RGB32);
    buffer_.fill(Qt::black);
    const GraphDrawList& d = drawn_;
    // With no tiles the buffer stays black.
    if (d.tiles.empty()) return;

    QPainter p(&buffer_);
    // Background: the picture rendered once at its drawn size; tiles take columns of it.
    const int ownWidth = kv20_ ? 656 : 640;
    const GraphTile& whole = d.tiles.back();
    const QImage& bg = Background(whole.dest.w, whole.dest.h);
    const double k = static_cast<double>(whole.dest.w) / ownWidth;
    // Smooth scaling is off, so the copied columns are not blended.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const GraphTile& t : d.tiles) {
        const QRectF src(t.srcX * k, 0, t.srcW * k, bg.height());
        p.drawImage(QRectF(ToQ(t.dest)), bg, src);
    }
    for (const GraphRect& r : d.black) p.fillRect(ToQ(r), Qt::black);

    const QFont font = ViewFont(10, fontScale_);
    p.setFont(font);
    p.setPen(Qt::white);
    for (const GraphText& t : d.scaleLabels)
        p.drawText(ToQ(t.box), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                   QString::fromUtf8(t.text.c_str()));

    // Curves: the KV21 polylines merge with what is under them (pen OR destination).
    if (d.mergePen) p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    for (const GraphLine& l : d.curves) {
        p.setPen(QPen(ToQ(AxisPen(l.axis)), 1));
        p.drawLine(l.x0, l.y0, l.x1, l.y1);
    }
    // Back to normal blending, so the over-speed band is a half-transparent red over the curves
    // and is not OR-ed into them.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const GraphRect& r : d.band) p.fillRect(ToQ(r), QColor(170, 0, 0, 127));

    for (const GraphMark& m : d.marks) {
        const EventKindStyle* style = KindStyle(m.kind);
        // Kinds without a style draw nothing.
        if (!style) continue;
        p.setPen(QPen(ToQ(style->pen), 1));
        // Each mark is a full-height line in its kind's colour; the star kind takes the star
        // picture as its label, and other kinds take their text label.
        p.drawLine(m.x, H - 1, m.x, 0);
        if (m.kind == kStarKind) {
            p.drawImage(QPoint(m.labelX, m.labelY), Star());
        } else {
            p.setPen(Qt::white);
            p.drawText(
                QRect(m.labelX, m.labelY, W, H), Qt::AlignLeft | Qt::AlignTop,
                QString::fromUtf8(style->label.data(), static_cast<int>(style->label.size())));
        }
    }
    // A negative cursor position means no cursor.
    if (d.cursorX >= 0) {
        p.setPen(QPen(Qt::white, 1));
        p.drawLine(d.cursorX, 0, d.cursorX, H);
    }
}

void CGSensorDlg::paintEvent(QPaintEvent*) {
    // The graph is rebuilt on every paint, so the buffer always matches the current size and
    // state.
    Render();
    QPainter p(this);
    p.drawImage(0, 0, buffer_);
}

void CGSensorDlg::mouseReleaseEvent(QMouseEvent* e) {
    // These only emit requests; no seek happens here.
    if (e->button() == Qt::LeftButton) emit previousEventRequested();
    if (e->button() == Qt::RightButton) emit nextEventRequested();
    QWidget::mouseReleaseEvent(e);
}

}  // namespace quillar::views::ui
