#include "catalogue/Catalogue.h"
#include "catalogue/MovieFacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "common/TempDir.h"
#include "mp4/BlockReadSource.h"
#include "tools/mkcard/MkCard.h"

namespace quillar {
namespace {
namespace fs = std::filesystem;
using mkcard::CardManifest;
using mkcard::MovieInfo;


// Sum of the packet sizes of one video stream, as ffprobe reads them.
std::int64_t ProbeStreamBytes(const fs::path& file, int videoStream) {
    const std::string cmd = "ffprobe -v error -select_streams v:" + std::to_string(videoStream) +
                            " -show_entries packet=size -of csv=p=0 '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) return -1;
    std::int64_t sum = 0;
    long long size = 0;
    while (std::fscanf(pipe.get(), "%lld", &size) == 1) sum += size;
    return sum;
}

struct Card {
    test::TempDir dir{"card"};
    CardManifest manifest;
    std::map<std::string, const MovieInfo*> byName;

    explicit Card(mkcard::Family family) {
        manifest = mkcard::WriteCard({family, mkcard::Profile::Small, 7}, dir.path() / "card");
        for (const auto& m : manifest.movies) byName[m.fileName] = &m;
    }
    fs::path Root() const { return manifest.root; }
    const MovieInfo& Movie(const std::string& name) const { return *byName.at(name); }
};

// The cards are written once for all tests of this file.
class CardScan : public ::testing::Test {
  protected:
    SerialCounters serials;  // the running numbers of this test's lists
    static void SetUpTestSuite() {
        kv20_ = std::make_unique<Card>(mkcard::Family::KV20);
        kv21_ = std::make_unique<Card>(mkcard::Family::KV21);
    }
    static void TearDownTestSuite() {
        kv20_.reset();
        kv21_.reset();
    }
    static std::unique_ptr<Card> kv20_, kv21_;
};
std::unique_ptr<Card> CardScan::kv20_;
std::unique_ptr<Card> CardScan::kv21_;

std::map<std::string, sMOVIEENTRY> ByKey(const EntryVector& entries) {
    std::map<std::string, sMOVIEENTRY> out;
    for (const auto& e : entries) out[e.KeyName()] = e;
    return out;
}

using Recordings = std::multiset<std::pair<std::string, std::string>>;  // front, rear name

Recordings Pairs(const EntryVector& entries) {
    Recordings out;
    for (const auto& e : entries) out.emplace(e.frontName, e.rearName);
    return out;
}

// What a scan must list, from what the writer put on the card: its movies grouped into
// recordings by folder and file number, leaving out the movies that are no recordings.
Recordings ExpectedRecordings(const CardManifest& card) {
    static const std::regex number("^(J[MRB][0-9]{2}_)?[0-9]{3}_");
    std::map<std::string, std::pair<std::string, std::string>> byRecording;
    for (const auto& m : card.movies) {
        if (m.role.find("no end marker") != std::string::npos ||
            m.role.find("outside the name patterns") != std::string::npos)
            continue;
        std::smatch match;
        if (!std::regex_search(m.fileName, match, number)) continue;
        auto& slot = byRecording[m.path.parent_path().string() + "/" + match.str()];
        (m.camera == "rear" ? slot.second : slot.first) = m.fileName;
    }
    Recordings out;
    for (const auto& [key, names] : byRecording) out.insert(names);
    return out;
}

TEST_F(CardScan, Kv20ScanAllPairsMeasuresAndRefusesWhatItShould) {
    const Family f = Family::KV20;
    EntryVector entries;
    ASSERT_TRUE(ScanAll(kv20_->Root(), entries, f, serials));
    const Recordings expected = ExpectedRecordings(kv20_->manifest);
    EXPECT_EQ(Pairs(entries), expected);  // no end marker, memo.txt: not listed
    ASSERT_EQ(entries.size(), 10u);
    // Pairs whose rear starts seconds later, with another trigger letter, across midnight.
    EXPECT_TRUE(expected.count({"002_093005G_M.MP4", "002_093008A_R.MP4"}));
    EXPECT_TRUE(expected.count({"", "011_093037S_R.MP4"}));
    std::size_t pairs = 0;
    for (const auto& [front, rear] : expected) pairs += !front.empty() && !rear.empty();
    EXPECT_EQ(pairs, 6u);

    // Depth first in name order, list serials counted from 0, creation serials rising.
    EXPECT_EQ(entries.front().frontName, "001_093000A_M.MP4");
    EXPECT_NE(entries.back().frontPath.find("20240518_002/20240518_002/"), std::string::npos);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].listSerial, static_cast<int>(i));
        if (i > 0) {
            EXPECT_GT(entries[i].creationSerial, entries[i - 1].creationSerial);
        }
    }

    const auto byKey = ByKey(entries);
    // Separate movies: file sizes and the video frame count.
    const auto& pair = byKey.at("002_093005G_M.MP4");
    const MovieInfo& front = kv20_->Movie("002_093005G_M.MP4");
    const MovieInfo& rear = kv20_->Movie("002_093008A_R.MP4");
    EXPECT_EQ(pair.frontPath, front.path.string());
    EXPECT_EQ(pair.rearPath, rear.path.string());
    EXPECT_EQ(pair.sizes[0], static_cast<std::int64_t>(front.fileSize));
    EXPECT_EQ(pair.sizes[1], static_cast<std::int64_t>(rear.fileSize));
    EXPECT_EQ(pair.frameCounts[0], front.video.at(0).frameCount);
    EXPECT_EQ(pair.frameCounts[1], rear.video.at(0).frameCount);
    EXPECT_EQ(pair.nameKey, '0');
    EXPECT_EQ(pair.parkingFlag, 0);

    // A combined movie: both pictures measured inside the one file, checked with ffprobe.
    const auto& combined = byKey.at("004_093017_P.MP4");
    const MovieInfo& movie = kv20_->Movie("004_093017_P.MP4");
    EXPECT_EQ(combined.frameCounts[0], movie.video.at(0).frameCount);
    EXPECT_EQ(combined.frameCounts[1], movie.video.at(1).frameCount);
    EXPECT_EQ(combined.sizes[0], ProbeStreamBytes(movie.path, 0));
    EXPECT_EQ(combined.sizes[1], ProbeStreamBytes(movie.path, 1));
    EXPECT_GT(combined.sizes[1], 0);
    EXPECT_EQ(combined.parkingFlag, 1);

    // The lone rear file: no front, its name is the key, measured as a separate movie.
    const auto& lone = byKey.at("011_093037S_R.MP4");
    EXPECT_TRUE(lone.frontPath.empty());
    EXPECT_EQ(lone.sizes[0], 0);
    EXPECT_EQ(lone.sizes[1], static_cast<std::int64_t>(kv20_->Movie("011_093037S_R.MP4").fileSize));
    EXPECT_EQ(lone.nameKey, 0);
    EXPECT_EQ(lone.parkingFlag, 1);
}

TEST_F(CardScan, Kv21ScanAllPairsFlagsAndCaseFoldedPartners) {
    const Family f = Family::KV21;
    EntryVector entries;
    ASSERT_TRUE(ScanAll(kv21_->Root(), entries, f, serials));
    // The partner candidates end in ".mp4"; the card's files in ".MP4".
    const Recordings expected = ExpectedRecordings(kv21_->manifest);
    EXPECT_EQ(Pairs(entries), expected);  // 007 (flag R outside the patterns), 012: not listed
    ASSERT_EQ(entries.size(), 12u);
    EXPECT_TRUE(expected.count({"004_093017PTN_F.MP4", "004_093018PTN_R.MP4"}));
    EXPECT_TRUE(expected.count({"008_093037_TN_F.MP4", ""}));
    std::size_t pairs = 0;
    for (const auto& [front, rear] : expected) pairs += !front.empty() && !rear.empty();
    EXPECT_EQ(pairs, 9u);

    const auto byKey = ByKey(entries);
    const auto& lapse = byKey.at("008_093037_TN_F.MP4");
    EXPECT_EQ(lapse.timeLapseFlag, 1);
    EXPECT_EQ(lapse.parkingFlag, 1);
    EXPECT_EQ(lapse.nameKey, '0');
    EXPECT_EQ(lapse.sizes[1], 0);  // no rear file and no second picture
    EXPECT_EQ(lapse.frameCounts[0], kv21_->Movie("008_093037_TN_F.MP4").video.at(0).frameCount);
    EXPECT_EQ(byKey.at("004_093017PTN_F.MP4").timeLapseFlag, 1);
    EXPECT_EQ(byKey.at("006_093027ANO_F.MP4").parkingFlag, 0);
    // Fixed 1000-slot telemetry blocks are accepted and measured as well.
    EXPECT_EQ(byKey.at("003_093011MNN_F.MP4").frameCounts[1],
              kv21_->Movie("003_093012MNN_R.MP4").video.at(0).frameCount);
}

// What a scan of a card finds: the tree with its trigger bits, the first folder's list and the
// whole card's list, entry by entry (the run's serial numbers left out).
std::vector<std::string> ScanResult(const fs::path& root, Family family) {
    std::vector<std::string> out;
    auto describe = [&](const EntryVector& entries) {
        for (const sMOVIEENTRY& e : entries) {
            out.push_back(std::string(FamilyName(e.family)) + " " + e.frontPath + " | " +
                          e.rearPath + " " + std::to_string(e.sizes[0]) + "/" +
                          std::to_string(e.sizes[1]) + " " + std::to_string(e.frameCounts[0]) +
                          "/" + std::to_string(e.frameCounts[1]) + " p" +
                          std::to_string(e.parkingFlag) + " t" + std::to_string(e.timeLapseFlag) +
                          " k" + std::to_string(e.nameKey));
        }
    };
    FolderItem tree;
    EntryVector entries, folders, all;
    SerialCounters serials;
    EXPECT_TRUE(ScanSourceTree(root, tree, entries, folders, family, serials));
    for (const FolderItem& item : tree.children)
        out.push_back(item.path.string() + " bits " + std::to_string(item.triggerBits));
    describe(entries);
    EXPECT_TRUE(ScanAll(root, all, family, serials));
    describe(all);
    return out;
}

TEST_F(CardScan, BothFamiliesScanSideBySideInThreads) {
    const std::vector<std::string> alone20 = ScanResult(kv20_->Root(), Family::KV20);
    const std::vector<std::string> alone21 = ScanResult(kv21_->Root(), Family::KV21);
    ASSERT_GT(alone20.size(), 10u);
    ASSERT_GT(alone21.size(), 10u);
    // The family decides what is found: the KV21 card read with the KV20 grammar finds other
    // recordings.
    EXPECT_NE(ScanResult(kv21_->Root(), Family::KV20), alone21);

    for (int round = 0; round < 3; ++round) {
        std::vector<std::string> got20, got21;
        std::thread a([&] { got20 = ScanResult(kv20_->Root(), Family::KV20); });
        std::thread b([&] { got21 = ScanResult(kv21_->Root(), Family::KV21); });
        a.join();
        b.join();
        EXPECT_EQ(got20, alone20) << "round " << round;
        EXPECT_EQ(got21, alone21) << "round " << round;
    }
}

TEST_F(CardScan, DuplicatesAreRefused) {
    const Family f = Family::KV20;
    const fs::path day = kv20_->Root() / "20240517_001";
    EntryVector entries;
    EXPECT_TRUE(AddFile(day / "001_093000A_M.MP4", entries, f, serials));
    EXPECT_FALSE(AddFile(day / "001_093002A_R.MP4", entries, f, serials));  // its front is already listed
    EXPECT_FALSE(AddFile(day / "001_093000A_M.MP4", entries, f, serials));
    EXPECT_FALSE(AddFile(day / "012_093042A_M.MP4", entries, f, serials));  // no end marker
    EXPECT_FALSE(AddFile(day / "memo.txt", entries, f, serials));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].rearName, "001_093002A_R.MP4");

    // ScanFlat lists the rear file second and adds nothing for it.
    EntryVector flat;
    ASSERT_TRUE(ScanFlat(day, flat, f, serials));
    std::set<std::string> fronts, rears;
    for (const auto& e : flat) {
        if (!e.frontPath.empty()) {
            EXPECT_TRUE(fronts.insert(e.frontPath).second);
        }
        if (!e.rearPath.empty()) {
            EXPECT_TRUE(rears.insert(e.rearPath).second);
        }
    }
    EXPECT_EQ(flat.size(), 8u);
}

TEST_F(CardScan, SourceTreeAndFolderScan) {
    for (const Family f : {Family::KV20, Family::KV21}) {
        const Card& card = f == Family::KV20 ? *kv20_ : *kv21_;
        SCOPED_TRACE(std::string(FamilyName(f)));

        FolderItem root;
        EntryVector entries, folders;
        ASSERT_TRUE(ScanSourceTree(card.Root(), root, entries, folders, f, serials));
        EXPECT_TRUE(entries.empty());  // nothing directly on the card's root
        // 20240519_003 is empty; 20240518_002 holds recordings only in its nested date folder,
        // which counts for it but is no item of its own; DCIM is ignored.
        ASSERT_EQ(root.children.size(), 2u);
        EXPECT_EQ(root.children[0].text, "20240517_001");
        EXPECT_EQ(root.children[0].path, card.Root() / "20240517_001");
        EXPECT_EQ(root.children[1].text, "20240518_002");
        EXPECT_TRUE(root.children[1].children.empty());
        // KV20: A G M P S; KV21: also O, but not R (007's R flag is outside the patterns).
        EXPECT_EQ(root.children[0].triggerBits, f == Family::KV20 ? 0x1Fu : 0x3Fu);
        ASSERT_EQ(folders.size(), 2u);
        EXPECT_EQ(folders[0].frontName, "20240517_001");
        EXPECT_EQ(folders[0].frontPath, (card.Root() / "20240517_001").string());
        EXPECT_EQ(folders[0].sizes, (std::array<std::int64_t, 2>{-1, -1}));
        EXPECT_EQ(folders[0].frameCounts, (std::array<std::int64_t, 2>{-1, -1}));
        EXPECT_EQ(folders[0].listSerial, -1);
        EXPECT_EQ(folders[0].creationSerial, -1);
        EXPECT_EQ(folders[0].doneMark, -1);

        // ScanFolder lists every subfolder, DCIM included, in code-unit order.
        FolderItem item;
        EntryVector none;
        ASSERT_TRUE(ScanFolder(card.Root(), item, 0, none, f, serials));
        std::vector<std::string> names;
        for (const auto& c : item.children) names.push_back(c.text);
        EXPECT_EQ(names, (std::vector<std::string>{"20240517_001", "20240518_002", "20240519_003",
                                                   "DCIM", "Delete Folder"}));
        FolderItem deep;
        ASSERT_TRUE(ScanFolder(card.Root(), deep, kMaxScanDepth, none, f, serials));
        EXPECT_TRUE(deep.children.empty());

        // Entries of a date folder come sorted: numbered names, then prefixed ones by code unit
        // ("0" < "J"), lone rear by its rear name.
        EntryVector day;
        FolderItem dayItem;
        ASSERT_TRUE(ScanFolder(card.Root() / "20240517_001", dayItem, 1, day, f, serials));
        for (std::size_t i = 1; i < day.size(); ++i)
            EXPECT_TRUE(LessUtf16(day[i - 1].KeyName(), day[i].KeyName()))
                << day[i - 1].KeyName() << " / " << day[i].KeyName();
        EXPECT_EQ(day[0].listSerial, 0);
    }
}

// Writes `bytes` as the whole file.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(CardScan, TheScanNamesTheMovieFilesItLeavesOutInTheSamePass) {
    test::TempDir tmp("skipped");
    const fs::path day = tmp.path() / "20240517_001";
    fs::copy(kv20_->Root() / "20240517_001", day);
    // Damage as a card meets it: movies cut short by a power cut (a combined one, and a front
    // whose rear is whole), a file that is no movie under a recorder's name, one cut to a bare
    // header, a name the recorder never writes (in lower case); a text file and a damaged movie
    // one level down are not this folder's movies.
    fs::resize_file(day / "003_093011_M.MP4", fs::file_size(day / "003_093011_M.MP4") / 2);
    fs::resize_file(day / "001_093000A_M.MP4", fs::file_size(day / "001_093000A_M.MP4") / 2);
    WriteBytes(day / "020_094000A_M.MP4", "this is no movie at all");
    std::string header(100, '\0');  // a 24-byte "ftyp" box and nothing after it
    header.replace(3, 9, std::string("\x18") + "ftypmp42");
    WriteBytes(day / "021_094005A_M.MP4", header);
    fs::copy_file(day / "002_093005G_M.MP4", day / "holiday.mp4");
    WriteBytes(day / "notes.txt", "no movie");
    fs::create_directory(day / "sub");
    WriteBytes(day / "sub" / "030_095000A_M.MP4", "no movie either");

    EntryVector plain, entries;
    FolderItem plainItem, item;
    ASSERT_TRUE(ScanFolder(day, plainItem, 1, plain, Family::KV20, serials));
    SkippedFiles skipped;
    ASSERT_TRUE(ScanFolder(day, item, 1, entries, Family::KV20, serials, nullptr, &skipped));
    EXPECT_EQ(Pairs(entries), Pairs(plain));  // naming them changes nothing listed
    // The cut front still comes in as its whole rear's partner: it is listed, so not named.
    EXPECT_EQ(ByKey(entries).count("001_093000A_M.MP4"), 1u);
    EXPECT_EQ(ByKey(entries).count("003_093011_M.MP4"), 0u);

    const std::vector<std::pair<std::string, SkipReason>> expected = {
        {"003_093011_M.MP4", SkipReason::kNoEndMarker},
        {"012_093042A_M.MP4", SkipReason::kNoEndMarker},
        {"020_094000A_M.MP4", SkipReason::kNotMp4},
        {"021_094005A_M.MP4", SkipReason::kTooShort},
        {"holiday.mp4", SkipReason::kName}};
    std::vector<std::pair<std::string, SkipReason>> got;
    for (const SkippedFile& s : skipped)
        got.emplace_back(fs::path(s.path).filename().string(), s.kind);
    EXPECT_EQ(got, expected);

    // The same files, reasons and order as the separate walk the command line makes.
    const SkippedFiles walked = SkippedMovies(day, Family::KV20, false);
    ASSERT_EQ(walked.size(), skipped.size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
        EXPECT_EQ(walked[i].path, skipped[i].path);
        EXPECT_EQ(walked[i].reason, skipped[i].reason);
        EXPECT_EQ(walked[i].kind, skipped[i].kind);
        EXPECT_EQ(WhySkipped(skipped[i].path, Family::KV20), skipped[i].reason);
    }

    // A scan of everything names the same files from its own pass, in the walk's order, and
    // lists what it lists without naming them.
    SkippedFiles all;
    EntryVector everything, everythingPlain;
    ASSERT_TRUE(ScanAll(tmp.path(), everything, Family::KV20, serials, nullptr, &all));
    ASSERT_TRUE(ScanAll(tmp.path(), everythingPlain, Family::KV20, serials));
    EXPECT_EQ(Pairs(everything), Pairs(everythingPlain));
    const SkippedFiles allWalked = SkippedMovies(tmp.path(), Family::KV20, true);
    ASSERT_EQ(all.size(), allWalked.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].path, allWalked[i].path);
        EXPECT_EQ(all[i].kind, allWalked[i].kind);
    }
    EXPECT_EQ(all.back().path, (day / "sub" / "030_095000A_M.MP4").string());

    // The source tree names the movies on the card's own level only.
    const fs::path card = tmp.path();
    fs::copy_file(day / "020_094000A_M.MP4", card / "022_094010A_M.MP4");
    FolderItem root;
    EntryVector rootEntries, folders;
    SkippedFiles rootSkipped;
    ASSERT_TRUE(ScanSourceTree(card, root, rootEntries, folders, Family::KV20, serials, nullptr,
                               &rootSkipped));
    ASSERT_EQ(rootSkipped.size(), 1u);
    EXPECT_EQ(rootSkipped[0].path, (card / "022_094010A_M.MP4").string());
    EXPECT_EQ(rootSkipped[0].kind, SkipReason::kNotMp4);
    EXPECT_EQ(root.children.size(), 1u);
}

// Movies read ahead on the cache's threads give the answers of movies read when asked, in
// whatever order the scan asks, damaged ones included; movies queued but never taken are read
// when asked after the reading stops.
TEST_F(CardScan, ReadingAheadGivesTheAnswersOfReadingWhenAsked) {
    std::vector<std::string> movies;
    for (const auto& m : kv20_->manifest.movies) movies.push_back(m.path.string());
    ASSERT_GT(movies.size(), 8u);
    movies.push_back((kv20_->Root() / "no such movie.MP4").string());
    MovieFactsCache asked;
    for (int round = 0; round < 3; ++round) {
        MovieFactsCache ahead;
        ahead.Queue(movies, Family::KV20);
        if (round == 2) ahead.StopReadingAhead();
        // Asked from the far end first, where the reading threads come last.
        for (auto it = movies.rbegin(); it != movies.rend(); ++it) {
            const MovieFacts& a = ahead.Measure(*it, Family::KV20);
            const MovieFacts& b = asked.Measure(*it, Family::KV20);
            SCOPED_TRACE(*it);
            EXPECT_EQ(ahead.IsRecorder(*it, Family::KV20), b.recorder);
            EXPECT_EQ(a.recorder, b.recorder);
            EXPECT_EQ(a.sizeKnown, b.sizeKnown);
            EXPECT_EQ(a.fileSize, b.fileSize);
            EXPECT_EQ(a.parsed, b.parsed);
            EXPECT_EQ(a.error, b.error);
            EXPECT_EQ(a.sampleTables, b.sampleTables);
            EXPECT_EQ(a.tables[0].bytes, b.tables[0].bytes);
            EXPECT_EQ(a.tables[1].sampleCount, b.tables[1].sampleCount);
            EXPECT_EQ(a.sampleCount, b.sampleCount);
            EXPECT_EQ(a.frameRate, b.frameRate);
            EXPECT_EQ(a.startKnown, b.startKnown);
            EXPECT_EQ(a.start.second, b.start.second);
        }
    }
}

// Copies a recording pair of the card into `to`.
void CopyPair(const fs::path& day, const std::string& front, const std::string& rear,
              const fs::path& to) {
    fs::create_directories(to);
    fs::copy_file(day / front, to / front);
    fs::copy_file(day / rear, to / rear);
}

TEST_F(CardScan, NestedDateFoldersDepthAndLongPaths) {
    const Family f = Family::KV20;
    test::TempDir src("nested");
    const fs::path day = kv20_->Root() / "20240517_001";
    // Recordings two levels below a date folder, through date folders: shown.
    CopyPair(day, "001_093000A_M.MP4", "001_093002A_R.MP4",
             src.path() / "20240101_005" / "x20240101_006" / "20240101_007");
    // Through a folder that is no date folder: not shown.
    CopyPair(day, "001_093000A_M.MP4", "001_093002A_R.MP4",
             src.path() / "20240102_001" / "EVENT" / "20240102_002");
    // Three levels below the date folder: beyond the recursion limit.
    CopyPair(day, "001_093000A_M.MP4", "001_093002A_R.MP4",
             src.path() / "20240103_001" / "20240103_002" / "20240103_003" / "20240103_004");
    // A path far longer than 259 characters.
    const fs::path longDir =
        src.path() / "20240104_001" / std::string(200, 'a') / std::string(200, 'b');
    CopyPair(day, "002_093005G_M.MP4", "002_093008A_R.MP4", longDir);

    FolderItem root;
    EntryVector entries, folders;
    ASSERT_TRUE(ScanSourceTree(src.path(), root, entries, folders, f, serials));
    std::vector<std::string> shown;
    for (const auto& c : root.children) shown.push_back(c.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"20240101_005"}));
    EXPECT_EQ(root.children[0].triggerBits, 0u);  // no recording directly inside

    EntryVector all;
    ASSERT_TRUE(ScanAll(src.path(), all, f, serials));
    std::set<std::string> found;
    for (const auto& e : all) found.insert(fs::path(e.frontPath).parent_path().string());
    EXPECT_EQ(found, (std::set<std::string>{
                         (src.path() / "20240101_005" / "x20240101_006" / "20240101_007").string(),
                         (src.path() / "20240102_001" / "EVENT" / "20240102_002").string(),
                         longDir.string(),
                     }));  // the fourth level below the start is not scanned

    EntryVector longEntries;
    ASSERT_TRUE(ScanFlat(longDir, longEntries, f, serials));
    ASSERT_EQ(longEntries.size(), 1u);
    EXPECT_GT(longEntries[0].rearPath.size(), 400u);
    EXPECT_EQ(longEntries[0].rearName, "002_093008A_R.MP4");
    EXPECT_GT(longEntries[0].sizes[1], 0);
}

TEST_F(CardScan, LinksToFoldersAreNotFollowed) {
    const Family f = Family::KV20;
    test::TempDir src("links");
    const fs::path day = kv20_->Root() / "20240517_001";
    const fs::path real = src.path() / "20240101_005";
    CopyPair(day, "001_093000A_M.MP4", "001_093002A_R.MP4", real);
    fs::create_directory_symlink("..", real / "loop");                  // back up the tree
    fs::create_directory_symlink(real, src.path() / "20240101_006");    // a second name for it
    fs::create_directory_symlink(real, real / "20240101_007");          // into itself

    EntryVector all;
    ASSERT_TRUE(ScanAll(src.path(), all, f, serials));
    EXPECT_EQ(Pairs(all), (Recordings{{"001_093000A_M.MP4", "001_093002A_R.MP4"}}));

    FolderItem root;
    EntryVector entries, folders;
    ASSERT_TRUE(ScanSourceTree(src.path(), root, entries, folders, f, serials));
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].path, real);
    EXPECT_EQ(folders.size(), 1u);

    FolderItem item;
    EntryVector listed;
    ASSERT_TRUE(ScanFolder(real, item, 1, listed, f, serials));
    EXPECT_TRUE(item.children.empty());
    EXPECT_EQ(listed.size(), 1u);
}

TEST_F(CardScan, FileWhosePartnerIsTakenIsListedAlone) {
    const Family f = Family::KV21;
    test::TempDir dir("taken");
    const fs::path day = kv21_->Root() / "20240517_001";
    // The rear file is listed first and cannot find the front ("_" is never a candidate
    // trigger); the front then finds the rear, already taken.
    fs::copy_file(day / "001_093002ANN_R.MP4", dir / "020_120000ATN_R.MP4");
    fs::copy_file(day / "008_093037_TN_F.MP4", dir / "020_120005_TN_F.MP4");
    EntryVector entries;
    ASSERT_TRUE(ScanFlat(dir.path(), entries, f, serials));
    EXPECT_EQ(Pairs(entries),
              (Recordings{{"", "020_120000ATN_R.MP4"}, {"020_120005_TN_F.MP4", ""}}));
    fs::path front, rear;
    EXPECT_FALSE(PairFile(dir / "020_120005_TN_F.MP4", entries, front, rear, f));  // itself listed
}

TEST(Catalogue, UnreadableFolderGivesNoEntriesAndTrue) {
    const Family f = Family::KV20;
    EntryVector entries;
    SerialCounters serials;
    EXPECT_TRUE(ScanAll("/no/such/folder", entries, f, serials));
    EXPECT_TRUE(ScanFlat("/no/such/folder", entries, f, serials));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(FolderTriggerBits("/no/such/folder", f), 0u);
}

sMOVIEENTRY Named(Family family, const std::string& front, const std::string& rear = "") {
    sMOVIEENTRY e;
    e.family = family;
    e.frontName = front;
    e.frontPath = front.empty() ? "" : "/x/" + front;
    e.rearName = rear;
    e.rearPath = rear.empty() ? "" : "/x/" + rear;
    return e;
}

std::vector<std::string> Keys(const EntryVector& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.KeyName());
    return out;
}

TEST(Catalogue, SortEntriesGroupsAndCodeUnitOrder) {
    const Family f = Family::KV20;
    EntryVector entries = {Named(f, "zz.MP4"), Named(f, "JM01_002_120000A_M.MP4"),
                           Named(f, "", "001_120000A_R.MP4"), Named(f, "ABC_M.MP4"),
                           Named(f, "002_120000G_M.MP4"), Named(f, "001_120000A_M.MP4"),
                           // U+FF21 (3 bytes in UTF-8) sorts after U+1F600 (4 bytes) in UTF-16
                           Named(f, "\xEF\xBC\xA1.MP4"), Named(f, "\xF0\x9F\x98\x80.MP4"),
                           Named(f, "001_120000__M.MP4")};  // no trigger: second group
    SortEntries(entries);
    EXPECT_EQ(Keys(entries), (std::vector<std::string>{
                                 "001_120000A_M.MP4", "001_120000A_R.MP4", "002_120000G_M.MP4",
                                 "JM01_002_120000A_M.MP4", "001_120000__M.MP4", "ABC_M.MP4",
                                 "zz.MP4", "\xF0\x9F\x98\x80.MP4", "\xEF\xBC\xA1.MP4"}));
}

TEST(Catalogue, FilterEveryFlag) {
    struct FilterCase {
        Family f;
        const char* name;
        int flag;  // the flag that must drop it, -1 when no flag does
    };
    // clang-format off
    const FilterCase cases[] = {
        {Family::KV20, "001_120000A_M.MP4", 0}, {Family::KV20, "001_120000G_M.MP4", 1},
        {Family::KV20, "001_120000M_M.MP4", 2}, {Family::KV20, "001_120000P_M.MP4", 3},
        {Family::KV20, "001_120000T_M.MP4", 3}, {Family::KV20, "001_120000S_M.MP4", 4},
        {Family::KV20, "001_120000U_M.MP4", 4}, {Family::KV20, "001_120000O_M.MP4", 5},
        {Family::KV20, "001_120000R_M.MP4", 6}, {Family::KV20, "001_120000__M.MP4", -1},
        {Family::KV21, "001_120000ANN_F.MP4", 0}, {Family::KV21, "001_120000GTN_F.MP4", 1},
        {Family::KV21, "001_120000MNN_F.MP4", 2}, {Family::KV21, "001_120000PTN_F.MP4", 3},
        {Family::KV21, "001_120000SNN_F.MP4", 4}, {Family::KV21, "001_120000_NO_F.MP4", 5},
        {Family::KV21, "001_120000_NR_F.MP4", 6}, {Family::KV21, "001_120000_TN_F.MP4", -1},
    };
    // clang-format on
    for (const auto& c : cases) {
        for (int off = 0; off < 7; ++off) {
            TriggerFilter enabled;
            enabled.fill(true);
            enabled[static_cast<std::size_t>(off)] = false;
            EntryVector out;
            FilterEntries({Named(c.f, c.name)}, enabled, out);
            EXPECT_EQ(out.empty(), off == c.flag) << c.name << " flag " << off;
        }
    }
    // KV21: a trigger that is on does not save an entry whose speed-camera flag is off; a rear
    // name is the key of a front-less entry.
    const Family f = Family::KV21;
    TriggerFilter noRadar;
    noRadar.fill(true);
    noRadar[6] = false;
    EntryVector out;
    FilterEntries({Named(f, "001_120000ANR_F.MP4"), Named(f, "", "001_120000GNR_R.MP4"),
                   Named(f, "001_120000GNO_F.MP4")},
                  noRadar, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].frontName, "001_120000GNO_F.MP4");
}

// A movie whose header box holds a box the scan's outline does not follow (a container whose
// payload ends in bytes that are not a box) is measured by opening it: the facts are the tree's.
TEST(MovieFactsOutline, AMovieTheOutlineLeavesIsMeasuredByOpeningIt) {
    test::TempDir dir("quillar-facts-odd");
    mkcard::MovieSpec fixture;
    fixture.width = fixture.height = 64;
    fixture.frames = 30;
    const fs::path path = dir / "001_093000A_M.MP4";
    mkcard::WriteMovie(fixture, path);
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto be32 = [&](std::size_t at) {
        return uint32_t{static_cast<uint8_t>(bytes[at])} << 24 | uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16 |
               uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8 | uint32_t{static_cast<uint8_t>(bytes[at + 3])};
    };
    std::size_t moov = 0;
    for (std::size_t at = 0; at + 8 <= bytes.size() && be32(at) >= 8; at += be32(at))
        if (std::string(&bytes[at + 4], 4) == "moov") moov = at;
    ASSERT_GT(moov, 0u);
    // "udta" holding an empty "free" box and then eight bytes of no box, at the end of "moov".
    const std::string udta("\0\0\0\x18" "udta" "\0\0\0\x08" "free" "zzzzzzzz", 24);
    const uint32_t size = be32(moov) + 24;
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(moov + be32(moov)), udta.begin(), udta.end());
    for (int i = 0; i < 4; ++i) bytes[moov + static_cast<std::size_t>(i)] = static_cast<char>(size >> (24 - 8 * i));
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    auto source = BlockReadSource::Open(path.string());
    ASSERT_TRUE(source);
    MovieOutline outline;
    EXPECT_FALSE(OutlineMovie(*source, Family::KV20, outline));
    MoviePtr movie = OpenMovie(path.string(), Family::KV20);
    ASSERT_TRUE(movie);
    SystemTime start{};
    ASSERT_TRUE(RecordingStartTime(*movie, start));

    MovieFactsCache cache;
    const MovieFacts& f = cache.Measure(path.string(), Family::KV20);
    EXPECT_TRUE(f.recorder);
    EXPECT_TRUE(f.parsed);
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.sampleCount, 30);
    EXPECT_EQ(f.sampleCount, MovieSampleCount(*movie));
    EXPECT_EQ(f.sampleTables, movie->List(kListStsz).size());
    EXPECT_EQ(f.tables[0].bytes, TrackSampleBytes(*movie, 0).bytes);
    EXPECT_EQ(f.frameRate, MovieFrameRate(*movie));
    EXPECT_TRUE(f.startKnown);
    EXPECT_EQ(f.start.minute, start.minute);
    EXPECT_EQ(f.start.second, start.second);
}

}  // namespace
}  // namespace quillar
