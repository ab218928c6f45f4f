#include "app/SurfaceMenu.h"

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
    if (s.playState == 0) {
        menu.push_back(Item(85, 38014));
        return menu;
    }
    const bool front = s.surfaceCamera == 0;
    const bool rear = s.surfaceCamera == 1;
    const bool light = s.operatingMode == 2;
    if (s.playState == 1) {
        menu.push_back(Item(87, 38002));
    } else {
        const bool playing = s.playState == 2;
        menu.push_back(Item(playing ? 86 : 87, 38002));
        menu.push_back(Item(91, 38000));
        const bool fasterOk = playing && s.rateStep < (light ? 1 : 4);
        const bool slowerOk = playing && s.rateStep >= 0;
        menu.push_back(Item(83, 38004, fasterOk));
        menu.push_back(Item(89, 38003, slowerOk));
    }
    menu.push_back(Separator());
    menu.push_back(Item(154, 38010, !rear));
    menu.push_back(Check(6, 38202, !rear, s.flipped));
    menu.push_back(Check(177, 38203, !front && s.hasRear, s.mirrored));
    menu.push_back(Item(162, 38201, !rear && s.surfaceModel == 3));
    if (!s.fullScreen) {
        menu.push_back(Separator());
        menu.push_back(Item(90, 38006));
        menu.push_back(Item(88, 38016));
        menu.push_back(Separator());
        menu.push_back(Item(85, 38014));
    } else if (s.operatingMode == 1 || s.operatingMode == 2) {
        menu.push_back(Separator());
        menu.push_back(Item(168, 38018, s.otherCameraHasPicture));
    }
    return menu;
}

}  // namespace quillar
