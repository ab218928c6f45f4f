/*
 * Tests deleting recordings. On a folder declared a card through QUILLAR_CARD_ROOTS that also
 * holds a "Delete Folder", files are moved into that folder under numbered recycle names:
 * TEMPnnnn.DAT for KV20, or NTMnnnnF/R and PTMnnnnF/R for KV21. Anywhere else they go to the
 * desktop trash under the overridden HOME and XDG_DATA_HOME. Each movie's bytes name its own file,
 * so the tests can follow every move by reading contents, and they also check callback order and
 * result fields. Choosing numbers, collecting used numbers, single-file moves, removing empty
 * folders and renumbering the list are also tested on their own.
 */
#include "catalogue/Deletion.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "common/TempDir.h"
#include "platform/ScopedEnv.h"

namespace quillar {
namespace {
namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// Reads the whole file as bytes; for a missing file the stream fails and the iterator range is
// empty, so a content check fails instead of throwing.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& file, const std::string& text) {
    // Parent folders are created first so a test can write straight into a date folder that does
    // not exist yet.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Writes a movie file whose bytes name it, so a moved file can be recognised.
fs::path Movie(const fs::path& folder, const std::string& name) {
    WriteText(folder / name, "bytes of " + name);
    return folder / name;
}

// An empty rear path gives empty rear path and name strings, which is how single-file recordings
// are built here.
sMOVIEENTRY MakeEntry(Family family, const fs::path& front, const fs::path& rear) {
    sMOVIEENTRY e;
    e.family = family;
    e.frontPath = front.string();
    e.frontName = front.filename().string();
    e.rearPath = rear.string();
    e.rearName = rear.filename().string();
    return e;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    // Sorted so comparisons do not depend on the order the directory listing happens to return.
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary card (a folder declared removable, with its recycle folder) and a temporary home
// whose trash receives what is deleted outside the card.
class DeletionTest : public ::testing::Test {
  protected:
    // Only the recycle folder needs creating; TempDir makes the card root. The recycle folder's
    // presence is what makes the card count, as the test at the end of
    // CollectsOnlyRecognisedNamesOfTheFamily shows.
    void SetUp() override {
        fs::create_directories(recycle_);
    }
    // A recording of the family under test.
    sMOVIEENTRY Entry(const fs::path& front, const fs::path& rear = {}) const {
        // Reads family_ at call time, so a test switches family by assigning family_ before it
        // builds entries.
        return MakeEntry(family_, front, rear);
    }

    DeleteResult Run(const EntryVector& chosen, DeleteCallbacks callbacks = {}) {
        // A fresh flag set to true means Run is never stopped; the stop test calls
        // DeleteRecordings directly with its own flag.
        std::atomic<bool> running{true};
        return DeleteRecordings(chosen, running, callbacks);
    }

    TempDir card_{"quillar-card"};
    TempDir home_{"quillar-home"};
    // The environment overrides are declared after the TempDirs whose paths they read, so those
    // folders are built first and destroyed only after the variables are restored.
    ScopedEnv cards_{"QUILLAR_CARD_ROOTS", card_.path().string()};
    ScopedEnv homeEnv_{"HOME", home_.path().string()};
    ScopedEnv dataEnv_{"XDG_DATA_HOME", (home_.path() / "data").string()};
    fs::path recycle_ = card_.path() / "Delete Folder";
    // Matches the XDG_DATA_HOME override above, so deletions off the card land in this temporary
    // trash and never in the real one.
    fs::path trash_ = home_.path() / "data" / "Trash";
    Family family_ = Family::KV20;
};

TEST_F(DeletionTest, NextRecycleNumberFollowsEachFamilysGapRule) {
    struct Case {
        Family model;
        RecycleNumberSet set;
        std::int32_t next;
    };
    // The KV20 cases expect the smallest free number ({0,1,2,5} gives 3, {1,2} gives 0, {9999}
    // gives 0). The KV21 cases expect the largest free number below the largest used one
    // ({0,1,2,5} gives 4, {3,4,5} gives 2), or one past the largest when none below is free
    // ({0,1,2} gives 3, {7} gives 6).
    const Case cases[] = {
        {Family::KV20, {}, 0},        {Family::KV20, {0, 1, 2, 5}, 3}, {Family::KV20, {1, 2}, 0},
        {Family::KV20, {0, 1}, 2},    {Family::KV20, {0, 2}, 1},       {Family::KV20, {9999}, 0},
        {Family::KV21, {}, 0},        {Family::KV21, {0, 1, 2, 5}, 4}, {Family::KV21, {3, 4, 5}, 2},
        {Family::KV21, {0, 1, 2}, 3}, {Family::KV21, {3, 5}, 4},       {Family::KV21, {0}, 1},
        {Family::KV21, {7}, 6},
    };
    for (const Case& c : cases) {
        family_ = c.model;
        EXPECT_EQ(NextRecycleNumber(c.set, c.model), c.next)
            << FamilyName(c.model) << " set size " << c.set.size();
    }
}

TEST_F(DeletionTest, CollectsOnlyRecognisedNamesOfTheFamily) {
    // For KV20 a lower-case extension still counts (TEMP0000.dat), but a lower-case prefix, two
    // digits or an extra suffix do not. For KV21 every NTM/PTM name counts, including the one with
    // a question mark in the letter place.
    for (const char* name :
         {"TEMP0002.DAT", "TEMP0000.dat", "TEMP12.DAT", "temp0003.DAT", "TEMP0004.DAT.bak",
          "NTM0005F.DAT", "NTM0003F.dat", "NTM0007R.DAT", "PTM0001F.DAT", "PTM0009?.DAT"})
        WriteText(recycle_ / name, "x");
    fs::create_directory(recycle_ / "TEMP0006.DAT");  // a folder is not a recycle file
    // This path is never created; only its location on the card matters for collecting.
    fs::path onCard = card_ / "20240101_001" / "001_120000_A.MP4";

    family_ = Family::KV20;
    // KV20 collects only TEMP names, so the NTM and PTM files on the same card are ignored.
    RecycleNumbers kv20 = CollectRecycleNumbers(onCard, family_);
    EXPECT_EQ(kv20.temp, (RecycleNumberSet{0, 2}));
    EXPECT_TRUE(kv20.ntm.empty());

    family_ = Family::KV21;
    RecycleNumbers kv21 = CollectRecycleNumbers(onCard, family_);
    EXPECT_TRUE(kv21.temp.empty());
    // Every camera letter holds its number: a pair needs the number free for both names.
    EXPECT_EQ(kv21.ntm, (RecycleNumberSet{3, 5, 7}));
    EXPECT_EQ(kv21.ptm, (RecycleNumberSet{1, 9}));

    // Off the card, or on a card without a recycle folder: nothing.
    TempDir elsewhere;
    EXPECT_TRUE(CollectRecycleNumbers(elsewhere / "x.MP4", family_).ntm.empty());
    EXPECT_FALSE(IsRecorderCard(elsewhere / "x.MP4"));
    EXPECT_TRUE(IsRecorderCard(onCard));
    fs::remove_all(recycle_);
    EXPECT_FALSE(IsRecorderCard(onCard));
}

// Worked trace: TEMP {0,2} is taken. b is handled first and gets the gap 1; the set becomes
// {0,1,2}, so a gets 3.
TEST_F(DeletionTest, KV20CombinedMoviesGetDistinctTempNumbersAndEmptyFoldersGo) {
    family_ = Family::KV20;
    WriteText(recycle_ / "TEMP0000.DAT", "old 0");
    WriteText(recycle_ / "TEMP0002.DAT", "old 2");
    fs::path a = Movie(card_ / "20240101_001", "001_120000_A.MP4");
    fs::path b = Movie(card_ / "20240101_002", "002_130000_G.MP4");
    WriteText(card_ / "20240101_002" / "notes.txt", "stays");
    EntryVector chosen = {Entry(a), Entry(b)};
    // Distinct serials let the recordingRemoved events show the reverse order ("row 9" before "row
    // 4").
    chosen[0].listSerial = 4;
    chosen[1].listSerial = 9;

    std::vector<std::string> events;
    DeleteCallbacks callbacks;
    callbacks.closePlayback = [&] { events.push_back("close playback"); };
    callbacks.beforeRecording = [&](const sMOVIEENTRY& e) {
        events.push_back("close " + e.frontName);
    };
    callbacks.recordingRemoved = [&](const sMOVIEENTRY& e) {
        events.push_back("row " + std::to_string(e.listSerial));
    };
    callbacks.progress = [&](int64_t done, int64_t total) {
        events.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
    };
    DeleteResult result = Run(chosen, callbacks);

    ASSERT_TRUE(result.succeeded) << result.detail;
    // A message text of 0 means no message is shown after a full success.
    EXPECT_EQ(result.messageText, 0);
    // From the last chosen to the first: b takes the gap, a the next free number.
    EXPECT_EQ(ReadText(recycle_ / "TEMP0001.DAT"), "bytes of 002_130000_G.MP4");
    EXPECT_EQ(ReadText(recycle_ / "TEMP0003.DAT"), "bytes of 001_120000_A.MP4");
    EXPECT_EQ(ReadText(recycle_ / "TEMP0000.DAT"), "old 0");
    EXPECT_EQ(ReadText(recycle_ / "TEMP0002.DAT"), "old 2");
    // a's date folder is left empty and is removed, while b's folder keeps notes.txt and stays.
    EXPECT_FALSE(fs::exists(card_ / "20240101_001"));
    EXPECT_EQ(Names(card_ / "20240101_002"), std::vector<std::string>{"notes.txt"});
    // Nothing left the card, so the trash folder is never even created.
    EXPECT_FALSE(fs::exists(trash_));
    // Playback closes once, before the first file is touched.
    const std::vector<std::string> expected = {"close playback",
                                               "close 002_130000_G.MP4",
                                               "row 9",
                                               "progress 1/2",
                                               "close 001_120000_A.MP4",
                                               "row 4",
                                               "progress 2/2",
                                               "progress 2/2"};
    EXPECT_EQ(events, expected);
    ASSERT_EQ(result.removed.size(), 2u);
}

TEST_F(DeletionTest, KV20FullRecycleFolderFailsAndMovesNothing) {
    family_ = Family::KV20;
    // Every number from 0 to kMaxRecycleNumber is taken, so no recycle name is free.
    for (int n = 0; n <= kMaxRecycleNumber; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "TEMP%04d.DAT", n);
        std::ofstream(recycle_ / name).put('x');
    }
    fs::path a = Movie(card_ / "20240101_001", "001_120000_A.MP4");
    DeleteResult result = Run({Entry(a)});
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.messageText, uitext::kDeleteFailed);
    // The failure happens before any move: the movie keeps its bytes and the old recycle files are
    // untouched.
    EXPECT_TRUE(result.removed.empty());
    EXPECT_EQ(ReadText(a), "bytes of 001_120000_A.MP4");
    EXPECT_EQ(ReadText(recycle_ / "TEMP0000.DAT"), "x");
    // The code must not go past the range by using a wider number.
    EXPECT_FALSE(fs::exists(recycle_ / "TEMP10000.DAT"));
}

TEST_F(DeletionTest, RecycleNameThatAppearsAfterTheNumberChoiceIsNotOverwritten) {
    family_ = Family::KV20;
    fs::path a = Movie(card_ / "20240101_001", "001_120000_A.MP4");
    fs::path b = Movie(card_ / "20240101_001", "002_120100_A.MP4");
    // The numbers are collected when the first recording is handled (b -> TEMP0000); before the
    // second, someone else writes TEMP0001.DAT, the number the command will pick next.
    DeleteCallbacks callbacks;
    int calls = 0;
    callbacks.beforeRecording = [&](const sMOVIEENTRY&) {
        // The second callback comes before a, because recordings are handled last to first.
        if (++calls == 2) WriteText(recycle_ / "TEMP0001.DAT", "written meanwhile");
    };
    DeleteResult result = Run({Entry(a), Entry(b)}, callbacks);
    EXPECT_EQ(result.messageText, uitext::kDeleteFailed);
    // A later failure does not undo recordings that were already moved.
    ASSERT_EQ(result.removed.size(), 1u);  // b stays removed
    EXPECT_EQ(ReadText(recycle_ / "TEMP0000.DAT"), "bytes of 002_120100_A.MP4");
    EXPECT_EQ(ReadText(recycle_ / "TEMP0001.DAT"), "written meanwhile");
    EXPECT_EQ(ReadText(a), "bytes of 001_120000_A.MP4");

    // The same guard in the KV21 single-file move.
    family_ = Family::KV21;
    fs::path f = Movie(card_ / "20240101_002", "003_130000ANN_F.MP4");
    WriteText(recycle_ / "NTM0042F.DAT", "taken");
    std::string error;
    // The move refuses an existing target name and reports why through the error string, rather
    // than overwriting it.
    EXPECT_FALSE(RecycleFile(f, false, 42, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadText(recycle_ / "NTM0042F.DAT"), "taken");
    EXPECT_EQ(ReadText(f), "bytes of 003_130000ANN_F.MP4");
    // A number past the recycle range is refused as well, and the file stays in place.
    EXPECT_FALSE(RecycleFile(f, false, 10000, &error));
    EXPECT_TRUE(fs::exists(f));
}

TEST_F(DeletionTest, KV21OrdinaryAndParkingRecordingsGoToNtmAndPtmNames) {
    family_ = Family::KV21;
    WriteText(recycle_ / "NTM0005F.DAT", "old 5");
    WriteText(recycle_ / "NTM0003F.DAT", "old 3");
    WriteText(recycle_ / "PTM0000F.DAT", "old p0");
    fs::path day = card_ / "20240101_001";
    fs::path f1 = Movie(day, "001_120000ANN_F.MP4");
    fs::path r1 = Movie(day, "001_120000ANN_R.MP4");
    fs::path f2 = Movie(day, "002_130000PNN_F.MP4");
    fs::path r2 = Movie(day, "002_130000PNN_R.MP4");
    // Rear file not in the entry: found by the partner search (other trigger, 3 s later, and
    // the data file of the front camera is left alone).
    fs::path f3 = Movie(day, "003_140000GNN_F.MP4");
    // The rear starts 3 s after the front, and its trigger letter differs from the front's.
    fs::path r3 = Movie(day, "003_140003MNN_R.MP4");
    fs::path d3 = Movie(day, "003_140000GNN_F.DAT");

    DeleteResult result = Run({Entry(f3), Entry(f2, r2), Entry(f1, r1)});
    ASSERT_TRUE(result.succeeded) << result.detail;
    // f1/r1 first: NTM {3,5} -> 4. Then f2/r2 parking: PTM {0} -> 1. Then f3/r3: NTM {3,4,5} -> 2.
    EXPECT_EQ(ReadText(recycle_ / "NTM0004F.DAT"), "bytes of 001_120000ANN_F.MP4");
    EXPECT_EQ(ReadText(recycle_ / "NTM0004R.DAT"), "bytes of 001_120000ANN_R.MP4");
    // The P recording uses the PTM set, which is separate from the NTM set its neighbours use.
    EXPECT_EQ(ReadText(recycle_ / "PTM0001F.DAT"), "bytes of 002_130000PNN_F.MP4");
    EXPECT_EQ(ReadText(recycle_ / "PTM0001R.DAT"), "bytes of 002_130000PNN_R.MP4");
    EXPECT_EQ(ReadText(recycle_ / "NTM0002F.DAT"), "bytes of 003_140000GNN_F.MP4");
    EXPECT_EQ(ReadText(recycle_ / "NTM0002R.DAT"), "bytes of 003_140003MNN_R.MP4");
    EXPECT_EQ(ReadText(recycle_ / "NTM0005F.DAT"), "old 5");
    // The data file kept the date folder.
    EXPECT_EQ(Names(day), std::vector<std::string>{"003_140000GNN_F.DAT"});
    (void)d3;
}

// Both camera letters hold a number, so a pair only takes a number that is free for both F and R.
TEST_F(DeletionTest, KV21PairTakesANumberFreeForBothCamerasAndNeverSplits) {
    family_ = Family::KV21;
    // Orphan rear names (their fronts were removed by hand) hold numbers 4 and 1.
    WriteText(recycle_ / "NTM0003F.DAT", "old 3");
    WriteText(recycle_ / "NTM0005F.DAT", "old 5");
    WriteText(recycle_ / "NTM0004R.DAT", "orphan 4");
    WriteText(recycle_ / "PTM0001R.DAT", "orphan p1");
    fs::path day = card_.path() / "20240101_001";
    fs::path f1 = Movie(day, "001_120000ANN_F.MP4");
    fs::path r1 = Movie(day, "001_120000ANN_R.MP4");
    fs::path f2 = Movie(day, "002_130000PNN_F.MP4");
    fs::path r2 = Movie(day, "002_130000PNN_R.MP4");
    DeleteResult result = Run({Entry(f2, r2), Entry(f1, r1)});
    ASSERT_TRUE(result.succeeded) << result.detail;
    // NTM {3,4,5} -> 2; PTM {1} -> 0.
    EXPECT_EQ(ReadText(recycle_ / "NTM0002F.DAT"), "bytes of 001_120000ANN_F.MP4");
    EXPECT_EQ(ReadText(recycle_ / "NTM0002R.DAT"), "bytes of 001_120000ANN_R.MP4");
    EXPECT_EQ(ReadText(recycle_ / "PTM0000F.DAT"), "bytes of 002_130000PNN_F.MP4");
    EXPECT_EQ(ReadText(recycle_ / "PTM0000R.DAT"), "bytes of 002_130000PNN_R.MP4");
    EXPECT_EQ(ReadText(recycle_ / "NTM0004R.DAT"), "orphan 4");
    EXPECT_EQ(ReadText(recycle_ / "PTM0001R.DAT"), "orphan p1");
    // No front file appears at the orphan's number, so the pair did not take 4.
    EXPECT_FALSE(fs::exists(recycle_ / "NTM0004F.DAT"));

    // The rear's name is taken after the number was chosen: the front comes back, nothing of
    // the pair stays in the recycle folder, and the folder it lies in is kept.
    fs::path f3 = Movie(day, "003_140000ANN_F.MP4");
    fs::path r3 = Movie(day, "003_140000ANN_R.MP4");
    fs::path f4 = Movie(day, "004_150000ANN_F.MP4");
    fs::path r4 = Movie(day, "004_150000ANN_R.MP4");
    DeleteCallbacks callbacks;
    int calls = 0;
    // In this run f4/r4 is handled first, because recordings go last to first.
    callbacks.beforeRecording = [&](const sMOVIEENTRY&) {
        // f4/r4 take NTM 1 (below {2,3,4,5}); f3/r3 would take 0.
        if (++calls == 2) WriteText(recycle_ / "NTM0000R.DAT", "written meanwhile");
    };
    result = Run({Entry(f3, r3), Entry(f4, r4)}, callbacks);
    EXPECT_EQ(result.messageText, uitext::kDeleteFailed);
    // The detail text names the cause, so a caller can tell a taken name apart from other
    // failures.
    EXPECT_NE(result.detail.find("the name is taken"), std::string::npos) << result.detail;
    ASSERT_EQ(result.removed.size(), 1u);
    EXPECT_EQ(ReadText(recycle_ / "NTM0001F.DAT"), "bytes of 004_150000ANN_F.MP4");
    EXPECT_EQ(ReadText(recycle_ / "NTM0001R.DAT"), "bytes of 004_150000ANN_R.MP4");
    EXPECT_EQ(ReadText(f3), "bytes of 003_140000ANN_F.MP4");
    EXPECT_EQ(ReadText(r3), "bytes of 003_140000ANN_R.MP4");
    // The front was already moved to NTM0000F before the rear failed, and it has been moved back.
    EXPECT_FALSE(fs::exists(recycle_ / "NTM0000F.DAT"));
    EXPECT_EQ(ReadText(recycle_ / "NTM0000R.DAT"), "written meanwhile");
}

TEST_F(DeletionTest, SameRecordingsOutsideACardGoToTheTrashAndRestore) {
    TempDir folder("quillar-folder");
    struct Case {
        Family model;
        std::string front, rear;
    };
    const Case cases[] = {
        {Family::KV20, "001_120000_A.MP4", ""},
        {Family::KV20, "002_120000A_M.MP4", "002_120000A_R.MP4"},
        {Family::KV21, "003_120000ANN_F.MP4", "003_120000ANN_R.MP4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.front);
        family_ = c.model;
        fs::path front = Movie(folder / "20240101_001", c.front);
        fs::path rear = c.rear.empty() ? fs::path() : Movie(folder / "20240101_001", c.rear);
        DeleteResult result = Run({Entry(front, rear)});
        ASSERT_TRUE(result.succeeded) << result.detail;
        // Each moved file gets its own .trashinfo, named after the file, under info, next to the
        // files folder.
        for (const fs::path& file : {front, rear}) {
            if (file.empty()) continue;
            EXPECT_FALSE(fs::exists(file));
            fs::path info = trash_ / "info" / (file.filename().string() + ".trashinfo");
            std::string text = ReadText(info);
            std::smatch m;
            // The info file holds exactly the header, the original absolute path and a local
            // timestamp with seconds, each ending in a newline.
            ASSERT_TRUE(std::regex_match(text, m,
                                         std::regex("\\[Trash Info\\]\nPath=(.*)\nDeletionDate="
                                                    "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
                << text;
            EXPECT_EQ(m[1].str(), file.string());  // temporary paths need no escaping
            // Restore as the desktop does and compare the bytes.
            fs::rename(trash_ / "files" / file.filename(), m[1].str());
            EXPECT_EQ(ReadText(file), "bytes of " + file.filename().string());
        }
    }
    // On a card that has no recycle folder, recordings go to the trash as well.
    fs::remove_all(recycle_);
    family_ = Family::KV20;
    fs::path onCard = Movie(card_ / "20240101_001", "004_120000_A.MP4");
    ASSERT_TRUE(Run({Entry(onCard)}).succeeded);
    EXPECT_TRUE(fs::exists(trash_ / "files" / "004_120000_A.MP4"));
}

TEST_F(DeletionTest, KV20TwoFileRecordingWithMissingFileCountsAsRemoved) {
    family_ = Family::KV20;
    TempDir folder("quillar-folder");
    fs::path front = Movie(folder.path(), "001_120000A_M.MP4");
    // The rear file was never created, yet the KV20 two-file recording still succeeds and its
    // front goes to the trash.
    DeleteResult result = Run({Entry(front, folder / "001_120000A_R.MP4")});
    EXPECT_TRUE(result.succeeded) << result.detail;
    EXPECT_TRUE(fs::exists(trash_ / "files" / "001_120000A_M.MP4"));
    // KV21 outside a card: a file that is named but gone is a failure.
    family_ = Family::KV21;
    // This KV21 front does not exist.
    result = Run({Entry(folder / "002_120000ANN_F.MP4")});
    EXPECT_EQ(result.messageText, uitext::kDeleteFailed);
}

TEST_F(DeletionTest, ClearedRunningFlagStopsBeforeTheNextRecording) {
    family_ = Family::KV20;
    fs::path a = Movie(card_ / "20240101_001", "001_120000_A.MP4");
    fs::path b = Movie(card_ / "20240101_001", "002_120100_A.MP4");
    // The flag is false from the start, so the run stops before the first recording.
    std::atomic<bool> running{false};
    int closed = 0;
    DeleteCallbacks callbacks;
    callbacks.closePlayback = [&] { ++closed; };
    // Stopped before the first recording: nothing touched, playback left alone.
    DeleteResult result = DeleteRecordings({Entry(a), Entry(b)}, running, callbacks);
    EXPECT_TRUE(result.aborted);
    EXPECT_TRUE(result.removed.empty());
    // Playback is closed only once work actually begins, so an immediate stop leaves it alone.
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(fs::exists(a) && fs::exists(b));

    running = true;
    // Clearing the flag after the first removal stops the run before the second recording.
    callbacks.recordingRemoved = [&](const sMOVIEENTRY&) { running = false; };
    result = DeleteRecordings({Entry(a), Entry(b)}, running, callbacks);
    EXPECT_TRUE(result.aborted);
    EXPECT_FALSE(result.succeeded);
    EXPECT_FALSE(result.declined);
    // A stop is neither a success, a decline nor a failure, and it shows no message; b, handled
    // first, is gone and a is kept.
    EXPECT_FALSE(result.failed());
    EXPECT_EQ(result.messageText, 0);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(result.removed.size(), 1u);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
}

TEST_F(DeletionTest, RemoveEmptyFoldersKeepsFoldersWithFilesOrLinks) {
    fs::path root = card_ / "tree";
    fs::create_directories(root / "a" / "b" / "c");
    // Returns true only when the whole nested chain of empty folders, the starting one included,
    // has been removed.
    EXPECT_TRUE(RemoveEmptyFolders(root / "a"));
    EXPECT_FALSE(fs::exists(root / "a"));

    fs::create_directories(root / "d" / "e");
    WriteText(root / "d" / "e" / "keep.MP4", "k");
    // A file anywhere below the folder keeps the folder, and the result is false.
    EXPECT_FALSE(RemoveEmptyFolders(root / "d"));
    EXPECT_TRUE(fs::exists(root / "d" / "e" / "keep.MP4"));

    // A link to an empty folder elsewhere is neither followed nor emptied.
    fs::create_directories(root / "target");
    fs::create_directories(root / "f");
    fs::create_directory_symlink(root / "target", root / "f" / "link");
    // The link counts as content of f, so f is kept, and the empty target is not removed through
    // the link.
    EXPECT_FALSE(RemoveEmptyFolders(root / "f"));
    EXPECT_TRUE(fs::exists(root / "target"));
    // Called on a file rather than a folder, it removes nothing and returns false.
    EXPECT_FALSE(RemoveEmptyFolders(root / "d" / "e" / "keep.MP4"));
}

TEST_F(DeletionTest, DropRemovedEntriesRenumbersTheRest) {
    EntryVector entries = {Entry("/c/1_F.MP4"), Entry("", "/c/2_R.MP4"), Entry("/c/3_F.MP4"),
                           Entry("/c/4_F.MP4")};
    // The removed entry for 4 carries a rear path that the list entry lacks, yet it still matches;
    // entry 2 matches by its rear path alone.
    EntryVector removed = {Entry("", "/c/2_R.MP4"), Entry("/c/4_F.MP4", "/c/4_R.MP4")};
    DropRemovedEntries(entries, removed);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].frontPath, "/c/1_F.MP4");
    EXPECT_EQ(entries[1].frontPath, "/c/3_F.MP4");
    // The remaining entries get serials matching their new positions, so 3_F moves from 2 to 1.
    EXPECT_EQ(entries[1].listSerial, 1);
}

}  // namespace
}  // namespace quillar
