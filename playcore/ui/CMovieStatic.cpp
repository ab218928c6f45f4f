/*
 * A movie surface on CPresenter that paints black with an optional red message instead of the
 * picture, forwards engine messages as signals tagged with its camera number, and turns
 * left-button gestures into MovieViewControl calls. A press clears the camera's CMoment and
 * records the point, and moves drag the front camera's view while tracking velocity. A release
 * either starts a single-click timer that zooms when the mouse did not move, or a flick timer that
 * calls FlickPass until it returns false. A double click cancels the pending click, emits
 * doubleClicked and makes the next release do nothing. Assign supplies control_ and camera_, which
 * gate every handler.
 */
#include "playcore/ui/CMovieStatic.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace quillar::ui {

namespace {

// The zoom cursor: a magnifier with a plus, 32 pixels square, hot spot in the lens.
QCursor MakeZoomCursor() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A thick black stroke is drawn first and a thin white one over it, giving an outlined
    // magnifier that shows on any background.
    for (auto [colour, width] : {std::pair{QColor(0, 0, 0), 5.0}, std::pair{QColor(255, 255, 255), 2.5}}) {
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(19, 19), QPointF(29, 29));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        p.drawLine(QPointF(12, 8), QPointF(12, 16));
    }
    p.end();
    return QCursor(pm, 12, 12);
}

}  // namespace

CMovieStatic::CMovieStatic(QWidget* parent) : CPresenter(parent), zoomCursor_(MakeZoomCursor()) {
    // The click timer's interval is set when it starts, to the system double-click interval, so
    // that a double click can still cancel the zoom.
    clickTimer_.setSingleShot(true);
    connect(&clickTimer_, &QTimer::timeout, this, &CMovieStatic::OnClickTimer);
    // Repeats every 500 ms until it sees that the button was released.
    doubleClickTimer_.setInterval(500);
    connect(&doubleClickTimer_, &QTimer::timeout, this, &CMovieStatic::OnDoubleClickTimer);
    flickTimer_.setInterval(30);
    connect(&flickTimer_, &QTimer::timeout, this, &CMovieStatic::OnFlickTimer);
    setMouseTracking(false);
}

CMovieStatic::~CMovieStatic() = default;

void CMovieStatic::Assign(MovieViewControl* control, int camera) {
    control_ = control;
    camera_ = camera;
    // The view gets the current size and model at once rather than waiting for the next resize.
    if (SurfaceView* v = View()) {
        v->clientWidth = width();
        v->clientHeight = height();
        v->model = model_;
    }
}

void CMovieStatic::SetDisplayModelNumber(int model) {
    model_ = model;
    // The model is stored even without a view, and Assign applies it later.
    if (SurfaceView* v = View()) v->model = model;
}

void CMovieStatic::UpdateCursor() {
    if (View() && View()->zoomMode)
        setCursor(zoomCursor_);
    else
        unsetCursor();
}

void CMovieStatic::ResetSurface() {
    noPicture_ = NoPicture::None;
    clickTimer_.stop();
    // Clears the motion and commits the drag so that no flick or half-finished drag carries over.
    if (control_ && camera_ >= 0) {
        control_->Moment(camera_).Clear();
        control_->CommitSphereDrag(camera_);
    }
    update();
}

void CMovieStatic::SetNoPicture(NoPicture what, const QString& text) {
    noPicture_ = what;
    noPictureText_ = text;
    update();
}

void CMovieStatic::SetPaintingSuspended(bool on) {
    paintingSuspended_ = on;
    update();
}

void CMovieStatic::OnEngineMessage(int message, qintptr wParam, qintptr lParam) {
    switch (message) {
        case kMsgPlayerEnded:
            emit streamEnded(camera_);
            break;
        case kMsgPlayerReady:
            emit streamOpened(wParam, camera_);
            break;
        case kMsgEngineGraphEvent:
            // With a rear camera in the recording only camera 1 forwards graph events, so the two
            // surfaces do not both report them.
            if (camera_ == 1 || !recordingHasRear_) emit engineEvent(wParam, lParam);
            break;
        case kMsgPlayerPaused:
        default: break;
    }
}

void CMovieStatic::paintGL() {
    // All three cases paint black. Text is drawn only in the two text modes, only when painting is
    // not suspended and only when the text is not empty.
    if (paintingSuspended_ || noPicture_ == NoPicture::Black ||
        ((noPicture_ == NoPicture::FrontText || noPicture_ == NoPicture::RearText))) {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (!paintingSuspended_ && noPicture_ != NoPicture::Black && !noPictureText_.isEmpty()) {
            QFont f = font();
            f.setPointSize(13);
            p.setFont(f);
            p.setPen(QColor(255, 0, 0));
            p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, noPictureText_);
        }
        return;
    }
    CPresenter::paintGL();
}

void CMovieStatic::resizeEvent(QResizeEvent* e) {
    CPresenter::resizeEvent(e);
    if (SurfaceView* v = View()) {
        v->clientWidth = width();
        v->clientHeight = height();
    }
}

void CMovieStatic::mousePressEvent(QMouseEvent* e) {
    // Other buttons, or interaction switched off, go to the base class.
    if (e->button() != Qt::LeftButton || !interaction_) {
        CPresenter::mousePressEvent(e);
        return;
    }
    const QPoint pos = e->position().toPoint();
    buttonReleased_ = false;
    buttonHeld_ = true;
    pressPoint_ = lastPoint_ = pos;
    // While a double click is in progress, a press leaves the motion state alone.
    if (!doubleClickState_ && control_ && camera_ >= 0) {
        if (Model() == kModelSphere || Model() == kModelWideScreen) setCursor(Qt::OpenHandCursor);
        CMoment& m = control_->Moment(camera_);
        m.Clear();  // also ends a running flick at its next pass
        control_->CommitSphereDrag(camera_);
        m.lastX = pos.x();
        m.lastY = pos.y();
    }
}

void CMovieStatic::mouseMoveEvent(QMouseEvent* e) {
    if (!interaction_ || !control_ || camera_ < 0) {
        CPresenter::mouseMoveEvent(e);
        return;
    }
    const QPoint pos = e->position().toPoint();
    const int model = Model();
    // Only the front camera's view is dragged, and not in the 2-split and square models.
    if (buttonHeld_ && !skipNextMove_ && model != kModelDivide && model != kModelRawNormal && camera_ == 0) {
        CMoment& m = control_->Moment(camera_);
        // Velocity is the movement since the last event, clamped to ±100 pixels. The release uses
        // it to tell a click from a flick.
        m.vx = std::clamp(pos.x() - m.lastX, -100, 100);
        m.vy = std::clamp(pos.y() - m.lastY, -100, 100);
        m.lastX = pos.x();
        m.lastY = pos.y();
        // The widescreen model pans horizontally only.
        const int dy = model == kModelWideScreen ? 0 : pos.y() - lastPoint_.y();
        control_->PanView(camera_, View()->zoom, true, pos.x() - lastPoint_.x(), dy);
        lastPoint_ = pos;
        control_->CommitSphereDrag(camera_);
    }
    // skipNextMove_ ignores exactly one move event and is cleared after it.
    skipNextMove_ = false;
}

void CMovieStatic::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !interaction_) {
        CPresenter::mouseReleaseEvent(e);
        return;
    }
    buttonReleased_ = true;
    buttonHeld_ = false;
    // The release that ends a double click only clears the state.
    if (doubleClickState_) {
        doubleClickState_ = false;
        return;
    }
    releasePoint_ = e->position().toPoint();
    if (control_ && camera_ >= 0) {
        control_->CommitSphereDrag(camera_);
        CMoment& m = control_->Moment(camera_);
        // Velocity within ±3 pixels counts as a click. OnClickTimer also requires the release
        // point to equal the press point.
        if (m.vx >= -3 && m.vx <= 3 && m.vy >= -3 && m.vy <= 3)
            clickTimer_.start(QApplication::doubleClickInterval());
        const QPoint drag = releasePoint_ - pressPoint_;
        // A flick needs some movement between press and release, and FlickQualifies must accept
        // the model, drag and velocity.
        if (releasePoint_ != pressPoint_ && MovieViewControl::FlickQualifies(Model(), drag.x(), drag.y(), m.vx, m.vy))
            flickTimer_.start();
    }
    UpdateCursor();
}

void CMovieStatic::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        CPresenter::mouseDoubleClickEvent(e);
        return;
    }
    // Stopping the click timer prevents the single-click zoom that the first click of the pair had
    // started.
    clickTimer_.stop();
    buttonHeld_ = false;
    // Makes the next release do nothing and suppresses the motion reset on presses until the timer
    // clears it.
    doubleClickState_ = true;
    UpdateCursor();
    emit doubleClicked(camera_);
    doubleClickTimer_.start();
}

void CMovieStatic::contextMenuEvent(QContextMenuEvent* e) {
    emit menuRequested(e->globalPos(), camera_);
    e->accept();
}

void CMovieStatic::OnClickTimer() {
    // lastPoint_ is the press point here, because the drag never moved it.
    if (releasePoint_ == pressPoint_ && control_ && camera_ >= 0) control_->ZoomStep(camera_, lastPoint_.x(), lastPoint_.y());
}

void CMovieStatic::OnDoubleClickTimer() {
    // The state is kept while the button is still held down after the double click.
    if (buttonReleased_) {
        doubleClickState_ = false;
        doubleClickTimer_.stop();
    }
}

void CMovieStatic::OnFlickTimer() {
    // The flick ends when FlickPass returns false, or when the surface has no control or camera.
    if (!control_ || camera_ < 0 || !control_->FlickPass(camera_)) flickTimer_.stop();
}

}  // namespace quillar::ui
