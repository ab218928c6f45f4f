/*
 * Builds the right-click menu list of a movie surface from a plain state record. The items depend
 * on the play state, the surface's camera and full-screen mode. The helpers fill the item fields
 * in declaration order.
 */
#include "app/SurfaceMenu.h"

#include "text/UiTextId.h"

namespace quillar {

namespace {

SurfaceMenuItem Item(int text, int command, bool enabled = true) { return {false, text, command, enabled, false, false}; }
SurfaceMenuItem Check(int text, int command, bool enabled, bool checked) {
    return {false, text, command, enabled, checked, true};
}
SurfaceMenuItem Separator() { return {true, -1, 0, true, false, false}; }

}  // namespace

std::vector<SurfaceMenuItem> BuildSurfaceMenu(const SurfaceMenuState& s) {
    std::vector<SurfaceMenuItem> menu;
    // With nothing open the menu holds only the browse item.
    if (s.playState == 0) {
        menu.push_back(Item(uitext::kMenuBrowse, 38014));
        return menu;
    }
    const bool front = s.surfaceCamera == 0;
    const bool rear = s.surfaceCamera == 1;
    const bool light = s.operatingMode == 2;
    // Stopped offers play alone; the stop and rate items come only when playing or paused.
    if (s.playState == 1) {
        menu.push_back(Item(uitext::kMenuPlay, 38002));
    } else {
        const bool playing = s.playState == 2;
        menu.push_back(Item(playing ? uitext::kMenuPause : uitext::kMenuPlay, 38002));
        menu.push_back(Item(uitext::kMenuStop, 38000));
        // Faster stops at step 1 in light mode and at 4 otherwise, so rateStep 1 in light mode
        // greys it; slower is greyed once the step is negative.
        const bool fasterOk = playing && s.rateStep < (light ? 1 : 4);
        const bool slowerOk = playing && s.rateStep >= 0;
        menu.push_back(Item(uitext::kMenuFastForward, 38004, fasterOk));
        menu.push_back(Item(uitext::kMenuSlow, 38003, slowerOk));
    }
    menu.push_back(Separator());
    // The picture items are greyed on the rear surface, the mirror on the front one or without a
    // rear picture, and reset unless the model is 3.
    menu.push_back(Item(uitext::kSwitchDisplayMode, 38010, !rear));
    menu.push_back(Check(uitext::kFlipPicture, 38202, !rear, s.flipped));
    menu.push_back(Check(uitext::kNormalMirror, 38203, !front && s.hasRear, s.mirrored));
    menu.push_back(Item(uitext::kReset, 38201, !rear && s.surfaceModel == 3));
    // Full screen drops still, settings and browse, and offers the display switch only in single
    // or light mode.
    if (!s.fullScreen) {
        menu.push_back(Separator());
        menu.push_back(Item(uitext::kMenuStillImage, 38006));
        menu.push_back(Item(uitext::kMenuSettings, 38016));
        menu.push_back(Separator());
        menu.push_back(Item(uitext::kMenuBrowse, 38014));
    } else if (s.operatingMode == 1 || s.operatingMode == 2) {
        menu.push_back(Separator());
        menu.push_back(Item(uitext::kSwitchDisplay, 38018, s.otherCameraHasPicture));
    }
    return menu;
}

}  // namespace quillar
