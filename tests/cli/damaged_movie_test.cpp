// Movies whose tables lie about their counts, run through every command that reads a movie:
// each command refuses the movie with a message naming the file and the lying table, exits 1
// and writes nothing. Runs in the sanitizer build too, where sizing anything from a lying count
// would show as an allocation failure or an overrun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "common/TempDir.h"
#include "tools/mkcard/MkCard.h"

namespace quillar {
namespace {

namespace fs = std::filesystem;
using test::CliResult;

CliResult Cli(const std::vector<std::string>& args) { return test::RunProgram(QUILLAR_CLI_PATH, args); }

std::vector<uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void PutBE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Payload offset of the first box of `type` at or after `from` (the picture track's tables come
// first in "moov").
size_t PayloadOf(const std::vector<uint8_t>& b, size_t from, const char* type) {
    for (size_t at = from + 4; at + 4 <= b.size(); ++at)
        if (std::memcmp(b.data() + at, type, 4) == 0) return at + 4;
    throw std::runtime_error(std::string("no box ") + type);
}

size_t EntriesInFolder(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Two KV20 recordings (front and rear movies) in one date folder; the first front movie is the
// one each case damages.
class DamagedMovie : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir("quillar-damaged");
        const fs::path day = dir_->path() / "card" / "20240517_001";
        fs::create_directories(day);
        mkcard::MovieSpec spec;
        spec.family = mkcard::Family::KV20;
        spec.width = spec.height = 160;
        spec.rearWidth = 160;
        spec.rearHeight = 90;
        spec.frames = 30;
        const char* names[][2] = {{"001_093000A_M.MP4", "001_093002A_R.MP4"},
                                  {"002_093100A_M.MP4", "002_093102A_R.MP4"}};
        for (int i = 0; i < 2; ++i) {
            spec.camera = mkcard::Camera::Front;
            spec.start.minute = 30 + i;
            spec.seed = static_cast<uint64_t>(i + 1);
            const mkcard::MovieInfo info = mkcard::WriteMovie(spec, day / names[i][0]);
            if (i == 0) {
                front_ = new mkcard::MovieInfo(info);
            }
            spec.camera = mkcard::Camera::Rear;
            spec.width = 160;
            spec.height = 90;
            mkcard::WriteMovie(spec, day / names[i][1]);
            spec.width = spec.height = 160;
        }
        good_ = new std::vector<uint8_t>(ReadBytes(front_->path));
    }
    static void TearDownTestSuite() {
        delete good_;
        delete front_;
        delete dir_;
    }
    void TearDown() override { WriteBytes(front_->path, *good_); }

    static fs::path Card() { return dir_->path() / "card"; }
    static size_t MoovAt() { return front_->mdatPayloadOffset + front_->mdatPayloadSize; }

    static inline test::TempDir* dir_ = nullptr;
    static inline mkcard::MovieInfo* front_ = nullptr;
    static inline std::vector<uint8_t>* good_ = nullptr;
};

TEST_F(DamagedMovie, EveryCommandRefusesALyingCountAndWritesNothing) {
    struct Case {
        const char* name;
        const char* table;  // the box the message names
        void (*damage)(std::vector<uint8_t>& b, size_t moov);
    };
    const Case cases[] = {
        // 2^32-1 samples of one byte each in a movie of a few kilobytes.
        {"stsz constant size", "stsz",
         [](std::vector<uint8_t>& b, size_t moov) {
             const size_t p = PayloadOf(b, moov, "stsz");
             PutBE32(b, p + 4, 1);
             PutBE32(b, p + 8, 0xFFFFFFFF);
         }},
        // The picture track's frame count beyond the sizes its table holds.
        {"frames beyond the stsz table", "stsz",
         [](std::vector<uint8_t>& b, size_t moov) { PutBE32(b, PayloadOf(b, moov, "stsz") + 8, 0x7FFFFFFF); }},
        {"stts sample count", "stts",
         [](std::vector<uint8_t>& b, size_t moov) { PutBE32(b, PayloadOf(b, moov, "stts") + 8, 0xFFFFFFFF); }},
        {"stsc samples per chunk", "stsc",
         [](std::vector<uint8_t>& b, size_t moov) { PutBE32(b, PayloadOf(b, moov, "stsc") + 12, 0xFFFFFFF0); }},
        {"stco chunk past the end", "stco",
         [](std::vector<uint8_t>& b, size_t moov) { PutBE32(b, PayloadOf(b, moov, "stco") + 8, 0xFFFFFF00); }},
        {"stss key frame past the samples", "stss",
         [](std::vector<uint8_t>& b, size_t moov) { PutBE32(b, PayloadOf(b, moov, "stss") + 8, 0xFFFFFFFF); }},
    };
    const std::string movie = front_->path.string();
    const std::string card = Card().string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = *good_;
        c.damage(bytes, MoovAt());
        WriteBytes(front_->path, bytes);

        test::TempDir out("quillar-damaged-out");
        const std::string o = out.path().string();
        const std::vector<std::vector<std::string>> runs = {
            {"info", "--family", "kv20", movie},
            {"telemetry", "--family", "kv20", movie},
            {"scan", "--family", "kv20", movie},
            {"gpx", "--family", "kv20", card, o + "/route.gpx"},
            {"join", "--family", "kv20", "-o", o, card, "001_093000A_M.MP4", "002_093100A_M.MP4"},
            {"save", "--family", "kv20", "-o", o, card, "001_093000A_M.MP4"},
            {"convert", "--family", "kv20", "-o", o, card, "001_093000A_M.MP4"},
            {"still", "--family", "kv20", movie, o + "/still.jpg"},
        };
        for (const auto& args : runs) {
            const CliResult r = Cli(args);
            EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
            EXPECT_NE(r.err.find(movie), std::string::npos) << args[0] << ": " << r.err;
            EXPECT_NE(r.err.find(std::string("\"") + c.table + "\""), std::string::npos)
                << args[0] << ": " << r.err;
            EXPECT_EQ(r.out.find("4294967295"), std::string::npos) << args[0];
            EXPECT_EQ(EntriesInFolder(out.path()), 0u) << args[0] << " wrote into the output folder";
        }

        // A folder scan still lists the recording by name and size, warns, and shows no count
        // it could not check.
        const CliResult scan = Cli({"scan", "--family", "kv20", "--all", card});
        EXPECT_EQ(scan.status, 0) << scan.err;
        EXPECT_NE(scan.err.find(movie), std::string::npos) << scan.err;
        EXPECT_EQ(scan.out.find("4294967295"), std::string::npos);
        EXPECT_EQ(scan.out.find("2147483647"), std::string::npos);
    }
}

TEST_F(DamagedMovie, ATelemetryCountBeyondTheBlockIsCutToTheRecordsPresent) {
    // The block's count field (16 bits) claims every record slot; the records are read as far
    // as the block holds them, never sized from the claim.
    std::vector<uint8_t> bytes = *good_;
    ASSERT_GT(front_->telemetry.offset, 0u);
    const size_t countAt = front_->telemetry.offset + 32;
    bytes.at(countAt) = 0xFF;
    bytes.at(countAt + 1) = 0xFF;
    WriteBytes(front_->path, bytes);
    const CliResult r = Cli({"telemetry", "--family", "kv20", "--csv", front_->path.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t rows = static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
    EXPECT_EQ(rows, front_->records.size() + 1);  // heading and one row per record written
}

}  // namespace
}  // namespace quillar
