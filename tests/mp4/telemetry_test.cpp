// Telemetry decoding on byte-built records and movies: coordinates, events, voltage, header
// summaries, record times under several time zones, the frame map and the recorder-movie test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "common/TempDir.h"
#include "mp4/MovieBytes.h"
#include "mp4/Telemetry.h"
#include "mp4/TelemetryHolder.h"

namespace quillar {
namespace {

using test::Bytes;
using test::RecordFields;

// Wraps byte-built records in an in-memory movie of the family under test and parses them; tests
// change family_ before calling the helpers.
class TelemetryTest : public ::testing::Test {
protected:
    bool IsKV20() const { return family_ == Family::KV20; }

    // Decodes records through a whole movie of the family under test.
    bool Decode(const std::vector<Bytes>& records, sSENSORSET& set, int count = -1) {
        const bool kv20 = IsKV20();
        Bytes block = test::Block(kv20 ? test::HeaderKV20() : test::HeaderKV21(),
                                  static_cast<uint16_t>(count < 0 ? records.size() : size_t(count)), records);
        // Returns false when the movie fails to open or the parse fails.
        auto movie = OpenMovie(std::make_unique<MemorySource>(test::Movie(test::OneCamera(), kv20, block)),
                               family_);
        return movie && ParseTelemetry(set, *movie);
    }
    // Decodes one record and returns its point, or a default point when none was produced, so a
    // failed decode shows up as wrong fields instead of an out-of-range read.
    sGPSPOINT Point(const RecordFields& f) {
        sSENSORSET set;
        EXPECT_TRUE(Decode({IsKV20() ? test::RecordKV20(f) : test::RecordKV21(f)}, set));
        return set.points.empty() ? sGPSPOINT{} : set.points[0];
    }
    sGSAMPLE Sample(const RecordFields& f) {
        sSENSORSET set;
        EXPECT_TRUE(Decode({IsKV20() ? test::RecordKV20(f) : test::RecordKV21(f)}, set));
        return set.samples.empty() ? sGSAMPLE{} : set.samples[0];
    }
    Family family_ = Family::KV20;
};

TEST_F(TelemetryTest, CoordinatesSpeedAndFix) {
    struct Case {
        const char* lat;
        uint8_t latSign;
        const char* lon;
        uint8_t lonSign;
        double latitude, longitude;
    };
    // Latitude is ddmm.mmmm and longitude dddmm.mmmm, read as degrees plus minutes/60: "3540.1234"
    // gives 35 + 40.1234/60. A zero sign byte negates both values, while 'S' and 'W' leave them
    // positive. Text that is not a number reads as 0, and reading stops at the first non-number,
    // so "  12.5xxxx" gives 12.5 minutes.
    const Case cases[] = {
        {"3540.1234", 'N', "13945.6789", 'E', 35 + 40.1234 / 60, 139 + 45.6789 / 60},
        {"3540.1234", 0, "13945.6789", 0, -(35 + 40.1234 / 60), -(139 + 45.6789 / 60)},
        {"0000.0000", 'N', "00000.0000", 'E', 0.0, 0.0},
        {"5959.9999", 'S', "17959.9999", 'W', 59 + 59.9999 / 60, 179 + 59.9999 / 60},
        {"ABCDEFGHI", 'N', "  12.5xxxx", 'E', 0.0, 12.5 / 60},  // not numbers: 0; stops at "x"
    };
    for (const Family family : {Family::KV20, Family::KV21}) {
        family_ = family;
        for (const Case& c : cases) {
            RecordFields f;
            f.latitude = c.lat;
            f.latitudeSign = c.latSign;
            f.longitude = c.lon;
            f.longitudeSign = c.lonSign;
            sGPSPOINT p = Point(f);
            EXPECT_NEAR(p.latitude, c.latitude, 1e-9) << c.lat << " family " << FamilyName(family);
            EXPECT_NEAR(p.longitude, c.longitude, 1e-9) << c.lon << " family " << FamilyName(family);
            // The default record fields supply a valid fix and a speed of 42 in every case.
            EXPECT_EQ(p.valid, 1);
            EXPECT_DOUBLE_EQ(p.speed, 42.0);
        }
        // A fix letter of 'V' marks the point invalid.
        RecordFields noFix;
        noFix.fix = 'V';
        EXPECT_EQ(Point(noFix).valid, 0);
    }
    // Worked value of the first case: 35 + 40.1234/60 is about 35.668723.
    EXPECT_NEAR(35 + 40.1234 / 60, 35.668723, 1e-6);
}

TEST_F(TelemetryTest, KV20EventsAxesAndAcceleration) {
    struct Case {
        char manual, parking, axis;
        int event, impact;
    };
    // Manual 'D' gives event 5 and parking 'D' gives 7; with both, 5 is kept. Lower-case 'd' gives
    // no event (-1). Axis Z maps to 1, X to 2, Y to 3, and anything else, lower case included, to
    // 0.
    const Case cases[] = {
        {'D', ' ', 'Z', 5, 1}, {' ', 'D', 'X', 7, 2}, {'D', 'D', 'Y', 5, 3},  // manual wins
        {' ', ' ', ' ', -1, 0}, {'d', ' ', 'z', -1, 0},
    };
    for (const Case& c : cases) {
        RecordFields f;
        f.manual = c.manual;
        f.parking = c.parking;
        f.axis = c.axis;
        f.sound = 'M';
        sGSAMPLE s = Sample(f);
        EXPECT_EQ(s.eventCode, c.event) << c.manual << c.parking;
        EXPECT_EQ(s.impactAxis, c.impact) << c.axis;
        // KV20 records give no over-speed code (-1) and a voltage of 0.
        EXPECT_EQ(s.overSpeedCode, -1);
        EXPECT_EQ(s.voltage, 0);
        EXPECT_EQ(s.soundCode, 'M');
        // X is the second value, Y the first, Z the third.
        EXPECT_DOUBLE_EQ(s.x, 0.020f);
        EXPECT_DOUBLE_EQ(s.y, 0.010f);
        EXPECT_DOUBLE_EQ(s.z, 1.0);
    }
}

TEST_F(TelemetryTest, KV21EventPrecedenceVoltageAndWarnings) {
    family_ = Family::KV21;
    struct Case {
        char emergency, manual, parking, support;
        int event;
    };
    // Emergency (6) takes precedence over manual (5), which takes precedence over parking (7).
    // With none of them, the support letter decides: A gives 12, B gives 13, H gives 11, and any
    // other letter gives -1.
    const Case cases[] = {
        {'D', 'D', 'D', 'A', 6}, {' ', 'D', 'D', 'A', 5}, {' ', ' ', 'D', 'B', 7},
        {' ', ' ', ' ', 'A', 12}, {' ', ' ', ' ', 'B', 13}, {' ', ' ', ' ', 'H', 11},
        {' ', ' ', ' ', 'N', -1}, {' ', ' ', ' ', 'Q', -1},
    };
    for (const Case& c : cases) {
        RecordFields f;
        f.emergency = c.emergency;
        f.manual = c.manual;
        f.parking = c.parking;
        f.support = c.support;
        EXPECT_EQ(Sample(f).eventCode, c.event) << c.emergency << c.manual << c.parking << c.support;
    }
    // The voltage is three characters: "125" gives 125, all spaces give -1, a leading space is
    // allowed, and "x12" gives 0.
    const std::pair<const char*, int> voltages[] = {{"125", 125}, {"   ", -1}, {" 98", 98}, {"x12", 0}};
    for (auto [text, value] : voltages) {
        RecordFields f;
        f.voltage = text;
        EXPECT_EQ(Sample(f).voltage, value) << text;
    }
    RecordFields f;
    // Over-speed 'D' gives code 8, and the warning byte 0x12 is split into its high nibble 1 and
    // its low nibble 2.
    f.overSpeed = 'D';
    f.warning = 0x12;
    f.axis = 'Y';
    EXPECT_EQ(Sample(f).overSpeedCode, 8);
    EXPECT_EQ(Sample(f).impactAxis, 3);
    sGPSPOINT p = Point(f);
    EXPECT_EQ(p.warning[0], 1);
    EXPECT_EQ(p.warning[1], 2);
    // With default fields, KV21 gives over-speed code 0, where KV20 gives -1.
    EXPECT_EQ(Sample(RecordFields{}).overSpeedCode, 0);
}

// Runs the body with TZ set, then restores the previous zone.
class ZoneScope {
public:
    // Saves the current TZ, sets the new one, and calls tzset so that later local-time conversions
    // use it.
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Puts the old TZ back, or removes it if there was none, and calls tzset again.
    ~ZoneScope() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Keeps "TZ unset" apart from "TZ set", so the destructor restores the exact previous state.
    bool had_ = false;
    std::string old_;
};

TEST(RecordTime, ClockReadingPlusCorrectionInEveryZone) {
    struct Case {
        const char* clock;
        const char* correction;
        SystemTime expected;
    };
    // The clock is yymmddhhmmss and the correction is a count of seconds, with a leading '*'
    // meaning none. Expected fields are year, month, day of week, day, hour, minute, second and
    // millisecond. For example, 2024-12-31 23:59:58 plus 5 gives 2025-01-01 00:00:03, a Wednesday
    // (3), and "-10" moves 08:30:00 back to 08:29:50.
    const Case cases[] = {
        {"240517120000", "*  ", {2024, 5, 5, 17, 12, 0, 0, 0}},
        {"240517120000", "005", {2024, 5, 5, 17, 12, 0, 5, 0}},
        {"241231235958", "005", {2025, 1, 3, 1, 0, 0, 3, 0}},   // over midnight and new year
        {"240117083000", "-10", {2024, 1, 3, 17, 8, 29, 50, 0}},
        {"240229000000", "*05", {2024, 2, 4, 29, 0, 0, 0, 0}},  // leap day, no correction
        {"240717140000", "120", {2024, 7, 3, 17, 14, 2, 0, 0}},  // summer time where there is one
    };
    // UTC, Japan (no daylight saving), central Europe and US east coast (with daylight saving).
    for (const char* zone : {"UTC0", "JST-9", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0"}) {
        // Each case must give the same result under every zone, so the decode applies no zone or
        // daylight-saving offset.
        ZoneScope scope(zone);
        for (const Case& c : cases) {
            SystemTime t = DecodeRecordTime(reinterpret_cast<const uint8_t*>(c.clock),
                                            reinterpret_cast<const uint8_t*>(c.correction));
            EXPECT_EQ(t, c.expected) << zone << " " << c.clock << " " << c.correction;
        }
    }
}

TEST_F(TelemetryTest, HeaderSummaries) {
    sSENSORHEADER h;
    Bytes kv20 = test::Block(test::HeaderKV20('N'), 0, {});
    ReadHeaderSummary(kv20, Family::KV20, h);
    EXPECT_FLOAT_EQ(h.values[0], 0.012f);
    EXPECT_FLOAT_EQ(h.values[1], 0.034f);
    EXPECT_FLOAT_EQ(h.values[2], 0.056f);
    EXPECT_EQ(h.mode, 'N');
    EXPECT_EQ(std::string(h.version4, 4), "V102");
    EXPECT_EQ(std::string(h.version2, 2), "03");
    EXPECT_EQ(h.settings[0], 1);
    EXPECT_EQ(h.settings[1], 1);

    // A bad mode letter is stored, gives -1 values and leaves the rest zero.
    sSENSORHEADER bad;
    // A header with an unrecognised mode letter still stores the letter, but sets every value to
    // -1 and leaves the version and settings zero.
    ReadHeaderSummary(test::Block(test::HeaderKV20('Q'), 0, {}), Family::KV20, bad);
    EXPECT_EQ(bad.mode, 'Q');
    for (float v : bad.values) EXPECT_EQ(v, -1.0f);
    EXPECT_EQ(bad.version4[0], 0);
    EXPECT_EQ(bad.settings[0], 0);

    // On KV21 the letter is stored as quality, and the settings are kept as characters.
    sSENSORHEADER k21;
    ReadHeaderSummary(test::Block(test::HeaderKV21('L'), 0, {}), Family::KV21, k21);
    EXPECT_FLOAT_EQ(k21.values[0], 0.011f);
    EXPECT_FLOAT_EQ(k21.values[2], 0.033f);
    EXPECT_EQ(k21.quality, 'L');
    EXPECT_EQ(k21.settings[0], '7');
    EXPECT_EQ(k21.settings[1], '9');
    EXPECT_EQ(std::string(k21.version4, 4), "V203");
}

TEST_F(TelemetryTest, HeaderContinuationIsFollowedWithinTheBlock) {
    // A first header whose bytes 30-33 are "@CS" and a capital: a second header follows 34 bytes
    // after it and is read over the summary.
    Bytes b;
    test::PutText(b, "CSODAT");
    std::string first = test::HeaderKV20('N', "V10000");
    test::PutText(b, first);
    test::PutBE16(b, 1);
    test::PutText(b, "ab@CSX");  // header bytes 28-33
    test::PutText(b, test::HeaderKV20('P', "V20000"));
    // Forty zero bytes keep the whole second header inside the block.
    Bytes full = b;
    test::PutZeros(full, 40);
    sSENSORHEADER h;
    ReadHeaderSummary(full, Family::KV20, h);
    EXPECT_EQ(h.mode, 'P');
    EXPECT_EQ(std::string(h.version4, 4), "V200");

    // Lower-case letter after the marker: no continuation.
    Bytes lower = full;
    lower[6 + 33] = 'x';
    sSENSORHEADER l;
    ReadHeaderSummary(lower, Family::KV20, l);
    EXPECT_EQ(l.mode, 'N');

    // The block ends inside the second header: it is not read (the sanitizer build checks that
    // nothing past the span is touched; the span is the whole vector).
    Bytes cut(b.begin(), b.begin() + 6 + 34 + 10);
    sSENSORHEADER c;
    ReadHeaderSummary(cut, Family::KV20, c);
    EXPECT_EQ(c.mode, 'N');
    EXPECT_EQ(std::string(c.version4, 4), "V100");
    // Even a block shorter than one header gives a zero summary, not a read past its end.
    sSENSORHEADER tiny;
    // Twelve bytes hold only the prefix and six bytes of the header, so the summary stays all
    // zero.
    ReadHeaderSummary(Bytes(b.begin(), b.begin() + 12), Family::KV20, tiny);
    EXPECT_EQ(tiny.mode, 0);
}

TEST_F(TelemetryTest, FrameMapForMoreAndFewerFramesThanSamples) {
    family_ = Family::KV21;
    sSENSORSET set;
    ASSERT_TRUE(Decode(test::Records(false, 600), set));
    ASSERT_EQ(set.samples.size(), 600u);
    EXPECT_EQ(set.lastRecordIndex, 599);

    // With 600 samples and 1800 frames, sample k gets frameIndex 3k and frame f maps to sample
    // f/3; for example, frame 1799 maps to sample 599.
    BuildFrameMap(set, 1800);
    ASSERT_EQ(set.frameMap.size(), 1800u);
    for (int k = 0; k < 600; ++k) EXPECT_EQ(set.samples[size_t(k)].frameIndex, 3 * k);
    for (int k = 0; k < 600; ++k) EXPECT_EQ(set.points[size_t(k)].frameIndex, 3 * k);
    // Sample k stands for three frames: 3k, 3k+1, 3k+2.
    for (size_t f = 0; f < 1800; ++f) EXPECT_EQ(set.frameMap[f], &set.samples[f / 3]) << f;
    EXPECT_EQ(set.frameMap[1799], &set.samples[599]);
    // Links: each point to the sample of its moment, each sample to the point three back.
    EXPECT_EQ(set.points[10].sample, &set.samples[10]);
    EXPECT_EQ(set.samples[10].point, &set.points[8]);
    EXPECT_EQ(set.samples[1].point, &set.points[0]);
    EXPECT_DOUBLE_EQ(set.maxAcceleration, 1.0);

    sSENSORSET half;
    ASSERT_TRUE(Decode(test::Records(false, 600), half));
    BuildFrameMap(half, 300);
    ASSERT_EQ(half.frameMap.size(), 300u);
    for (int f = 0; f < 300; ++f) EXPECT_EQ(half.frameMap[size_t(f)], &half.samples[size_t(2 * f)]) << f;
    // With 300 frames, frame f maps to sample 2f, and sample 599 gets frame 299.
    EXPECT_EQ(half.samples[599].frameIndex, 299);

    // No records: a map of empty entries, no acceleration.
    sSENSORSET empty;
    // With no records the map still has one entry per frame, each null.
    BuildFrameMap(empty, 10);
    EXPECT_EQ(empty.frameMap.size(), 10u);
    EXPECT_EQ(empty.frameMap[9], nullptr);
    EXPECT_EQ(empty.maxAcceleration, 0.0);
}

TEST_F(TelemetryTest, KV20ValuesBecomeChangesSinceTheRecordBefore) {
    std::vector<Bytes> records;
    for (const char* z : {"01000", "01200", "01200", "00900"}) {
        RecordFields f;
        f.accel[2] = z;
        records.push_back(test::RecordKV20(f));
    }
    sSENSORSET set;
    ASSERT_TRUE(Decode(records, set));
    BuildFrameMap(set, 4);
    // The z texts read 1.000, 1.200, 1.200 and 0.900, giving changes of 0, +0.2, 0 and -0.3; the
    // nonzero changes come out 0.005 larger in size.
    const double expected[] = {0.0, 0.2 + 0.005, 0.0, -0.3 - 0.005};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(set.samples[i].z, expected[i], 1e-6) << i;
        EXPECT_EQ(set.samples[i].x, 0.0);  // unchanged values give no change
    }
    // The largest change by size, |-0.305|, becomes the maximum.
    EXPECT_NEAR(set.maxAcceleration, 0.305, 1e-6);
}

TEST_F(TelemetryTest, ParseKeepsToTheRecordsPresent) {
    for (const Family family : {Family::KV20, Family::KV21}) {
        family_ = family;
        const bool kv20 = family == Family::KV20;
        sSENSORSET set;
        // The block claims 4000 records but holds 5, so parsing stops at the five present.
        ASSERT_TRUE(Decode(test::Records(kv20, 5), set, 4000));  // count says more than is there
        EXPECT_EQ(set.points.size(), 5u);
        EXPECT_EQ(set.samples.size(), 5u);
        EXPECT_TRUE(set.loaded);

        // No telemetry at all: an empty, loaded set.
        auto bare = OpenMovie(std::make_unique<MemorySource>(test::Movie(test::OneCamera(), kv20, {})), family);
        ASSERT_TRUE(bare);
        sSENSORSET none;
        // A movie with no telemetry parses successfully into an empty set whose last record index
        // is -1.
        EXPECT_TRUE(ParseTelemetry(none, *bare));
        EXPECT_TRUE(none.points.empty());
        EXPECT_EQ(none.lastRecordIndex, -1);
        // The start-time call succeeds without touching its output, so the preset year 1999
        // survives.
        SystemTime untouched{1999, 1, 0, 1, 0, 0, 0, 0};
        EXPECT_TRUE(RecordingStartTime(*bare, untouched));
        EXPECT_EQ(untouched.year, 1999);

        // A raised abort flag stops the parse.
        sSENSORSET aborted;
        // The abort flag is raised before parsing begins, so the parse returns false and adds no
        // points.
        aborted.abort = true;
        EXPECT_FALSE(Decode(test::Records(kv20, 5), aborted));
        EXPECT_TRUE(aborted.points.empty());
    }
}

TEST_F(TelemetryTest, StartTimeOfTheFirstRecord) {
    ZoneScope zone("JST-9");
    for (const Family family : {Family::KV20, Family::KV21}) {
        family_ = family;
        const bool kv20 = family == Family::KV20;
        RecordFields f;
        // A 3-second correction moves the first record's clock from 12:00:00 to 12:00:03; the
        // result is the same under Japan time.
        f.correction = "003";
        std::vector<Bytes> records = test::Records(kv20, 3, f);
        auto movie = OpenMovie(std::make_unique<MemorySource>(
            test::Movie(test::OneCamera(), kv20, test::Block(kv20 ? test::HeaderKV20() : test::HeaderKV21(), 3, records))),
            family);
        ASSERT_TRUE(movie);
        SystemTime t;
        ASSERT_TRUE(RecordingStartTime(*movie, t));
        EXPECT_EQ(t, (SystemTime{2024, 5, 5, 17, 12, 0, 3, 0})) << FamilyName(family);
    }
}

TEST_F(TelemetryTest, RecorderMovieTest) {
    test::TempDir dir;
    auto write = [&](const std::string& name, const Bytes& b) {
        test::WriteFile(dir / name, b);
        return (dir / name).string();
    };
    // The marker must lie within the last 85 bytes for KV20 or the last 97 bytes for KV21, the
    // file must have "ftyp" at bytes 4 to 7, and it must be at least 260 bytes long.
    const Bytes kv20Movie = test::Movie(test::OneCamera(), true,
                                        test::Block(test::HeaderKV20(), 1, test::Records(true, 1)));
    // "CSOEND" in the last 85 bytes (KV20) or 97 bytes (KV21), NULs read as spaces.
    Bytes tail85 = kv20Movie;
    // Seventy-nine padding bytes put the marker exactly 85 bytes from the end.
    test::PutZeros(tail85, 85 - 6);
    // Eighty-one padding bytes put the marker past the KV20 window but inside the KV21 window.
    Bytes tail86 = kv20Movie;
    test::PutZeros(tail86, 86 - 6 + 1);
    Bytes tail97 = kv20Movie;
    test::PutZeros(tail97, 97 - 6);
    // Changing byte 4 from 'f' to 'F' shows that the ftyp check is case sensitive.
    Bytes noFtyp = kv20Movie;
    noFtyp[4] = 'F';
    // A 200-byte file fails even though both markers are in place.
    Bytes shortFile(200, ' ');
    std::memcpy(shortFile.data() + 4, "ftyp", 4);
    std::memcpy(shortFile.data() + 190, "CSOEND", 6);

    struct Case {
        const char* what;
        Bytes bytes;
        bool kv20, kv21;
    };
    const Case cases[] = {
        {"movie", kv20Movie, true, true},
        {"marker 85 bytes back", tail85, true, true},
        {"marker further back", tail86, false, true},
        {"marker 97 bytes back", tail97, false, true},
        {"no ftyp", noFtyp, false, false},
        {"shorter than 260 bytes", shortFile, false, false},
        {"empty", {}, false, false},
    };
    for (const Case& c : cases) {
        std::string path = write("m.mp4", c.bytes);
        family_ = Family::KV20;
        EXPECT_EQ(IsRecorderMovie(path, family_), c.kv20) << c.what;
        family_ = Family::KV21;
        EXPECT_EQ(IsRecorderMovie(path, family_), c.kv21) << c.what;
    }
    // Both a missing file and a directory test false.
    EXPECT_FALSE(IsRecorderMovie((dir / "missing.mp4").string(), family_));
    EXPECT_FALSE(IsRecorderMovie(dir.path().string(), family_));
}

TEST_F(TelemetryTest, HolderTakesThePrefetchedSetAndRouteListCollectsPoints) {
    test::TempDir dir;
    auto write = [&](const std::string& name, int records) {
        test::WriteFile(dir / name, test::Movie(test::OneCamera(), true,
                                                test::Block(test::HeaderKV20(), static_cast<uint16_t>(records),
                                                            test::Records(true, records))));
        return (dir / name).string();
    };
    const std::string a = write("a.mp4", 30), b = write("b.mp4", 20);

    // The counter given to the holder stays 0 through the prefetched load below.
    std::atomic<int> counter{0};
    TelemetryHolder holder(&counter);
    // Prefetching parses b ahead of time, so the later load with the same path takes that set
    // instead of reading the file, which has been deleted by then.
    ASSERT_TRUE(holder.PrefetchTelemetry(b, family_));
    // The prefetched set is taken over even though the file is gone by now.
    std::filesystem::remove(b);
    // The 20 samples are spread over 60 frames, so sample 19 lands on frame 57.
    ASSERT_TRUE(holder.LoadTelemetry(b, 60, family_));
    holder.WithActive([](const sSENSORSET& s) {
        EXPECT_EQ(s.samples.size(), 20u);
        EXPECT_EQ(s.frameMap.size(), 60u);
        EXPECT_EQ(s.samples[19].frameIndex, 57);
    });
    EXPECT_EQ(counter.load(), 0);
    // Not prefetched: parsed; a missing file fails and leaves an empty set.
    ASSERT_TRUE(holder.LoadTelemetry(a, 30, family_));
    holder.WithActive([](const sSENSORSET& s) { EXPECT_EQ(s.samples.size(), 30u); });
    // b is now gone and no longer prefetched, so the load fails and leaves the active set empty.
    EXPECT_FALSE(holder.LoadTelemetry(b, 30, family_));
    holder.WithActive([](const sSENSORSET& s) { EXPECT_TRUE(s.samples.empty()); });
    sSENSORHEADER h;
    EXPECT_TRUE(holder.ReadTelemetryHeader(a, family_, h));
    EXPECT_EQ(h.mode, 'N');
    // Unloading leaves the active set marked as not loaded.
    holder.UnloadTelemetry();
    holder.WithActive([](const sSENSORSET& s) { EXPECT_FALSE(s.loaded); });

    // Prefetches racing each other end with the last one's set and no crash.
    std::thread t1([&] { for (int i = 0; i < 20; ++i) holder.PrefetchTelemetry(a, family_); });
    // The other thread prefetches an empty path at the same time as the first thread prefetches a.
    std::thread t2([&] { for (int i = 0; i < 20; ++i) holder.PrefetchTelemetry("", family_); });
    t1.join();
    t2.join();
    // After the race, one more prefetch of a is made and then taken over by the load.
    EXPECT_TRUE(holder.PrefetchTelemetry(a, family_));
    EXPECT_TRUE(holder.LoadTelemetry(a, 30, family_));

    RouteList route;
    const std::string c = write("c.mp4", 5);
    // Each entry uses its front path, or its rear path when the front is empty; the entry with
    // both paths empty adds nothing. Thirty points from a plus five from c make 35.
    ASSERT_TRUE(route.LoadRoutePoints({{a, "", Family::KV20}, {"", c, Family::KV20}, {"", "", Family::KV20}}));
    route.WithPoints([](const std::vector<sGPSPOINT>& points) {
        ASSERT_EQ(points.size(), 35u);
        EXPECT_EQ(points[29].recordIndex, 29);
        EXPECT_EQ(points[30].recordIndex, 0);  // restarts for every movie
        for (const sGPSPOINT& p : points) EXPECT_EQ(p.sample, nullptr);
    });
    // Loading stops at the missing file and reports failure; c's 5 points are kept, and a, which
    // comes after the missing file, is not added.
    EXPECT_FALSE(route.LoadRoutePoints(
        {{c, "", Family::KV20}, {(dir / "gone.mp4").string(), "", Family::KV20}, {a, "", Family::KV20}}));
    route.WithPoints([](const std::vector<sGPSPOINT>& points) { EXPECT_EQ(points.size(), 5u); });
}

}  // namespace
}  // namespace quillar
