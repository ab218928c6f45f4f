/*
 * Turns preview pointer commands into mask rectangles kept in conversion pixels, and pixelates
 * such rectangles in a frame. EditMasks changes the state and Snapshot copies it, both under the
 * same lock, so the worker always sees a whole set of areas. PixelateArea replaces each 9 × 9
 * block of the area with its average colour.
 */
#include "playcore/Masks.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillar {

MaskArea Normalized(const MaskArea& a) {
    MaskArea r = a;
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

void MaskEditor::EditMasks(int command, int x, int y, double layoutScale) {
    const double scaled = 1000.0 * layoutScale;
    // The negated comparison also rejects NaN. The finiteness test keeps the cast to long long in
    // range.
    if (!(scaled >= 1.0) || !std::isfinite(scaled)) return;
    // With layout scale 0.5 the preview is 500 wide, so x = 100 becomes 100 × 1920 / 500 = 384.
    const long long previewWidth = static_cast<long long>(scaled);
    // x × (conversion width ÷ preview width), truncated; done in integers so that exact
    // products such as 100 × 1920 / 1000 = 192 never come out as 191.
    auto scale = [&](int v) { return static_cast<int>(static_cast<long long>(v) * conversionWidth_ / previewWidth); };

    std::lock_guard g(lock_);
    State& s = state_;
    switch (command) {
        case kMaskStart:
            s.rect = MaskArea{scale(x), scale(y), scale(x), scale(y)};
            s.dragging = true;
            break;
        case kMaskDrag:
            // A drag or end without a start changes nothing.
            if (s.dragging) {
                s.rect.right = scale(x);
                s.rect.bottom = scale(y);
            }
            break;
        case kMaskEnd:
            if (s.dragging) {
                s.dragging = false;
                s.rect.right = scale(x);
                s.rect.bottom = scale(y);
                MaskArea n = Normalized(s.rect);
                int w = n.right - n.left, h = n.bottom - n.top;
                // A click without movement gives zero width or height and is dropped.
                if (w != 0 && h != 0) s.areas.push_back(MaskArea{n.left, n.top, n.left + w, n.top + h});
                // The area is stored normalized, so left ≤ right and top ≤ bottom whichever way
                // the pointer moved.
                s.rect = MaskArea{};
            }
            break;
        case kMaskRemoveLast:
            if (!s.areas.empty()) s.areas.pop_back();
            break;
        case kMaskRemoveAll:
            s.areas.clear();
            s.rect = MaskArea{};
            break;
        default:
            break;
    }
}

// Returns a copy taken under the lock, so the caller can read it while the dialog keeps editing.
MaskEditor::State MaskEditor::Snapshot() const {
    std::lock_guard g(lock_);
    return state_;
}

void PixelateArea(std::uint8_t* pixels, int width, int height, bool bottomUp, const MaskArea& a) {
    if (!pixels || width <= 0 || height <= 0) return;
    const std::size_t stride = std::size_t(width) * 4;
    auto row = [&](long long y) {
        // Picture rows count from the top; a bottom-up buffer stores row y at height − 1 − y.
        long long r = bottomUp ? (height - 1 - y) : y;
        return pixels + std::size_t(r) * stride;
    };
    // Block starts beyond the picture cannot touch it; stop there (the bounds may be huge).
    const long long lastY = std::min<long long>(a.bottom, height - 1);
    const long long lastX = std::min<long long>(a.right, width - 1);
    auto firstStart = [](long long start) {
        // Skips whole blocks that end before pixel 0, keeping the 9-pixel grid of the area.
        if (start + 8 < 0) start += (-start) / 9 * 9;
        return start;
    };
    for (long long by = firstStart(a.top); by <= lastY; by += 9) {
        long long y0 = std::max<long long>(by, 0), y1 = std::min<long long>(by + 8, height - 1);
        // Skips a block that is left empty after clipping. Otherwise count is at least 1, so the
        // division below never sees zero.
        if (y0 > y1) continue;
        for (long long bx = firstStart(a.left); bx <= lastX; bx += 9) {
            long long x0 = std::max<long long>(bx, 0), x1 = std::min<long long>(bx + 8, width - 1);
            if (x0 > x1) continue;
            unsigned long sum[3] = {0, 0, 0};
            unsigned long count = 0;
            for (long long y = y0; y <= y1; ++y) {
                const std::uint8_t* p = row(y) + x0 * 4;
                for (long long x = x0; x <= x1; ++x, p += 4) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    ++count;
                }
            }
            // The average is truncated: a sum of 1000 over 81 pixels gives 12.
            std::uint8_t avg[3] = {std::uint8_t(sum[0] / count), std::uint8_t(sum[1] / count),
                                   std::uint8_t(sum[2] / count)};
            for (long long y = y0; y <= y1; ++y) {
                std::uint8_t* p = row(y) + x0 * 4;
                for (long long x = x0; x <= x1; ++x, p += 4) {
                    p[0] = avg[0];
                    p[1] = avg[1];
                    p[2] = avg[2];
                }
            }
        }
    }
}

}  // namespace quillar
