#pragma once
// The right-click menu of a movie surface: which items, in which order, enabled or checked, for
// the play state of the camera selector and the surface it was opened on. The window layer
// turns the list into a pop-up menu with the texts of the items' numbers.
#include <vector>

namespace quillar {

struct SurfaceMenuState {
    int playState = 0;         // of the camera selector: 0 closed, 1 stopped, 2 playing, 3 paused
    int surfaceCamera = 0;     // 0 front surface, 1 rear surface
    int surfaceModel = 3;      // display model the surface shows
    bool fullScreen = false;
    int operatingMode = 0;     // 0 full, 1 single, 2 light
    bool flipped = false;      // check mark of the flip item
    bool mirrored = false;     // check mark of the mirror item
    bool hasRear = true;       // the recording has a rear picture
    bool otherCameraHasPicture = true;
    int rateStep = 0;          // current rate step (negative: slower than ×1)
};

struct SurfaceMenuItem {
    bool separator = false;
    int text = -1;      // UI text number
    int command = 0;
    bool enabled = true;
    bool checked = false;
    bool checkable = false;

    bool operator==(const SurfaceMenuItem&) const = default;
};

std::vector<SurfaceMenuItem> BuildSurfaceMenu(const SurfaceMenuState& state);

}  // namespace quillar
