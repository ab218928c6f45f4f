/*
 * Turns the raw values of the vehicle information panel into what it shows. ReadPanelValues copies
 * the sample and position data for a frame from the sensor set into PanelValues. The Format and
 * Picture functions then map those values, including their missing markers, to texts and picture
 * numbers. PanelClock works out the wall time at the current frame with std::chrono, and
 * FormatPanelDate prints it. ComputePanelLayout places each item from a scale, spreading
 * horizontal offsets when the window is maximised.
 */
#include "views/PanelFormat.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "text/UiTextId.h"
#include "views/GraphDraw.h"

namespace quillar::views {

namespace {

// The file-time range of the calendar conversion: years 1601 to 30827.
bool Convertible(const SystemTime& t) {
    // year_month_day::ok() rejects dates such as 31 April, or 29 February in a non-leap year,
    // which the field ranges alone let through.
    return t.year >= 1601 && t.year <= 30827 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           std::chrono::year_month_day{std::chrono::year{t.year}, std::chrono::month{t.month},
                                       std::chrono::day{t.day}}
               .ok() &&
           t.hour < 24 && t.minute < 60 && t.second < 60 &&
           t.milliseconds < 1000;
}

std::string Printf(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// n layout units in pixels; the ones marked "x k" are spread afterwards.
double L(double n, double s) { return std::floor(n * s); }
// K floors twice, first the scaled units and then the spread. Example: with s=1.5 and k=1.15,
// K(130) is floor(195 × 1.15) = floor(224.25) = 224.
double K(double n, double s, double k) { return std::floor(L(n, s) * k); }

}  // namespace

// recordingOpen becomes false, so PanelClock returns nothing until the caller marks a recording
// open again.
void PanelValues::Reset() {
    recordingOpen = false;
    currentFrame = -1;
    timeLapse = false;
    acceleration = {kMissingAcceleration, kMissingAcceleration, kMissingAcceleration};
    gpsValid = false;
    speed = -1.0;
    soundCode = 'M';
    voltage = -1;
    voltageTrace = false;
    voltageParking = false;
    resolutionCode = 0;
    speedText.clear();
    maximised = false;
}

// The missing values are written first, so every early return leaves the "no sample" state. The
// frameMap pointer is used only when it points inside samples. Speed needs a fix flag of exactly 1
// and a non-parking recording. Sound and voltage come from the sample even when it has no position
// point.
void ReadPanelValues(PanelValues& v, const sSENSORSET& set, int frame, bool parking) {
    v.currentFrame = frame;
    v.acceleration = {kMissingAcceleration, kMissingAcceleration, kMissingAcceleration};
    v.gpsValid = false;
    v.speed = -1.0;
    v.soundCode = 'M';
    v.voltage = -1;
    if (frame < 0 || static_cast<std::size_t>(frame) >= set.frameMap.size()) return;
    const sGSAMPLE* s = set.frameMap[static_cast<std::size_t>(frame)];
    if (!s || set.samples.empty() || s < set.samples.data() ||
        s >= set.samples.data() + set.samples.size())
        return;
    v.acceleration = {s->x, s->y, s->z};
    v.soundCode = s->soundCode;
    v.voltage = s->voltage;
    if (const sGPSPOINT* p = s->point) {
        v.gpsValid = p->valid == 1;
        if (v.gpsValid && !parking) v.speed = p->speed;
    }
}

std::string FormatAcceleration(double g) {
    // The negated comparison also catches NaN, so NaN and anything at or below -5 give the empty
    // text.
    if (!(g > kMissingAcceleration)) return {};
    return Printf("%.2fG", CutTowardsZero(g, 2));
}

int AxisCaptionText(int axis) {
    static constexpr int kCaptions[3] = {uitext::kAxisFrontBack, uitext::kAxisLeftRight,
                                         uitext::kAxisUpDown};
    // An axis outside 0..2 is clamped, so -1 gets the first caption and 5 the last.
    return kCaptions[std::clamp(axis, 0, 2)];
}

std::optional<SystemTime> PanelClock(const PanelValues& v) {
    // The offset is in 100 ns ticks: frame × milliseconds × 10,000. Example: frame 30 at 100 ms
    // gives 30,000,000 ticks (3 s), and time-lapse makes it 45 s. The 1e17 cap keeps the cast to
    // int64_t in range.
    if (!v.recordingOpen || v.currentFrame < 0 || !Convertible(v.start)) return std::nullopt;
    using namespace std::chrono;
    using Ticks = duration<int64_t, std::ratio<1, 10000000>>;  // file-time units of 100 ns
    const SystemTime& s = v.start;
    const sys_days date{year{s.year} / month{s.month} / day{s.day}};
    const double offset =
        v.currentFrame * v.frameDurationMs * (v.timeLapse ? 15.0 : 1.0) * 10000.0;
    if (!std::isfinite(offset) || offset < 0 || offset > 1e17) return std::nullopt;
    const sys_time<Ticks> at = date + hours{s.hour} + minutes{s.minute} + seconds{s.second} +
                               milliseconds{s.milliseconds} + Ticks{static_cast<int64_t>(offset)};
    // Sub-millisecond ticks are dropped. The date is rebuilt from the whole days and the time from
    // the remainder. A year beyond 30827 gives nothing.
    const sys_time<milliseconds> ms = floor<milliseconds>(at);
    const sys_days day0 = floor<days>(ms);
    const year_month_day ymd{day0};
    if (int{ymd.year()} <= 0 || int{ymd.year()} > 30827) return std::nullopt;
    const hh_mm_ss clock{ms - day0};
    SystemTime t;
    t.year = static_cast<uint16_t>(int{ymd.year()});
    t.month = static_cast<uint16_t>(unsigned{ymd.month()});
    t.day = static_cast<uint16_t>(unsigned{ymd.day()});
    t.dayOfWeek = static_cast<uint16_t>(weekday{day0}.c_encoding());  // Sunday 0
    t.hour = static_cast<uint16_t>(clock.hours().count());
    t.minute = static_cast<uint16_t>(clock.minutes().count());
    t.second = static_cast<uint16_t>(clock.seconds().count());
    t.milliseconds = static_cast<uint16_t>(clock.subseconds().count());
    return t;
}

std::string FormatPanelDate(const PanelValues& v) {
    const auto t = PanelClock(v);
    if (!t || t->year == 0) return {};
    // 2051 prints as 2016. "%02d" never shortens a four-digit year.
    const int year = t->year >= 2050 ? t->year - 35 : t->year;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", year, t->month, t->day, t->hour,
                  t->minute, t->second);
    return buf;
}

SpeedItem FormatSpeed(const PanelValues& v) {
    SpeedItem item;
    // Example: 87.6 km/h gives "88 ". Without a value, a speedDisplay of false gives OFF and true
    // gives the dash. unit follows the setting in either case.
    if (v.gpsValid && v.speed >= 0) item.value = Printf("%.0f ", std::min(v.speed, 999.0));
    item.unit = v.speedDisplay;
    if (item.value.empty()) {
        item.off = !v.speedDisplay;
        item.dash = v.speedDisplay;
    }
    return item;
}

int PlaybackSpeedTextNumber(int rateCode) {
    switch (rateCode) {
        case 1:
            return uitext::kSpeedX1;
        case 2:
            return uitext::kSpeedX2;
        case 4:
            return uitext::kSpeedX4;
        case -2:
            return uitext::kSpeedHalf;
        case -4:
            return uitext::kSpeedQuarter;
        default:
            return -1;
    }
}

int ResolutionPicture(int code) { return code == 3 ? 196 : code == 5 ? 192 : 0; }

// Every code other than 'R' and 'r', including the missing value 'M', gets the third picture.
int SoundPicture(int code, bool kv20) {
    if (code == 'R') return kv20 ? 332 : 331;
    if (code == 'r') return 332;
    return 333;
}

int GpsPicture(const PanelValues& v) { return v.gpsValid ? kPictureGps : 0; }

bool GpsOff(const PanelValues& v) { return !v.gpsValid && !v.gpsSetting; }

// A voltage of 125 tenths gives "12.5".
std::optional<std::string> FormatVoltage(const PanelValues& v, bool kv20) {
    if (kv20 || !v.voltageTrace || !v.voltageParking) return std::nullopt;
    if (v.voltage == -1) return std::string();
    return Printf("%.1f", v.voltage / 10.0);
}

// Horizontal offsets use K, so the maximised spread moves them, while vertical positions and sizes
// use L only. Example: at s=1, not maximised, the second axis caption's x is 15+25+130 = 170.
PanelLayout ComputePanelLayout(double s, bool maximised) {
    const double k = maximised ? 1.15 : 1.0;
    PanelLayout l;
    for (int i = 0; i < 3; ++i) {
        const auto u = static_cast<std::size_t>(i);
        l.axisCaption[u] = {K(15, s, k) + L(25, s) + i * K(130, s, k), L(60, s), L(150, s),
                            L(40, s)};
        l.axisValue[u] = {K(15, s, k) + L(22, s) + i * K(130, s, k), L(85, s), L(64.0 * 15 / 13, s),
                          L(20.0 * 15 / 13, s)};
        l.checkButton[u] = {L(15, s) + i * K(130, s, k), L(65, s), L(15, s), L(15, s)};
    }
    l.speedCaption = {K(15, s, k), L(20, s), L(160, s), L(27, s)};
    l.date = {K(209, s, k), L(20, s), L(3000.0 / 13, s), L(285.0 / 13, s)};
    l.speed = {K(447, s, k), L(20, s), L(120, s), L(49.2, s)};
    l.voltage = {K(485, s, k), L(83, s), L(60, s), L(27, s)};
    l.resolutionX = K(447, s, k) - L(65, s);
    l.resolutionY = L(72, s);
    l.soundCell = {K(447, s, k), L(72, s), L(60, s), L(24, s)};
    l.gpsCell = {K(447, s, k) + L(56, s), L(72, s), L(60, s), L(24, s)};
    l.gpsOff = {K(447, s, k) + L(56, s), L(80, s), L(99, s) - L(56, s), L(104, s) - L(80, s)};
    return l;
}

}  // namespace quillar::views
