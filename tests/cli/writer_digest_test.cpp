// The box writers' outputs byte for byte: join, save (split) and the moov-first rewrite on the
// small cards mkcard writes, compared with SHA-256 digests taken from the program before its
// writers were merged into one. mkcard is deterministic, so the inputs are checked first: when
// they differ (another libx264, say), the output digests cannot be compared and the test says so.
//
// QUILLAR_PRINT_DIGESTS=1 prints the digests found, in the form of the tables below.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cli/CardFixture.h"
#include "mp4/FastStart.h"

namespace quillar::test {
namespace {

// Runs sha256sum through popen and keeps the first 64 characters of its first output line, which
// is where sha256sum prints the hex digest before the file name. If the pipe cannot open or
// nothing is read, it returns an empty string, which then shows up as a mismatch against the
// tables.
std::string Sha256(const fs::path& file) {
    const std::string cmd = "sha256sum '" + file.string() + "'";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    // Zeroed so a short read stays terminated. 160 bytes is room for the digest plus the separator
    // and part of the name; fgets stops at that size, and only the first 64 characters are used.
    char buf[160] = {};
    const bool read = std::fgets(buf, sizeof buf, p) != nullptr;
    pclose(p);
    return read ? std::string(buf, 64) : "";
}

// Every file in `folder` by name with its digest.
std::map<std::string, std::string> Digests(const fs::path& folder) {
    std::map<std::string, std::string> out;
    // Keys are bare file names, so the result compares against the outputs tables whatever the
    // temporary folder is called. std::map also sorts them by name, which is the order Print
    // writes.
    for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename()] = Sha256(e.path());
    return out;
}

// Only the variable's presence counts, so any value, including an empty one, turns printing on.
bool Printing() { return std::getenv("QUILLAR_PRINT_DIGESTS") != nullptr; }

// Prints one entry in the same shape as the tables below. For example, label "inputs" with two
// files prints {"inputs", {, then one {"name", "digest"}, line per file, then }},. Does nothing
// unless printing is turned on.
void Print(const std::string& label, const std::map<std::string, std::string>& digests) {
    if (!Printing()) return;
    std::printf("    {\"%s\", {", label.c_str());
    for (const auto& [name, digest] : digests)
        std::printf("\n        {\"%s\", \"%s\"},", name.c_str(), digest.c_str());
    std::printf("}},\n");
}

class WriterDigestTest : public CardTest {
  protected:
    // Every movie of the card against the digests it had.
    void ExpectInputs(const CardManifest& card, const std::map<std::string, std::string>& expected) {
        std::map<std::string, std::string> found;
        // Comparing whole maps catches a movie that is missing, extra or changed. Because
        // ASSERT_EQ only returns from this helper, the test has to check HasFatalFailure itself.
        for (const MovieInfo& m : card.movies) found[m.fileName] = Sha256(m.path);
        Print("inputs", found);
        ASSERT_EQ(found, expected) << "mkcard wrote other bytes than when the digests were "
                                      "taken: the output digests below cannot be compared";
    }
};

// One command run for the loop below. args starts with the command name because the loop inserts
// "-o <out> <card root>" right after it.
struct RunCase {
    const char* label;
    // true runs against the kv20_ card, false against kv21_.
    bool kv20;
    std::vector<std::string> args;  // the command, its options, then the recordings
    std::map<std::string, std::string> outputs;  // file name -> digest
};

// The input movies of the cases below, as mkcard wrote them when the digests were taken.
const std::map<std::string, std::string> kKv20Inputs = {
    {"001_093000A_M.MP4", "e609a1bd4f1e321a2242e2fcff3ce852531c7d6f0f965fcaee55c14a4153839b"},
    {"001_093002A_R.MP4", "a33c3732532ef58ed8fa09e9fd9dc2cb41d326f250059f658460a7f3e2bccf49"},
    {"002_093005G_M.MP4", "bf55589ce01efc9dabc464256b1b780dd3395670ed64e9b5934ada34e719dafd"},
    {"002_093008A_R.MP4", "4a5bb4f528115789b525cc681f75824497a9c16e0e20b8fd4cb1a0b04ce0704a"},
    {"003_093011_M.MP4", "1d06ef0f8f5271f564d5c2a36d2d61405700f958e74e621c04a0ca64428610ce"},
    {"004_093017_P.MP4", "4621c66edf8fe5b9e972c30e987f3ea5714e1b5992d1204c41b39daf7de92b26"},
    {"005_093022S_M.MP4", "00275dd95bea5fd3e7379836221af91040dbfa381da718156bbe0e75f4242804"},
    {"005_093024S_R.MP4", "2af1647290cd613f7249039e8c2267902164e0cdf1c792bb46358a02c8588311"},
    {"011_093037S_R.MP4", "c173f987405af9e53e3015b4e142ea40ebad1ccbe885af14a964bee04e1ec49d"},
    {"012_093042A_M.MP4", "a1bf00a19cb45302feda86bdab03a3058d6c25a47602b697697d1de55e56d7bb"},
    {"013_000000A_R.MP4", "35f6a9ed4bc43e1575b412be1e571dcf1a8114b59890c179b7ec2f0d94479654"},
    {"013_235959A_M.MP4", "7741b6c99d62b93a74d6cd8f0b247a906140bccfe523fbf21bcfe363e87a6b28"},
    {"014_000004G_M.MP4", "9c9064b06b94983b6d82b04b8182c8d7c82461f8f8ff0ab8e037e7deb75c5c56"},
    {"014_000006G_R.MP4", "1509fac806d24068d5bdc679cb41cf1e820831abffd4483de5b090d0eb530f82"},
    {"JB02_009_093027A_M.MP4", "7e37f44f1acf2f0bf15894f26bb85e87cb98142d0e9f4200a574994b42aaa733"},
    {"JB02_009_093027A_R.MP4", "0bffdfa04500c0134566dec8c0a2388f4d8fee9e729b1f86587604cc90bd1ab3"},
    {"JM01_010_093032M_M.MP4", "6278df4f8a98ad2af5df9156e44d3bed3ed9ad00686d557476f14d06603f49b2"},};
// Plays the same role for the kv21_ card as kKv20Inputs does for kv20_. ExpectInputs needs exactly
// these names, so adding a movie to the card or dropping one also fails the input check.
const std::map<std::string, std::string> kKv21Inputs = {
    {"001_093000ANN_F.MP4", "cad7897d9e4c23967430bd064a933225719be1906d87c73446ab1a820a7e54db"},
    {"001_093002ANN_R.MP4", "71d8ed263813c0f1f46a486c07410d7e2b736332f1ca70fa993238c7ee0586ec"},
    {"002_093005GNN_F.MP4", "26655f9bebbbac982eec454119b604d672ef6380424153da7a7ea02007c10cab"},
    {"002_093008ANN_R.MP4", "48c787a6a3140dffb4113eb60bbdebe4692b1e95ddecbfbe08c5072f34574635"},
    {"003_093011MNN_F.MP4", "4384c47818c129c96141f8b3906d1189776e2be93ad4b2b70ff5571771e8ce5c"},
    {"003_093012MNN_R.MP4", "b7faa322493ea9d8c25731d3c2077378d6bbc8d39765545a060b66e76a921f0d"},
    {"004_093017PTN_F.MP4", "658e9b1a7d91b21a187ce656b06091a2904f20420071c0fa1dcbc8ea4dc021ba"},
    {"004_093018PTN_R.MP4", "c28f1757c08f4dddba3180ecebb6c120ec64fcc21f30895a449925f045ce33dc"},
    {"005_093022SNN_F.MP4", "d85d4675f86a7c99d681166d5a4365902661b2a588f4fa918e3f0e64b49f7bd4"},
    {"005_093024SNN_R.MP4", "24f51cffceddcffec2393901de707754b224b3bf8c0503d767356f01b5a233df"},
    {"006_093027ANO_F.MP4", "2df24847a7e02d8288d32076b879e693ffd67bc876d99dcbc5378a6a9f95444b"},
    {"006_093029ANO_R.MP4", "abf7d62d42e474078209586f7c88ac7d0de09329d3203016f88eac03c8ba3c5e"},
    {"007_093032ANR_F.MP4", "c05c9f9990d073480fb57a23cc37ce4e6cd853f369781d125fae73115701cfda"},
    {"008_093037_TN_F.MP4", "b573f86959b8af28e1b2522efcd472c07bf2d594d7ea94bd10031ae04fab6905"},
    {"011_093052SNN_R.MP4", "15891c3a6b91d7081c82667cf375be167b4e28ed91a91fc1f6274ca6eea1f1dc"},
    {"012_093057ANN_F.MP4", "63c05d4821be4518f34966ac1c275944fb8b9708b5d872d091603f92fef205e0"},
    {"013_000000ANN_R.MP4", "094582d5d6c87d5302feed2844a3811b109d4aad8208b99003f12e6c0cca36c7"},
    {"013_235959ANN_F.MP4", "c8cfe6d713d572cf5c4a335c4d333c1137407d86632b51ce60d433f8e5833bd5"},
    {"014_000004GNN_F.MP4", "af9b33e2f14c5ef94e23bb3ee8f89b291459f6a55aba281536a1cb4110446c62"},
    {"014_000006GNN_R.MP4", "d78762127c7710cd953d4e545a2cb369c1f8818a56e560cbc7e5ea74e647567f"},
    {"JB02_009_093042ANN_F.MP4", "01943802303a2d30772e62b377269456817caebad3fe6af25581f6a02050bfd3"},
    {"JB02_009_093042ANN_R.MP4", "70c4c085c4fe8d2ecde33ffcc6a70db84a0eae2964f60ec2720e1ddab98c0d27"},
    {"JM01_010_093047MNN_F.MP4", "51d8e3cd0c632f2abc87a8aabd8455a5bc376ad264e170cdd05cc5bfa0395429"},};

TEST_F(WriterDigestTest, JoinSaveAndFastStartWriteTheSameBytesAsBefore) {
    ExpectInputs(*kv20_, kKv20Inputs);
    ExpectInputs(*kv21_, kKv21Inputs);
    // Needed because an assertion failing inside ExpectInputs returns only from that helper.
    // Without this check, the output cases would still run and report mismatches that only reflect
    // different inputs.
    if (HasFatalFailure()) return;

    // Within these tables, the front-only and rear-only joins expect the same digests as the
    // matching files of the both-cameras join, with only the prefix of the name changed. The pair
    // save expects exactly the kKv20Inputs digests, so a plain save must write those movies byte
    // for byte.
    const std::vector<RunCase> cases = {
        {"join both cameras, KV20 pairs", true, {"join", "--camera", "both", "0", "1"},
         {
            {"JB02_001_093000A_M.MP4", "fb811118a542a6e0f40219e3af5f9634b23f72108b5de83b4ccb39fb07479b95"},
            {"JB02_001_093002A_R.MP4", "26174797f95be9ecb00aca635f735c78fc75a8506e0a1bf4d46e337a3779d62f"}}},
        {"join both cameras, KV20 combined movies", true, {"join", "--camera", "both", "2", "3"},
         {
            {"JB02_003_093011M_M.MP4", "431f9f146907583df48af7df5598e3d3907ab0985adaf9b40204c3fdd499524d"},
            {"JB02_003_093011M_R.MP4", "4581b730eaba4ef083a29c2ffb0bf6bdf93db4c283865a99a208718c88725713"}}},
        {"join both cameras, KV20 combined then pair", true, {"join", "--camera", "both", "3", "4"},
         {
            {"JB02_004_093017P_M.MP4", "b4dfeb489705cd08075e94f7b2567e2461706b64a217347a6e3f6b5381d77029"},
            {"JB02_004_093017P_R.MP4", "a4447d653d1b93ab74afbf9794d7a7c8c63f39a6a5ea13323848bb5b1127110b"}}},
        {"join front, KV20", true, {"join", "--camera", "front", "0", "1"},
         {
            {"JM02_001_093000A_M.MP4", "fb811118a542a6e0f40219e3af5f9634b23f72108b5de83b4ccb39fb07479b95"}}},
        {"join rear, KV20", true, {"join", "--camera", "rear", "0", "1"},
         {
            {"JR02_001_093002A_R.MP4", "26174797f95be9ecb00aca635f735c78fc75a8506e0a1bf4d46e337a3779d62f"}}},
        {"join both cameras, KV21 pairs", false, {"join", "--camera", "both", "0", "1"},
         {
            {"JB02_001_093000ANN_F.MP4", "4514607480e75e5c6fd5e4c1b00f05da38bcc22b2df8f32c62f43a29e4470f08"},
            {"JB02_001_093002ANN_R.MP4", "a87a53cccd85b835d02e32ee24634a4581270d923bd3a39cd275fa6f8e5b1c76"}}},
        {"join both cameras, KV21 fixed-slot telemetry", false, {"join", "--camera", "both", "2", "3", "4"},
         {
            {"JB03_003_093011MNN_F.MP4", "cecd17e8a400d4fae237ccdb9e30a79a4f9eb9f10c20ee0cc359ee7987c4996a"},
            {"JB03_003_093012MNN_R.MP4", "dd405ab2d320784adcbfebc5100c27e451bbf93e3af1ed76b344374c2fbee9f3"}}},
        {"save both cameras, KV20 combined (split)", true, {"save", "--camera", "both", "2"},
         {
            {"003_093011M_M.MP4", "cdc78f9b095201d89306f144ab13f7ddeb88a2a3ca5b59ffe774f42c09a9f380"},
            {"003_093011M_R.MP4", "3190a7259bdbff2a5c1e71d90f3bfd0c0521466effde6b1846e8d6a81ee30a57"}}},
        {"save rear, KV20 combined (split)", true, {"save", "--camera", "rear", "3"},
         {
            {"004_093017P_R.MP4", "c3345e756a37daad99229976cf0991a84b54cdf0114a0a5650f3a1089a0349fd"}}},
        {"save a KV20 pair (copies)", true, {"save", "0"},
         {
            {"001_093000A_M.MP4", "e609a1bd4f1e321a2242e2fcff3ce852531c7d6f0f965fcaee55c14a4153839b"},
            {"001_093002A_R.MP4", "a33c3732532ef58ed8fa09e9fd9dc2cb41d326f250059f658460a7f3e2bccf49"}}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own folder, so Digests sees only that run's files. The folder is
        // removed at the end of each pass.
        TempDir out("quillar-digest");
        // For example, {"save", "--camera", "rear", "3"} on kv20 becomes save -o <out> <kv20 root>
        // --camera rear 3.
        std::vector<std::string> args = {c.args.front(), "-o", out.path().string(),
                                         (c.kv20 ? kv20_ : kv21_)->root.string()};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const CliResult r = Cli(args);
        // A failing command stops the whole test, so the cases after it do not run.
        ASSERT_EQ(r.status, 0) << r.err;
        const auto found = Digests(out.path());
        Print(c.label, found);
        // EXPECT rather than ASSERT, so one mismatch still lets later cases run and print their
        // digests.
        EXPECT_EQ(found, c.outputs);
    }

    // The moov-first rewrite of a recorder movie of each family.
    const std::vector<std::pair<std::string, std::string>> fastStart = {
        {"001_093000A_M.MP4", "aa99851c654bf6dc5e1623ed1f16fe18c112f166d9e6f06e109bff4420e0d1b4"},
        {"001_093000ANN_F.MP4", "ab8de59c589142b8044a803097b257b8c4649d8d4a2cbb103f3b70bc53348a74"},
    };
    for (const auto& [name, digest] : fastStart) {
        SCOPED_TRACE(name);
        TempDir out("quillar-digest");
        // The card is chosen by whether the name contains "ANN"; in this list only the kv21 movie
        // does.
        const CardManifest& card = name.find("ANN") != std::string::npos ? *kv21_ : *kv20_;
        const MovieInfo* movie = nullptr;
        for (const MovieInfo& m : card.movies)
            if (m.fileName == name) movie = &m;
        // Fails if the card has no movie of that name, before movie is dereferenced.
        ASSERT_NE(movie, nullptr);
        std::string error;
        // Calls the rewrite directly instead of through Cli; on failure its message is filled in
        // and printed.
        ASSERT_TRUE(MakeFastStart(movie->path, out / "fast.MP4", nullptr, &error)) << error;
        const std::string found = Sha256(out / "fast.MP4");
        // Printed in the same pair form as the fastStart entries, so the output can be pasted into
        // that list.
        if (Printing()) std::printf("        {\"%s\", \"%s\"},\n", name.c_str(), found.c_str());
        EXPECT_EQ(found, digest);
    }
}

}  // namespace
}  // namespace quillar::test
