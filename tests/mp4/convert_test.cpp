// Conversion for upload on mkcard movies: the converted file checked with ffprobe, its boxes
// read from the bytes, its pictures decoded (band, masks, frame marks), its sound compared
// packet by packet with the source; cancelled and failed runs; the convert command and the
// join's upload option.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "app/Settings.h"
#include "common/TempDir.h"
#include "mp4/ConvertRules.h"
#include "mp4/Mp4Reader.h"
#include "mp4/convert/ConvertJob.h"
#include "mp4/convert/YuvPanorama.h"
#include "mp4/convert_media.h"

namespace quillar {
namespace {

using test::TempDir;

// Twelve pictures per test movie. The frame-count, mark-order and progress checks below are all
// written in terms of this value.
constexpr int kFrames = 12;
// Side of the square fisheye picture. It is also the sourceWidth given to FindMarkCells, so the
// mark cells are looked up for this size.
constexpr int kSide = 320;

// Writes a kSide x kSide mkcard movie of kFrames pictures. Picture i carries the mark firstMark +
// i, which the tests read back (for example 40 + i). The returned MovieInfo provides the file size
// for movie entries.
mkcard::MovieInfo WriteFront(const std::filesystem::path& file,
                             mkcard::Camera camera = mkcard::Camera::Front, int firstMark = 0) {
    mkcard::MovieSpec movieSpec;
    movieSpec.camera = camera;
    movieSpec.width = movieSpec.height = kSide;
    movieSpec.frames = kFrames;
    movieSpec.keyInterval = 6;
    movieSpec.firstMark = firstMark;
    return mkcard::WriteMovie(movieSpec, file);
}

// A folder that does not exist counts as empty, so a run that never created its temporary folder
// passes. The error_code overloads keep the check from throwing.
bool FolderEmpty(const std::filesystem::path& dir) {
    std::error_code ec;
    return !std::filesystem::exists(dir, ec) || std::filesystem::is_empty(dir, ec);
}

// The result defaults to kFailed. progress keeps every (value, total) pair the conversion
// reported, in the order it arrived.
struct Outcome {
    ConversionResult result = ConversionResult::kFailed;
    std::string detail;
    std::vector<std::pair<int64_t, int64_t>> progress;
};

// The request is taken by value, so setting the temporary folder and preset does not touch the
// caller's copy. onProgress runs after the current pair is recorded, so run.progress.size()
// already counts it. The callback may clear running to cancel the conversion.
Outcome Convert(ConversionRequest request, const std::filesystem::path& temporary,
                std::function<void(Outcome&, std::atomic<bool>&)> onProgress = nullptr) {
    Outcome run;
    // RunConversion and onProgress share this flag by reference. Clearing it inside the progress
    // callback is how a test stops a run partway through.
    std::atomic<bool> running{true};
    request.temporaryFolder = temporary;
    // The fastest preset keeps each encode short. The picture checks use thresholds rather than
    // exact values.
    request.encoder.preset = "ultrafast";
    run.result = RunConversion(
        request, running,
        [&](int64_t v, int64_t n) {
            run.progress.emplace_back(v, n);
            if (onProgress) onProgress(run, running);
        },
        &run.detail);
    return run;
}

class ConvertTest : public ::testing::Test {
  protected:
    TempDir dir{"quillar-convert"};
    std::filesystem::path temp = dir / "cache";
};

// The expected output name is the source name with the YM01_ prefix, as ConvertedFileName gives in
// the rules test. firstMark 40 means the pictures must read 40 to 51.
TEST_F(ConvertTest, FrontMovieBecomesAMoovFirstPanoramaWithTheSourceTiming) {
    const auto source = dir / "001_123456G_M.MP4";
    const auto info = WriteFront(source, mkcard::Camera::Front, 40);
    ConversionRequest request;
    request.source = source.string();
    request.output = (dir / "YM01_001_123456G_M.MP4").string();
    Outcome run = Convert(request, temp);
    // The run's detail is printed if it fails, and every later check depends on the output
    // existing.
    ASSERT_EQ(run.result, ConversionResult::kDone) << run.detail;
    EXPECT_TRUE(FolderEmpty(temp));

    // Streams: H.264 1920 x 960 with the source's frame count and rate, AAC sound.
    auto in = test::ProbeStreams(source);
    auto out = test::ProbeStreams(request.output);
    // Exactly two streams are expected: video at index 0 and sound at index 1. The source's in[0]
    // and in[1] are read in the same order.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]["codec_name"], "h264");
    EXPECT_EQ(out[0]["width"], "1920");
    EXPECT_EQ(out[0]["height"], "960");
    EXPECT_EQ(out[0]["nb_frames"], std::to_string(kFrames));
    // The rates are compared as ffprobe's fraction text, so the output's timing must match the
    // source exactly, not just approximately.
    EXPECT_EQ(out[0]["r_frame_rate"], in[0]["r_frame_rate"]);
    EXPECT_EQ(out[0]["avg_frame_rate"], in[0]["avg_frame_rate"]);
    EXPECT_EQ(out[1]["codec_name"], "aac");
    EXPECT_EQ(out[1]["sample_rate"], in[1]["sample_rate"]);
    // Sound packets are compared by their pts and duration text, so the output keeps the source's
    // packet timing packet for packet.
    EXPECT_EQ(test::PacketTimes(request.output, "a"), test::PacketTimes(source, "a"));
    EXPECT_EQ(test::FfmpegDecodeErrors(request.output), "");

    // Boxes: ftyp, moov, mdat.
    auto boxes = test::TopLevelBoxes(request.output);
    // Checked before the first three entries are sliced out. A shorter list would otherwise read
    // past the end.
    ASSERT_GE(boxes.size(), 3u);
    // moov must come before mdat, which is the moov-first layout this test's name asks for.
    EXPECT_EQ(std::vector<std::string>(boxes.begin(), boxes.begin() + 3),
              (std::vector<std::string>{"ftyp", "moov", "mdat"}));

    // Pictures: the top third black, the frame marks in order.
    auto pictures = test::DecodeLuma(request.output);
    ASSERT_EQ(pictures.size(), size_t(kFrames));
    // Without flip the band is at the top and the mark is found through the unflipped mesh.
    const test::MarkCells cells = test::FindMarkCells(kSide, false);
    // Every cell centre must be within one texel of some panorama pixel. Otherwise sampling one
    // pixel per cell could land on a neighbouring cell.
    ASSERT_LT(cells.worstTexels, 1.0);
    for (int i = 0; i < kFrames; ++i) {
        const auto& p = pictures[size_t(i)];
        int brightest = 0;
        // Rows 0 to 319 are the top third of 960. The limit of 20 leaves room for encoder noise
        // around black.
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 1920; ++x) brightest = std::max<int>(brightest, p.At(x, y));
        EXPECT_LE(brightest, 20) << "picture " << i;
        // Reading exactly 40 + i shows the pictures are in order, with none dropped or repeated.
        EXPECT_EQ(test::ReadPanoramaMark(p, cells), 40 + i);
    }

    // Progress: (start, 100), one value per picture by the formula, then (100, 100).
    ASSERT_EQ(run.progress.size(), size_t(kFrames) + 2);
    // The first pair is (0, 100). The pairs in between use the frame count as their total, not
    // 100.
    EXPECT_EQ(run.progress.front(), (std::pair<int64_t, int64_t>(0, 100)));
    for (int w = 1; w <= kFrames; ++w)
        EXPECT_EQ(run.progress[size_t(w)],
                  (std::pair<int64_t, int64_t>(ConversionProgress(kFrames, 0, w), kFrames)));
    // The run ends with (100, 100), which the command test below treats as "done".
    EXPECT_EQ(run.progress.back(), (std::pair<int64_t, int64_t>(100, 100)));
}

// Largest minus smallest luma over a block.
int Spread(const test::LumaPicture& p, int x0, int y0, int x1, int y1) {
    // Starting at 255 and 0 lets the first pixel set both ends.
    int lo = 255, hi = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            lo = std::min<int>(lo, p.At(x, y));
            hi = std::max<int>(hi, p.At(x, y));
        }
    return hi - lo;
}

TEST_F(ConvertTest, CombinedMovieFlippedWithoutSoundAndWithMasks) {
    // A combined movie: the front picture is its first track. Flipped, the band is at the
    // bottom; the sound is replaced by silence of the same timing; the masked area, laid over
    // the frame mark, shows uniform 9 x 9 blocks where the unmasked conversion shows the mark.
    const auto source = dir / "001_123456_G.MP4";
    WriteFront(source, mkcard::Camera::Combined, 100);
    // Three tracks confirm that mkcard wrote a combined movie rather than a front-only one.
    ASSERT_EQ(MovieTrackCount(source.string(), Family::KV20), 3);
    // The flipped mesh places the mark elsewhere, so its cells are found again for flip true.
    const test::MarkCells cells = test::FindMarkCells(kSide, true);
    ASSERT_LT(cells.worstTexels, 1.0);
    // Cells 6 to 17 of the mark, with a margin: block grid starting at the area's corner.
    const int left = std::min(cells.x[6], cells.x[17]) - 20,
              right = std::max(cells.x[6], cells.x[17]) + 20;
    const int top = std::min(cells.y[6], cells.y[17]) - 20,
              bottom = std::max(cells.y[6], cells.y[17]) + 20;
    // Requires room for several whole 9-pixel blocks across the area.
    ASSERT_GT(right - left, 40);

    ConversionRequest plain;
    plain.source = source.string();
    plain.output = (dir / "plain.MP4").string();
    // Both runs are flipped and silenced, so the mask is the only difference between the plain and
    // masked outputs.
    plain.flip = true;
    plain.removeSound = true;
    ConversionRequest masked = plain;
    masked.output = (dir / "masked.MP4").string();
    masked.masks = {MaskArea{right, bottom, left, top}};  // drawn from the far corner
    // Both runs share one temporary folder, which must be empty again afterwards.
    ASSERT_EQ(Convert(plain, temp).result, ConversionResult::kDone);
    Outcome run = Convert(masked, temp);
    ASSERT_EQ(run.result, ConversionResult::kDone) << run.detail;
    EXPECT_TRUE(FolderEmpty(temp));

    auto plainPictures = test::DecodeLuma(plain.output);
    auto maskedPictures = test::DecodeLuma(masked.output);
    ASSERT_EQ(plainPictures.size(), size_t(kFrames));
    ASSERT_EQ(maskedPictures.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        const auto& p = plainPictures[size_t(i)];
        const auto& m = maskedPictures[size_t(i)];
        // The plain picture's mark must read correctly. This proves the cells and the area really
        // lie over the mark, so the uniform blocks below mean something.
        EXPECT_EQ(test::ReadPanoramaMark(p, cells), 100 + i) << "picture " << i;
        int brightest = 0;
        // When flipped, the band is rows 640 to 959, the bottom third.
        for (int y = 640; y < 960; ++y)
            for (int x = 0; x < 1920; ++x) brightest = std::max<int>(brightest, m.At(x, y));
        EXPECT_LE(brightest, 20) << "band of picture " << i;
        int plainSpread = 0;
        // Blocks step 9 from (left, top), the area's smaller corner, even though the mask was
        // given from the other corner. Only whole blocks that fit inside the area are checked.
        for (int by = top; by + 8 <= bottom; by += 9)
            for (int bx = left; bx + 8 <= right; bx += 9) {
                // Only each block's inner 7 x 7 is checked, leaving out its edges, and a spread of
                // up to 8 is allowed.
                EXPECT_LE(Spread(m, bx + 1, by + 1, bx + 7, by + 7), 8)
                    << "block " << bx << "," << by;
                // The plain spread is measured over the full 9 x 9 block. At least one block must
                // exceed 100, otherwise the masked check would prove nothing.
                plainSpread = std::max(plainSpread, Spread(p, bx, by, bx + 8, by + 8));
            }
        EXPECT_GT(plainSpread, 100) << "the unmasked picture shows the mark there";
    }

    // Silence with the source's packet timing.
    EXPECT_EQ(test::PacketTimes(masked.output, "a"), test::PacketTimes(source, "a"));
    std::string out;
    ASSERT_EQ(test::RunProgram({"ffmpeg", "-nostdin", "-v", "info", "-i", masked.output, "-map",
                                "0:a", "-af", "volumedetect", "-f", "null", "-"},
                               out),
              0);
    EXPECT_NE(out.find("max_volume: -91.0 dB"), std::string::npos) << out;
    // The same measure on the source must not report silence. This shows the silence comes from
    // removeSound and not from the source.
    ASSERT_EQ(test::RunProgram({"ffmpeg", "-nostdin", "-v", "info", "-i", source.string(), "-map",
                                "0:a", "-af", "volumedetect", "-f", "null", "-"},
                               out),
              0);
    EXPECT_EQ(out.find("max_volume: -91.0 dB"), std::string::npos) << "the source has sound";
}

TEST_F(ConvertTest, CancelledOrFailedRunsLeaveNoOutputAndNoTemporaryFile) {
    const auto source = dir / "001_123456G_M.MP4";
    WriteFront(source);
    // A file with known text. It must still hold that text after a cancelled run writes to the
    // same name.
    const auto existing = dir / "existing.MP4";
    { std::ofstream(existing) << "older file"; }

    ConversionRequest request;
    request.source = source.string();
    struct Case {
        const char* name;
        std::string output;
        bool cancel;
        ConversionResult expected;
    } cases[] = {
        {"cancelled after three pictures", (dir / "cancelled.MP4").string(), true,
         ConversionResult::kStopped},
        {"cancelled over an existing file", existing.string(), true, ConversionResult::kStopped},
        {"output folder missing", (dir / "no such folder" / "out.MP4").string(), false,
         ConversionResult::kFailed},
        {"output is the source", source.string(), false, ConversionResult::kFailed},
    };
    for (const Case& c : cases) {
        request.output = c.output;
        // The fourth recorded pair is the start pair plus three pictures. Clearing running there
        // cancels after three pictures, as the first case's name says.
        Outcome run = Convert(request, temp, [&](Outcome& r, std::atomic<bool>& running) {
            if (c.cancel && r.progress.size() == 4) running = false;
        });
        EXPECT_EQ(run.result, c.expected) << c.name;
        EXPECT_TRUE(FolderEmpty(temp)) << c.name;
        // A cancelled run must leave an existing output as it was.
        if (c.output == existing.string()) {
            std::ifstream in(existing);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            EXPECT_EQ(text, "older file");
        } else if (c.output != source.string()) {
            EXPECT_FALSE(std::filesystem::exists(c.output)) << c.name;
        }
    }
    // Nothing but the source and the older file remains beside them.
    size_t files = 0;
    // Only regular files are counted, so the cache subfolder is left out. The two files are the
    // source and existing.MP4.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2u);

    // The failures say why: a folder that is gone, a source that is gone (a pulled card).
    request.output = (dir / "no such folder" / "out.MP4").string();
    // The message names the missing parent folder, not the file, followed by the system's error
    // text.
    EXPECT_EQ(Convert(request, temp).detail,
              "cannot write into " + (dir / "no such folder").string() + ": No such file or directory");
    // A missing source stands for a card pulled out mid-session.
    request.source = (dir / "pulled.MP4").string();
    request.output = (dir / "out.MP4").string();
    EXPECT_EQ(Convert(request, temp).detail,
              "cannot read " + request.source + ": No such file or directory");
    EXPECT_TRUE(FolderEmpty(temp));

    // A file that is not a movie fails before anything is written.
    const auto garbage = dir / "garbage.MP4";
    { std::ofstream(garbage) << std::string(4096, 'x'); }
    request.source = garbage.string();
    request.output = (dir / "out.MP4").string();
    Outcome run = Convert(request, temp);
    EXPECT_EQ(run.result, ConversionResult::kFailed);
    // Some reason must be given, but its wording is not fixed.
    EXPECT_FALSE(run.detail.empty());
    EXPECT_FALSE(std::filesystem::exists(request.output));
    EXPECT_TRUE(FolderEmpty(temp));
}

TEST(ConvertRules, NamesProgressFrameRatesAndTrackCounts) {
    // A single conversion prefixes the name with YM01_. The join's upload output below uses YM02_.
    EXPECT_EQ(ConvertedFileName("001_123456G_M.MP4"), "YM01_001_123456G_M.MP4");
    EXPECT_EQ(ConvertedOutputPath("/media/out", "001_123456G_M.MP4"),
              std::filesystem::path("/media/out/YM01_001_123456G_M.MP4"));

    // 900 pictures from 0: 9 + 9 + 891 x w / 900, so 18 after the first and 909 after the last.
    EXPECT_EQ(ConversionProgress(900, 0, 1), 18);
    // 891 x 450 / 900 = 445.5, and the result is 18 + 445, so the division rounds down.
    EXPECT_EQ(ConversionProgress(900, 0, 450), 18 + 445);
    EXPECT_EQ(ConversionProgress(900, 0, 900), 909);
    // From 10 (the join's upload option): c = 9 + 90.
    EXPECT_EQ(ConversionProgress(900, 10, 0), 108);
    // The start point changes only the low end. The last picture still gives 909.
    EXPECT_EQ(ConversionProgress(900, 10, 900), 909);
    // A zero total gives 0 instead of dividing by zero.
    EXPECT_EQ(ConversionProgress(0, 0, 5), 0);
    // Large totals do not overflow.
    EXPECT_EQ(ConversionProgress(4000000, 0, 4000000), 40000 + 40000 + 3960000);

    TempDir dir("quillar-convert-rules");
    // The delta is in microseconds. The expected rate is 1000 over its whole milliseconds, so
    // 33333 and 33366 both give 1000/33, and 36364 gives 1000/36.
    struct Case {
        uint32_t delta;
        float rate;
    } cases[] = {
        {33333, 1000.0f / 33}, {33366, 1000.0f / 33}, {36364, 1000.0f / 36}, {66666, 1000.0f / 66}};
    for (const Case& c : cases) {
        mkcard::MovieSpec movieSpec;
        movieSpec.frames = 4;
        movieSpec.frameDeltaUs = c.delta;
        const auto file = dir / ("rate" + std::to_string(c.delta) + ".MP4");
        mkcard::WriteMovie(movieSpec, file);
        EXPECT_FLOAT_EQ(ConversionFrameRate(file.string(), Family::KV20), c.rate) << c.delta;
        // A default mkcard spec yields two tracks.
        EXPECT_EQ(MovieTrackCount(file.string(), Family::KV20), 2);
    }
    // A missing file gives 0 for both, not an error.
    EXPECT_EQ(ConversionFrameRate((dir / "missing.MP4").string(), Family::KV20), 0.0f);
    EXPECT_EQ(MovieTrackCount((dir / "missing.MP4").string(), Family::KV20), 0);
}

TEST(ConvertRules, RoomOnTheSourceVolume) {
    TempDir dir("quillar-convert-room");
    const auto file = dir / "001_123456G_M.MP4";
    { std::ofstream(file) << "x"; }
    sMOVIEENTRY entry;
    entry.frontPath = file.string();
    // Sizes are front then rear. 2000 bytes fits on the temporary volume.
    entry.sizes = {1000, 1000};
    EXPECT_TRUE(HasRoomOnSourceVolume(entry));
    // 2^62 bytes is more than any volume can hold, so there is no room.
    entry.sizes = {int64_t(1) << 62, 0};
    EXPECT_FALSE(HasRoomOnSourceVolume(entry));
    // Without a front file the rear file's volume counts; without either there is no room.
    entry.sizes = {-1, 1000};
    entry.rearPath = entry.frontPath;
    entry.frontPath.clear();
    EXPECT_TRUE(HasRoomOnSourceVolume(entry));
    entry.rearPath.clear();
    EXPECT_FALSE(HasRoomOnSourceVolume(entry));
}

TEST_F(ConvertTest, ConvertCommandNamesAsksConvertsAndRemembersTheFolder) {
    // Settings go under the test folder, so the check on kConvertFolder reads a fresh store.
    SetProcessSettingsFolder(dir / "settings");
    const auto card = dir / "card";
    const auto folder = dir / "out";
    std::filesystem::create_directories(card);
    std::filesystem::create_directories(folder);
    const auto front = card / "001_123456G_M.MP4";
    const auto info = WriteFront(front);
    sMOVIEENTRY entry;
    entry.frontPath = front.string();
    entry.frontName = front.filename().string();
    entry.sizes = {int64_t(info.fileSize), 0};
    entry.frameCounts = {kFrames, 0};

    ConvertCommand command;
    command.entry = entry;
    command.folder = folder;
    command.temporaryFolder = temp;
    command.encoder.preset = "ultrafast";
    std::atomic<bool> running{true};
    std::vector<std::string> events;
    ConvertCallbacks callbacks;
    // Records each question's text id and declines it.
    callbacks.confirm = [&](int text) {
        events.push_back("ask " + std::to_string(text));
        return false;
    };
    callbacks.closePlayback = [&]() { events.push_back("close"); };
    float rate = 0;
    // Records the frame rate the dialog received, then returns one mask and removeSound.
    callbacks.chooseMasks = [&](float r, std::vector<MaskArea>& masks, bool& removeSound) {
        events.push_back("dialog");
        rate = r;
        masks = {MaskArea{0, 400, 90, 490}};
        removeSound = true;
        return true;
    };
    // Only the final (100, 100) pair is recorded.
    callbacks.progress = [&](int64_t v, int64_t n) {
        if (v == 100 && n == 100) events.push_back("done");
    };

    ConvertResult result = ConvertForUpload(command, running, callbacks);
    ASSERT_TRUE(result.succeeded) << result.detail;
    const auto output = folder / "YM01_001_123456G_M.MP4";
    EXPECT_EQ(result.output, output.string());
    // There is no "ask" because no output existed yet. Playback is closed before the dialog, and
    // the completion pair arrives twice.
    EXPECT_EQ(events, (std::vector<std::string>{"close", "dialog", "done", "done"}));
    // 1000/33 is what ConversionFrameRate gives for 33 ms pictures.
    EXPECT_FLOAT_EQ(rate, 1000.0f / 33);
    EXPECT_EQ(test::ProbeStreams(output).at(0)["nb_frames"], std::to_string(kFrames));
    // Remembering the folder is the caller's part: the job leaves the settings alone.
    EXPECT_EQ(ReadSetting(setting::kFolderPath, setting::kConvertFolder), "");
    EXPECT_TRUE(FolderEmpty(temp));
    // The write time is saved to prove that a declined run leaves the output untouched.
    const auto written = std::filesystem::last_write_time(output);

    // The output exists: declining the question ends quietly before playback is touched.
    events.clear();
    result = ConvertForUpload(command, running, callbacks);
    EXPECT_TRUE(result.declined);
    EXPECT_FALSE(result.succeeded);
    // A messageText of 0 means no message is shown to the user.
    EXPECT_EQ(result.messageText, 0);
    // The existing output triggers question 186. Declining it stops the run before closePlayback,
    // so no "close" is recorded.
    EXPECT_EQ(events, (std::vector<std::string>{"ask 186"}));
    EXPECT_EQ(std::filesystem::last_write_time(output), written);

    // A cancelled dialog ends quietly; no room beside the recording fails with text 171.
    std::filesystem::remove(output);
    callbacks.chooseMasks = [](float, std::vector<MaskArea>&, bool&) { return false; };
    result = ConvertForUpload(command, running, callbacks);
    EXPECT_TRUE(result.declined);
    EXPECT_FALSE(std::filesystem::exists(output));
    // A size of 2^62 leaves no room beside the recording, so the run fails with kConvertFailed.
    command.entry.sizes = {int64_t(1) << 62, 0};
    result = ConvertForUpload(command, running, callbacks);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.messageText, uitext::kConvertFailed);
    EXPECT_FALSE(std::filesystem::exists(output));

    // A cleared running flag stops the conversion without a message or an output.
    command.entry.sizes = {int64_t(info.fileSize), 0};
    // Without a dialog callback the run still goes on to convert.
    callbacks.chooseMasks = nullptr;
    callbacks.progress = [&](int64_t, int64_t n) {
        // Only per-picture pairs carry kFrames as their total, so the flag clears after the first
        // converted picture.
        if (n == kFrames) running = false;
    };
    result = ConvertForUpload(command, running, callbacks);
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(result.messageText, 0);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_TRUE(FolderEmpty(temp));
}

TEST_F(ConvertTest, JoinUploadOptionConvertsTheJoinedFrontMovie) {
    const auto card = dir / "card";
    const auto folder = dir / "out";
    std::filesystem::create_directories(card);
    std::filesystem::create_directories(folder);
    EntryVector entries;
    for (int i = 0; i < 2; ++i) {
        const auto file = card / (i == 0 ? "001_123456G_M.MP4" : "002_123556G_M.MP4");
        // The second movie's marks continue from 12, so the joined marks run 0 to 23.
        const auto info = WriteFront(file, mkcard::Camera::Front, i * kFrames);
        sMOVIEENTRY e;
        e.frontPath = file.string();
        e.frontName = file.filename().string();
        e.sizes = {int64_t(info.fileSize), 0};
        e.frameCounts = {kFrames, 0};
        entries.push_back(e);
    }
    std::atomic<bool> running{true};
    std::vector<std::pair<int64_t, int64_t>> progress;
    int dialogs = 0;
    UploadConversionOptions options;
    options.encoder.preset = "ultrafast";
    options.temporaryFolder = temp;
    JoinCallbacks callbacks;
    callbacks.progress = [&](int64_t v, int64_t n) { progress.emplace_back(v, n); };
    callbacks.upload = MakeJoinUploadHooks(
        [&](const sMOVIEENTRY& first, float rate, std::vector<MaskArea>& masks, bool& removeSound) {
            ++dialogs;
            EXPECT_EQ(first.frontName, "001_123456G_M.MP4");
            EXPECT_FLOAT_EQ(rate, 1000.0f / 33);
            masks = {MaskArea{100, 500, 300, 600}};
            removeSound = false;
            return true;
        },
        options, running, callbacks.progress);

    JoinResult result = JoinRecordings(entries, folder, kCameraFront, true, running, callbacks);
    ASSERT_TRUE(result.succeeded) << result.detail;
    // The whole join asks only once, not once per recording.
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(result.uploadOutput, (folder / "YM02_001_123456G_M.MP4").string());
    auto streams = test::ProbeStreams(result.uploadOutput);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["width"], "1920");
    // The joined upload file holds both recordings' 24 pictures.
    EXPECT_EQ(streams[0]["nb_frames"], std::to_string(2 * kFrames));
    // The conversion reports from 10: (10, 100), then its values over the joined frame count.
    auto start = std::find(progress.begin(), progress.end(), std::pair<int64_t, int64_t>(10, 100));
    ASSERT_NE(start, progress.end());
    ASSERT_NE(start + 1, progress.end());
    // The first value after the start uses the joined frame count, 24, and start 10.
    EXPECT_EQ(*(start + 1),
              (std::pair<int64_t, int64_t>(ConversionProgress(2 * kFrames, 10, 1), 2 * kFrames)));
    EXPECT_EQ(progress.back(), (std::pair<int64_t, int64_t>(100, 100)));
    EXPECT_TRUE(FolderEmpty(temp));
}

TEST(YuvPanorama, ShowsWhatTheDisplayModelsRendererShows) {
    // A grey picture drawn by the 4:2:0 path and by the RGBA conversion renderer (R = G = B =
    // luma): same panorama, same band, within one step of rounding.
    const int W = 200, H = 180;
    // Chroma is held constant at 90 and 170 so that it can be checked in the output planes.
    std::vector<uint8_t> y(size_t(W) * H), u(size_t(W / 2) * (H / 2), 90),
        v(size_t(W / 2) * (H / 2), 170);
    RgbaImage rgba(W, H);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            // Never 0, so that black in the RGBA picture means "not covered by the mesh".
            y[size_t(r) * W + c] = uint8_t(20 + (c * 3 + r * 5 + (c * r) % 17) % 200);
            uint8_t* p = rgba.At(c, r);
            p[0] = p[1] = p[2] = y[size_t(r) * W + c];
            p[3] = 255;
        }
    for (bool flip : {false, true}) {
        YuvPanorama panorama;
        ASSERT_TRUE(panorama.SetUp(W, H, flip));
        // The output is 4:2:0: 1920 x 960 luma and 960 x 480 chroma.
        std::vector<uint8_t> oy(1920 * 960), ou(960 * 480), ov(960 * 480);
        ConstYuvPlanes in;
        in.data[0] = y.data();
        in.data[1] = u.data();
        in.data[2] = v.data();
        in.stride[0] = W;
        in.stride[1] = in.stride[2] = W / 2;
        YuvPlanes out;
        out.data[0] = oy.data();
        out.data[1] = ou.data();
        out.data[2] = ov.data();
        out.stride[0] = 1920;
        out.stride[1] = out.stride[2] = 960;
        panorama.Render(in, out, 16, {}, 2);

        ConversionRenderer renderer;
        renderer.SetUp(1920, 960, flip, true);
        std::vector<uint8_t> picture;
        ASSERT_TRUE(renderer.RenderConversionFrame(rgba.pixels.data(), W, H, nullptr, &picture,
                                                   RowOrder::kTopDown));
        int worst = 0, band = 0;
        for (int r = 0; r < 960; ++r)
            for (int c = 0; c < 1920; ++c) {
                // The R channel stands for luma because the RGBA source was written with R = G =
                // B.
                const uint8_t expected = picture[(size_t(r) * 1920 + c) * 4];
                // The band is rows 0 to 319, or rows 640 to 959 when flipped.
                const bool inBand = flip ? r >= 640 : r < 320;
                const uint8_t got = oy[size_t(r) * 1920 + c];
                if (inBand) {
                    band = std::max(band, int(got));
                    continue;
                }
                // Pixels the mesh leaves uncovered are black in both (16 here, 0 there).
                worst = std::max(worst, std::abs(int(got) - (expected == 0 ? 16 : int(expected))));
            }
        EXPECT_LE(worst, 1) << "flip " << flip;
        // The band's largest luma is exactly 16, the black the 4:2:0 path writes.
        EXPECT_EQ(band, 16) << "flip " << flip;
        // The chroma planes: the source's colour where the picture is, neutral in the band.
        EXPECT_EQ(ou[size_t(flip ? 100 : 400) * 960 + 480], 90);
        EXPECT_EQ(ov[size_t(flip ? 100 : 400) * 960 + 480], 170);
        EXPECT_EQ(ou[size_t(flip ? 400 : 100) * 960 + 480], 128);
    }
}

TEST(YuvPanorama, PixelationFollowsTheNineByNineGrid) {
    const int W = 40, H = 30;
    std::vector<uint8_t> y(size_t(W) * H), u(size_t(W / 2) * (H / 2)), v(size_t(W / 2) * (H / 2));
    // Multiplying by 7 wraps modulo 256, so neighbouring pixels differ and any change shows.
    for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(i * 7);
    for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(i * 13), v[i] = uint8_t(i * 3);
    YuvPlanes pic;
    pic.data[0] = y.data();
    pic.data[1] = u.data();
    pic.data[2] = v.data();
    pic.stride[0] = W;
    pic.stride[1] = pic.stride[2] = W / 2;
    const std::vector<uint8_t> before = y;
    // 10 wide from x 30: blocks 30..38 and 39 (clipped at the edge); 9 high from y 2: one row.
    PixelateAreaYuv(pic, W, H, MaskArea{30, 2, 39, 10});
    auto uniform = [&](int x0, int x1, int y0, int y1) {
        for (int r = y0; r <= y1; ++r)
            for (int c = x0; c <= x1; ++c)
                if (y[size_t(r) * W + c] != y[size_t(y0) * W + x0]) return false;
        return true;
    };
    EXPECT_TRUE(uniform(30, 38, 2, 10));
    EXPECT_TRUE(uniform(39, 39, 2, 10));
    // The full block and the one-column block average to different values.
    EXPECT_NE(y[2 * W + 30], y[2 * W + 39]);
    // The average is the block's integer average.
    unsigned sum = 0;
    for (int r = 2; r <= 10; ++r)
        for (int c = 30; c <= 38; ++c) sum += before[size_t(r) * W + c];
    // sum / 81 truncates, so the block takes the floor of its mean.
    EXPECT_EQ(y[2 * W + 30], uint8_t(sum / 81));
    // Outside the area nothing changed.
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c)
            if (r < 2 || r > 10 || c < 30) {
                ASSERT_EQ(y[size_t(r) * W + c], before[size_t(r) * W + c]) << c << "," << r;
            }
    // Chroma under a block is one colour.
    EXPECT_EQ(u[size_t(1) * (W / 2) + 15], u[size_t(5) * (W / 2) + 19]);
    // Areas far outside the picture change nothing and do not loop for long.
    const std::vector<uint8_t> after = y;
    // Corners close to the int range, fully outside the picture, must leave it unchanged.
    PixelateAreaYuv(pic, W, H, MaskArea{-2000000000, -2000000000, -1000, -1000});
    PixelateAreaYuv(pic, W, H, MaskArea{5000, 5000, 2000000000, 2000000000});
    EXPECT_EQ(y, after);
}

}  // namespace
}  // namespace quillar
