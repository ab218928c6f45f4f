// Splitting combined movies and saving recordings, on real mkcard movies.
#include <gtest/gtest.h>

#include "mp4/Save.h"
#include "mp4/Split.h"
#include "mp4/join_fixtures.h"

namespace quillar {
namespace {

using namespace quillar::test;
using mkcard::Camera;
using mkcard::Family;

// Reads the whole file as raw bytes in binary mode, so outputs can be compared byte for byte with
// their sources.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Lists the folder's file names sorted, so the expected lists below do not depend on the order the
// directory iterator returns entries in.
std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Writes a combined movie with a 192x192 front picture and a 320x180 rear one, a key frame every
// fifth frame and frame marks counting up from 40; samplesPerChunk is handed to the writer
// unchanged.
MovieInfo WriteCombined(const std::filesystem::path& file, int samplesPerChunk = 1, int frames = 15) {
    MovieSpec movieSpec;
    movieSpec.camera = Camera::Combined;
    movieSpec.width = movieSpec.height = 192;
    movieSpec.rearWidth = 320;
    movieSpec.rearHeight = 180;
    movieSpec.frames = frames;
    movieSpec.keyInterval = 5;
    movieSpec.samplesPerChunk = samplesPerChunk;
    movieSpec.firstMark = 40;
    return mkcard::WriteMovie(movieSpec, file);
}

// Reads a big-endian 32-bit value at byte offset at of the node's data; the tests read offset 12
// and 20 of tkhd nodes and 96 of the mvhd node.
uint32_t Field(const sTAGNODE* node, size_t at) { return ReadU32BE(node->data.data() + at); }

// The parameter is the samples per chunk of the source movie, so the split is checked both with
// one sample per chunk and with several (1 and 4 below).
class SplitCombined : public testing::TestWithParam<int> {};

TEST_P(SplitCombined, GivesAFrontAndARearMovie) {
    test::TempDir dir;
    MovieInfo info = WriteCombined(dir / "001_123456_G.MP4", GetParam());
    const std::string original = ReadAll(info.path);
    MoviePtr movie = OpenMovie(info.path.string(), Family::KV20);
    ASSERT_TRUE(movie);
    // The second track header's value at offset 20 is kept as the rear duration, because the rear
    // output's movie duration must equal it while the front keeps the source's.
    const uint32_t rearDuration = Field(movie->List(kListTkhd)[1], 20);
    const uint32_t movieDuration = movie->movieDuration;
    ASSERT_TRUE(SplitCombinedMovie(*movie, (dir / "F.MP4").string(), (dir / "R.MP4").string()));
    // The source is closed before it is read again and the folder is listed.
    movie.reset();
    EXPECT_EQ(ReadAll(info.path), original);  // the source is never changed
    // Only the two outputs are added to the folder, so nothing temporary is left behind.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"001_123456_G.MP4", "F.MP4", "R.MP4"}));

    // Side 0 checks the front output and side 1 the rear: each must decode without errors, pass
    // the recorder-movie test, and hold one video stream with that camera's frame count plus the
    // full audio stream.
    for (int side = 0; side < 2; ++side) {
        auto out = dir / (side == 0 ? "F.MP4" : "R.MP4");
        SCOPED_TRACE(out.filename().string());
        EXPECT_EQ(FfmpegDecodeErrors(out), "");
        EXPECT_TRUE(IsRecorderMovie(out.string(), Family::KV20));
        auto streams = Probe(out);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0].type, "video");
        EXPECT_EQ(streams[0].frames, info.video[static_cast<size_t>(side)].frameCount);
        EXPECT_EQ(streams[1].type, "audio");
        EXPECT_EQ(streams[1].frames, info.audio.sampleCount);
        EXPECT_EQ(FrameMarks(out, 0, side == 0), MarkRun(40, info.video[static_cast<size_t>(side)].frameCount));

        MoviePtr m = OpenMovie(out.string(), Family::KV20);
        ASSERT_TRUE(m);
        // Each output is renumbered to two tracks with IDs 1 and 2, and the mvhd value at offset
        // 96 must be 3, one past the last track ID.
        ASSERT_EQ(m->List(kListTkhd).size(), 2u);
        EXPECT_EQ(Field(m->List(kListTkhd)[0], 12), 1u);
        EXPECT_EQ(Field(m->List(kListTkhd)[1], 12), 2u);
        EXPECT_EQ(Field(m->First(kListMvhd), 96), 3u);
        EXPECT_EQ(m->movieDuration, side == 0 ? movieDuration : rearDuration);
        // Takes the smallest chunk offset over every stco table; both outputs must place their
        // first chunk at 32.
        uint32_t first = UINT32_MAX;
        for (const sTAGNODE* stco : m->List(kListStco))
            for (uint32_t o : Column(stco, 4, 8, 4)) first = std::min(first, o);
        EXPECT_EQ(first, 32u);
        // Every telemetry record is carried into each output, and the first record's 79 bytes, 34
        // bytes into the payload, match the source's first record.
        EXPECT_EQ(m->First(kListGps0)->recordCount, info.records.size());
        EXPECT_EQ(ReadBytes(out, m->First(kListGps0)->payloadOffset + 34, 79), info.records[0].bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(SamplesPerChunk, SplitCombined, testing::Values(1, 4));

// A front-only movie with two tracks still splits successfully, but only the front file is
// written.
TEST(SplitCombined, TwoTrackMovieGivesOnlyTheFront) {
    test::TempDir dir;
    auto parts = WriteParts(dir.path(), Family::KV20, Camera::Front, 1);
    MoviePtr movie = OpenMovie(parts[0].info.path.string(), Family::KV20);
    ASSERT_TRUE(movie);
    ASSERT_TRUE(SplitCombinedMovie(*movie, (dir / "F.MP4").string(), (dir / "R.MP4").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "R.MP4"));
    EXPECT_EQ(FrameMarks(dir / "F.MP4", 0, true), MarkRun(0, parts[0].info.video[0].frameCount));
    EXPECT_EQ(FfmpegDecodeErrors(dir / "F.MP4"), "");
}

// The underscore before the closing letter is dropped and the suffix goes before the extension,
// whose case is kept: "001_123456_G.MP4" with "_M" gives "001_123456G_M.MP4"; SplitBaseName keeps
// any prefix and drops the extension.
TEST(SaveNames, SplitNames) {
    EXPECT_EQ(SplitOutputName("001_123456_G.MP4", "_M"), "001_123456G_M.MP4");
    EXPECT_EQ(SplitOutputName("001_123456_A.mp4", "_R"), "001_123456A_R.mp4");
    EXPECT_EQ(SplitBaseName("JB02_001_123456_G.MP4"), "JB02_001_123456G");
}

// Stands in for the save's user interface: it records every question and progress report and
// answers questions from a prepared list.
struct SaveRecorder {
    // The text id of every confirm question, in the order they were asked.
    std::vector<int> asked;
    std::vector<bool> answers;  // in order; Cancel once they run out
    std::vector<std::pair<int64_t, int64_t>> progress;
    SaveCallbacks Callbacks() {
        SaveCallbacks c;
        c.progress = [this](int64_t d, int64_t t) { progress.emplace_back(d, t); };
        // asked grows first, so its size is the 1-based number of this question; question n gets
        // answers[n-1], and any question past the list is answered false.
        c.confirm = [this](int text) {
            asked.push_back(text);
            return asked.size() <= answers.size() && answers[asked.size() - 1];
        };
        return c;
    }
};

// A folder with a combined recording, a two-file recording and a front-only recording.
struct SaveSource {
    test::TempDir dir;
    EntryVector entries;
    // Builds three entries: the combined movie with no rear path, front part 1 paired with rear
    // part 1, and front part 2 alone.
    SaveSource() {
        WriteCombined(dir / "001_123456_G.MP4");
        auto front = WriteParts(dir.path(), Family::KV20, Camera::Front, 3);
        auto rear = WriteParts(dir.path(), Family::KV20, Camera::Rear, 2);
        // Keep one combined entry, the two-file part 1 and the front-only part 2.
        entries.resize(3);
        entries[0].frontPath = (dir / "001_123456_G.MP4").string();
        entries[0].frontName = "001_123456_G.MP4";
        for (int k = 1; k < 3; ++k) {
            entries[static_cast<size_t>(k)].frontPath = front[static_cast<size_t>(k)].info.path.string();
            entries[static_cast<size_t>(k)].frontName = front[static_cast<size_t>(k)].name;
        }
        // Only entry 1 has a rear file, so only it is a two-file recording.
        entries[1].rearPath = rear[1].info.path.string();
        entries[1].rearName = rear[1].name;
        // Only the front size is filled in, taken from the file on disk; the room check below
        // depends on these sizes.
        for (auto& e : entries) e.sizes[0] = static_cast<int64_t>(std::filesystem::file_size(e.frontPath));
    }
};

TEST(SaveRecordings, SplitsCombinedAndCopiesTheRest) {
    SaveSource source;
    test::TempDir dst;
    std::atomic<bool> running{true};
    SaveRecorder rec;
    SaveResult r = SaveRecordings(source.entries, dst.path(), kCameraBoth, running, rec.Callbacks());
    ASSERT_TRUE(r.succeeded) << r.detail;
    EXPECT_TRUE(rec.asked.empty());  // nothing existed; no question about the missing rear file
    // The combined entry yields split _M and _R halves, entry 1 both of its files, and entry 2
    // only an _M file; the copies are renamed in the same way as the split halves.
    EXPECT_EQ(Names(dst.path()),
              (std::vector<std::string>{"001_123456G_M.MP4", "001_123456G_R.MP4", "002_120010A_M.MP4",
                                        "002_120010A_R.MP4", "003_120020A_M.MP4"}));
    EXPECT_EQ(ReadAll(dst / "002_120010A_R.MP4"), ReadAll(source.entries[1].rearPath));
    EXPECT_EQ(ReadAll(dst / "003_120020A_M.MP4"), ReadAll(source.entries[2].frontPath));
    // The rear half keeps its 15 frame marks, starting at 40.
    EXPECT_EQ(FrameMarks(dst / "001_123456G_R.MP4", 0, false), MarkRun(40, 15));
    // Progress is reported once per entry as done out of 3, followed by a final 100 of 100.
    EXPECT_EQ(rec.progress, (std::vector<std::pair<int64_t, int64_t>>{{1, 3}, {2, 3}, {3, 3}, {100, 100}}));

    // Again into the same folder: the split question, then one copy question for the run.
    SaveRecorder cancel;
    // Everything now exists. With no answers, the split overwrite question is answered Cancel, the
    // run ends declined, and no copy question is reached.
    r = SaveRecordings(source.entries, dst.path(), kCameraBoth, running, cancel.Callbacks());
    EXPECT_TRUE(r.declined);
    EXPECT_EQ(cancel.asked, std::vector<int>{uitext::kSplitOverwrite});
    // With yes twice there is the split question, then a single copy question that covers every
    // copied file.
    SaveRecorder yes;
    yes.answers = {true, true};
    r = SaveRecordings(source.entries, dst.path(), kCameraBoth, running, yes.Callbacks());
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(yes.asked, (std::vector<int>{uitext::kSplitOverwrite, kCopyOverwriteText}));
    // Yes to the split, no to the copy.
    SaveRecorder copyNo;
    copyNo.answers = {true, false};
    r = SaveRecordings(source.entries, dst.path(), kCameraBoth, running, copyNo.Callbacks());
    EXPECT_EQ(r.messageText, kSaveFailedText);  // a declined copy question fails the run
}

TEST(SaveRecordings, RefusesItsOwnFolderAndTooLittleRoom) {
    SaveSource source;
    std::atomic<bool> running{true};
    const auto before = Names(source.dir.path());
    const std::string front = ReadAll(source.entries[1].frontPath);
    SaveRecorder rec;
    rec.answers = {true, true};
    // Saving into the source folder fails, even when every question is answered yes.
    SaveResult r = SaveRecordings(source.entries, source.dir.path(), kCameraBoth, running, rec.Callbacks());
    EXPECT_EQ(r.messageText, kSaveFailedText);
    EXPECT_EQ(Names(source.dir.path()), before);  // nothing written, not even the split files
    // The front file that would be written onto itself keeps its bytes.
    EXPECT_EQ(ReadAll(source.entries[1].frontPath), front);

    test::TempDir dst;
    // A claimed size of 2 to the 61st bytes for one entry makes the room check fail before
    // anything is written; rfind with position 0 checks that the detail starts with the given
    // prefix.
    source.entries[2].sizes[0] = int64_t{1} << 61;
    r = SaveRecordings(source.entries, dst.path(), kCameraBoth, running, rec.Callbacks());
    EXPECT_EQ(r.messageText, kSaveFailedText);
    EXPECT_EQ(r.detail.rfind("not enough room: ", 0), 0u) << r.detail;
    EXPECT_TRUE(Names(dst.path()).empty());

    // A recording gone from its card since it was listed: the save names it.
    source.entries[2].sizes[0] = 1000;
    // The file is removed after its entry was built, and its size is put back to a small value so
    // that the room check passes and the read is what fails.
    const std::string gone = source.entries[2].frontPath;
    std::filesystem::remove(gone);
    r = SaveRecordings(source.entries, dst.path(), kCameraBoth, running, rec.Callbacks());
    EXPECT_EQ(r.messageText, kSaveFailedText);
    // The detail begins with the missing path and the system error text.
    EXPECT_EQ(r.detail.rfind("cannot read " + gone + ": No such file or directory (", 0), 0u) << r.detail;
}

TEST(SaveRecordings, CameraChoiceAndTemporaryNames) {
    SaveSource source;
    test::TempDir dst;
    {
        // A file already holds the first temporary split name; the split must choose another name
        // rather than overwrite it.
        std::ofstream(dst / "tempsplit0000_M.MP4") << "someone's file";
    }
    EntryVector splits;
    CopyOrSplitOptions options;
    // With keepNames false the split outputs get temporary names, and the copied file keeps the
    // renamed form.
    options.keepNames = false;
    ASSERT_EQ(CopyOrSplitRecordings(source.entries, dst.path(), kCameraRear, splits, options),
              CopyOrSplitResult::kSuccess);
    // Rear only: the split gives its rear half, the two-file recording its rear file, the
    // front-only recording nothing; an existing file is never taken for a temporary one.
    EXPECT_EQ(Names(dst.path()), (std::vector<std::string>{"002_120010A_R.MP4", "tempsplit0000-1_R.MP4",
                                                           "tempsplit0000_M.MP4"}));
    EXPECT_EQ(ReadAll(dst / "tempsplit0000_M.MP4"), "someone's file");
    // splits lists each split that was made, here one, with only its rear path set because only
    // the rear camera was asked for.
    ASSERT_EQ(splits.size(), 1u);
    EXPECT_EQ(splits[0].frontPath, "");
    EXPECT_EQ(splits[0].rearPath, (dst / "tempsplit0000-1_R.MP4").string());
}

}  // namespace
}  // namespace quillar

namespace quillar {
namespace {

using namespace quillar::test;

TEST(SaveRecordings, ClearedFlagStopsBeforeTheFirstRecording) {
    SaveSource source;
    test::TempDir dst;
    // The flag is already cleared when the save starts, so it reports aborted with no message text
    // and writes nothing.
    std::atomic<bool> running{false};
    SaveRecorder rec;
    SaveResult r = SaveRecordings(source.entries, dst.path(), kCameraBoth, running, rec.Callbacks());
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.messageText, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dst.path()));
}

}  // namespace
}  // namespace quillar
