#pragma once
// Mask areas of a conversion: the rectangles the user draws on the preview, kept in
// conversion-picture pixels, and the pixelation that hides them in the written movie.
//
// Threads: EditMasks runs on the dialog's thread while the conversion worker reads the areas
// through Snapshot(); both take the editor's lock.
#include <cstdint>
#include <mutex>
#include <vector>

namespace quillar {

// A rectangle in picture pixels, row 0 at the top. Mask areas are stored as
// (left, top, left + width, top + height).
struct MaskArea {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const MaskArea&) const = default;
};

// The same rectangle with left ≤ right and top ≤ bottom.
MaskArea Normalized(const MaskArea& a);

// Mask editing commands of the preview.
enum MaskCommand : int {
    kMaskStart = 1,      // begin a rectangle at the pointer
    kMaskDrag = 2,       // move its far corner
    kMaskEnd = 3,        // finish it and keep it when it has an area
    kMaskRemoveLast = 4,
    kMaskRemoveAll = 5,
};

class MaskEditor {
public:
    // conversionWidth: width of the converted picture (1920); the preview is
    // trunc(1000 × layout scale) pixels wide, so preview pixels are scaled by
    // conversionWidth / trunc(1000 × layout scale) on both axes.
    explicit MaskEditor(int conversionWidth = 1920) : conversionWidth_(conversionWidth) {}

    // x and y are preview pixels. An unknown command, or a layout scale that leaves no preview
    // width, changes nothing.
    void EditMasks(int command, int x, int y, double layoutScale);

    struct State {
        std::vector<MaskArea> areas;
        MaskArea rect;  // the rectangle being drawn
        bool dragging = false;
    };
    State Snapshot() const;

private:
    int conversionWidth_;
    mutable std::mutex lock_;
    State state_;
};

// Pixelates an area of a 4-byte-per-pixel picture in blocks of 9 × 9 pixels started at
// (left, top) every 9 pixels while the block's start is within the area (bounds inclusive),
// each block clipped to the picture: each of the first three bytes of every pixel of a block
// becomes the block's integer average of that byte; the fourth byte stays. With bottomUp the
// buffer holds the picture's last row first (picture row y is buffer row height − 1 − y).
void PixelateArea(std::uint8_t* pixels, int width, int height, bool bottomUp, const MaskArea& area);

}  // namespace quillar
