#pragma once
// The start-up gate of the viewer: the movie surfaces need an OpenGL 3.3 core context. Checked
// once, before the main window is made, with an offscreen surface.
#include <QString>

namespace quillar::ui {

// True when an OpenGL 3.3 core context can be made current. Otherwise false, with what was
// found (or why no context could be made) in *detail for the log.
bool OpenGl33Available(QString* detail = nullptr);

// The text shown, captioned "ERROR", when the gate refuses to start.
QString OpenGlGateMessage();

}  // namespace quillar::ui
