/*
 * Decides at start-up whether the viewer can run. It creates a context with the presenter's
 * surface format, makes it current on an offscreen surface, and then reads back the format the
 * driver actually granted, which can differ from the one requested. The refusal message is a fixed
 * text for the user.
 */
#include "playcore/ui/OpenGlGate.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include "playcore/ui/CPresenter.h"

namespace quillar::ui {

bool OpenGl33Available(QString* detail) {
    QOpenGLContext context;
    context.setFormat(CPresenter::SurfaceFormat());
    if (!context.create()) {
        if (detail) *detail = QStringLiteral("no OpenGL context could be created");
        return false;
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) {
        if (detail) *detail = QStringLiteral("the OpenGL context cannot be made current");
        return false;
    }
    const QSurfaceFormat f = context.format();
    // Version 3.3 and every later version pass: 4.1 passes by the first test, 3.3 by the second,
    // and 3.2 fails both.
    const bool versionOk = f.majorVersion() > 3 || (f.majorVersion() == 3 && f.minorVersion() >= 3);
    const bool coreOk = f.profile() == QSurfaceFormat::CoreProfile;
    context.doneCurrent();
    // The granted version and profile are reported even when the check fails, so the log shows
    // what was found, for example "OpenGL 3.0 compatibility".
    if (detail)
        *detail = QStringLiteral("OpenGL %1.%2 %3").arg(f.majorVersion()).arg(f.minorVersion())
                      .arg(coreOk ? QStringLiteral("core") : QStringLiteral("compatibility"));
    return versionOk && coreOk;
}

QString OpenGlGateMessage() {
    return QStringLiteral("OpenGL 3.3以降対応のため、起動できません。");
}

}  // namespace quillar::ui
