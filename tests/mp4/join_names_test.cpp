// Names, counts and the free-space test of the join.
#include <gtest/gtest.h>

#include <fstream>

#include "common/TempDir.h"
#include "mp4/JoinJob.h"
#include "mp4/JoinNames.h"
#include "platform/FreeSpace.h"

namespace quillar {
namespace {

// Each non-empty name sets both the bare name and the folder/name path. An empty name leaves that
// camera's fields at their defaults, standing for a recording without that file.
sMOVIEENTRY Entry(const std::string& folder, const std::string& front, const std::string& rear) {
    sMOVIEENTRY e;
    if (!front.empty()) {
        e.frontName = front;
        e.frontPath = folder + "/" + front;
    }
    if (!rear.empty()) {
        e.rearName = rear;
        e.rearPath = folder + "/" + rear;
    }
    return e;
}

// The cases expect a prefix such as JM02 or JB12 to give the part count, and no prefix to give 1.
// The base name drops that prefix, and a combined name like 001_123456_G.MP4 becomes
// 001_123456G.MP4. "Jxyz_1.MP4" counts 1 with base 1.MP4, and an empty name counts 1 with an empty
// base.
TEST(JoinNames, PartCountAndBaseName) {
    struct Case {
        const char* name;
        int parts;
        const char* base;
    };
    for (Case c : {Case{"001_123456G_M.MP4", 1, "001_123456G_M.MP4"},
                   Case{"JM02_001_123456G_M.MP4", 2, "001_123456G_M.MP4"},
                   Case{"JB12_001_123456G_R.MP4", 12, "001_123456G_R.MP4"},
                   Case{"001_123456_G.MP4", 1, "001_123456G.MP4"},
                   Case{"JB02_001_123456G.MP4", 2, "001_123456G.MP4"},
                   Case{"001_123456GNN_F.MP4", 1, "001_123456GNN_F.MP4"},
                   Case{"Jxyz_1.MP4", 1, "1.MP4"},
                   Case{"", 1, ""}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PartCount(c.name), c.parts);
        EXPECT_EQ(JoinBaseName(c.name), c.base);
    }
}

// Output names are J, then M, R or B for the camera choice, then the number of files joined, then
// the first file's base name. In the first case the front entry already holds 2 parts, so 2 + 1 +
// 1 gives JM04. With a lone front in the middle, front joins 3 files and rear 2. With no rear file
// in the first recording, no rear output is named.
TEST(JoinNames, OutputNamesForEachCameraChoice) {
    const std::string src = "/card/20240517_001";
    struct Case {
        const char* label;
        EntryVector entries;
        int camera;
        const char* front;
        const char* rear;
    };
    const std::vector<Case> cases = {
        {"first part joined twice before",
         {Entry(src, "JM02_001_123456G_M.MP4", ""), Entry(src, "003_123656A_M.MP4", "003_123656A_R.MP4"),
          Entry(src, "004_123756A_M.MP4", "004_123756A_R.MP4")},
         kCameraFront, "JM04_001_123456G_M.MP4", ""},
        {"combined, both cameras",
         {Entry(src, "001_123456_G.MP4", ""), Entry(src, "002_123556_A.MP4", "")},
         kCameraBoth, "JB02_001_123456G.MP4", "JB02_001_123456G.MP4"},
        {"rear only",
         {Entry(src, "001_123456G_M.MP4", "001_123458G_R.MP4"), Entry(src, "002_123556A_M.MP4", "002_123556A_R.MP4")},
         kCameraRear, "", "JR02_001_123458G_R.MP4"},
        {"both, a lone front in the middle",
         {Entry(src, "001_123456G_M.MP4", "001_123456G_R.MP4"), Entry(src, "002_123556A_M.MP4", ""),
          Entry(src, "003_123656A_M.MP4", "003_123656A_R.MP4")},
         kCameraBoth, "JB03_001_123456G_M.MP4", "JB02_001_123456G_R.MP4"},
        {"both, first recording without a rear file",
         {Entry(src, "001_123456G_M.MP4", ""), Entry(src, "002_123556A_M.MP4", "002_123556A_R.MP4")},
         kCameraBoth, "JB02_001_123456G_M.MP4", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CConnectInfo front, rear;
        bool confirmed = false;
        int asked = 0;
        // ask counts its calls and always agrees; each case expects it never to be called and
        // confirmed to stay false.
        auto ask = [&](int) { return ++asked, true; };
        ASSERT_EQ(PrepareJoinNames(c.entries, "/out", c.camera, front, rear, ask, confirmed), NamesResult::kGoOn);
        EXPECT_EQ(front.output, *c.front ? "/out/" + std::string(c.front) : "");
        EXPECT_EQ(rear.output, *c.rear ? "/out/" + std::string(c.rear) : "");
        EXPECT_EQ(asked, 0);
        EXPECT_FALSE(confirmed);
    }
}

// The front file is counted once and both rear files twice. The expected sources come from the
// second, lone-rear entry: an empty front source and that entry's rear path. MakeOutputPath puts
// the suffix before the extension, in the given folder.
TEST(JoinNames, CountsTakeEachFileOnce) {
    CONOUTINFO info;
    info.AddEntry(Entry("/s", "001_123456G_M.MP4", "001_123456G_R.MP4"), kCameraBoth);
    info.AddEntry(Entry("/s", "", "002_123556A_R.MP4"), kCameraBoth);  // a lone rear file
    EXPECT_EQ(info.frontSource, "");  // not the first recording's front file again
    EXPECT_EQ(info.rearSource, "/s/002_123556A_R.MP4");
    EXPECT_EQ(info.frontCount, 1);
    EXPECT_EQ(info.rearCount, 2);
    CConnectInfo c;
    c.source = "/out/JB02_001_123456G.MP4";
    c.MakeOutputPath("/out", "_R");
    EXPECT_EQ(c.output, "/out/JB02_001_123456G_R.MP4");
}

// A file under the rear name a combined join would write raises exactly one prompt, with the same
// text code for both answers. The answer chooses between kGoOn and kDeclined, and confirmed
// follows it.
TEST(JoinNames, ExistingOutputAsksOnce) {
    test::TempDir dir;
    EntryVector combined = {Entry("/s", "001_123456_G.MP4", ""), Entry("/s", "002_123556_A.MP4", "")};
    // The suffixed names are what a combined join writes: they count as existing outputs too.
    { std::ofstream(dir / "JB02_001_123456G_R.MP4") << "x"; }
    for (bool answer : {false, true}) {
        CConnectInfo front, rear;
        bool confirmed = false;
        std::vector<int> asked;
        auto ask = [&](int text) { return asked.push_back(text), answer; };
        NamesResult r = PrepareJoinNames(combined, dir.path(), kCameraBoth, front, rear, ask, confirmed);
        EXPECT_EQ(r, answer ? NamesResult::kGoOn : NamesResult::kDeclined);
        EXPECT_EQ(confirmed, answer);
        EXPECT_EQ(asked, std::vector<int>{185});
    }
}

// A leading J becomes Y, and a name without the join prefix gives an empty result. A combined name
// without a camera suffix gains _M for KV20 and _F for KV21.
TEST(JoinNames, UploadNames) {
    EXPECT_EQ(UploadOutputName("/o/JM02_001_123456G_M.MP4", Family::KV20), "/o/YM02_001_123456G_M.MP4");
    EXPECT_EQ(UploadOutputName("/o/JB02_001_123456G.MP4", Family::KV20), "/o/YB02_001_123456G_M.MP4");
    EXPECT_EQ(UploadOutputName("/o/001_123456G_M.MP4", Family::KV20), "");
    EXPECT_EQ(UploadOutputName("/o/JM02_001_123456G.MP4", Family::KV21), "/o/YM02_001_123456G_F.MP4");
}

// Known sizes are summed (a -1 is skipped), 2 MiB (2097152 bytes) is added per entry, and the
// result is multiplied by the factor. Here 1000 + 500 + 3000 = 4500, plus 4194304, doubled for
// factor 2. No entries give 0.
TEST(JoinNames, RoomCountsFactorAndTwoMiBPerRecording) {
    EntryVector entries(2);
    entries[0].sizes = {1000, 500};
    entries[1].sizes = {3000, -1};  // a missing size counts nothing
    EXPECT_EQ(RoomNeededFor(entries, 1), 4500u + 2 * 2097152u);
    EXPECT_EQ(RoomNeededFor(entries, 2), 2 * (4500u + 2 * 2097152u));
    EXPECT_EQ(RoomNeededFor({}, 2), 0u);

    test::TempDir dir;
    auto free = FreeBytes(dir.path());
    ASSERT_TRUE(free.has_value());
    EntryVector fits(1), tooBig(1);
    // Sizes are taken relative to the volume's real free space, so the outcome does not depend on
    // the machine. With factor 1, free/2 + 2 MiB still fits once more than 4 MiB are free.
    fits[0].sizes = {static_cast<int64_t>(*free / 4), 0};    // 2 x (free/4 + 2 MiB) < free
    tooBig[0].sizes = {static_cast<int64_t>(*free / 2), 0};  // 2 x (free/2 + 2 MiB) > free
    EXPECT_TRUE(HasRoomFor(dir.path(), fits, 2));
    EXPECT_FALSE(HasRoomFor(dir.path(), tooBig, 2));
    EXPECT_TRUE(HasRoomFor(dir.path(), tooBig, 1));
    EXPECT_FALSE(HasRoomFor(dir / "missing" / "deeper", fits, 2));
}

}  // namespace
}  // namespace quillar
