#pragma once
// Per-window view settings of the display models. The block outlives a file: it is unpacked
// into the models when a file opens and packed back when it closes, so the next file shows
// the same view.
#include <array>
#include <cstdint>

#include "playcore/CSphere.h"

namespace quillar {

struct FlatModelValues {
    float s = 0.1f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float zoom = 1.0f;
    float aspect = 1.0f;
};

struct DisplayState {
    std::int32_t model = kModelRawNormal;
    float sphereS = 0.1f;
    SphereOrientation orientation;       // quaternions (1, 0, 0, 0), matrix all 0
    SphereOrientation savedOrientation;  // same
    std::array<std::array<float, 4>, 8> corners = DefaultViewCorners();
    struct {
        float pan = 1.0f;
        float s = 0.1f;
        float offsetX = 0.0f;
        float offsetY = 0.0f;
        float zoom = 1.0f;
        float aspect = 1.0f;
    } wideScreen;
    FlatModelValues rawNormal;
    FlatModelValues divide;
    struct {
        float s = 0.1f;
        float eyeDepth = -1.1f;
        float offsetX = 0.0f;
        float offsetY = 0.0f;
        float zoom = 1.0f;
        float aspect = 1.0f;
    } rawPlain;
};

}  // namespace quillar
