/*
 * Computes the layout and font scales from the screen's work area and DPI, and derives the seven
 * shared font heights from the font scale. Every function is pure and keeps no state between
 * calls.
 */
#include "app/DisplayScale.h"

#include <cstdint>
#include <cstdlib>

namespace quillar {

DisplayScale ComputeDisplayScale(int workWidth, int workHeight, int dpiX, int dpiY) {
    DisplayScale s;
    s.landscape = workHeight > 0 && workWidth > workHeight;
    if (s.landscape) {
        // A 1920 × 1040 work area is landscape, so the scale is 1040 / 48 / 22 ≈ 0.985.
        s.layoutScale = static_cast<float>(workHeight) / 48.0f / 22.0f;
        s.dpi = dpiX;
    } else {
        // A 1080-wide portrait area gives 1080 / 48 / 22 ≈ 1.023, and 7 × 0.125 brings that down
        // to ≈ 0.895.
        s.layoutScale = static_cast<float>(workWidth) / 48.0f / 22.0f * 7.0f * 0.125f;
        s.dpi = dpiY;
    }
    s.fontScale = s.dpi > 0 ? s.layoutScale * 96.0f / static_cast<float>(s.dpi) : 0.0f;
    return s;
}

int ScaledSize(double value, float layoutScale) {
    return static_cast<int>(value * static_cast<double>(layoutScale));
}

int MulDivRound(int a, int b, int c) {
    if (c == 0) return -1;
    const int64_t num = static_cast<int64_t>(a) * b;
    const int64_t den = c;
    const bool negative = (num < 0) != (den < 0);
    // Half the divisor is added to the magnitude before dividing, and the sign is put back
    // afterwards. For example, 3 × 1 / 2 gives (3 + 1) / 2 = 2 and −3 × 1 / 2 gives −2.
    const int64_t q = (std::llabs(num) + std::llabs(den) / 2) / std::llabs(den);
    return static_cast<int>(negative ? -q : q);
}

int SharedFontHeight(int points, float fontScale, int dpiY) {
    const int size = static_cast<int>(fontScale * static_cast<float>(points));
    return -MulDivRound(size, dpiY, 72);
}

std::array<int, 7> SharedFontHeights(float fontScale, int dpiY) {
    std::array<int, 7> heights{};
    for (size_t i = 0; i < kSharedFontPoints.size(); ++i)
        heights[i] = SharedFontHeight(kSharedFontPoints[i], fontScale, dpiY);
    return heights;
}

}  // namespace quillar
