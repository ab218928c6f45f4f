/*
 * Tests the CSV list export against recordings made by mkcard. For a generated card, each row is
 * compared cell by cell with values recomputed from the writer's manifest: start stamp, frame
 * rate, length and trigger texts. The CsvRows fixture writes small movies into its own temporary
 * folder and builds entries pointing at them, so each Write must come before the CsvRow or
 * ExportCsvList call that reads the file. The last test covers the job messages: an empty list, a
 * missing folder, the overwrite question, a stop through the running flag, CP932 output and a
 * write that fails part way.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "catalogue/CsvExport.h"
#include "common/TempDir.h"
#include "text/UiText.h"
#include "tools/mkcard/MkCard.h"

namespace quillar {
namespace {
namespace fs = std::filesystem;
using mkcard::MovieInfo;
using mkcard::MovieSpec;

// The viewer's texts in the row the tests read.
std::string Text(int number) { return UiTextInRow(0, number); }


std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits at every occurrence of sep and keeps empty pieces, so "a,,b" gives {"a","","b"}, a
// trailing separator gives a final empty piece, and a string without sep gives one piece.
std::vector<std::string> Split(const std::string& s, const std::string& sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        if (at == std::string::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + sep.size();
    }
}

// A UI text without the trailing comma the header texts carry.
std::string Cell(int number) {
    // An empty text stays empty, and only one trailing comma is removed.
    std::string t = UiTextInRow(0, number);
    if (!t.empty() && t.back() == ',') t.pop_back();
    return t;
}

// The recorder clock of the first record plus its correction (time-zone independent).
std::pair<std::string, std::string> ExpectedStart(const MovieInfo& m) {
    // Both timegm and gmtime_r work in UTC, so the expected stamp does not depend on the machine's
    // zone; month and year are shifted to the std::tm conventions.
    std::tm tm{};
    tm.tm_year = m.start.year - 1900;
    tm.tm_mon = m.start.month - 1;
    tm.tm_mday = m.start.day;
    tm.tm_hour = m.start.hour;
    tm.tm_min = m.start.minute;
    tm.tm_sec = m.start.second;
    // Only a positive correction is added, and gmtime_r carries any overflow into the date:
    // 23:59:50 plus 15 becomes 00:00:05 on the next day.
    const std::time_t t = timegm(&tm) + (m.correction > 0 ? m.correction : 0);
    std::tm out{};
    gmtime_r(&t, &out);
    char date[32], time[32];
    std::strftime(date, sizeof date, "%Y/%m/%d", &out);
    std::strftime(time, sizeof time, "%H:%M:%S", &out);
    return {date, time};
}

// Any letter not listed, such as "_", gives -1, which ExpectedCells turns into an empty trigger
// cell.
int TriggerTextOfLetter(char c) {
    switch (c) {
        case 'A':
            return 27;
        case 'G':
            return 30;
        case 'M':
            return 28;
        case 'P':
            return 29;
        case 'S':
            return 143;
        default:
            return -1;
    }
}

// The cells a row must hold for a recording of a small card (pictures below HD, files below
// 1 MiB), computed from what the writer put in.
std::vector<std::string> ExpectedCells(const sMOVIEENTRY& e,
                                       const std::map<std::string, const MovieInfo*>& movies,
                                       bool kv20) {
    // Rows are keyed by the front name, or by the rear name for a front-less recording; movies.at
    // throws, failing the test, if the manifest has no such file.
    const std::string key = e.frontName.empty() ? e.rearName : e.frontName;
    const MovieInfo& m = *movies.at(key);
    const auto [date, time] = ExpectedStart(m);
    // The first video track's stts delta is in microseconds, so delta 33366 gives 29.97 fps,
    // printed by %.1f as "30.0fps".
    const double fps = 1e6 / m.video.at(0).sttsDelta;
    // Only rates in [27.25, 27.75) snap: delta 36232 gives 27.6, shown as 27.5.
    const double snapped = (fps >= 27.25 && fps < 27.75) ? 27.5 : fps;
    // The length is cut, not rounded: 1800 frames at 29.97 fps is 60.06 s, so 60, giving
    // "00:01:00"; minutes take the remainder after whole hours.
    const int seconds = static_cast<int>(std::floor(m.video.at(0).frameCount / snapped));
    char length[32], rate[32];
    std::snprintf(length, sizeof length, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    std::snprintf(rate, sizeof rate, "%.1ffps", snapped);
    // The trigger letter is the first character of the name's trigger part ("_" for none).
    const int text = TriggerTextOfLetter(m.triggers.at(0));
    const std::string trigger = text < 0 ? "" : UiTextInRow(0, text);
    const std::string name = e.frontName.empty() ? "-" : e.frontName;
    // KV20 rows have nine cells and KV21 rows eleven, matching the two header lists in
    // CheckCardExport.
    if (kv20) return {name, date, time, length, trigger, "-", rate, "0MB", "0MB"};
    // The third trigger character picks the speed text: 'O' and 'R' each have one, and any other
    // letter, or a trigger part shorter than three characters, leaves the cell empty.
    const char trap = m.triggers.size() >= 3 ? m.triggers[2] : 'N';
    const std::string speed = trap == 'O' ? UiTextInRow(0, 147) : trap == 'R' ? UiTextInRow(0, 148) : "";
    return {name, date, time, length, trigger, speed, "-", UiTextInRow(0, 60), rate, "0MB", "0MB"};
}

void CheckCardExport(Family family) {
    const Family f = family;
    test::TempDir dir("csvcard");
    const auto manifest = mkcard::WriteCard({family, mkcard::Profile::Small, 3}, dir / "card");
    std::map<std::string, const MovieInfo*> movies;
    // Indexed by file name so ExpectedCells and the file-name check can look a movie up by an
    // entry's key name.
    for (const auto& m : manifest.movies) movies[m.fileName] = &m;
    EntryVector entries;
    SerialCounters serials;
    ASSERT_TRUE(ScanAll(manifest.root, entries, f, serials));
    ASSERT_GE(entries.size(), 10u);

    std::vector<std::pair<std::size_t, std::size_t>> progress;
    std::atomic<bool> running{true};
    CsvExportCallbacks cb;
    // One call per entry is expected, the last being (n, n); the assertions below check both.
    cb.progress = [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); };
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const CsvExportResult r = ExportCsvList(entries, out, f, Text, running, cb);
    ASSERT_TRUE(r.succeeded) << r.detail;
    EXPECT_EQ(r.rows, entries.size());
    ASSERT_EQ(progress.size(), entries.size());
    EXPECT_EQ(progress.back(), std::make_pair(entries.size(), entries.size()));

    // Named after the first recording's start time.
    const auto [date, time] = ExpectedStart(*movies.at(entries[0].KeyName()));
    // For example, 2024/03/05 and 14:07:09 become "20240305_140709", so the list is named
    // Dv_20240305_140709.csv.
    std::string stamp = date + "_" + time;
    std::erase(stamp, '/');
    std::erase(stamp, ':');
    EXPECT_EQ(r.file, out / ("Dv_" + stamp + ".csv"));

    const std::string text = ReadAll(r.file);
    // The file starts with the UTF-8 byte-order mark and ends in CR LF.
    ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    // Dropping the three mark bytes and the final CR LF keeps Split from adding a trailing empty
    // piece, so there is exactly one line per entry plus the header.
    const auto lines = Split(text.substr(3, text.size() - 5), "\r\n");
    ASSERT_EQ(lines.size(), entries.size() + 1);
    // UI text numbers of the header cells per family, compared after Cell drops their trailing
    // commas.
    const std::vector<int> header =
        f == Family::KV20 ? std::vector<int>{35, 34, 42, 41, 43, 178, 37, 169, 170}
                              : std::vector<int>{35, 34, 42, 41, 43, 226, 178, 39, 37, 229, 170};
    std::vector<std::string> headerCells;
    for (int n : header) headerCells.push_back(Cell(n));
    EXPECT_EQ(Split(lines[0], ","), headerCells);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Failures are labelled with the recording's key name.
        SCOPED_TRACE(entries[i].KeyName());
        EXPECT_EQ(Split(lines[i + 1], ","),
                  ExpectedCells(entries[i], movies, f == Family::KV20));
    }
}

TEST(CsvExport, Kv20CardCellByCell) { CheckCardExport(Family::KV20); }
TEST(CsvExport, Kv21CardCellByCell) { CheckCardExport(Family::KV21); }

// Small targeted movies for the row rules.
class CsvRows : public ::testing::Test {
  protected:
    // Every movie is written without audio at crf 51, and front movies at 192×192, so only rear
    // movies take the size given through Rear; the returned MovieInfo describes what was written.
    MovieInfo Write(const std::string& name, MovieSpec movieSpec) {
        movieSpec.audio = false;
        movieSpec.crf = 51;
        if (movieSpec.camera == mkcard::Camera::Front) movieSpec.width = movieSpec.height = 192;
        return mkcard::WriteMovie(movieSpec, dir / name);
    }
    static MovieSpec MovieOf(mkcard::Camera camera, int frames, std::uint32_t delta,
                          mkcard::Family family = mkcard::Family::KV20) {
        MovieSpec s;
        s.family = family;
        s.camera = camera;
        s.frames = frames;
        s.frameDeltaUs = delta;
        return s;
    }
    // 48 frames at 33333 us last 1.6 s; the width decides the resolution cell (1920 Full HD, 1280
    // HD, smaller "-").
    static MovieSpec Rear(int w, int h, mkcard::Family family = mkcard::Family::KV20) {
        MovieSpec s = MovieOf(mkcard::Camera::Rear, 48, 33333, family);
        s.width = w;
        s.height = h;
        return s;
    }
    // Takes the fixture's current family, so a test must set family before building entries; an
    // empty name leaves that side unset, and the named file need not exist.
    sMOVIEENTRY Entry(const std::string& front, const std::string& rear) {
        sMOVIEENTRY e;
        e.family = family;
        if (!front.empty()) {
            e.frontName = front;
            e.frontPath = (dir / front).string();
        }
        if (!rear.empty()) {
            e.rearName = rear;
            e.rearPath = (dir / rear).string();
        }
        return e;
    }
    test::TempDir dir{"csvrows"};
    Family family = Family::KV20;
};

TEST_F(CsvRows, Kv20RowRules) {
    // 1800 frames at 33 366 us: 29.97 fps shown as 30.0fps, length one minute; a rear movie
    // 1920 wide, padded past 2 MiB, shows Full HD and 2MB.
    MovieSpec first = MovieOf(mkcard::Camera::Front, 1800, 33366);
    // This start gives the first row's date and time and the list's file name; the other movies
    // keep the writer's default start, which the rows expect as 2024/05/17 12:00:00.
    first.start = {2024, 3, 5, 14, 7, 9};
    Write("001_140709A_M.MP4", first);
    Write("001_140712A_R.MP4", Rear(1920, 1080));
    // 2 101 248 bytes, shown in the last cell as 2MB.
    fs::resize_file(dir / "001_140712A_R.MP4", 2 * 1048576 + 4096);
    // 1.2 seconds: the fallback row.
    Write("002_150000G_M.MP4", MovieOf(mkcard::Camera::Front, 36, 33333));
    // 27.6 fps is snapped to 27.5; rear 1280 wide is HD, 640 wide is "-".
    Write("003_160000M_M.MP4", MovieOf(mkcard::Camera::Front, 60, 36232));
    Write("003_160001M_R.MP4", Rear(1280, 720));
    Write("004_170000P_M.MP4", MovieOf(mkcard::Camera::Front, 60, 33333));
    Write("004_170000P_R.MP4", Rear(640, 360));
    // Front-less recording: name "-", measured from its rear movie.
    Write("005_180000S_R.MP4", Rear(320, 180));
    // A front movie without a rear: the rear movie does not open, width 0.
    Write("006_190000A_M.MP4", MovieOf(mkcard::Camera::Front, 60, 66666));

    // Each expected row includes its CR LF, so appending the rows in order gives the file body.
    struct RowCase {
        const char* front;
        const char* rear;
        std::string row;
    };
    // Fallback rows keep the name and sizes but put "-" in the measured cells and "fps" without a
    // number.
    const RowCase cases[] = {
        {"001_140709A_M.MP4", "001_140712A_R.MP4",
         "001_140709A_M.MP4,2024/03/05,14:07:09,00:01:00," + UiTextInRow(0, 27) +
             ",Full HD,30.0fps,0MB,2MB\r\n"},
        {"002_150000G_M.MP4", "", "002_150000G_M.MP4,-,-,-,-,-,fps,0MB,0MB\r\n"},
        {"003_160000M_M.MP4", "003_160001M_R.MP4",
         "003_160000M_M.MP4,2024/05/17,12:00:00,00:00:02," + UiTextInRow(0, 28) +
             ",HD,27.5fps,0MB,0MB\r\n"},
        // 60 frames at 30.0003 fps last 1.99998 s: the length is cut, not rounded.
        {"004_170000P_M.MP4", "004_170000P_R.MP4",
         "004_170000P_M.MP4,2024/05/17,12:00:00,00:00:01," + UiTextInRow(0, 29) + ",-,30.0fps,0MB,0MB\r\n"},
        {"", "005_180000S_R.MP4",
         "-,2024/05/17,12:00:00,00:00:01," + UiTextInRow(0, 143) + ",-,30.0fps,0MB,0MB\r\n"},
        {"006_190000A_M.MP4", "",
         "006_190000A_M.MP4,2024/05/17,12:00:00,00:00:03," + UiTextInRow(0, 27) + ",-,15.0fps,0MB,0MB\r\n"},
        // A movie that does not open.
        {"007_200000A_M.MP4", "", "007_200000A_M.MP4,-,-,-,-,-,fps,0MB,0MB\r\n"},
    };
    EntryVector entries;
    for (const auto& c : cases) {
        entries.push_back(Entry(c.front, c.rear));
        // Each row is checked alone, and the entries are collected in the same order for the
        // whole-list export below.
        EXPECT_EQ(CsvRow(entries.back(), Text), c.row) << c.front << c.rear;
    }

    std::atomic<bool> running{true};
    const CsvExportResult r = ExportCsvList(entries, dir.path(), Family::KV20, Text, running);
    ASSERT_TRUE(r.succeeded) << r.detail;
    // The name comes from the first entry's start time even though later rows fall back.
    EXPECT_EQ(r.file, dir / "Dv_20240305_140709.csv");
    // The expected file is the mark, the header from CsvHeader, then the rows in input order.
    std::string expected = "\xEF\xBB\xBF" + CsvHeader(family, Text);
    for (const auto& c : cases) expected += c.row;
    EXPECT_EQ(ReadAll(r.file), expected);
}

TEST_F(CsvRows, Kv21QualitySpeedCameraAndFallback) {
    // Set before any Entry call so the entries are KV21.
    family = Family::KV21;
    const auto kv21 = mkcard::Family::KV21;
    const MovieInfo low =
        Write("001_120000ANO_F.MP4", MovieOf(mkcard::Camera::Front, 60, 33333, kv21));
    Write("001_120001ANO_R.MP4", Rear(1280, 720, kv21));
    // The recorder's quality letter sits at byte 27 of the block header (block offset 6).
    {
        // Opening for both input and output lets put overwrite one byte in place without
        // truncating; leaving the block closes and flushes the stream before CsvRow reads the
        // file.
        std::fstream patch(low.path, std::ios::in | std::ios::out | std::ios::binary);
        patch.seekp(static_cast<std::streamoff>(low.telemetry.offset + 6 + 27));
        patch.put('L');
    }
    Write("002_120100GNN_F.MP4", MovieOf(mkcard::Camera::Front, 36, 33333, kv21));
    Write("003_120200GNR_F.MP4", MovieOf(mkcard::Camera::Front, 60, 33333, kv21));

    // Trigger part "ANO": 'A' gives text 27 and 'O' text 147; the 1280-wide rear gives HD, and the
    // patched byte gives text 61 where unpatched movies show 60.
    EXPECT_EQ(CsvRow(Entry("001_120000ANO_F.MP4", "001_120001ANO_R.MP4"), Text),
              "001_120000ANO_F.MP4,2024/05/17,12:00:00,00:00:01," + UiTextInRow(0, 27) + "," + UiTextInRow(0, 147) +
                  ",HD," + UiTextInRow(0, 61) + ",30.0fps,0MB,0MB\r\n");
    // A 1.2 s movie falls back as in KV20, with two more "-" cells for the KV21 columns.
    EXPECT_EQ(CsvRow(Entry("002_120100GNN_F.MP4", ""), Text),
              "002_120100GNN_F.MP4,-,-,-,-,-,-,-,fps,0MB,0MB\r\n");
    // 'R' gives text 148; with no rear the resolution cell is "-".
    EXPECT_EQ(CsvRow(Entry("003_120200GNR_F.MP4", ""), Text),
              "003_120200GNR_F.MP4,2024/05/17,12:00:00,00:00:01," + UiTextInRow(0, 30) + "," + UiTextInRow(0, 148) +
                  ",-," + UiTextInRow(0, 60) + ",30.0fps,0MB,0MB\r\n");
}

TEST_F(CsvRows, JobMessagesQuestionStopAndEncoding) {
    Write("001_120000A_M.MP4", MovieOf(mkcard::Camera::Front, 60, 33333));
    Write("002_120100G_M.MP4", MovieOf(mkcard::Camera::Front, 60, 33333));
    const EntryVector entries = {Entry("001_120000A_M.MP4", ""), Entry("002_120100G_M.MP4", "")};
    const fs::path out = dir / "out";
    fs::create_directories(out);
    std::atomic<bool> running{true};

    // An empty list fails with kNoMovieFiles.
    auto r = ExportCsvList({}, out, Family::KV20, Text, running);
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.messageText, uitext::kNoMovieFiles);

    // An entry whose file does not exist has no start time to name the list after, and a missing
    // output folder fails the same way; neither leaves a file in out.
    r = ExportCsvList({Entry("009_120000A_M.MP4", "")}, out, Family::KV20, Text, running);
    EXPECT_EQ(r.messageText, uitext::kCsvCannotCreate);  // no start time to name the file after
    r = ExportCsvList(entries, dir / "missing", Family::KV20, Text, running);
    EXPECT_EQ(r.messageText, uitext::kCsvCannotCreate);
    EXPECT_TRUE(fs::is_empty(out));

    // A file of the same name: asked; Cancel keeps it, OK overwrites it.
    const fs::path file = out / "Dv_20240517_120000.csv";
    std::ofstream(file) << "keep";
    std::vector<int> asked;
    CsvExportCallbacks cb;
    // Records the question's text number and answers Cancel.
    cb.confirm = [&](int text) {
        asked.push_back(text);
        return false;
    };
    r = ExportCsvList(entries, out, Family::KV20, Text, running, cb);
    // Declining sets declined, leaves the old file as it was, and asks exactly once.
    EXPECT_TRUE(r.declined);
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(ReadAll(file), "keep");
    EXPECT_EQ(asked, std::vector<int>{uitext::kFileExistsQuestion});
    cb.confirm = [](int) { return true; };
    // Stopping after the first row leaves the header and that row.
    cb.progress = [&](std::size_t, std::size_t) { running = false; };
    r = ExportCsvList(entries, out, Family::KV20, Text, running, cb);
    EXPECT_TRUE(r.aborted);
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.rows, 1u);
    EXPECT_EQ(ReadAll(file), "\xEF\xBB\xBF" + CsvHeader(family, Text) + CsvRow(entries[0], Text));

    // CP932: no byte-order mark, every line converted.
    running = true;
    // Cleared so the next runs are not stopped.
    cb.progress = nullptr;
    r = ExportCsvList(entries, out, Family::KV20, Text, running, cb, CsvEncoding::Cp932);
    ASSERT_TRUE(r.succeeded);
    const std::string text = ReadAll(file);
    EXPECT_EQ(text.substr(0, 11), "\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC,");  // ファイル名,
    // With CP932 there is no mark, and the whole file equals the converted header and rows.
    EXPECT_EQ(text, Utf8ToCp932(CsvHeader(family, Text) + CsvRow(entries[0], Text) + CsvRow(entries[1], Text)));
    EXPECT_EQ(Utf8ToCp932(UiTextInRow(0, 61)), "\x92\xE1\x89\xE6\x8E\xBF");  // 低画質

    // A write that fails part of the way (the file-size limit stands in for a full card) leaves
    // the earlier list untouched and no temporary file beside it.
    const std::string before = ReadAll(file);
    ASSERT_FALSE(before.empty());
    // RLIMIT_FSIZE's soft limit is lowered to 100 bytes; ignoring SIGXFSZ makes the write fail
    // with EFBIG instead of ending the process. Both are restored right after the call, before any
    // check writes output.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    rlimit small = saved;
    small.rlim_cur = 100;  // far less than the list
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    r = ExportCsvList(entries, out, Family::KV20, Text, running, cb);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.messageText, uitext::kCsvCannotCreate);
    // The detail carries the system's error text for EFBIG.
    EXPECT_NE(r.detail.find("File too large"), std::string::npos) << r.detail;
    EXPECT_EQ(ReadAll(file), before);
    // The folder holds only the list, so the temporary file was removed after the failure.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);

    // The four-byte sequence turns into a single '?', as does the incomplete sequence at the end.
    EXPECT_EQ(Utf8ToCp932("a\xF0\x9F\x98\x80"
                          "b\xE3"),
              "a?b?");  // not in CP932; cut at the end
}

}  // namespace
}  // namespace quillar
