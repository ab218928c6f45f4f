// The simulated drive and the telemetry block written into every movie.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "tools/mkcard/Internal.h"

namespace quillar::mkcard::detail {

namespace {

// Simulates a seeded drive and turns it into the fixed-width telemetry records and the framed
// block stored in each movie. Drive steps a simple vehicle model in 0.1 s increments.
// TravelAtRecords and BuildRecords each build their own Drive from the movie seed, so both see the
// same distances at the same record times. BuildRecords fills one 79-byte (KV20) or 91-byte (KV21)
// record per record step with position, speed, clock, correction, noisy accelerations and event
// flags. BuildBlock frames those records between a "CSODAT" tag, a family header, a two-byte count
// and optional padding and end tag.
constexpr double kPi = 3.14159265358979323846;
// Standard gravity, used to convert m/s^2 to G.
constexpr double kG = 9.80665;

struct DriveState {
    double t = 0;                // seconds since the start of the drive
    double east = 0, north = 0;  // metres from the start point
    double heading = 0;          // radians, 0 = north, clockwise
    double speed = 0;            // m/s
    double accelLong = 0;        // m/s^2 along the heading
    double accelLat = 0;         // m/s^2 to the right
    double travel = 0;           // metres driven
};

// A seeded route through a grid of streets: straight legs that end at a red light (stop and
// wait) or at a corner (slow down and turn), cruising between 40 and 60 km/h.
class Drive {
  public:
    // NewLeg runs here so the first leg's length, speed and ending exist before any step.
    explicit Drive(uint64_t seed) : rng_(seed * 7919 + 17) { NewLeg(); }

    // Advances the simulation to time `t` (never backwards) in steps of 0.1 s.
    const DriveState& AdvanceTo(double t) {
        // The half-step margin absorbs rounding in the accumulated time. For example, after three
        // steps t is about 0.30000000000000004, and a request for 0.3 takes no fourth step.
        // Earlier times return the current state unchanged.
        constexpr double dt = 0.1;
        while (state_.t + dt * 0.5 < t) Step(dt);
        return state_;
    }

  private:
    void NewLeg() {
        // Legs are 120 to 380 m long; cruise is 40 to 60 km/h, converted to m/s.
        remaining_ = rng_.Range(120, 380);
        cruise_ = rng_.Range(40, 60) / 3.6;
        stopAtEnd_ = rng_.Uniform() < 0.5;
        turnRight_ = rng_.Uniform() < 0.5;
        mode_ = Mode::Driving;
    }

    void Step(double dt) {
        const double before = state_.speed;
        double omega = 0;
        switch (mode_) {
            case Mode::Driving: {
                // Corners are taken at 15 km/h (about 4.17 m/s); red lights end at 0.
                const double endSpeed = stopAtEnd_ ? 0.0 : 15 / 3.6;
                // The highest speed that can still slow to endSpeed at 2.2 m/s^2, keeping 2 m in
                // reserve. For example, stopping with 50 m left gives sqrt(2 * 2.2 * 48), about
                // 14.5 m/s.
                const double target = std::min(
                    cruise_,
                    std::sqrt(endSpeed * endSpeed + 2 * 2.2 * std::max(0.0, remaining_ - 2)));
                // Speeds up at 1.6 m/s^2 or brakes at up to 3.0 m/s^2 toward the target.
                if (state_.speed < target)
                    state_.speed = std::min(target, state_.speed + 1.6 * dt);
                else
                    state_.speed = std::max(target, state_.speed - 3.0 * dt);
                // Counts as stopped within 2.5 m of the line once below 0.6 m/s, then waits 5 to
                // 12 s.
                if (stopAtEnd_ && remaining_ < 2.5 && state_.speed < 0.6) {
                    state_.speed = 0;
                    mode_ = Mode::Waiting;
                    wait_ = rng_.Range(5, 12);
                } else if (!stopAtEnd_ && remaining_ <= 0) {
                    mode_ = Mode::Turning;
                    turned_ = 0;
                }
                break;
            }
            case Mode::Waiting:
                state_.speed = 0;
                wait_ -= dt;
                if (wait_ <= 0) NewLeg();
                break;
            case Mode::Turning: {
                // At least 12 km/h through the corner, so the turn always progresses.
                state_.speed = std::max(state_.speed, 12 / 3.6);
                // Angular rate is v/r on the 11 m radius.
                omega = state_.speed / 11.0;  // 11 m radius
                const double step = omega * dt;
                turned_ += step;
                // Heading is clockwise, so a right turn adds to it.
                state_.heading += turnRight_ ? step : -step;
                // The next leg starts after a quarter turn.
                if (turned_ >= kPi / 2) NewLeg();
                break;
            }
        }
        const double d = state_.speed * dt;
        state_.east += d * std::sin(state_.heading);
        state_.north += d * std::cos(state_.heading);
        state_.travel += d;
        remaining_ -= d;
        // Longitudinal acceleration is the speed change over this step.
        state_.accelLong = (state_.speed - before) / dt;
        // Lateral acceleration is v * omega in the turn's direction. It is zero outside turns, and
        // also on the step that finishes a turn, because NewLeg has already reset the mode.
        state_.accelLat =
            (turnRight_ ? 1 : -1) * (mode_ == Mode::Turning ? state_.speed * omega : 0.0);
        state_.t += dt;
    }

    enum class Mode { Driving, Waiting, Turning };
    Rng rng_;
    DriveState state_;
    Mode mode_ = Mode::Driving;
    double remaining_ = 0, cruise_ = 0, wait_ = 0, turned_ = 0;
    bool stopAtEnd_ = false, turnRight_ = false;
};

// Records of parked movies keep an all-zero drive state.
bool Parked(const MovieSpec& movieSpec) { return movieSpec.trigger == 'P' || movieSpec.trigger == 'S'; }

// Real seconds between two records.
double RecordStep(const MovieSpec& movieSpec) { return movieSpec.timeLapse ? 1.5 : 0.1; }


// Writes `text` (exactly its length) at `pos`.
void Put(std::string& rec, size_t pos, const std::string& text) {
    // The record keeps its length only while pos + text.size() lies inside it.
    rec.replace(pos, text.size(), text);
}

std::string FmtInt(const char* format, int a) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, a);
    return buf;
}

// ddmm.mmmm (9) or dddmm.mmmm (10) of |degrees|; `decoded` receives what a decoder reads back.
std::string DegreesMinutes(double degrees, bool longitude, double* decoded) {
    const double a = std::fabs(degrees);
    int whole = static_cast<int>(a);
    // Rounding can reach a full 60 minutes; the carry below turns, for example, 35.99999999 into
    // 36 degrees 00.0000.
    long minutes4 = std::lround((a - whole) * 60.0 * 10000.0);  // minutes in 1/10000
    if (minutes4 >= 600000) {
        minutes4 -= 600000;
        ++whole;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, longitude ? "%03d%02ld.%04ld" : "%02d%02ld.%04ld", whole,
                  minutes4 / 10000, minutes4 % 10000);
    *decoded = (whole + (static_cast<double>(minutes4) / 10000.0) / 60.0) * (degrees < 0 ? -1 : 1);
    return buf;
}

int Clamp5(double thousandths) {
    // The limits are the widest values "%05d" prints in five characters: -9999 to 99999.
    return static_cast<int>(std::clamp(std::lround(thousandths), -9999l, 99999l));
}

}  // namespace

// Travel per record is used to scroll the lane dashes. Parked movies return all zeros without
// simulating.
std::vector<double> TravelAtRecords(const MovieSpec& movieSpec, int count) {
    std::vector<double> travel(static_cast<size_t>(count), 0.0);
    if (Parked(movieSpec)) return travel;
    Drive drive(movieSpec.seed);
    for (int k = 0; k < count; ++k)
        travel[static_cast<size_t>(k)] =
            drive.AdvanceTo(movieSpec.driveStartSeconds + k * RecordStep(movieSpec)).travel;
    return travel;
}

std::vector<TelemetryRecord> BuildRecords(const MovieSpec& movieSpec, int count) {
    const bool kv20 = movieSpec.family == Family::KV20;
    // The record is 79 bytes for KV20 and 91 bytes for KV21.
    const size_t size = kv20 ? 79 : 91;
    // Field offsets: KV21 records are the KV20 layout moved by 3 bytes up to the time
    // correction, with their own layout after it.
    const size_t o = kv20 ? 0 : 3;
    const bool parked = Parked(movieSpec);
    // The start time is mixed into the seed, so movies cut from one drive get different noise.
    Rng rng(movieSpec.seed * 104729 + static_cast<uint64_t>(movieSpec.driveStartSeconds * 10));
    Drive drive(movieSpec.seed);
    // The start point moves by seed, up to 12 and 6 small steps of latitude and longitude.
    const double lat0 = 35.6581 + static_cast<double>(movieSpec.seed % 13) * 0.0011;
    const double lon0 = 139.7017 + static_cast<double>(movieSpec.seed % 7) * 0.0013;
    // An optional GPS gap covers records from 30% to 55% of the movie. For example, 100 records
    // give 30..54.
    const int gapFrom = count * 30 / 100, gapTo = count * 55 / 100;

    std::vector<TelemetryRecord> records;
    records.reserve(static_cast<size_t>(count));
    DriveState parkedState;
    for (int k = 0; k < count; ++k) {
        const double t = movieSpec.driveStartSeconds + k * RecordStep(movieSpec);
        // Parked movies use the all-zero default state instead of the drive.
        const DriveState s = parked ? parkedState : drive.AdvanceTo(t);
        TelemetryRecord r;
        r.bytes.assign(size, '\0');
        r.fix = !(movieSpec.gpsGap && k >= gapFrom && k < gapTo);
        // Clocks advance in whole seconds; the 1e-9 keeps k * step from flooring to the second
        // below when rounding lands just under a whole number.
        r.clock =
            mkcard::AddSeconds(movieSpec.start, static_cast<int64_t>(std::floor(k * RecordStep(movieSpec) + 1e-9)));
        r.correction = movieSpec.correction;

        // The status byte is 'A' with a fix and 'V' without one.
        r.bytes[5 + o] = r.fix ? 'A' : 'V';
        if (r.fix) {
            // About 111320 m per degree of latitude; longitude degrees shrink by cos of the start
            // latitude.
            const double lat = lat0 + s.north / 111320.0;
            const double lon = lon0 + s.east / (111320.0 * std::cos(lat0 * kPi / 180.0));
            Put(r.bytes, 6 + o, DegreesMinutes(lat, false, &r.latitude));
            r.bytes[15 + o] = lat < 0 ? '\0' : 'N';
            Put(r.bytes, 16 + o, DegreesMinutes(lon, true, &r.longitude));
            r.bytes[26 + o] = lon < 0 ? '\0' : 'E';
            // Speed is taken from the drive only while there is a fix.
            r.speedKmh = static_cast<int>(std::lround(s.speed * 3.6));
        } else {
            // Without a fix, the coordinates are zero-filled but keep their N and E letters.
            Put(r.bytes, 6 + o, "0000.0000");
            r.bytes[15 + o] = 'N';
            Put(r.bytes, 16 + o, "00000.0000");
            r.bytes[26 + o] = 'E';
        }
        Put(r.bytes, 27 + o, FmtInt("%04d", r.speedKmh));
        char clock[16];
        // YYMMDDhhmmss, 12 characters starting at offset 31 + o.
        std::snprintf(clock, sizeof clock, "%02d%02d%02d%02d%02d%02d", r.clock.year % 100,
                      r.clock.month, r.clock.day, r.clock.hour, r.clock.minute, r.clock.second);
        Put(r.bytes, 31 + o, clock);
        // A negative correction is written as "*  " in the three-character field.
        Put(r.bytes, 44 + o, r.correction < 0 ? std::string("*  ") : FmtInt("%03d", r.correction));

        // Accelerations in G: fore-aft (X), left-right (Y), up-down (Z) with road noise.
        double gx = s.accelLong / kG + rng.Noise(0.015);
        double gy = s.accelLat / kG + rng.Noise(0.015);
        double gz = rng.Noise(parked ? 0.004 : 0.03);
        // Every seventh block of 50 records uses 'r' (records 300..349, 650..699, and so on).
        r.soundChar = (k / 50) % 7 == 6 ? 'r' : 'R';

        for (const EventSpec& e : movieSpec.events) {
            // An event covers records [record, record + length); a length of zero or less still
            // covers one record.
            if (k < e.record || k >= e.record + std::max(1, e.length)) continue;
            const int into = k - e.record;
            switch (e.kind) {
                case EventKind::ImpactX:
                case EventKind::ImpactY:
                case EventKind::ImpactZ: {
                    // An impact adds +1.6 G, then -0.9 G, then +0.4 G on each further record of
                    // the event.
                    const double spike = (into == 0 ? 1.6 : into == 1 ? -0.9 : 0.4);
                    if (e.kind == EventKind::ImpactX) gx += spike, r.impactAxis = 'X';
                    if (e.kind == EventKind::ImpactY) gy += spike, r.impactAxis = 'Y';
                    if (e.kind == EventKind::ImpactZ) gz += spike, r.impactAxis = 'Z';
                    break;
                }
                case EventKind::Manual:
                    r.manualMark = true;
                    break;
                case EventKind::Parking:
                    r.parkingMark = true;
                    break;
                case EventKind::SharpSteering:
                    r.driveSupport = 'H';
                    gy += 0.45;
                    break;
                case EventKind::SuddenAccel:
                    r.driveSupport = 'A';
                    gx += 0.35;
                    break;
                case EventKind::SuddenBrake:
                    r.driveSupport = 'B';
                    gx -= 0.5;
                    break;
                case EventKind::EmergencyStop:
                    r.emergencyStop = true;
                    break;
                case EventKind::OverSpeed:
                    r.overSpeed = true;
                    break;
                case EventKind::SpeedCamera:
                    r.warningHigh = 1;
                    r.warningLow = 2;
                    break;
            }
        }
        if (kv20) {
            // The KV20 sensor reports raw values including gravity on the vertical axis.
            r.accel = {Clamp5(gy * 1000), Clamp5(gx * 1000), Clamp5((1.0 + gz) * 1000)};
            Put(r.bytes, 57, FmtInt("%05d", r.accel[0]));
            Put(r.bytes, 62, FmtInt("%05d", r.accel[1]));
            Put(r.bytes, 67, FmtInt("%05d", r.accel[2]));
            r.bytes[72] = r.manualMark ? 'D' : ' ';
            r.bytes[73] = r.impactAxis;
            r.bytes[74] = r.parkingMark ? 'D' : ' ';
            r.bytes[78] = r.soundChar;
        } else {
            r.accel = {Clamp5(gy * 1000), Clamp5(gx * 1000), Clamp5(gz * 1000)};
            // Two 4-bit warning codes share one byte; a speed camera gives 0x12.
            r.bytes[50] = static_cast<char>((r.warningHigh << 4) | r.warningLow);
            Put(r.bytes, 63, FmtInt("%05d", r.accel[0]));
            Put(r.bytes, 68, FmtInt("%05d", r.accel[1]));
            Put(r.bytes, 73, FmtInt("%05d", r.accel[2]));
            r.bytes[78] = r.manualMark ? 'D' : ' ';
            r.bytes[79] = r.impactAxis;
            r.bytes[80] = r.driveSupport;
            r.bytes[81] = r.emergencyStop ? 'D' : ' ';
            r.bytes[82] = r.parkingMark ? 'D' : ' ';
            r.bytes[83] = r.overSpeed ? 'D' : ' ';
            r.bytes[87] = r.soundChar;
            if (parked) {
                // Parked voltage steps through 124..127, changing every 40 records.
                r.voltage = 124 + static_cast<int>((k / 40) % 4);
                Put(r.bytes, 88, FmtInt("%03d", r.voltage));
            } else {
                Put(r.bytes, 88, "   ");
            }
        }
        records.push_back(std::move(r));
    }
    return records;
}

std::string BuildBlockHeader(const MovieSpec& movieSpec) {
    // Both header layouts place the version in exactly six bytes.
    if (movieSpec.version.size() != 6) throw std::runtime_error("version must be six characters");
    if (movieSpec.family == Family::KV20) {
        std::string h(26, '\0');
        Put(h, 0, movieSpec.version);
        Put(h, 6, "0300");  // sensitivities, thousandths of G
        Put(h, 10, "0300");
        Put(h, 14, "0500");
        h[18] = Parked(movieSpec) ? 'P' : 'N';
        return h;
    }
    // The KV21 header is 35 bytes, with its own offsets for the same sensitivities.
    std::string h(35, '\0');
    Put(h, 0, movieSpec.version);
    Put(h, 8, "0300");
    Put(h, 12, "0300");
    Put(h, 16, "0500");
    h[27] = 'H';
    h[30] = '1';
    h[31] = '1';
    return h;
}

std::string BuildBlock(const MovieSpec& movieSpec, const std::vector<TelemetryRecord>& records,
                       TelemetryBlockInfo& info) {
    const bool kv20 = movieSpec.family == Family::KV20;
    const size_t recordSize = kv20 ? 79 : 91;
    const int n = static_cast<int>(records.size());
    // The count must fit the block's two-byte field.
    if (n > 0xFFFF) throw std::runtime_error("too many telemetry records");
    int slots = n;
    if (movieSpec.telemetry == TelemetryForm::FixedSlots) {
        if (kv20) throw std::runtime_error("the fixed-slot telemetry block is a KV21 form");
        if (n > 1000)
            throw std::runtime_error("the fixed-slot telemetry block holds at most 1000 records");
        // The fixed form always reserves 1000 record slots, whatever n is.
        slots = 1000;
    }
    std::string block = "CSODAT";
    info.header = BuildBlockHeader(movieSpec);
    info.version = movieSpec.version;
    block += info.header;
    // The count is stored big-endian. For example, 300 records give bytes 0x01 0x2C.
    block.push_back(static_cast<char>(n >> 8));
    block.push_back(static_cast<char>(n & 0xFF));
    for (const TelemetryRecord& r : records) block += r.bytes;
    // Unused slots are zero-filled; in the default form slots equals n, so nothing is added.
    block.append(static_cast<size_t>(slots - n) * recordSize, '\0');
    if (movieSpec.endMarker) block += "CSOEND";
    info.form = movieSpec.telemetry;
    info.recordCount = n;
    info.slotCount = slots;
    info.endMarker = movieSpec.endMarker;
    // The size includes the tags, header, count and any padding.
    info.size = block.size();
    return block;
}

}  // namespace quillar::mkcard::detail

namespace quillar::mkcard {

// Converts a calendar time to seconds since the Unix epoch using std::chrono civil dates, which
// count days before 1970 as negative.
int64_t UnixSeconds(const ClockTime& c) {
    using namespace std::chrono;
    // A day past the month's end counts on into the next month.
    const sys_days date{year{c.year} / month{static_cast<unsigned>(c.month)} / day{static_cast<unsigned>(c.day)}};
    return (date + hours{c.hour} + minutes{c.minute} + seconds{c.second}).time_since_epoch().count();
}

// Goes through epoch seconds, so any signed offset crosses day, month and year boundaries.
// floor<days> keeps negative results on the correct day.
ClockTime AddSeconds(const ClockTime& c, int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds t{std::chrono::seconds{UnixSeconds(c) + seconds}};
    const sys_days day0 = floor<days>(t);
    const year_month_day ymd{day0};
    const hh_mm_ss clock{t - day0};
    return {int{ymd.year()}, static_cast<int>(unsigned{ymd.month()}), static_cast<int>(unsigned{ymd.day()}),
            static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
            static_cast<int>(clock.seconds().count())};
}

}  // namespace quillar::mkcard
