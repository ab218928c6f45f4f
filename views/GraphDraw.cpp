/*
 * Computes the graph's draw list without a window: BuildGraphDrawList lays out the background
 * tiles, black fills and scale labels, then, for an open recording with telemetry, creates a
 * CurvePass, which precomputes every sample's detector results, and passes it to FramePaced or
 * SamplePaced. These walk the frame map or the samples, choose an x per drawn step and call Step,
 * which emits bars or polyline pieces, collects over-speed spans and onset marks and remembers the
 * previous step's x. Finish must follow the last step: it closes the KV21 polylines, merges the
 * spans into band rectangles and turns the marks into labelled GraphMarks.
 */
#include "views/GraphDraw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace quillar::views {

namespace {

// n layout units in pixels.
int L(double n, double s) { return static_cast<int>(std::floor(n * s)); }

constexpr double kClampG = 2.0;
constexpr int kPolylineRun = 7;  // KV21: an unchanged value is drawn every 7th step

struct AxisTrace {
    bool started = false;
    int lastX = 0, lastY = 0;  // last drawn point
    int prevX = 0, prevY = 0;  // the step before
    int steps = 0;             // steps since the last change was drawn
};

// The curve pass: one call per drawn step.
class CurvePass {
  public:
    CurvePass(const GraphInput& in, const GraphGeometry& g, int plotWidth, GraphDrawList& out)
        : in_(in), g_(g), plotWidth_(plotWidth), out_(out) {
        const double s = g.scale;
        results_.reserve(in.set->samples.size());
        for (std::size_t i = 0; i < in.set->samples.size(); ++i)
            results_.push_back(Detect(ReadingOf(*in.set, i, in.kv20), in.switches));
        none_.fill(kNoMatch);
        if (in.kv20) {
            // KV20 at scale 1: h 35, lane 22, lane centres 13, 35 and 57, 23 pixels per G and bars
            // capped at 10 pixels.
            const int h = L(70 / 2, s);
            const int lane = (2 * h) / 3 - L(1, s);
            laneY_[0] = h / 3 + L(2, s);
            laneY_[1] = laneY_[0] + lane;
            laneY_[2] = laneY_[0] + 2 * lane;
            pixelsPerG_ = static_cast<int>(std::floor((h - L(6, s)) * 0.8));
            limit_ = laneY_[0] - 3;
        } else {
            // KV21 at height 120, layout scale 1 and graph scale 1: plotH 99, centre 49, divisor
            // 2, floor(46 * 0.8) = 36 pixels per G and a 46-pixel cap.
            const int plotH = g.height - L(21.5, s);
            centreY_ = plotH / 2;
            const int divisor = std::clamp(in.scale, 0, 3) + 1;
            pixelsPerG_ = static_cast<int>(std::floor(((plotH - L(6, s)) / divisor) * 0.8));
            limit_ = std::max(0, centreY_ - 3);
        }
        bandTop_ = g.height - (L(2.5, s) + L(21.5, s));
    }

    const DetectorResults& ResultsOf(std::size_t sample) const { return results_[sample]; }
    // Results of the sample a frame maps to; "no match" everywhere for a frame without one.
    const DetectorResults& ResultsAtFrame(int frame) const {
        const auto& map = in_.set->frameMap;
        if (frame < 0 || static_cast<std::size_t>(frame) >= map.size()) return none_;
        const auto i = SampleIndex(*in_.set, map[static_cast<std::size_t>(frame)]);
        // Returning all kNoMatch makes any match on the following step an onset.
        return i ? results_[*i] : none_;
    }

    void Step(int x, std::size_t sample, const DetectorResults* previous) {
        ++out_.stepsDrawn;
        const sGSAMPLE& s = in_.set->samples[sample];
        const std::array<double, 3> values = {s.x, s.y, s.z};
        const int X = g_.originX + x;
        for (int axis = 0; axis < 3; ++axis) {
            if (!in_.switches.Shown(axis)) continue;
            const double a = std::clamp(values[static_cast<std::size_t>(axis)], -kClampG, kClampG);
            if (in_.kv20)
                Bar(axis, X, a);
            else
                Polyline(axis, x, a);
        }
        lastStepX_ = x;

        const StepEvents e = FindStepEvents(results_[sample], previous);
        if (e.overSpeedKind == kOverSpeedKind) {
            // A 2-pixel column at the step, and the columns since the step before while the
            // over speed goes on.
            const int from = (!e.overSpeedOnset && havePreviousStep_) ? previousStepX_ : X;
            band_.push_back({from, X + 2});
        }
        if (e.overSpeedOnset) marks_[kOverSpeedDetector].push_back({X, e.overSpeedKind});
        if (e.onset) marks_[static_cast<std::size_t>(e.detector)].push_back({X, e.kind});
        previousStepX_ = X;
        havePreviousStep_ = true;
    }

    void Finish() {
        if (!in_.kv20) {
            // Every axis runs on to the plot's right end.
            for (int axis = 0; axis < 3; ++axis) {
                AxisTrace& t = trace_[static_cast<std::size_t>(axis)];
                if (!t.started) continue;
                // Runs from the last drawn point to the plot's right end at the latest step's
                // height, so a flat tail is drawn.
                Line(axis, t.lastX, t.lastY, plotWidth_, t.prevY);
            }
        }
        // Sorted spans merge when one starts at or before the end of the last rectangle: (100,
        // 102) then (101, 105) give one rectangle at x 100, 5 wide.
        std::sort(band_.begin(), band_.end());
        for (const auto& [x0, x1] : band_) {
            if (!out_.band.empty() && x0 <= out_.band.back().x + out_.band.back().w) {
                GraphRect& r = out_.band.back();
                r.w = std::max(r.w, x1 - r.x);
            } else {
                out_.band.push_back({x0, bandTop_, x1 - x0, g_.height - bandTop_});
            }
        }
        const double s = g_.scale;
        const int ownHeight = g_.backgroundHeight > 0 ? g_.backgroundHeight : (in_.kv20 ? 70 : 120);
        // KV21 at scale 1: labels start at y 65 and, at font scale 1, each row is 10 / 3 = 3
        // pixels lower, so the star's row 4 sits at 77.
        const int labelTop = static_cast<int>(ownHeight * s + (in_.kv20 ? -5 : -55) * s);
        const int rowStep = static_cast<int>(std::floor(10 * g_.fontScale)) / 3;
        for (int d = 0; d < kDetectorCount; ++d) {
            for (const auto& [x, kind] : marks_[static_cast<std::size_t>(d)]) {
                if (x < g_.originX) continue;
                const EventKindStyle* style = KindStyle(kind);
                // An unknown kind falls back to row 0; the label starts one pixel right of the
                // mark line.
                const int row = style ? style->row : 0;
                out_.marks.push_back({x, kind, d, x + 1, labelTop + row * rowStep});
            }
        }
    }

  private:
    void Bar(int axis, int X, double a) {
        // Cut to one decimal before scaling: at 23 pixels per G, 0.29 G becomes 0.2 G and a
        // 4-pixel bar.
        const int d = static_cast<int>(CutTowardsZero(a, 1) * pixelsPerG_);
        int& last = lastBar_[static_cast<std::size_t>(axis)];
        // Only a change of length draws a bar; lastBar_ starts at 0, so a first value smaller than
        // 0.1 G either way draws nothing.
        if (d != last) {
            const int shown = std::clamp(d, -limit_, limit_);
            const int yc = laneY_[static_cast<std::size_t>(axis)];
            const int x = X + static_cast<int>(std::floor(g_.scale));
            out_.curves.push_back({x, yc, x, yc - shown, axis});
        }
        last = d;
    }

    void Polyline(int axis, int x, double a) {
        AxisTrace& t = trace_[static_cast<std::size_t>(axis)];
        const int y = std::clamp(static_cast<int>(std::floor(pixelsPerG_ * a)), -limit_, limit_);
        if (!t.started) {
            t = {true, x, y, x, y, 0};
            return;
        }
        ++t.steps;
        if (y != t.lastY) {
            // A change after more than 7 unchanged steps first draws the flat piece to the step
            // before, then a one-step rise; after 3 steps it is one diagonal from the last drawn
            // point.
            if (t.steps > kPolylineRun) {
                // After a flat run the change is a step, not a long diagonal.
                Line(axis, t.lastX, t.lastY, t.prevX, t.prevY);
                t.lastX = t.prevX;
                t.lastY = t.prevY;
            }
            Line(axis, t.lastX, t.lastY, x, y);
            t.lastX = x;
            t.lastY = y;
            t.steps = 0;
        } else if (t.steps % kPolylineRun == 0) {
            Line(axis, t.lastX, t.lastY, x, y);
            t.lastX = x;
            t.lastY = y;
        }
        t.prevX = x;
        t.prevY = y;
    }

    void Line(int axis, int x0, int y0, int x1, int y1) {
        if (x0 == x1 && y0 == y1) return;
        out_.curves.push_back(
            {g_.originX + x0, centreY_ - y0, g_.originX + x1, centreY_ - y1, axis});
    }

    const GraphInput& in_;
    const GraphGeometry& g_;
    int plotWidth_;
    GraphDrawList& out_;
    std::vector<DetectorResults> results_;
    DetectorResults none_{};
    std::array<int, 3> laneY_{};
    std::array<int, 3> lastBar_{};
    std::array<AxisTrace, 3> trace_{};
    int centreY_ = 0;
    int pixelsPerG_ = 0;
    int limit_ = 0;
    int bandTop_ = 0;
    int lastStepX_ = 0;
    int previousStepX_ = 0;
    bool havePreviousStep_ = false;
    std::vector<std::pair<int, int>> band_;
    std::array<std::vector<std::pair<int, int>>, kDetectorCount> marks_;
};

// The record index of the sample at the current frame, or empty when the frame is outside the
// frame map.
std::optional<int> RecordAtFrame(const sSENSORSET& set, int frame) {
    if (frame < 0 || static_cast<std::size_t>(frame) >= set.frameMap.size()) return std::nullopt;
    // The value is the sample's index in the set's samples, which SamplePaced uses as the current
    // sample.
    const auto i = SampleIndex(set, set.frameMap[static_cast<std::size_t>(frame)]);
    if (!i) return std::nullopt;
    return static_cast<int>(*i);
}

void FramePaced(const GraphInput& in, int plotWidth, CurvePass& pass) {
    const sSENSORSET& set = *in.set;
    const int n = static_cast<int>(set.frameMap.size());
    // Only the share of frames matching the displayed camera's length is spread over the plot.
    const int shownFrames = static_cast<int>(std::floor(n * in.lengthRatio));
    if (shownFrames <= 0) return;
    const double p = static_cast<double>(plotWidth) / shownFrames;
    const double step = std::max(p, 1.0);
    // If the frames fit, step is p and f0 is 0; else step is 1 and f0 is (1 - p) times the current
    // frame: 1200 frames on 600 pixels give p 0.5, and at frame 800 drawing starts at frame 400,
    // putting frame 800 at x 400.
    const int f0 = std::max(0, static_cast<int>((1.0 - p / step) * in.currentFrame));
    std::optional<std::size_t> previousDrawn;
    for (int r = 0; r < plotWidth / step && r < n; ++r) {
        const int f = f0 + r;
        if (f >= n) break;
        const auto sample = SampleIndex(set, set.frameMap[static_cast<std::size_t>(f)]);
        if (!sample) break;
        // KV21 draws a sample only on its first frame; the skipped frames still take their x
        // positions.
        if (!in.kv20 && previousDrawn == sample) continue;
        previousDrawn = sample;
        // Compared with the frame before in the map, drawn or not, so an event already running at
        // the left edge gets no onset mark.
        const DetectorResults* previous = f > 0 ? &pass.ResultsAtFrame(f - 1) : nullptr;
        pass.Step(static_cast<int>(std::floor(r * step)), *sample, previous);
    }
}

void SamplePaced(const GraphInput& in, int plotWidth, CurvePass& pass) {
    const sSENSORSET& set = *in.set;
    const auto current = RecordAtFrame(set, in.currentFrame);
    if (!current) return;
    const int samples = static_cast<int>(set.samples.size());
    // Each sample is six steps wide: 600 pixels and 50 samples give p 2 and 12 pixels per sample
    // from sample 0; with 500 samples p is 0.2, step 1 and keep 0.8, so at current sample 250
    // drawing starts at sample 200, 6 pixels apart.
    const double p = static_cast<double>(plotWidth) / samples / 6.0;
    const double step = std::max(p, 1.0);
    const double keep = 1.0 - p / step;
    const int r0 = static_cast<int>(keep * *current);
    if (in.kv20) {
        for (int k = 0; k < plotWidth / step && r0 + k < samples; ++k) {
            const int x = static_cast<int>(std::floor(6 * step * k));
            if (x > plotWidth) break;
            const std::size_t i = static_cast<std::size_t>(r0 + k);
            pass.Step(x, i, i > 0 ? &pass.ResultsOf(i - 1) : nullptr);
        }
        return;
    }
    const int n = static_cast<int>(set.frameMap.size());
    std::optional<std::size_t> previousSample;
    // KV21 walks frames from the scaled current frame, places each new sample by its offset from
    // r0, skips those left of the plot and stops past its right end.
    for (int f = static_cast<int>(keep * in.currentFrame); f < n; ++f) {
        const auto sample = SampleIndex(set, set.frameMap[static_cast<std::size_t>(f)]);
        if (!sample) break;
        if (sample == previousSample) continue;
        previousSample = sample;
        const int x = static_cast<int>(std::floor((static_cast<int>(*sample) - r0) * 6 * step));
        if (x < 0) continue;
        if (x > plotWidth) break;
        pass.Step(x, *sample, f > 0 ? &pass.ResultsAtFrame(f - 1) : nullptr);
    }
}

}  // namespace

bool IsSamplePaced(char trigger, bool kv20) {
    switch (trigger) {
        case 'P':
        case 'S':
            return true;
        case 'T':
        case 'U':
            return kv20;
        default:
            return false;
    }
}

double CameraLengthRatio(double displayed, double telemetry) {
    return displayed > 0 && telemetry > 0 ? displayed / telemetry : 1.0;
}

int ScaleForMaxAcceleration(double m) {
    if (m >= 1.5) return 3;
    if (m >= 1.0) return 2;
    if (m >= 0.5) return 1;
    return 0;
}

int GraphOriginX(bool kv20, double scale) { return L(kv20 ? 52 : 41, scale); }

double CutTowardsZero(double value, int decimals) {
    const double factor = std::pow(10.0, decimals);
    double scaled = value * factor;
    const double nearest = std::round(scaled);
    // With two decimals 0.29 * 100 comes out just below 29; being within 1e-9 of 29 relative to
    // its size it snaps to 29, so 0.29 stays 0.29 instead of 0.28.
    if (std::fabs(scaled - nearest) < 1e-9 * std::max(1.0, std::fabs(scaled))) scaled = nearest;
    return std::trunc(scaled) / factor + 0.0;  // + 0.0 turns -0 into 0
}

ScaleLabels ScaleLabelTexts(int scale) {
    switch (scale) {
        case 0:
            return {" 0.5G", "   0G", "-0.5G"};
        case 2:
            return {" 1.5G", "   0G", "-1.5G"};
        case 3:
            return {"   2G", "   0G", "  -2G"};
        default:
            return {"   1G", "   0G", "  -1G"};
    }
}

GraphDrawList BuildGraphDrawList(const GraphInput& in, const GraphGeometry& g) {
    GraphDrawList out;
    if (g.width <= 0 || g.height <= 0) return out;
    const double s = g.scale;
    const int W = g.width, H = g.height;
    out.width = W;
    out.height = H;
    out.background = in.kv20 ? kGraphBackgroundKV20 : kGraphBackgroundKV21;
    const int ownWidth = in.kv20 ? 656 : 640;
    const int pictureWidth = L(ownWidth, s);
    const int caption = L(kGraphCaptionColumns, s);
    const int tile = pictureWidth - caption;
    if (tile <= 0) return out;
    const int backgroundHeight = in.kv20 ? L(70, s) : H - L(21.5, s);

    // Grid tiles from the right edge leftwards, each moved left onto a multiple of 5 units and
    // widened by as much, then the whole picture (caption area) at the left.
    const int snap = std::max(1, L(5, s));
    // KV21 at width 800 and scale 1 (tile 588, snap 5): the first tile starts at 212, snaps to 210
    // and widens to 590; the second starts at -376, snaps to -380 and ends the loop, as each start
    // lies one tile further left.
    for (int k = 0;; ++k) {
        const int start = W - (k + 1) * tile;
        const int snapped = static_cast<int>(std::floor(static_cast<double>(start) / snap)) * snap;
        out.tiles.push_back({kGraphCaptionColumns,
                             ownWidth - kGraphCaptionColumns,
                             {snapped, 0, tile + (start - snapped), backgroundHeight}});
        if (snapped <= caption) break;
    }
    out.tiles.push_back({0, ownWidth, {0, 0, pictureWidth, backgroundHeight}});

    if (in.kv20) {
        if (H > L(70, s)) out.black.push_back({0, L(70, s), W, H - L(70, s)});
    } else {
        out.black.push_back({0, H - L(21.5, s), W, L(21.5, s)});
        const ScaleLabels t = ScaleLabelTexts(in.scale);
        // At scale 1 the boxes are 38 x 50: positive at the top, zero from y 25, negative from y
        // 50.
        out.scaleLabels.push_back({{0, L(25, s), L(38, s), L(50, s)}, t.zero});
        out.scaleLabels.push_back({{0, 0, L(38, s), L(50, s)}, t.positive});
        out.scaleLabels.push_back({{0, L(50, s), L(38, s), L(50, s)}, t.negative});
        out.mergePen = true;
    }

    const sSENSORSET* set = in.set;
    const int plotWidth = W - g.originX - (in.kv20 ? 0 : L(1, s));
    // Curves need an open recording with both a frame map and samples, even when sample-paced.
    if (in.curvesOn && set && !set->frameMap.empty() && !set->samples.empty() && plotWidth > 0) {
        CurvePass pass(in, g, plotWidth, out);
        if (in.samplePaced)
            SamplePaced(in, plotWidth, pass);
        else
            FramePaced(in, plotWidth, pass);
        pass.Finish();
    }

    const int64_t span = W - g.originX;
    // The product is formed in 64 bits before dividing: frame 600 of 1200 over a 760-pixel span
    // puts the cursor 380 pixels right of the origin; with no frame count it sits at the origin.
    out.cursorX =
        g.originX +
        (in.frameCount > 0 ? static_cast<int>(int64_t{in.currentFrame} * span / in.frameCount) : 0);
    return out;
}

}  // namespace quillar::views
