/*
 * Decides whether a decoded frame is shown now or after a wait, and derives a frame duration from
 * a frame rate.
 */
#include "playcore/Schedule.h"

#include <cmath>

namespace quillar {

ScheduleDecision DecideFrame(std::int64_t frameTime, std::int64_t clockTime, float rate,
                             std::int64_t quarterFrame) {
    ScheduleDecision d;
    std::int64_t delta = frameTime - clockTime;
    // In reverse playback, frames due later have smaller times.
    if (rate < 0) delta = -delta;
    const std::int64_t q = quarterFrame;
    if (delta < -q) {
        d.present = true;
        d.late = true;
        return d;
    }
    if (delta <= 3 * q) {
        d.present = true;
        return d;
    }
    // Example: q 100000, delta 550000 gives (550000 − 300000)/10000 = 25 ms, and 12 ms at rate 2.
    // A rate of 0 skips the division.
    auto ms = std::int64_t(double(delta - 3 * q) / 10000.0);
    float r = std::fabs(rate);
    if (r > 0) ms = std::int64_t(double(ms) / double(r));
    d.waitMs = ms;
    if (d.waitMs <= 0) d.present = true;  // less than a millisecond early: show it
    return d;
}

std::int64_t FrameDuration100ns(int rateNumerator, int rateDenominator, bool interlaced) {
    std::int64_t num = rateNumerator, den = rateDenominator;
    if (num <= 0 || den <= 0) {
        num = 30;
        den = 1;
    } else if (interlaced) {
        num *= 2;
    }
    // Rounds to the nearest unit: 30/1 gives 333333; interlaced 30000/1001 gives 60000/1001 and
    // 166833.
    return (10'000'000 * den + num / 2) / num;
}

}  // namespace quillar
