#pragma once
// The scheduler's decision for one decoded frame: present it now, or wait.
//
// All times in 100-ns units. q is a quarter of the frame duration. With delta = frame time −
// clock time (negated when the rate is negative):
//   delta < −q        late: present at once
//   −q ≤ delta ≤ 3q   on time: present
//   delta > 3q        early: wait trunc((delta − 3q) / 10 000) ms, divided by |rate| and
//                     truncated again, then look again
// The frame duration comes from the stream's frame rate, doubled for interlaced streams; a
// stream without a frame rate is scheduled at 30 frames per second.
#include <cstdint>

namespace quillar {

struct ScheduleDecision {
    bool present = false;
    bool late = false;        // more than a quarter frame late
    std::int64_t waitMs = 0;  // > 0 only when not presenting
};

ScheduleDecision DecideFrame(std::int64_t frameTime, std::int64_t clockTime, float rate,
                             std::int64_t quarterFrame);

// Frame duration (100 ns) of a frame rate num/den; 0/x or x/0 means none (30 fps used).
// Interlaced streams show each field: twice the rate.
std::int64_t FrameDuration100ns(int rateNumerator, int rateDenominator, bool interlaced);

}  // namespace quillar
