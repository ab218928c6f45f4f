#pragma once
// The vehicle information panel without a window: the values the main window feeds it (with
// their "missing" values), the texts it shows (acceleration, date and time, speed, voltage,
// playback-speed caption), the status pictures it picks, and where every item sits.
//
// Pure functions and plain values; any thread.
#include <array>
#include <optional>
#include <string>

#include "mp4/Telemetry.h"

namespace quillar::views {

constexpr double kMissingAcceleration = -5.0;
constexpr int kCheckButtonFirstId = 38600;  // X, Y, Z: 38600, 38601, 38602

// Pictures of the panel (resource numbers).
constexpr int kPanelBackground = 201;
constexpr int kDashDate = 206;
constexpr std::array<int, 3> kDashAxis = {209, 210, 208};
constexpr int kDashSpeed = 211;
constexpr int kDashVoltage = 391;
constexpr int kPictureGps = 348;
constexpr int kCheckStrip = 365;

// Every value the main window feeds the panel.
struct PanelValues {
    bool recordingOpen = false;
    SystemTime start{};  // the recording's start time
    int currentFrame = -1;
    double frameDurationMs = 0.0;
    bool timeLapse = false;  // each frame stands for 15 frame durations
    std::array<double, 3> acceleration = {kMissingAcceleration, kMissingAcceleration,
                                          kMissingAcceleration};
    bool gpsValid = false;
    double speed = -1.0;       // km/h; -1 none
    bool speedDisplay = true;  // recorder setting: speed shown
    bool gpsSetting = true;    // recorder setting: GPS on
    int soundCode = 'M';
    int voltage = -1;             // tenths of a volt; -1 none
    bool voltageTrace = false;    // KV21: the card holds the trace file
    bool voltageParking = false;  // KV21: a parking recording
    int resolutionCode = 0;       // 3: rear 720 lines, 5: 1080 lines
    std::string speedText;        // playback-speed caption
    bool maximised = false;       // the main window is maximised: items spread by 1.15

    // Every value that has a missing value gets it (start time, frame duration and the recorder
    // settings stay).
    void Reset();
};

// Copies the values of the acceleration sample at `frame` and of its position point into `v`
// (acceleration, GPS validity, speed, sound code, voltage); a frame without a sample gives the
// missing values. `parking`: the speed is not shown for parking recordings.
void ReadPanelValues(PanelValues& v, const sSENSORSET& set, int frame, bool parking);

// "%.2fG" of the value cut towards zero to two decimals; empty (the dash placeholder) for -5 G
// or less.
std::string FormatAcceleration(double g);
// Text number of the axis caption (66 "前後", 67 "左右", 68 "上下") and its colour.
int AxisCaptionText(int axis);

// The clock at the current frame: start + frame x duration (x 15 for time-lapse); empty when no
// recording is open, the frame is negative or the time does not convert.
std::optional<SystemTime> PanelClock(const PanelValues& v);
// "YYYY/MM/DD hh:mm:ss" of PanelClock, years from 2050 on shown 35 years earlier; empty when
// missing.
std::string FormatPanelDate(const PanelValues& v);

// The vehicle speed item.
struct SpeedItem {
    std::string value;  // "%.0f " of min(speed, 999); empty when no value is shown
    bool unit = false;  // "km/h" (12 pt)
    bool off = false;   // "OFF" (10 pt) in place of a value
    bool dash = false;  // the speed dash picture in place of a value
};
SpeedItem FormatSpeed(const PanelValues& v);

// Playback-speed caption's text number for a rate code (1, 2, 4, -2, -4), or -1 for none.
int PlaybackSpeedTextNumber(int rateCode);

// Status pictures: resolution label (0 none), sound picture, GPS (0 none: see GpsOff).
int ResolutionPicture(int resolutionCode);
int SoundPicture(int soundCode, bool kv20);
int GpsPicture(const PanelValues& v);
bool GpsOff(const PanelValues& v);
// The voltage item (KV21 with both voltage flags set): "%.1f" of the voltage in volts, or empty
// for the "--.-" picture; nullopt when the item is not shown.
std::optional<std::string> FormatVoltage(const PanelValues& v, bool kv20);

// Item boxes in pixels (x, y, width, height), for layout scale s and the maximised spread.
struct PanelBox {
    double x = 0, y = 0, w = 0, h = 0;
};
struct PanelLayout {
    std::array<PanelBox, 3> axisCaption, axisValue, checkButton;
    PanelBox speedCaption, date, speed, voltage, gpsOff;
    double resolutionX = 0, resolutionY = 0;
    PanelBox soundCell, gpsCell;  // 60 units wide; icons centred horizontally
};
PanelLayout ComputePanelLayout(double scale, bool maximised);

}  // namespace quillar::views
