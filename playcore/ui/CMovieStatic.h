#pragma once
// A movie surface: the presenter of one camera plus the mouse. A drag turns the sphere or pans
// the panorama of the front camera (with a flick after a fast release), a confirmed click zooms
// while zoom mode is on, a double click asks the main window to bring the camera to the main
// area in full screen, a right click asks for the surface's menu. When the camera has no
// picture the surface shows the main window's text in red on black.
//
// The surface does the pointer bookkeeping; the view arithmetic is MovieViewControl's (owned by
// the main window), which reaches the engines through SurfaceEngine.
//
// Timers (ids of the window messages they replace): 201 confirms a click after the double-click
// time, 202 waits for the release after a double click (500 ms), the flick passes every 30 ms.
// User-interface thread only, except the FrameSink calls of CPresenter.
#include <QTimer>

#include "playcore/MovieView.h"
#include "playcore/PlayerEvents.h"
#include "playcore/ui/CPresenter.h"

namespace quillar::ui {

class CMovieStatic : public CPresenter {
    Q_OBJECT
public:
    explicit CMovieStatic(QWidget* parent = nullptr);
    ~CMovieStatic() override;

    // Owner side: the view control of the main window and this surface's camera (0 front,
    // 1 rear). The camera stays when the cameras exchange places.
    void Assign(MovieViewControl* control, int camera);
    int Camera() const { return camera_; }

    void SetInteractionEnabled(bool on) { interaction_ = on; }
    bool InteractionEnabled() const { return interaction_; }
    // The display model this surface shows (the main window writes it whenever it changes).
    void SetDisplayModelNumber(int model);
    // Shows the zoom cursor while the camera's zoom mode is on.
    void UpdateCursor();
    // The main window showed this surface's menu: the next mouse move is not a drag.
    void NoteMenuShown() { skipNextMove_ = true; }
    // Stops a pending click and the momentum (a new recording).
    void ResetSurface();
    // What to paint instead of the picture, and the text for the text cases.
    void SetNoPicture(NoPicture what, const QString& text = {});
    NoPicture NoPictureState() const { return noPicture_; }
    // While painting is suspended the surface is only filled black.
    void SetPaintingSuspended(bool on);
    // Whether the recording has a rear picture (decides who hands on graph events).
    void SetRecordingHasRear(bool on) { recordingHasRear_ = on; }

    // An engine notification for this surface's camera (queued to the UI thread by the engine).
    void OnEngineMessage(int message, qintptr wParam, qintptr lParam);

    bool FlickRunning() const { return flickTimer_.isActive(); }
    bool DoubleClickState() const { return doubleClickState_; }

signals:
    void menuRequested(QPoint globalPos, int camera);
    void doubleClicked(int camera);
    void streamEnded(int camera);
    void streamOpened(qintptr wParam, int camera);
    void engineEvent(qintptr wParam, qintptr lParam);

protected:
    void paintGL() override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void OnClickTimer();
    void OnDoubleClickTimer();
    void OnFlickTimer();
    SurfaceView* View() const { return control_ && camera_ >= 0 ? &control_->Surface(camera_) : nullptr; }
    int Model() const { return View() ? View()->model : model_; }

    MovieViewControl* control_ = nullptr;
    int camera_ = -1;
    int model_ = kModelSphere;
    bool interaction_ = true;
    bool buttonHeld_ = false, buttonReleased_ = false;
    bool doubleClickState_ = false;
    bool skipNextMove_ = false;
    bool paintingSuspended_ = false;
    bool recordingHasRear_ = true;
    QPoint pressPoint_, lastPoint_, releasePoint_;
    NoPicture noPicture_ = NoPicture::None;
    QString noPictureText_;
    QTimer clickTimer_;        // 201
    QTimer doubleClickTimer_;  // 202
    QTimer flickTimer_;
    QCursor zoomCursor_;
};

}  // namespace quillar::ui
