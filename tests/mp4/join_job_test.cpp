// The join command as a job on real mkcard movies: names, combined recordings through temporary
// split files, a joined part joined again, and every way it refuses or stops.
#include <gtest/gtest.h>

#include "mp4/JoinJob.h"
#include "mp4/join_fixtures.h"

namespace quillar {
namespace {

using namespace quillar::test;
using mkcard::Camera;
using mkcard::Family;

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A job's answers recorded: every question asked, every progress report.
struct Recorder {
    std::vector<int> asked;
    std::vector<std::pair<int64_t, int64_t>> progress;
    bool answer = true;
    int closed = 0;
    JoinCallbacks Callbacks() {
        JoinCallbacks c;
        c.progress = [this](int64_t d, int64_t t) { progress.emplace_back(d, t); };
        c.confirm = [this](int text) {
            asked.push_back(text);
            return answer;
        };
        c.closePlayback = [this] { ++closed; };
        return c;
    }
};

// Two-file recordings of both cameras in `src`: parts k = 0..count-1.
struct Recordings {
    std::vector<Part> front, rear;
    EntryVector entries;
};
Recordings TwoFileRecordings(const std::filesystem::path& src, Family family, int count) {
    Recordings r;
    r.front = WriteParts(src, family, Camera::Front, count);
    r.rear = WriteParts(src, family, Camera::Rear, count);
    r.entries = Entries(r.front, r.rear);
    for (auto& e : r.entries) {
        e.sizes[0] = static_cast<int64_t>(std::filesystem::file_size(e.frontPath));
        e.sizes[1] = static_cast<int64_t>(std::filesystem::file_size(e.rearPath));
    }
    return r;
}

TEST(JoinJob, JoinsBothCamerasUnderPrefixedNames) {
    test::TempDir src, dst;
    Recordings r = TwoFileRecordings(src.path(), Family::KV21, 3);
    Recorder rec;
    std::atomic<bool> running{true};
    JoinResult result = JoinRecordings(r.entries, dst.path(), kCameraBoth, false, running, rec.Callbacks());
    ASSERT_TRUE(result.succeeded) << result.detail;
    EXPECT_EQ(result.messageText, 0);
    EXPECT_EQ(rec.closed, 1);
    EXPECT_TRUE(rec.asked.empty());
    EXPECT_EQ(rec.progress.back(), (std::pair<int64_t, int64_t>{100, 100}));
    EXPECT_EQ(Names(dst.path()), (std::vector<std::string>{"JB03_001_120000ANN_F.MP4",
                                                           "JB03_001_120000ANN_R.MP4"}));
    CheckJoined(dst / "JB03_001_120000ANN_F.MP4", r.front, true);
    CheckJoined(dst / "JB03_001_120000ANN_R.MP4", r.rear, false);
    for (const auto& e : r.entries) EXPECT_EQ(e.selectedMark, 0);
}

// A file that was itself joined counts its parts, and joins like any other part.
TEST(JoinJob, JoinedFileJoinsAgainAndCountsItsParts) {
    test::TempDir src, dst;
    Recordings r = TwoFileRecordings(src.path(), Family::KV20, 3);
    std::atomic<bool> running{true};
    Recorder rec;
    EntryVector firstTwo(r.entries.begin(), r.entries.begin() + 2);
    ASSERT_TRUE(JoinRecordings(firstTwo, src.path(), kCameraFront, false, running, rec.Callbacks()).succeeded);
    ASSERT_TRUE(std::filesystem::exists(src / "JM02_001_120000A_M.MP4"));

    EntryVector again(2);
    again[0].frontPath = (src / "JM02_001_120000A_M.MP4").string();
    again[0].frontName = "JM02_001_120000A_M.MP4";
    again[1] = r.entries[2];
    JoinResult result = JoinRecordings(again, dst.path(), kCameraFront, false, running, rec.Callbacks());
    ASSERT_TRUE(result.succeeded) << result.detail;
    EXPECT_EQ(Names(dst.path()), (std::vector<std::string>{"JM03_001_120000A_M.MP4"}));
    CheckJoined(dst / "JM03_001_120000A_M.MP4", r.front, true);
}

// Combined recordings are split into temporary files in the destination, joined, and the
// temporary files are gone afterwards, whether the join succeeded or failed.
TEST(JoinJob, CombinedRecordingsJoinThroughTemporarySplits) {
    test::TempDir src, dst, failDst;
    std::vector<Part> fronts, rears;
    EntryVector entries;
    const char* names[] = {"001_123456_G.MP4", "002_123556_A.MP4"};
    for (int k = 0; k < 2; ++k) {
        MovieSpec movieSpec;
        movieSpec.camera = Camera::Combined;
        movieSpec.width = movieSpec.height = 192;
        movieSpec.rearWidth = 320;
        movieSpec.rearHeight = 180;
        movieSpec.frames = 12 + 4 * k;
        movieSpec.keyInterval = 4;
        movieSpec.firstMark = 100 * k;
        movieSpec.seed = static_cast<uint64_t>(3 + k);
        MovieInfo info = mkcard::WriteMovie(movieSpec, src / names[k]);
        sMOVIEENTRY e;
        e.frontPath = info.path.string();
        e.frontName = names[k];
        e.sizes[0] = static_cast<int64_t>(info.fileSize);
        entries.push_back(e);
        // What each half must hold: the picture's frames, the sound, the same records.
        MovieInfo front = info, rear = info;
        front.video = {info.video[0]};
        rear.video = {info.video[1]};
        fronts.push_back({front, names[k]});
        rears.push_back({rear, names[k]});
    }
    std::atomic<bool> running{true};
    Recorder rec;
    JoinResult result = JoinRecordings(entries, dst.path(), kCameraBoth, false, running, rec.Callbacks());
    ASSERT_TRUE(result.succeeded) << result.detail;
    EXPECT_EQ(Names(dst.path()), (std::vector<std::string>{"JB02_001_123456G_M.MP4",
                                                           "JB02_001_123456G_R.MP4"}));
    // The halves' parts are what the check compares against: split files were removed, so
    // compare frames, marks and records rather than tables.
    for (bool isFront : {true, false}) {
        auto out = dst / (isFront ? "JB02_001_123456G_M.MP4" : "JB02_001_123456G_R.MP4");
        const auto& parts = isFront ? fronts : rears;
        EXPECT_EQ(FfmpegDecodeErrors(out), "");
        std::vector<int> marks;
        long frames = 0;
        for (const Part& p : parts) {
            auto run = MarkRun(p.info.video[0].firstMark, p.info.video[0].frameCount);
            marks.insert(marks.end(), run.begin(), run.end());
            frames += p.info.video[0].frameCount;
        }
        auto streams = Probe(out);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0].frames, frames);
        EXPECT_EQ(FrameMarks(out, 0, isFront), marks);
        MoviePtr m = OpenMovie(out.string(), Family::KV20);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->First(kListGps0)->recordCount,
                  parts[0].info.records.size() + parts[1].info.records.size());
    }

    // The second recording cut short: the split fails, nothing is left behind.
    std::filesystem::resize_file(entries[1].frontPath, 4000);
    result = JoinRecordings(entries, failDst.path(), kCameraBoth, false, running, rec.Callbacks());
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.messageText, uitext::kJoinFailed);
    EXPECT_TRUE(Names(failDst.path()).empty());
}

// Replaces the handler of every picture track with a sound handler: the movie still opens and
// joins, but holds no picture.
void DropPictureHandlers(const std::filesystem::path& file) {
    std::string bytes = ReadAll(file);
    for (size_t at = bytes.find("hdlr"); at != std::string::npos; at = bytes.find("hdlr", at + 4))
        if (bytes.compare(at + 12, 4, "vide") == 0) bytes.replace(at + 12, 4, "soun");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A two-file recording followed by a combined one (and the reverse order): the combined one is
// split in the work folder, never in the output folder, and both orders join every frame.
TEST(JoinJob, TwoFileAndCombinedRecordingsJoinInEitherOrder) {
    test::TempDir src;
    const Recordings pair = TwoFileRecordings(src.path(), Family::KV20, 1);
    MovieSpec spec;
    spec.camera = Camera::Combined;
    spec.width = spec.height = 192;
    spec.rearWidth = 320;
    spec.rearHeight = 180;
    spec.frames = 16;
    spec.keyInterval = 4;
    spec.firstMark = 500;
    spec.seed = 11;
    const MovieInfo combined = mkcard::WriteMovie(spec, src / "002_120010_G.MP4");
    sMOVIEENTRY c;
    c.frontPath = combined.path.string();
    c.frontName = "002_120010_G.MP4";
    c.sizes[0] = static_cast<int64_t>(combined.fileSize);

    struct Case {
        const char* name;
        bool pairFirst;
        const char* front;
        const char* rear;
    } cases[] = {
        {"two-file first", true, "JB02_001_120000A_M.MP4", "JB02_001_120000A_R.MP4"},
        {"combined first", false, "JB02_002_120010G_M.MP4", "JB02_002_120010G_R.MP4"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        test::TempDir dst, work;
        EntryVector entries = k.pairFirst ? EntryVector{pair.entries[0], c} : EntryVector{c, pair.entries[0]};
        Recorder rec;
        JoinCallbacks callbacks = rec.Callbacks();
        callbacks.workFolder = work.path();
        std::vector<std::string> workDuring, halvesDuring, outputDuring;
        callbacks.progress = [&](int64_t, int64_t) {
            if (!workDuring.empty()) return;
            workDuring = Names(work.path());
            if (workDuring.size() == 1) halvesDuring = Names(work / workDuring[0]);
            outputDuring = Names(dst.path());
        };
        std::atomic<bool> running{true};
        const JoinResult result = JoinRecordings(entries, dst.path(), kCameraBoth, false, running, callbacks);
        ASSERT_TRUE(result.succeeded) << result.detail;
        // The combined recording's halves lie in one temporary folder (removed by the next run
        // after a kill) in the work folder.
        ASSERT_EQ(workDuring.size(), 1u);
        EXPECT_EQ(workDuring[0].rfind(".quillar-", 0), 0u) << workDuring[0];
        EXPECT_EQ(halvesDuring.size(), 2u);
        EXPECT_TRUE(outputDuring.empty());
        EXPECT_TRUE(Names(work.path()).empty());
        EXPECT_EQ(Names(dst.path()), (std::vector<std::string>{k.front, k.rear}));
        for (int side = 0; side < 2; ++side) {
            const auto out = dst / (side == 0 ? k.front : k.rear);
            const auto& pairVideo = (side == 0 ? pair.front : pair.rear)[0].info.video[0];
            const auto& combinedVideo = combined.video[static_cast<size_t>(side)];
            std::vector<int> marks = MarkRun(pairVideo.firstMark, pairVideo.frameCount);
            std::vector<int> second = MarkRun(combinedVideo.firstMark, combinedVideo.frameCount);
            if (!k.pairFirst) std::swap(marks, second);
            marks.insert(marks.end(), second.begin(), second.end());
            EXPECT_EQ(FfmpegDecodeErrors(out), "");
            EXPECT_EQ(FrameMarks(out, 0, side == 0), marks);
        }
    }
}

// A join whose output would hold no picture is a failure, with nothing written.
TEST(JoinJob, OutputWithoutPictureIsAFailure) {
    test::TempDir src, dst;
    Recordings r = TwoFileRecordings(src.path(), Family::KV21, 2);
    for (const auto& e : r.entries) DropPictureHandlers(e.frontPath);
    Recorder rec;
    std::atomic<bool> running{true};
    const JoinResult result = JoinRecordings(r.entries, dst.path(), kCameraFront, false, running, rec.Callbacks());
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.messageText, uitext::kJoinFailed);
    EXPECT_TRUE(Names(dst.path()).empty());
}

// Every refusal: 96 with nothing written, or a quiet end, and the sources as they were.
TEST(JoinJob, RefusalsLeaveNothingBehind) {
    test::TempDir src;
    Recordings r = TwoFileRecordings(src.path(), Family::KV20, 3);
    const std::string before0 = ReadAll(r.entries[0].frontPath);
    std::atomic<bool> running{true};

    {  // not enough room: a recording "larger" than the volume's free space
        test::TempDir dst;
        EntryVector e = r.entries;
        e[1].sizes[0] = int64_t{1} << 60;
        Recorder rec;
        JoinResult res = JoinRecordings(e, dst.path(), kCameraBoth, false, running, rec.Callbacks());
        EXPECT_EQ(res.messageText, uitext::kJoinFailed);
        EXPECT_EQ(res.detail.rfind("not enough room: ", 0), 0u) << res.detail;
        EXPECT_NE(res.detail.find(" MB free in " + dst.path().string()), std::string::npos) << res.detail;
        EXPECT_EQ(rec.closed, 0);  // refused before playback is touched
        EXPECT_TRUE(Names(dst.path()).empty());
    }
    {  // a part that does not open
        test::TempDir dst;
        EntryVector e = r.entries;
        e[2].rearPath = (src / "missing_R.MP4").string();
        Recorder rec;
        JoinResult res = JoinRecordings(e, dst.path(), kCameraBoth, false, running, rec.Callbacks());
        EXPECT_EQ(res.messageText, uitext::kJoinFailed);
        // As from a pulled card: the cause first, then the step that failed.
        EXPECT_EQ(res.detail, "cannot read " + e[2].rearPath +
                                  ": No such file or directory (the recordings could not be opened or joined)");
        EXPECT_TRUE(Names(dst.path()).empty());
    }
    {  // a part whose time-to-sample table has no entries
        test::TempDir dst;
        auto broken = src / "broken_M.MP4";
        std::filesystem::copy_file(r.entries[1].frontPath, broken);
        MoviePtr m = OpenMovie(broken.string(), Family::KV20);
        ASSERT_TRUE(m);
        const uint64_t countAt = m->First(kListStts)->payloadOffset + 4;
        m.reset();
        std::fstream f(broken, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(countAt));
        f.write("\0\0\0\0", 4);
        f.close();
        EntryVector e = r.entries;
        e[1].frontPath = broken.string();
        Recorder rec;
        JoinResult res = JoinRecordings(e, dst.path(), kCameraFront, false, running, rec.Callbacks());
        EXPECT_EQ(res.messageText, uitext::kJoinFailed);
        EXPECT_TRUE(Names(dst.path()).empty());
    }
    {  // cancelled between parts: ends quietly, no output
        test::TempDir dst;
        Recorder rec;
        JoinCallbacks cb = rec.Callbacks();
        cb.progress = [&](int64_t, int64_t) { running = false; };
        EntryVector e = r.entries;
        JoinResult res = JoinRecordings(e, dst.path(), kCameraBoth, false, running, cb);
        running = true;
        EXPECT_TRUE(res.aborted);
        EXPECT_EQ(res.messageText, 0);
        EXPECT_TRUE(Names(dst.path()).empty());
    }
    {  // the output exists: the question is asked; Cancel keeps the old file
        test::TempDir dst;
        {
            std::ofstream(dst / "JM03_001_120000A_M.MP4") << "old";
        }
        Recorder rec;
        rec.answer = false;
        EntryVector e = r.entries;
        JoinResult res = JoinRecordings(e, dst.path(), kCameraFront, false, running, rec.Callbacks());
        EXPECT_TRUE(res.declined);
        EXPECT_EQ(res.messageText, 0);
        EXPECT_EQ(rec.asked, std::vector<int>{uitext::kJoinOverwrite});
        EXPECT_EQ(ReadAll(dst / "JM03_001_120000A_M.MP4"), "old");
        rec.answer = true;  // OK replaces it with the joined movie
        res = JoinRecordings(e, dst.path(), kCameraFront, false, running, rec.Callbacks());
        EXPECT_TRUE(res.succeeded);
        EXPECT_GT(std::filesystem::file_size(dst / "JM03_001_120000A_M.MP4"), 1000u);
    }
    {  // a joined file alone, into its own folder, would replace its source
        EntryVector one(1);
        std::filesystem::copy_file(r.entries[0].frontPath, src / "JM02_001_120000A_M.MP4");
        one[0].frontPath = (src / "JM02_001_120000A_M.MP4").string();
        one[0].frontName = "JM02_001_120000A_M.MP4";
        const std::string own = ReadAll(one[0].frontPath);
        Recorder rec;
        JoinResult res = JoinRecordings(one, src.path(), kCameraFront, false, running, rec.Callbacks());
        EXPECT_EQ(res.messageText, uitext::kJoinFailed);
        EXPECT_EQ(ReadAll(one[0].frontPath), own);
    }
    {  // upload asked for without a conversion to hand it to
        test::TempDir dst;
        Recorder rec;
        EntryVector e = r.entries;
        JoinResult res = JoinRecordings(e, dst.path(), kCameraFront, true, running, rec.Callbacks());
        EXPECT_EQ(res.messageText, uitext::kJoinFailed);
        EXPECT_TRUE(Names(dst.path()).empty());
    }
    EXPECT_EQ(ReadAll(r.entries[0].frontPath), before0);
}

TEST(JoinJob, UploadHookGetsTheJoinedFrontMovie) {
    test::TempDir src, dst;
    Recordings r = TwoFileRecordings(src.path(), Family::KV20, 2);
    std::atomic<bool> running{true};
    Recorder rec;
    JoinCallbacks cb = rec.Callbacks();
    std::string prepared, convertedFrom, convertedTo;
    int64_t frames = 0;
    cb.upload.prepare = [&](const sMOVIEENTRY& first, const std::string& to) {
        prepared = first.frontName + " -> " + std::filesystem::path(to).filename().string();
        return true;
    };
    cb.upload.convert = [&](const std::string& from, const std::string& to, int64_t total) {
        convertedFrom = from;
        convertedTo = to;
        frames = total;
        return 0;
    };
    JoinResult res = JoinRecordings(r.entries, dst.path(), kCameraFront, true, running, cb);
    ASSERT_TRUE(res.succeeded) << res.detail;
    EXPECT_EQ(prepared, "001_120000A_M.MP4 -> YM02_001_120000A_M.MP4");
    EXPECT_EQ(convertedFrom, (dst / "JM02_001_120000A_M.MP4").string());
    EXPECT_EQ(convertedTo, (dst / "YM02_001_120000A_M.MP4").string());
    EXPECT_EQ(frames, r.front[0].info.video[0].frameCount + r.front[1].info.video[0].frameCount);
    // With the upload option the join reports against 1000: 50 and 100 leave room for it.
    EXPECT_NE(std::find(rec.progress.begin(), rec.progress.end(), std::pair<int64_t, int64_t>{100, 1000}),
              rec.progress.end());
}

}  // namespace
}  // namespace quillar
