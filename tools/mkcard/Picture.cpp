// Procedural street scene for the sample movies, and the machine-readable frame mark.
#include <algorithm>
#include <cmath>

#include "tools/mkcard/Internal.h"

namespace quillar::mkcard {

// Renders a synthetic road scene into a YUV 4:2:0 picture and stamps a machine-readable bar of
// cells that encodes a 16-bit value, and reads that value back from a luma plane. SceneRenderer
// shades the whole view once into a base picture and records which pixels lie on lane lines. Each
// Render call repaints only those pixels to move the dashes, optionally adds one of five
// precomputed grain planes, and then draws the mark last. MarkLayout places the bar and is shared
// by DrawFrameMark and ReadFrameMark, so the writer and the reader agree on every cell position.
// The bar holds a white/black start pair, 16 data bits (most significant first), a 4-bit
// nibble-XOR check and a black/white end pair.
FrameMarkLayout MarkLayout(int width, int height, bool fisheye) {
    FrameMarkLayout layout;
    if (fisheye) {
        // Fisheye: the cell is width/40 rounded, at least 8 pixels. For example, width 960 gives
        // 24, so x = 480 - 12*24 = 192 centres the 24 cells horizontally.
        layout.cell = std::max(8, static_cast<int>(std::lround(width / 40.0)));
        layout.x = width / 2 - FrameMarkLayout::kCells / 2 * layout.cell;
        // The bar sits width/8 below the picture centre.
        layout.y = height / 2 + width / 8;
    } else {
        // Flat picture: the cell is height*2/45, at least 8; for example, height 720 gives 32. The
        // bar starts one cell in from the top-left corner.
        layout.cell = std::max(8, static_cast<int>(std::lround(height * 2 / 45.0)));
        layout.x = layout.cell;
        layout.y = layout.cell;
    }
    return layout;
}

namespace {

// Video-range luma limits, used for the black and white cells, so a clean mark has a contrast of
// 235 - 16 = 219.
constexpr uint8_t kBlack = 16;
constexpr uint8_t kWhite = 235;

// The 24 cells of a mark, true = white.
std::array<bool, FrameMarkLayout::kCells> MarkCells(int value) {
    std::array<bool, FrameMarkLayout::kCells> cells{};
    // Only the low 16 bits are encoded. For example, 0x1234 gives check 4 ^ 3 ^ 2 ^ 1 = 4.
    const unsigned v = static_cast<unsigned>(value) & 0xFFFFu;
    const unsigned check = (v ^ (v >> 4) ^ (v >> 8) ^ (v >> 12)) & 0xFu;
    // Fixed reference cells. ReadFrameMark takes its white and black levels from this pair and
    // from cells 22/23, and rejects the bar if they read wrong.
    cells[0] = true;
    cells[1] = false;
    for (int b = 0; b < 16; ++b) cells[2 + b] = (v >> (15 - b)) & 1u;
    for (int b = 0; b < 4; ++b) cells[18 + b] = (check >> (3 - b)) & 1u;
    cells[22] = false;
    cells[23] = true;
    return cells;
}

// Mean luma of the inner half of a cell.
double CellMean(const uint8_t* luma, int stride, int x0, int y0, int cell) {
    // Only the centre of each cell is averaged, away from its borders. For example, cell 24 gives
    // inset 6, so the centre 12x12 pixels are averaged.
    const int inset = cell / 4;
    long sum = 0;
    int n = 0;
    for (int y = y0 + inset; y < y0 + cell - inset; ++y)
        for (int x = x0 + inset; x < x0 + cell - inset; ++x) {
            sum += luma[static_cast<size_t>(y) * stride + x];
            ++n;
        }
    // The region is empty only for a cell of zero or less; that case yields 0 instead of dividing
    // by zero.
    return n ? static_cast<double>(sum) / n : 0.0;
}

}  // namespace

int ReadFrameMark(const uint8_t* luma, int stride, int width, int height, bool fisheye) {
    // Also rejects strides narrower than a row, since rows are addressed as y * stride + x.
    if (!luma || width <= 0 || height <= 0 || stride < width) return -1;
    const FrameMarkLayout l = MarkLayout(width, height, fisheye);
    // The whole bar must lie inside the picture, or no cell is read.
    if (l.x < 0 || l.y < 0 || l.x + l.cell * FrameMarkLayout::kCells > width ||
        l.y + l.cell > height)
        return -1;
    std::array<double, FrameMarkLayout::kCells> mean{};
    for (int c = 0; c < FrameMarkLayout::kCells; ++c)
        mean[c] = CellMean(luma, stride, l.x + c * l.cell, l.y, l.cell);
    // Levels are measured from the known reference cells, so the threshold follows the picture's
    // actual brightness and grain.
    const double white = (mean[0] + mean[23]) / 2.0;
    const double black = (mean[1] + mean[22]) / 2.0;
    // A gap under 60 levels means the reference cells are not a real mark, and -1 is returned.
    if (white - black < 60.0) return -1;
    // Midpoint threshold. For example, white 235 and black 16 give 125.5.
    const double threshold = (white + black) / 2.0;
    std::array<bool, FrameMarkLayout::kCells> cells{};
    for (int c = 0; c < FrameMarkLayout::kCells; ++c) cells[c] = mean[c] > threshold;
    if (!cells[0] || cells[1] || cells[22] || !cells[23]) return -1;
    unsigned v = 0;
    for (int b = 0; b < 16; ++b) v = (v << 1) | (cells[2 + b] ? 1u : 0u);
    unsigned check = 0;
    for (int b = 0; b < 4; ++b) check = (check << 1) | (cells[18 + b] ? 1u : 0u);
    // A valid read is always in 0..65535, so -1 cannot be confused with a decoded value.
    if (check != ((v ^ (v >> 4) ^ (v >> 8) ^ (v >> 12)) & 0xFu)) return -1;
    return static_cast<int>(v);
}

namespace detail {

// Cells are painted as solid blocks, clipped at the right and bottom picture edges. The chroma
// planes are width/2 wide, and the +1 in the chroma bounds rounds up, so a chroma row or column
// only half covered by the bar is also neutralised.
void DrawFrameMark(Picture& picture, bool fisheye, int value) {
    const FrameMarkLayout l = MarkLayout(picture.width, picture.height, fisheye);
    const auto cells = MarkCells(value);
    const int cw = picture.width / 2;
    for (int c = 0; c < FrameMarkLayout::kCells; ++c) {
        const uint8_t luma = cells[c] ? kWhite : kBlack;
        const int x0 = l.x + c * l.cell;
        for (int y = l.y; y < l.y + l.cell && y < picture.height; ++y)
            for (int x = x0; x < x0 + l.cell && x < picture.width; ++x)
                picture.y[static_cast<size_t>(y) * picture.width + x] = luma;
    }
    // Neutral chroma under the whole row so the cells stay pure grey.
    for (int y = l.y / 2; y < (l.y + l.cell + 1) / 2 && y < picture.height / 2; ++y)
        for (int x = l.x / 2; x < (l.x + l.cell * FrameMarkLayout::kCells + 1) / 2 && x < cw; ++x) {
            picture.u[static_cast<size_t>(y) * cw + x] = 128;
            picture.v[static_cast<size_t>(y) * cw + x] = 128;
        }
}

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCameraHeight = 1.3;  // metres above the road
constexpr double kLaneHalf = 1.75;     // lane centre line offsets
constexpr double kRoadHalf = 5.25;     // road edge
// Each 12 m period holds a 5 m painted dash followed by a 7 m gap.
constexpr double kDashPeriod = 12.0;   // metres from one lane mark to the next
constexpr double kDashLength = 5.0;

struct Yuv {
    uint8_t y, u, v;
};

// The world as seen along a direction (x right, y up, z forward). Returns the colour; for road
// pixels on a lane line, *laneZ receives the ground distance along the road (else NaN).
Yuv Shade(double x, double y, double z, bool frontCamera, uint64_t seed, double* laneZ) {
    *laneZ = std::nan("");
    const double horizontal = std::sqrt(x * x + z * z);
    // The dashboard exists only in the front fisheye view, where the direction is a unit vector,
    // so y ranges from -1 to -0.42. For example, y = -0.7 gives luma 37.
    if (frontCamera && y < -0.42 && std::fabs(x) < 0.75 && z > 0.0) {
        // Dashboard in the lower centre of the front lens.
        const double shade = 34 + 10 * (y + 1.0);
        return {static_cast<uint8_t>(shade), 126, 130};
    }
    if (y > 0.0) {
        const double elevation = std::atan2(y, horizontal);
        const double azimuth = std::atan2(x, z) * 180.0 / kPi;
        const double a = std::fabs(azimuth);
        // Buildings appear only between 22 and 88 degrees to either side of straight ahead.
        if (a > 22.0 && a < 88.0 && z > 0.0) {
            // A row of buildings on each side: height and colour per 7-degree block.
            const int block = static_cast<int>(azimuth / 7.0 + 100);
            // Seeding per block makes every pixel of a block draw the same height, tone and chroma
            // in the same order, on every frame.
            Rng r(seed * 131 + static_cast<uint64_t>(block));
            const double top = r.Range(0.12, 0.55);
            if (elevation < top) {
                const int tone = static_cast<int>(r.Range(70, 170));
                // Brighter window bands occur where both the elevation stripe and the azimuth
                // stripe match.
                const bool window = (static_cast<int>(elevation * 60) % 3 == 0) &&
                                    (static_cast<int>(a * 2) % 3 != 0);
                return {static_cast<uint8_t>(window ? tone + 40 : tone),
                        static_cast<uint8_t>(r.Range(110, 140)),
                        static_cast<uint8_t>(r.Range(115, 150))};
            }
        }
        // The sky fades from luma 190 at the horizon (t = 0) to 110 at the zenith (t = 1).
        const double t = std::min(1.0, elevation / (kPi / 2));
        return {static_cast<uint8_t>(190 - 80 * t), static_cast<uint8_t>(150 + 15 * t), 112};
    }
    if (y > -0.015) return {150, 128, 126};  // haze at the horizon
    // The ray is scaled until it meets the road 1.3 m below the camera. For example, y = -0.13
    // gives dist 10, so a unit-forward ray lands 10 m ahead.
    const double dist = kCameraHeight / -y;
    const double gx = x * dist;
    const double gz = z * dist;
    const double ax = std::fabs(gx);
    // Beyond 5.45 m sideways is off the road; 5.10 to 5.45 m is the solid edge line.
    if (ax > kRoadHalf + 0.2) return {110, 104, 116};   // pavement and verges
    if (ax > kRoadHalf - 0.15) return {215, 128, 128};  // solid edge line
    // Lane lines are 0.18 m wide bands at +/-1.75 m and at the centre. They are shaded as asphalt
    // here, and Render paints the dashes from the recorded ground distance.
    if (std::fabs(ax - kLaneHalf) < 0.09) *laneZ = gz;
    if (std::fabs(gx) < 0.09) *laneZ = gz;
    return {88, 128, 128};  // asphalt
}

}  // namespace

// direction_ is +1 for the fisheye view and -1 for the flat view, so the dashes scroll in opposite
// senses for the two cameras.
SceneRenderer::SceneRenderer(int width, int height, bool fisheye, uint64_t seed, int grain)
    : fisheye_(fisheye), direction_(fisheye ? 1.0 : -1.0) {
    base_.width = width;
    base_.height = height;
    // Luma 16 is black; fisheye pixels outside the image circle are skipped below and keep this
    // value.
    base_.y.assign(static_cast<size_t>(width) * height, 16);
    base_.u.assign(static_cast<size_t>(width / 2) * (height / 2), 128);
    base_.v.assign(static_cast<size_t>(width / 2) * (height / 2), 128);
    const double cx = width / 2.0, cy = height / 2.0;
    const double radius = std::min(width, height) / 2.0;
    // Half of the 110-degree flat field of view.
    const double tanHalf = std::tan(55.0 * kPi / 180.0);
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            double x, y, z;
            if (fisheye) {
                // Equisolid fisheye, 180 degrees across the circle: r = 2 f sin(theta / 2).
                const double u = (px + 0.5 - cx) / radius, v = (py + 0.5 - cy) / radius;
                const double r = std::sqrt(u * u + v * v);
                if (r >= 1.0) continue;  // black outside the circle
                // At r = 1, theta = 2 asin(sin 45 degrees) = 90 degrees, so the circle's edge
                // looks sideways and the circle spans 180 degrees.
                const double theta = 2.0 * std::asin(r * std::sin(kPi / 4));
                // Scaling u and v by sin(theta)/r makes (x, y, z) a unit vector. The centre pixel
                // (r = 0) looks straight ahead.
                const double s = r > 0 ? std::sin(theta) / r : 0.0;
                x = u * s;
                y = -v * s;
                z = std::cos(theta);
            } else {
                // Flat rear picture, 110 degrees across.
                x = (px + 0.5 - cx) / (width / 2.0) * tanHalf;
                // Dividing by width/2 on both axes keeps the pixels square; the +0.08 tilts the
                // view slightly upward.
                y = -(py + 0.5 - cy) / (width / 2.0) * tanHalf + 0.08;
                z = 1.0;
            }
            double laneZ;
            const Yuv c = Shade(x, y, z, fisheye, seed, &laneZ);
            const size_t i = static_cast<size_t>(py) * width + px;
            base_.y[i] = c.y;
            // Chroma is sampled from the top-left pixel of each 2x2 block.
            if ((px % 2) == 0 && (py % 2) == 0) {
                const size_t ci = static_cast<size_t>(py / 2) * (width / 2) + px / 2;
                base_.u[ci] = c.u;
                base_.v[ci] = c.v;
            }
            // Each lane pixel's luma index and road distance are kept, so Render can repaint
            // dashes without shading again.
            if (!std::isnan(laneZ))
                lanePixels_.push_back({static_cast<uint32_t>(i), static_cast<float>(laneZ)});
        }
    }
    // Render rewrites only the lane pixels of frame_, so every other pixel keeps its base value
    // across frames.
    frame_ = base_;
    if (grain > 0) {
        // Five fixed noise planes with values in [-grain, grain]. For example, grain 3 gives
        // Next() % 7 - 3.
        Rng rng(seed ^ 0x6A41ull);
        grain_.resize(5);
        for (auto& plane : grain_) {
            plane.resize(base_.y.size());
            for (int8_t& g : plane)
                g = static_cast<int8_t>(static_cast<int>(rng.Next() % (2 * grain + 1)) - grain);
        }
        // grainy_ takes its chroma from base_ once; Render only replaces its luma.
        grainy_ = base_;
    }
}

// The returned reference stays valid until the next Render call changes it.
const Picture& SceneRenderer::Render(double travelMetres, int mark) {
    // fmod keeps the sign of travel * direction, so the offset may be negative.
    const double offset = std::fmod(travelMetres * direction_, kDashPeriod);
    for (const LanePixel& p : lanePixels_) {
        double phase = std::fmod(p.z + offset, kDashPeriod);
        // Wraps negative phases into 0..12. For example, z = 3 and offset -4 give fmod(-1, 12) =
        // -1, which becomes 11, a gap.
        if (phase < 0) phase += kDashPeriod;
        // 225 paints a dash; 88 matches the asphalt luma from Shade.
        frame_.y[p.index] = phase < kDashLength ? 225 : 88;
    }
    if (grain_.empty()) {
        DrawFrameMark(frame_, fisheye_, mark);
        return frame_;
    }
    // Frames cycle through the grain planes in order, so the same seed always gives the same noise
    // sequence.
    const std::vector<int8_t>& g = grain_[static_cast<size_t>(frameIndex_++) % grain_.size()];
    for (size_t i = 0; i < frame_.y.size(); ++i)
        grainy_.y[i] = static_cast<uint8_t>(std::clamp(frame_.y[i] + g[i], 16, 235));
    // The mark is drawn after the grain, so its cells stay solid for ReadFrameMark.
    DrawFrameMark(grainy_, fisheye_, mark);
    return grainy_;
}

}  // namespace detail
}  // namespace quillar::mkcard
