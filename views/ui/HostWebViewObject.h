#pragma once
// The object the map page reaches as "sample" on the web channel. It offers only what the page
// calls: the map has been created, a pin was clicked, and the once-a-second request for the
// state. Each forwards to the map controller through IHostWebViewFuncs.
//
// User-interface thread only (the web channel delivers the page's calls there).
#include <QJsonValue>
#include <QObject>

namespace quillar::ui {

// What the page's calls reach in the map controller.
class IHostWebViewFuncs {
  public:
    virtual ~IHostWebViewFuncs() = default;
    // The page has created its map.
    virtual void PageInitialised() = 0;
    // A pin was clicked; the values are the page's, unchecked.
    virtual void EventMarkerClicked(const QJsonValue& file, const QJsonValue& group,
                                    const QJsonValue& frame, const QJsonValue& valid, double lat,
                                    double lng, double speed, double direction) = 0;
    // Push the position and status to the page.
    virtual void SendState() = 0;
};

class HostWebViewObject : public QObject {
    Q_OBJECT
  public:
    explicit HostWebViewObject(IHostWebViewFuncs* funcs, QObject* parent = nullptr)
        : QObject(parent), funcs_(funcs) {}

    Q_INVOKABLE void JS2C_OnInitHtml() {
        if (funcs_) funcs_->PageInitialised();
    }
    Q_INVOKABLE void JS2C_OnClickCrashPoint(const QJsonValue& ifile, const QJsonValue& igrid,
                                            const QJsonValue& ipos, const QJsonValue& valid,
                                            double lat, double lng, double speed,
                                            double direction) {
        if (funcs_)
            funcs_->EventMarkerClicked(ifile, igrid, ipos, valid, lat, lng, speed, direction);
    }
    Q_INVOKABLE void JS2C_SetSend() {
        if (funcs_) funcs_->SendState();
    }

  private:
    IHostWebViewFuncs* funcs_;
};

}  // namespace quillar::ui
