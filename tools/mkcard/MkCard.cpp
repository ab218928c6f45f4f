// Writing one recorder movie, and a whole recorder card.
#include "tools/mkcard/MkCard.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tools/mkcard/Internal.h"

namespace quillar::mkcard {

namespace fs = std::filesystem;
using namespace detail;

// Turns a MovieSpec into one recorder MP4, and lays out a whole card of such movies with their
// surrounding files. WriteMovie checks the spec, derives the key interval and record count, builds
// the telemetry records, encodes one or two video tracks through SceneRenderer and VideoEncoder
// and, if asked, an audio track, then hands everything to WriteMp4 and works out the file and
// telemetry offsets. CardPlan produces the list of movies by calling Pair, Combined and Single in
// a fixed order; each call names its files from the running clock and then moves that clock and
// the drive distance forward, so the order of the calls decides every later name and start time.
// WriteCard creates the folders, writes the movies on two threads and then adds the marker,
// recycle, format-config, trace and unrelated files.
const char* MarkerFileName(Family family) {
    return family == Family::KV20 ? "KV20GW_KV20GS_Viewer_download.url" : "KV21GW_download.url";
}
std::string ProfileName(Profile profile) {
    switch (profile) {
        case Profile::Small:
            return "small";
        case Profile::Demo:
            return "demo";
        case Profile::Bench:
            return "bench";
    }
    return "small";
}

namespace {

// Even sizes are required because the chroma planes are half width and half height; 320×180
// passes, while 321×180 or 32×32 is rejected.
void CheckPictureSize(int w, int h, const char* what) {
    if (w < 64 || h < 64 || w > 4096 || h > 4096 || (w % 2) || (h % 2))
        throw std::runtime_error(std::string(what) +
                                 " picture size must be even and between 64 and 4096");
}

// Distance travelled at each 0.1 s of movie time (linear between records).
double TravelAtFrame(const std::vector<double>& travel, uint64_t movieUs) {
    // With no travel values the scene stays still at distance 0.
    if (travel.empty()) return 0.0;
    // pos is measured in record steps of 0.1 s; movieUs 250000 gives pos 2.5, so the result is
    // halfway between travel[2] and travel[3].
    const double pos = static_cast<double>(movieUs) / 100000.0;
    const size_t i = std::min(travel.size() - 1, static_cast<size_t>(pos));
    // Beyond the last record, i and j are both the last index, so the distance stays flat, and
    // min(1.0, f) keeps the factor from going past 1.
    const size_t j = std::min(travel.size() - 1, i + 1);
    const double f = pos - static_cast<double>(i);
    return travel[i] + (travel[j] - travel[i]) * std::min(1.0, f);
}

EncodedVideo EncodeTrack(const MovieSpec& movieSpec, int width, int height, bool fisheye,
                         int keyInterval, const std::vector<double>& travel, uint64_t sceneSeed) {
    // Each track gets its own renderer and encoder; Add copies the planes at once, so the picture
    // returned by Render only needs to stay valid until the next Render.
    SceneRenderer scene(width, height, fisheye, sceneSeed, movieSpec.grain);
    VideoEncoder encoder(width, height, movieSpec.frameDeltaUs, keyInterval, movieSpec.crf, movieSpec.fast);
    for (int i = 0; i < movieSpec.frames; ++i) {
        const uint64_t us = static_cast<uint64_t>(i) * movieSpec.frameDeltaUs;
        // Frame i shows mark firstMark + i, which WriteMovie's checks keep within 0..65535.
        encoder.Add(scene.Render(TravelAtFrame(travel, us), movieSpec.firstMark + i));
    }
    return encoder.Finish();
}

}  // namespace

MovieInfo WriteMovie(const MovieSpec& movieSpec, const fs::path& file) {
    if (movieSpec.frames < 1 || movieSpec.frames > 100000)
        throw std::runtime_error("frame count out of range");
    if (movieSpec.frameDeltaUs < 1000 || movieSpec.frameDeltaUs > 10000000)
        throw std::runtime_error("frame interval out of range");
    // The last mark is firstMark + frames − 1; for example, firstMark 65500 allows at most 36
    // frames.
    if (movieSpec.firstMark < 0 || movieSpec.firstMark + movieSpec.frames - 1 > 0xFFFF)
        throw std::runtime_error("frame marks must stay within 0..65535");
    CheckPictureSize(movieSpec.width, movieSpec.height, "main");
    if (movieSpec.camera == Camera::Combined) CheckPictureSize(movieSpec.rearWidth, movieSpec.rearHeight, "rear");

    // For example, 60 frames at 33333 µs give 1 999 980 µs.
    const uint64_t durationUs = static_cast<uint64_t>(movieSpec.frames) * movieSpec.frameDeltaUs;
    // By default there is one keyframe per second: 1e6/33333 rounds to 30 and 1e6/66666 to 15,
    // while intervals longer than 2 s would round to 0 and are raised to 1.
    const int keyInterval =
        movieSpec.keyInterval > 0 ? movieSpec.keyInterval
                             : std::max(1, static_cast<int>(std::lround(1e6 / movieSpec.frameDeltaUs)));
    // By default there is one record per whole 0.1 s, at least one: 1 999 980 µs gives 19 records.
    // An explicit count, zero included, is used as it is.
    const int recordCount =
        movieSpec.records >= 0 ? movieSpec.records : std::max(1, static_cast<int>(durationUs / 100000));

    MovieInfo info;
    info.path = fs::absolute(file);
    info.fileName = file.filename().string();
    info.start = movieSpec.start;
    info.correction = movieSpec.correction;
    info.timeLapse = movieSpec.timeLapse;
    // Without telemetry the record list stays empty, so the speed list is empty too and the audio
    // hum stays at its resting pitch.
    if (movieSpec.telemetry != TelemetryForm::None) info.records = BuildRecords(movieSpec, recordCount);
    std::vector<double> speeds;
    for (const TelemetryRecord& r : info.records) speeds.push_back(r.speedKmh);
    // Two extra travel entries make sure that TravelAtFrame still has a following value for the
    // last frame.
    const std::vector<double> travel =
        TravelAtRecords(movieSpec, static_cast<int>(durationUs / 100000) + 2);

    struct Track {
        int width, height;
        bool fisheye;
    };
    std::vector<Track> pictures;
    // Front pictures are drawn with the fisheye setting and rear pictures without it; a combined
    // movie carries the front track first, then the rear track.
    switch (movieSpec.camera) {
        case Camera::Front:
            pictures.push_back({movieSpec.width, movieSpec.height, true});
            info.camera = "front";
            break;
        case Camera::Rear:
            pictures.push_back({movieSpec.width, movieSpec.height, false});
            info.camera = "rear";
            break;
        case Camera::Combined:
            pictures.push_back({movieSpec.width, movieSpec.height, true});
            pictures.push_back({movieSpec.rearWidth, movieSpec.rearHeight, false});
            info.camera = "combined";
            break;
    }

    std::vector<EncodedVideo> videos;
    for (size_t t = 0; t < pictures.size(); ++t) {
        const Track& p = pictures[t];
        // Seeds seed × 31 + t give the two tracks of a combined movie different scenes while
        // keeping each one reproducible.
        videos.push_back(EncodeTrack(movieSpec, p.width, p.height, p.fisheye, keyInterval, travel,
                                     movieSpec.seed * 31 + t));
        VideoTrackInfo v;
        v.width = p.width;
        v.height = p.height;
        // The frame count comes from the encoded sample count, not from the spec.
        v.frameCount = static_cast<int>(videos.back().samples.size());
        v.sttsDelta = movieSpec.frameDeltaUs;
        v.keyInterval = keyInterval;
        v.fisheye = p.fisheye;
        v.firstMark = movieSpec.firstMark;
        info.video.push_back(v);
    }
    EncodedAudio audio;
    if (movieSpec.audio) audio = EncodeAudio(durationUs, movieSpec.seed, speeds);

    std::vector<TrackInput> tracks;
    for (size_t t = 0; t < videos.size(); ++t) {
        TrackInput in;
        in.video = true;
        in.width = pictures[t].width;
        in.height = pictures[t].height;
        in.deltaUs = movieSpec.frameDeltaUs;
        in.decoderConfig = videos[t].avcC;
        in.samples = &videos[t].samples;
        tracks.push_back(in);
    }
    if (movieSpec.audio) {
        TrackInput in;
        in.video = false;
        // Each AAC sample is taken to last 1024 audio samples: at 16 kHz that is 64000 µs.
        in.deltaUs =
            static_cast<uint32_t>(1024ull * 1000000ull / static_cast<uint64_t>(audio.sampleRate));
        in.decoderConfig = audio.config;
        in.sampleRate = audio.sampleRate;
        in.samples = &audio.samples;
        tracks.push_back(in);
        info.audio.present = true;
        info.audio.sampleRate = audio.sampleRate;
        info.audio.sampleCount = static_cast<int>(audio.samples.size());
        info.audio.sttsDelta = in.deltaUs;
    }
    info.trackCount = static_cast<int>(tracks.size());

    std::string block;
    if (movieSpec.telemetry != TelemetryForm::None)
        block = BuildBlock(movieSpec, info.records, info.telemetry);
    const Mp4Layout layout =
        WriteMp4(file.string(), tracks, movieSpec.family, block, movieSpec.samplesPerChunk, movieSpec.start);
    // The payload offset is fixed here at 32 and is not taken from the layout that WriteMp4
    // returns.
    info.mdatPayloadOffset = 32;
    info.mdatPayloadSize = layout.mdatPayloadSize;
    // For KV20 the block sits inside an 8-byte box header, which is counted in the size and
    // skipped by the telemetry offset; for KV21 the block follows the MP4 data directly.
    info.fileSize = layout.fileSizeBeforeTelemetry + block.size() +
                    (movieSpec.family == Family::KV20 && !block.empty() ? 8 : 0);
    if (!block.empty())
        info.telemetry.offset =
            layout.fileSizeBeforeTelemetry + (movieSpec.family == Family::KV20 ? 8 : 0);
    return info;
}

// ---- Cards ----------------------------------------------------------------------------------

namespace {

// One planned movie: where it goes, its file name, and the trigger text and role copied into its
// MovieInfo after writing.
struct Item {
    fs::path folder;  // relative to the card root
    std::string name;
    std::string triggers;
    std::string role;
    MovieSpec movieSpec;
};

struct ProfileSizes {
    int frontW, frontH, rearW, rearH;
    int crf;
    bool fast;
    int grain;
};

// Every profile uses the fast preset; only Bench adds grain. Values outside the enum fall back to
// the Small sizes.
ProfileSizes SizesOf(Profile p) {
    switch (p) {
        case Profile::Small:
            return {320, 320, 320, 180, 32, true, 0};
        case Profile::Demo:
            return {960, 960, 1280, 720, 27, true, 0};
        case Profile::Bench:
            return {1856, 1856, 1920, 1080, 23, true, 5};
    }
    return {320, 320, 320, 180, 32, true, 0};
}

// Formats the clock as HHMMSS, for example 09:30:00 as "093000"; the file names below embed this
// text.
std::string TimeText(const ClockTime& c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", c.hour, c.minute, c.second);
    return buf;
}


// Builds the list of movies of a card. The plan is the same for every profile; only sizes
// and lengths change (the bench card keeps the first three recordings).
class CardPlan {
  public:
    // The generator is seeded from the card seed, so the random Demo movie lengths repeat for the
    // same options.
    CardPlan(const CardOptions& o) : o_(o), sizes_(SizesOf(o.profile)), rng_(o.seed * 48271 + 3) {}

    // Each helper call stamps the current clock_ and then advances it, so adding, removing or
    // reordering a call shifts the names and start times of every later movie.
    std::vector<Item> Build() {
        const bool kv20 = o_.family == Family::KV20;
        fs::path day1 = "20240517_001";
        fs::path day2 = fs::path("20240518_002") / "20240518_002";
        clock_ = {2024, 5, 17, 9, 30, 0};
        folder_ = day1;
        // A correction of −1 is used for the first day; the second day switches to 9.
        correction_ = -1;

        // 1. An ordinary pair, the rear file two seconds later.
        Pair(1, 'A', 'A', "NN", "NN", 2, 33333, "pair");
        // 2. An impact; the rear file has another trigger letter and starts 3 s later; the
        //    route loses its GPS fix for a stretch.
        Pair(2, 'G', 'A', "NN", "NN", 3, 33366, "pair, rear trigger differs, GPS gap");
        // Last(2) is the front file and Last(1) the rear file of the pair just added. With 2 s at
        // 33366 µs there are 60 frames and 20 records, so the events fall on records 13, 4 and 5.
        for (Item* it : {&Last(2), &Last(1)}) {
            it->movieSpec.gpsGap = true;
            it->movieSpec.events.push_back({Records(*it) * 2 / 3, EventKind::ImpactX, 3});
            it->movieSpec.events.push_back({Records(*it) / 5, EventKind::ImpactY, 3});
            if (!kv20) it->movieSpec.events.push_back({Records(*it) / 4, EventKind::SuddenBrake, 4});
        }
        // The Bench card stops here with the four movies of the first two pairs.
        if (o_.profile == Profile::Bench) return items_;
        // 3. Manual recording.
        if (kv20) {
            // For KV20, one combined file holds both cameras where KV21 writes a pair.
            Combined(3, 'M', 36364, "combined");
        } else {
            Pair(3, 'M', 'M', "NN", "NN", 1, 36364, "pair, fixed 1000-slot telemetry");
            for (Item* it : {&Last(2), &Last(1)}) {
                it->movieSpec.telemetry = TelemetryForm::FixedSlots;
                it->movieSpec.events.push_back({Records(*it) / 3, EventKind::EmergencyStop, 2});
                it->movieSpec.events.push_back({Records(*it) / 2, EventKind::SharpSteering, 4});
            }
        }
        // Recent picks the combined movie for KV20 and both files of the pair for KV21, just as
        // the branches above created them.
        for (Item* it : Recent(kv20 ? 1 : 2))
            it->movieSpec.events.push_back({Records(*it) / 4, EventKind::Manual, 3});
        // 4. Parking (KV21: time-lapse parking).
        if (kv20) {
            Combined(4, 'P', 33333, "combined, parked");
        } else {
            Pair(4, 'P', 'P', "TN", "TN", 1, 33333, "pair, time-lapse parking");
            for (Item* it : {&Last(2), &Last(1)}) it->movieSpec.timeLapse = true;
        }
        // The parking event starts at record 0, so it covers the movie from its start.
        for (Item* it : Recent(kv20 ? 1 : 2)) it->movieSpec.events.push_back({0, EventKind::Parking, 5});
        // 5. Parking impact.
        Pair(5, 'S', 'S', "NN", "NN", 2, 33333,
             kv20 ? "pair, parked" : "pair, parked, fixed 1000-slot telemetry");
        for (Item* it : {&Last(2), &Last(1)}) {
            it->movieSpec.events.push_back({0, EventKind::Parking, 5});
            it->movieSpec.events.push_back({Records(*it) / 2, EventKind::ImpactZ, 3});
            if (!kv20) it->movieSpec.telemetry = TelemetryForm::FixedSlots;
        }
        if (!kv20) {
            // 6. Speed-camera warning flag O, with warnings and an over-speed stretch.
            Pair(6, 'A', 'A', "NO", "NO", 2, 33333, "pair, speed-camera flag");
            for (Item* it : {&Last(2), &Last(1)}) {
                it->movieSpec.events.push_back(
                    {Records(*it) / 4, EventKind::SpeedCamera, Records(*it) / 3});
                it->movieSpec.events.push_back(
                    {Records(*it) / 2, EventKind::OverSpeed, Records(*it) / 5});
                it->movieSpec.events.push_back({Records(*it) * 3 / 4, EventKind::SuddenAccel, 4});
            }
            // 7. Speed-camera letter R in the flag position: read by the trigger reading but
            //    outside the name patterns (front only).
            Single(7, 'A', "NR", Camera::Front, "", 33333,
                   "speed-camera flag R, outside the name patterns");
            // 8. Time-lapse flag without a trigger letter.
            Single(8, '_', "TN", Camera::Front, "", 33333,
                   "time-lapse flag without trigger letter");
            // Last(1) is the single front file that was just added.
            Last(1).movieSpec.timeLapse = true;
        }
        // Joined names: both cameras, and a front-only join.
        Pair(9, 'A', 'A', "NN", "NN", 0, 66666, "joined pair", "JB02_");
        Single(10, 'M', "NN", Camera::Front, "JM01_", 33333, "joined front only");
        Last(1).movieSpec.events.push_back({Records(Last(1)) / 3, EventKind::Manual, 3});
        // A lone rear file, a movie without its telemetry end marker, a non-recorder file.
        Single(11, 'S', "NN", Camera::Rear, "", 33333, "lone rear");
        Last(1).movieSpec.events.push_back({0, EventKind::Parking, 5});
        Single(12, 'A', "NN", Camera::Front, "", 33333, "no end marker");
        Last(1).movieSpec.endMarker = false;

        // Second day, two levels deep, with the time correction field.
        folder_ = day2;
        correction_ = 9;
        // The first recording of the second day runs across midnight.
        const int nightFrames = Frames(33333);
        // Starting half the movie length, rounded up to a whole second, before midnight puts
        // midnight inside the recording: 60 frames at 33333 µs give (1999980 + 1999999) / 2000000
        // = 1, so the movie starts one second before midnight.
        clock_ = AddSeconds({2024, 5, 19, 0, 0, 0},
                       -static_cast<int>((nightFrames * 33333ll + 1999999) / 2000000));
        // Passing nightFrames keeps the movie the length that the start time was computed from,
        // without drawing a new one.
        Pair(13, 'A', 'A', "NN", "NN", 1, 33333, "pair across midnight, time correction", "",
             nightFrames);
        Pair(14, 'G', 'G', "NN", "NN", 2, 33333, "pair, time correction");
        for (Item* it : {&Last(2), &Last(1)}) {
            it->movieSpec.events.push_back({Records(*it) / 2, EventKind::ImpactY, 3});
            if (!kv20) it->movieSpec.telemetry = TelemetryForm::FixedSlots;
        }
        return items_;
    }

  private:
    // Small movies last 2 s, Demo movies 30, 40, 50 or 60 s chosen at random, and Bench movies 60
    // s; for example, 2 s at 36364 µs gives lround(55.0) = 55 frames.
    int Frames(uint32_t delta) {
        double seconds = 2.0;
        if (o_.profile == Profile::Demo)
            seconds = 30.0 + static_cast<double>(rng_.Next() % 4) * 10.0;
        if (o_.profile == Profile::Bench) seconds = 60.0;
        return static_cast<int>(std::lround(seconds * 1e6 / delta));
    }
    // Uses the same whole-0.1 s count as WriteMovie's default record count, without the minimum of
    // one, so event positions fall inside the records.
    static int Records(const Item& it) {
        return static_cast<int>(static_cast<uint64_t>(it.movieSpec.frames) * it.movieSpec.frameDeltaUs /
                                100000);
    }
    // back 1 is the newest item, and back must not exceed the item count. References and pointers
    // from Last and Recent become invalid at the next push_back, so they are used before another
    // movie is added.
    Item& Last(size_t back) { return items_[items_.size() - back]; }
    std::vector<Item*> Recent(size_t n) {
        std::vector<Item*> out;
        for (size_t i = 1; i <= n; ++i) out.push_back(&Last(i));
        return out;
    }

    // Copies the current correction_ and drive_ into the spec, so they must be set before the
    // helper that calls this.
    MovieSpec Base(char trigger, uint32_t delta, int frames) {
        MovieSpec s;
        s.family = o_.family;
        s.width = sizes_.frontW;
        s.height = sizes_.frontH;
        s.rearWidth = sizes_.rearW;
        s.rearHeight = sizes_.rearH;
        s.frameDeltaUs = delta;
        s.frames = frames;
        s.crf = sizes_.crf;
        s.fast = sizes_.fast;
        s.grain = sizes_.grain;
        s.trigger = trigger;
        s.correction = correction_;
        s.driveStartSeconds = drive_;
        s.seed = o_.seed;
        s.version = o_.family == Family::KV20 ? "V10203" : "V20105";
        return s;
    }

    // KV20 names leave out the flags. Number 1 at 09:30:00 with trigger A gives
    // "001_093000A_M.MP4" for KV20, and with flags NN gives "001_093000ANN_F.MP4" for KV21; a
    // prefix such as "JB02_" is placed in front.
    std::string Name(int number, const ClockTime& t, char trigger, const std::string& flags,
                     char camera, const std::string& prefix) const {
        char buf[64];
        if (o_.family == Family::KV20)
            std::snprintf(buf, sizeof buf, "%s%03d_%s%c_%c.MP4", prefix.c_str(), number,
                          TimeText(t).c_str(), trigger, camera);
        else
            std::snprintf(buf, sizeof buf, "%s%03d_%s%c%s_%c.MP4", prefix.c_str(), number,
                          TimeText(t).c_str(), trigger, flags.c_str(), camera);
        return buf;
    }

    // A time-lapse movie counts as 15 times its played length. The clock moves by the length
    // rounded up plus a 3 s gap, so a 1.99998 s movie moves it by 5 s, while drive_ adds the exact
    // value plus 3.
    void Advance(const MovieSpec& s) {
        const double seconds =
            static_cast<double>(s.frames) * s.frameDeltaUs / 1e6 * (s.timeLapse ? 15 : 1);
        clock_ = AddSeconds(clock_, static_cast<int>(std::ceil(seconds)) + 3);
        drive_ += seconds + 3;
    }

    void Pair(int number, char frontTrigger, char rearTrigger, const std::string& frontFlags,
              const std::string& rearFlags, int rearLag, uint32_t delta, const std::string& role,
              const std::string& prefix = "", int fixedFrames = -1) {
        // Both files of a pair share the same frame interval and frame count.
        const int frames = fixedFrames > 0 ? fixedFrames : Frames(delta);
        const char frontLetter = o_.family == Family::KV20 ? 'M' : 'F';
        Item front{folder_, Name(number, clock_, frontTrigger, frontFlags, frontLetter, prefix),
                   std::string(1, frontTrigger) + (o_.family == Family::KV21 ? frontFlags : ""),
                   role, Base(frontTrigger, delta, frames)};
        front.movieSpec.start = clock_;
        front.movieSpec.camera = Camera::Front;
        const ClockTime rearStart = AddSeconds(clock_, rearLag);
        // Unprefixed pairs always name the rear file from its own start time; a joined pair shares
        // the front time unless the trigger or the lag differs.
        const bool rearDiffers = rearTrigger != frontTrigger || rearLag != 0;
        Item rear{folder_,
                  Name(number, prefix.empty() || rearDiffers ? rearStart : clock_, rearTrigger,
                       rearFlags, 'R', prefix),
                  std::string(1, rearTrigger) + (o_.family == Family::KV21 ? rearFlags : ""), role,
                  Base(rearTrigger, delta, frames)};
        rear.movieSpec.start = rearStart;
        rear.movieSpec.camera = Camera::Rear;
        rear.movieSpec.width = sizes_.rearW;
        rear.movieSpec.height = sizes_.rearH;
        // The rear file's drive position is offset by the same lag as its start time, and it uses
        // its own seed so its telemetry differs from the front's.
        rear.movieSpec.driveStartSeconds = drive_ + rearLag;
        rear.movieSpec.seed = o_.seed + 1000;
        // Only the front movie advances the clock, so the next recording starts 3 s after the
        // front file ends, whatever the rear lag.
        Advance(front.movieSpec);
        items_.push_back(front);
        items_.push_back(rear);
    }

    void Combined(int number, char trigger, uint32_t delta, const std::string& role) {
        char buf[64];
        // Combined names carry no prefix, flags or camera letter; the trigger letter comes last,
        // as in "003_093012M.MP4" style names without the underscore camera part.
        std::snprintf(buf, sizeof buf, "%03d_%s_%c.MP4", number, TimeText(clock_).c_str(), trigger);
        Item it{folder_, buf, std::string(1, trigger), role, Base(trigger, delta, Frames(delta))};
        it.movieSpec.start = clock_;
        it.movieSpec.camera = Camera::Combined;
        Advance(it.movieSpec);
        items_.push_back(it);
    }

    void Single(int number, char trigger, const std::string& flags, Camera camera,
                const std::string& prefix, uint32_t delta, const std::string& role) {
        // Rear files are lettered R; front files are lettered M for KV20 and F for KV21.
        const char letter = camera == Camera::Rear ? 'R' : (o_.family == Family::KV20 ? 'M' : 'F');
        Item it{folder_, Name(number, clock_, trigger, flags, letter, prefix),
                std::string(1, trigger) + (o_.family == Family::KV21 ? flags : ""), role,
                Base(trigger, delta, Frames(delta))};
        it.movieSpec.start = clock_;
        it.movieSpec.camera = camera;
        if (camera == Camera::Rear) {
            it.movieSpec.width = sizes_.rearW;
            it.movieSpec.height = sizes_.rearH;
        }
        Advance(it.movieSpec);
        items_.push_back(it);
    }

    CardOptions o_;
    ProfileSizes sizes_;
    Rng rng_;
    std::vector<Item> items_;
    fs::path folder_;
    ClockTime clock_;
    int correction_ = -1;
    double drive_ = 0;
};

// Binary mode keeps the CRLF line ends byte for byte; the state check after flush turns a failed
// write into an exception.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// Accepts only a missing or empty folder, so the manifest describes every file in the card; a
// missing folder and its parents are created.
CardManifest WriteCard(const CardOptions& options, const fs::path& outDir) {
    if (outDir.empty()) throw std::runtime_error("no output folder given");
    std::error_code ec;
    if (fs::exists(outDir, ec)) {
        if (!fs::is_directory(outDir, ec))
            throw std::runtime_error(outDir.string() + " exists and is not a folder");
        if (!fs::is_empty(outDir, ec)) throw std::runtime_error(outDir.string() + " is not empty");
    } else if (!fs::create_directories(outDir, ec) || ec) {
        throw std::runtime_error("cannot create " + outDir.string() + ": " + ec.message());
    }

    CardManifest m;
    m.root = fs::absolute(outDir).lexically_normal();
    m.family = options.family;
    m.profile = options.profile;
    const bool kv20 = options.family == Family::KV20;

    // All recording folders are created before the threads start, so the workers only write files.
    std::vector<Item> items = CardPlan(options).Build();
    for (const Item& it : items) fs::create_directories(m.root / it.folder);
    // The third date folder is listed in the manifest but receives no recordings.
    m.dateFolders = {m.root / "20240517_001", m.root / "20240518_002", m.root / "20240519_003"};
    fs::create_directories(m.root / "20240519_003");  // a date folder without recordings

    // Movies, two at a time (each movie's bytes depend only on its own description).
    std::vector<MovieInfo> infos(items.size());
    // Each worker claims the next unwritten index atomically. Results go to their own slot, so the
    // manifest order follows the plan whichever thread finishes first.
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto worker = [&] {
        for (;;) {
            const size_t i = next++;
            if (i >= items.size()) return;
            try {
                infos[i] = WriteMovie(items[i].movieSpec, m.root / items[i].folder / items[i].name);
                infos[i].triggers = items[i].triggers;
                infos[i].role = items[i].role;
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock);
                // Only the first exception is kept. Setting next to the item count stops both
                // threads from starting new movies, although a movie already in progress in the
                // other thread still finishes.
                if (!failure) failure = std::current_exception();
                next = items.size();
            }
        }
    };
    // The spawned thread and the calling thread together make the two workers.
    std::thread second(worker);
    worker();
    second.join();
    // The error is rethrown only after the join; movies written before the failure stay on disk.
    if (failure) std::rethrow_exception(failure);
    m.movies = std::move(infos);

    // Product marker file.
    m.marker = m.root / MarkerFileName(options.family);
    WriteText(m.marker, "[InternetShortcut]\r\nURL=https://downloads.example.invalid/viewer/\r\n");

    // Recycle folder with numbered names already in it.
    const fs::path recycle = m.root / "Delete Folder";
    fs::create_directories(recycle);
    // The recycle folder holds a different set of names for each family.
    const std::vector<std::string> recycled =
        kv20 ? std::vector<std::string>{"TEMP0000.DAT", "TEMP0002.DAT"}
             : std::vector<std::string>{"NTM0003F.DAT", "NTM0003R.DAT", "NTM0005F.DAT",
                                        "PTM0001F.DAT"};
    for (const std::string& name : recycled) {
        WriteText(recycle / name, "recycled recording " + name + "\n");
        m.deleteFolderFiles.push_back(recycle / name);
    }

    // GPS data file: the data version is the six characters at byte 33.
    m.formatConfig = m.root / "DRFormatConfig.dfc";
    m.dataVersion = "240401";
    // Pads the header with spaces to 33 bytes so the six-character version starts at byte 33, then
    // pads the whole file to 64 bytes.
    std::string dfc = "DRFC0100";
    dfc.resize(33, ' ');
    dfc += m.dataVersion;
    dfc.resize(64, ' ');
    WriteText(m.formatConfig, dfc);

    // The trace file is written only when the options ask for it.
    if (options.withTrace) {
        m.trace = m.root / "pvtrace.txt";
        WriteText(m.trace, "parking voltage trace\n12.6V\n12.5V\n12.4V\n");
    }

    // Things that are not recordings.
    m.unrelatedFolder = m.root / "DCIM";
    fs::create_directories(m.unrelatedFolder / "100MEDIA");
    // A file named like a photo whose content is not a real picture.
    const std::string jpeg =
        std::string("\xFF\xD8\xFF\xE0", 4) + "not a real picture" + std::string("\xFF\xD9", 2);
    WriteText(m.unrelatedFolder / "100MEDIA" / "IMG_0001.JPG", jpeg);
    m.otherFiles.push_back(m.unrelatedFolder / "100MEDIA" / "IMG_0001.JPG");
    // A text file inside a recording folder, listed among the other files so that it can be told
    // apart from the movies.
    WriteText(m.root / "20240517_001" / "memo.txt", "notes about the drive\n");
    m.otherFiles.push_back(m.root / "20240517_001" / "memo.txt");
    return m;
}

}  // namespace quillar::mkcard
