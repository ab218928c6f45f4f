// The selection window's rules as tick sequences on small recording lists.
#include <cstring>
#include <gtest/gtest.h>

#include "app/ui/filer/FileSelectModel.h"

namespace quillar {
namespace {

// Entries hold sizes in bytes. Rec multiplies megabytes by this, so TotalMb gives whole numbers
// back: two ticked 10 MB fronts read as 20.
constexpr std::int64_t kMiB = 1024 * 1024;

// Builds one recording on a fake card path. A negative size leaves that camera's name, path and
// size unset, so the entry has no such movie. Zero still makes a movie, just an empty one. For
// example, Rec(3, 5, -1) gives front "003_120003A_F.MP4" under /card/20240517_001 and no rear.
sMOVIEENTRY Rec(int i, std::int64_t frontMb, std::int64_t rearMb, const char* folder = "20240517_001") {
  sMOVIEENTRY e;
  char name[64];
  // The minutes part wraps at 60, so i = 75 gives "075_120015A". Callers keep i below 1000 so the
  // three-digit prefix holds.
  std::snprintf(name, sizeof name, "%03d_1200%02dA", i, i % 60);
  const std::string base = std::string("/card/") + folder + "/" + name;
  if (frontMb >= 0) {
    e.frontName = std::string(name) + "_F.MP4";
    e.frontPath = base + "_F.MP4";
    e.sizes[0] = frontMb * kMiB;
  }
  if (rearMb >= 0) {
    e.rearName = std::string(name) + "_R.MP4";
    e.rearPath = base + "_R.MP4";
    e.sizes[1] = rearMb * kMiB;
  }
  // Tests compare rows by position, so each entry carries its index as its serial.
  e.listSerial = i;
  return e;
}

// Eight recordings of 10 MB per camera; row 4 has no rear movie.
EntryVector EightWithGap() {
  EntryVector v;
  // Row 4 has a front but no rear. That gap is what cuts join runs whenever the rear camera is
  // chosen.
  for (int i = 0; i < 8; ++i) v.push_back(Rec(i, 10, i == 4 ? -1 : 10));
  return v;
}

struct Tick {
  int row;
  bool on;
};

// One join scenario: the rear-box state, the ticks to apply in order, and the rows expected
// afterwards.
struct JoinCase {
  const char* name;
  bool rear;                 // rear box ticked (front always)
  std::vector<Tick> ticks;
  std::vector<int> ticked;   // expected ticked rows
  bool notice;               // the last tick stopped at a row that cannot be ticked
};

class SelectModel : public ::testing::Test {};

TEST_F(SelectModel, JoinRunFollowsTickSequences) {
  // Example: with both cameras, ticking 2 and then 6 tries to fill 2..6. Row 4 has no rear, so the
  // run ends at 3 and a notice is due. With front only, nothing blocks and 2..6 are all ticked.
  const std::vector<JoinCase> cases = {
      {"row 2 then 6, both cameras: stops before the row without rear", true, {{2, true}, {6, true}}, {2, 3}, true},
      {"row 2 then 6, front only", false, {{2, true}, {6, true}}, {2, 3, 4, 5, 6}, false},
      {"extends upwards", false, {{5, true}, {1, true}}, {1, 2, 3, 4, 5}, false},
      {"upwards stops before the gap", true, {{6, true}, {1, true}}, {5, 6}, true},
      {"the row without rear alone", true, {{4, true}}, {}, true},
      {"untick the first row shrinks by one", false, {{2, true}, {6, true}, {2, false}}, {3, 4, 5, 6}, false},
      {"untick inside cuts before it", false, {{2, true}, {6, true}, {4, false}}, {2, 3}, false},
      {"untick the last row", false, {{2, true}, {6, true}, {6, false}}, {2, 3, 4, 5}, false},
      {"ticking inside the run changes nothing", false, {{2, true}, {5, true}, {3, true}}, {2, 3, 4, 5}, false},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model per case keeps earlier ticks from leaking into later cases.
    FileSelectModel m(FileSelectMode::kJoin, EightWithGap(), {});
    ASSERT_TRUE(m.rearBox());  // some recording has a rear movie: both cameras to start
    m.SetRearBox(c.rear);
    bool notice = false;
    // Only the last tick's return counts as the notice, matching the field's meaning.
    for (const Tick& t : c.ticks) notice = m.SetTick(t.row, t.on);
    EXPECT_EQ(m.TickedRows(), c.ticked);
    EXPECT_EQ(notice, c.notice);
  }
}

TEST_F(SelectModel, JoinTickAllTakesTheRunAroundTheSelectedRow) {
  FileSelectModel m(FileSelectMode::kJoin, EightWithGap(), {});
  EXPECT_TRUE(m.TickAll(true, 6));  // both cameras: rows 5..7, cut by row 4
  EXPECT_EQ(m.TickedRows(), (std::vector<int>{5, 6, 7}));
  // A new TickAll replaces the previous run rather than adding to it. Around row 1 that is rows
  // 0..3, stopped by row 4.
  EXPECT_TRUE(m.TickAll(true, 1));
  EXPECT_EQ(m.TickedRows(), (std::vector<int>{0, 1, 2, 3}));
  m.TickAll(false, 1);
  EXPECT_TRUE(m.TickedRows().empty());
  m.SetRearBox(false);
  // With no rear camera there is no gap and no selected row, so all eight rows are ticked. The
  // false return goes with no row being left out, unlike the cut runs above.
  EXPECT_FALSE(m.TickAll(true, -1));
  EXPECT_EQ(m.TickedRows().size(), 8u);
  // Choosing the rear camera again cuts the run before the row without a rear movie.
  m.SetRearBox(true);
  EXPECT_EQ(m.TickedRows(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(SelectModel, JoinOkNeedsTwoMoviesOfEveryChosenCameraOrOneForUpload) {
  FileSelectModel m(FileSelectMode::kJoin, EightWithGap(), {});
  EXPECT_FALSE(m.OkEnabled());
  m.SetTick(0, true);
  EXPECT_FALSE(m.OkEnabled());
  m.SetTick(1, true);
  EXPECT_TRUE(m.OkEnabled());
  // Two ticked 10 MB movies per camera give 20 for each camera.
  EXPECT_EQ(m.TotalMb(0), 20);
  EXPECT_EQ(m.TotalMb(1), 20);
  EXPECT_EQ(m.CameraChoice(), kCameraBoth);
  // Back to one ticked row, which on its own would not enable OK for a plain join.
  m.SetTick(1, false);
  // Upload: front only, rear box unticked and disabled, one movie is enough.
  EXPECT_TRUE(m.SetUpload(true));
  EXPECT_FALSE(m.rearBox());
  EXPECT_FALSE(m.rearBoxEnabled());
  // While uploading, trying to tick the rear box is ignored.
  m.SetRearBox(true);
  EXPECT_FALSE(m.rearBox());
  EXPECT_TRUE(m.OkEnabled());
  EXPECT_EQ(m.CameraChoice(), kCameraFront);
  // No camera: never.
  m.SetFrontBox(false);
  // Dropping the front camera also ends upload, and upload cannot be turned back on without a
  // camera.
  EXPECT_FALSE(m.upload());
  EXPECT_FALSE(m.OkEnabled());
  EXPECT_EQ(m.CameraChoice(), kCameraNone);
  EXPECT_FALSE(m.SetUpload(true));
}

TEST_F(SelectModel, JoinLimitsRefuseOkForTheChosenCameras) {
  {
    // Two 600 MB movies per camera total 1200 MB each, which both size checks reject.
    EntryVector big = {Rec(0, 600, 600), Rec(1, 600, 600)};
    FileSelectModel m(FileSelectMode::kJoin, big, {});
    m.TickAll(true, 0);
    EXPECT_TRUE(m.OkEnabled());
    EXPECT_TRUE(m.OverSize(0));
    EXPECT_TRUE(m.OverSize(1));
    EXPECT_EQ(m.OkRefusal(), uitext::kSizeExceeded);
  }
  {
    // The rear total is over the limit but only the front camera is joined.
    EntryVector rearBig = {Rec(0, 100, 600), Rec(1, 100, 600)};
    FileSelectModel m(FileSelectMode::kJoin, rearBig, {});
    m.SetRearBox(false);
    m.TickAll(true, 0);
    // The rear total is still computed, but only chosen cameras are checked against the limit.
    EXPECT_EQ(m.TotalMb(1), 1200);
    EXPECT_FALSE(m.OverSize(1));
    EXPECT_EQ(m.OkRefusal(), 0);
  }
  {
    EntryVector many;
    for (int i = 0; i < 100; ++i) many.push_back(Rec(i, 1, 1));
    FileSelectModel m(FileSelectMode::kJoin, many, {});
    m.SetTick(0, true);
    // Ticking 0 and then 98 fills the run 0..98: 99 movies per camera, still accepted. Row 99
    // makes 100 and trips the count limit.
    m.SetTick(98, true);
    EXPECT_EQ(m.MovieCount(0), 99);
    EXPECT_EQ(m.OkRefusal(), 0);
    m.SetTick(99, true);
    EXPECT_TRUE(m.OverCount(0));
    EXPECT_EQ(m.OkRefusal(), uitext::kTooManyFiles);
  }
}

TEST_F(SelectModel, DeleteTicksIndependentlyAndTotalsBothCameras) {
  // Row 1 is a zero-size front movie without a rear, and row 2 is front only. Delete still ticks
  // each row on its own.
  EntryVector current = {Rec(0, 5, 3), Rec(1, 0, -1), Rec(2, 7, -1)};
  EntryVector all = current;
  all.push_back(Rec(3, 1, 1, "20240518_002"));
  FileSelectModel m(FileSelectMode::kDelete, current, all);
  EXPECT_FALSE(m.rearBox());
  m.SetTick(1, true);
  EXPECT_FALSE(m.OkEnabled());  // an empty movie alone
  m.SetTick(2, true);
  m.SetTick(0, true);
  EXPECT_EQ(m.TickedRows(), (std::vector<int>{0, 1, 2}));
  // The -1 camera sums both cameras: 5 + 3 + 0 + 7 = 15.
  EXPECT_EQ(m.TotalMb(-1), 15);
  EXPECT_TRUE(m.OkEnabled());
  m.SetTick(1, false);
  EXPECT_EQ(m.TickedRows(), (std::vector<int>{0, 2}));
  // Rows of the current folder show the bare recording name, without the camera suffix.
  EXPECT_EQ(m.RowText(0), "000_120000A");
  // The full list: rows carry their folder, ticks start over.
  m.SetShowAll(true);
  // The full list adds the recording from the other folder, and its row text is prefixed with that
  // folder.
  EXPECT_EQ(m.rowCount(), 4);
  EXPECT_TRUE(m.TickedRows().empty());
  EXPECT_EQ(m.RowText(3), "20240518_002/003_120003A");
  m.TickAll(true, -1);
  EXPECT_EQ(m.Result().size(), 4u);
}

TEST_F(SelectModel, SaveNeedsOneMovieAndOffersOnlyMovies) {
  EntryVector current = {Rec(0, 5, -1), Rec(1, -1, 4), Rec(2, 6, 6)};
  sMOVIEENTRY data = Rec(3, 1, -1);
  // A ".DAT" front path keeps this recording out of the save list.
  data.frontPath = "/card/20240517_001/003_120003A_F.DAT";
  current.push_back(data);
  current[2].selectedMark = 1;
  FileSelectModel m(FileSelectMode::kSave, current, {});
  EXPECT_EQ(m.rowCount(), 3);  // the ".DAT" recording is not offered
  EXPECT_TRUE(m.marked(2));
  EXPECT_FALSE(m.marked(0));
  m.SetTick(1, true);  // rear only recording, both cameras chosen
  // With both cameras chosen, each needs a movie. Row 1 alone gives only a rear, so OK stays off
  // until row 0 adds a front.
  EXPECT_FALSE(m.OkEnabled());
  m.SetTick(0, true);
  EXPECT_TRUE(m.OkEnabled());
  m.SetFrontBox(false);  // rear only: one rear movie
  EXPECT_TRUE(m.OkEnabled());
  m.SetTick(1, false);
  // Rear only, and no rear movie is left ticked.
  EXPECT_FALSE(m.OkEnabled());
  m.TickAll(true, 2);  // every row, whatever the selection
  EXPECT_EQ(m.TickedRows(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(m.OkRefusal(), 0);
  const EntryVector result = m.Result();
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[1].rearName, current[1].rearName);
}

TEST_F(SelectModel, ListsAreCutAt1500) {
  EntryVector many;
  // Names repeat after 1000 entries, and the list holds 1600 entries in total.
  for (int i = 0; i < 1600; ++i) many.push_back(Rec(i % 1000, 1, 1));
  FileSelectModel cut(FileSelectMode::kDelete, many, many);
  EXPECT_TRUE(cut.currentWasCut());
  EXPECT_EQ(cut.rowCount(), 1500);
  cut.SetShowAll(true);
  // The full list is capped at 1500 rows as well.
  EXPECT_EQ(cut.rowCount(), 1500);
  // Exactly 1500 entries is not counted as cut.
  EntryVector exact(many.begin(), many.begin() + 1500);
  FileSelectModel whole(FileSelectMode::kDelete, exact, many);
  EXPECT_FALSE(whole.currentWasCut());
}

}  // namespace
}  // namespace quillar

#include <fstream>

#include "app/ui/filer/FilerSource.h"
#include "common/TempDir.h"

namespace quillar {
namespace {

TEST(FilerVersions, DataVersionFromTheFormatFile) {
  struct Case {
    const char* name;
    std::string content;  // empty: no file
    bool found;
    std::string text;     // after the read; starts as "keep"
  };
  // The six version characters sit after 33 filler bytes. With three trailing bytes the file is 42
  // bytes and is read; with two (41 bytes) it is refused.
  const std::string head(33, 'x');
  const std::vector<Case> cases = {
      {"six digits", head + "240401" + "abc", true, "240401"},
      {"leading zeros kept", head + "000123" + "abc", true, "000123"},
      {"six spaces: none", head + "      " + "abc", true, ""},
      {"41 bytes: too short", head + "240401" + "ab", false, "keep"},
      {"no file", "", false, "keep"},
      {"not digits", head + "24A401" + "abc", false, "keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root("quillar-dfc");
    // An empty content means no file is written at all.
    if (!c.content.empty()) std::ofstream(root / kFormatConfigName, std::ios::binary) << c.content;
    // "keep" shows whether a failed read leaves the caller's text untouched.
    std::string text = "keep";
    EXPECT_EQ(ReadDataVersion(root.path(), text), c.found);
    EXPECT_EQ(text, c.text);
  }
}

TEST(FilerVersions, FirmwareTextAndACardWithoutDateFolders) {
  sSENSORHEADER h{};
  std::memcpy(h.version4, "V102", 4);
  std::memcpy(h.version2, "03", 2);
  // Examples: "V102" with "03" gives "1.2.3", and "V210" with "15" gives "2.10.15".
  EXPECT_EQ(FirmwareVersionText(h), "1.2.3");
  std::memcpy(h.version4, "V210", 4);
  std::memcpy(h.version2, "15", 2);
  EXPECT_EQ(FirmwareVersionText(h), "2.10.15");
  // A blank two-character part gives no version text at all.
  std::memcpy(h.version2, "  ", 2);
  EXPECT_EQ(FirmwareVersionText(h), "");
  // An empty folder list yields an empty version.
  EXPECT_EQ(CardFirmwareVersion({}, Family::KV21), "");
  // A date folder without recordings gives no version either.
  test::TempDir card("quillar-fw");
  std::filesystem::create_directory(card / "20240517_001");
  EXPECT_EQ(CardFirmwareVersion({MakeFolderEntry(card / "20240517_001")}, Family::KV21), "");
}

}  // namespace
}  // namespace quillar

#include <chrono>
#include <thread>

namespace quillar {
namespace {

TEST(FilerWatcher, ReportsARemovedPathOnceAndWatchesNothingWhenEmpty) {
  test::TempDir tmp("quillar-watch");
  const auto card = tmp.path() / "card";
  std::filesystem::create_directory(card);
  // The counter is atomic so the callback can bump it from whatever thread the watcher calls it
  // on.
  std::atomic<int> gone{0};
  SourceWatcher w([&gone] { ++gone; }, 10);
  w.SetPath(card);
  // While the folder exists, no removal is reported.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(gone.load(), 0);
  std::filesystem::remove(card);
  // Polls for up to about a second, then waits a little longer so a second report would be caught.
  for (int i = 0; i < 200 && gone.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(gone.load(), 1);
  // After reporting, the watcher has cleared its path, so the removal is reported only once.
  EXPECT_TRUE(w.path().empty());
  // An empty path is not watched.
  w.SetPath({});
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(gone.load(), 1);
  w.Stop();
  w.Stop();  // twice is harmless
}

}  // namespace
}  // namespace quillar
