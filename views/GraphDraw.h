#pragma once
// What the acceleration graph draws, worked out without a window: the background tiles, the
// axis curves (bars in the KV20 family, polylines in the KV21 family), the over-speed band,
// the event marks with their labels, the KV21 scale labels and the cursor. The widget only
// paints the list.
//
// Two pacing modes: frame-paced (ordinary recordings) gives each video frame of the recording
// the same width while the whole recording fits, else one pixel per frame around the playback
// position, so that the curve under the cursor is the current frame; sample-paced (parking and
// time-lapse recordings) gives each acceleration sample six times that width.
//
// All values are pixels; `scale` is the layout scale. Pure function; any thread (the caller
// holds the telemetry locks while the set is read).
#include <string>
#include <vector>

#include "mp4/Telemetry.h"
#include "views/EventDetectors.h"

namespace quillar::views {

// Pictures the graph uses (resource numbers).
constexpr int kGraphBackgroundKV20 = 385;  // 656 x 70, lane captions X, Y, Z
constexpr int kGraphBackgroundKV21 = 162;  // 640 x 120, grid with a dotted zero line
constexpr int kGraphStar = 176;            // 11 x 11 star on RGB(20, 20, 40)
constexpr int kGraphCaptionColumns = 52;   // caption area at the left of either background

// Pacing of a recording by its trigger letter: sample-paced for parking and time-lapse
// recordings (P, S, T, U in the KV20 family; P, S in the KV21 family), else frame-paced.
bool IsSamplePaced(char trigger, bool kv20);
// Ratio of the displayed camera's movie length to the telemetry camera's; 1 when either is not
// positive.
double CameraLengthRatio(double displayedLength, double telemetryLength);

// Scale (KV21) from the recording's largest absolute acceleration: 0 (+-0.5 G) .. 3 (+-2 G).
int ScaleForMaxAcceleration(double maxAcceleration);
// The graph's origin x (left edge of the plot) in pixels: 52 (KV20) or 41 (KV21) layout units.
int GraphOriginX(bool kv20, double scale);
// Truncates towards zero to `decimals` places, reading values a rounding error below a step
// (0.29 stored as 0.28999...) as that step.
double CutTowardsZero(double value, int decimals);

struct GraphInput {
    bool kv20 = false;
    const sSENSORSET* set = nullptr;  // the open recording's telemetry, or nullptr
    bool curvesOn = false;            // a recording is open
    bool samplePaced = false;
    int scale = 0;  // KV21: 0..3
    int currentFrame = 0;
    int frameCount = 0;        // movie length in frames (for the cursor)
    double lengthRatio = 1.0;  // displayed camera's length / telemetry camera's length
    DetectorSwitches switches;
};

struct GraphGeometry {
    int width = 0;
    int height = 0;
    double scale = 1.0;        // layout scale s
    double fontScale = 1.0;    // font scale fs
    int originX = 0;           // from GraphOriginX
    int backgroundHeight = 0;  // own height of the background picture (70 / 120); 0: the family's
};

struct GraphRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const GraphRect&) const = default;
};

// A line of an axis curve (axis 0..2 for its pen) or a mark.
struct GraphLine {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int axis = 0;
    bool operator==(const GraphLine&) const = default;
};

struct GraphMark {
    int x = 0;     // the mark line runs from the bottom of the window to the top
    int kind = 0;  // pen, label or star from KindStyle
    int detector = 0;
    int labelX = 0;  // top-left corner of the label (text or star)
    int labelY = 0;
};

// A piece of the background picture: source columns [srcX, srcX + srcW) of the picture at its
// own size, stretched into `dest`.
struct GraphTile {
    int srcX = 0, srcW = 0;
    GraphRect dest;
};

struct GraphText {
    GraphRect box;  // right-aligned, centred vertically, white, 10-point UI font
    std::string text;
};

struct GraphDrawList {
    int width = 0, height = 0;
    int background = 0;            // picture number
    std::vector<GraphTile> tiles;  // grid tiles first, then the caption area
    std::vector<GraphRect> black;  // black fills (below the KV20 lanes, the KV21 bottom strip)
    std::vector<GraphText> scaleLabels;  // KV21
    std::vector<GraphLine> curves;       // KV20 bars or KV21 polyline pieces
    bool mergePen = false;               // KV21: curves combine with what is under them
    std::vector<GraphRect> band;         // over-speed band, RGB(170,0,0) at alpha 127
    std::vector<GraphMark> marks;        // in detector order, each in insertion order
    int cursorX = -1;                    // white line from top to bottom; -1: none
    int stepsDrawn = 0;                  // steps of the curve pass (for tests)
};

// Empty list (nothing to paint) for a zero width or height.
GraphDrawList BuildGraphDrawList(const GraphInput& input, const GraphGeometry& geometry);

// The text of the KV21 scale labels: {positive, zero, negative}.
struct ScaleLabels {
    const char* positive;
    const char* zero;
    const char* negative;
};
ScaleLabels ScaleLabelTexts(int scale);

}  // namespace quillar::views
