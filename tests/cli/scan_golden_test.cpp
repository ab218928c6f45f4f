// The scan command's whole output (text and JSON, card, folder and file sources) on the two
// written cards, compared byte for byte with the outputs kept in tests/cli/golden/scan, with the
// card's temporary path written as CARD. Changes to how the scan reads the movies must not show
// in what it lists.
//
// QUILLAR_UPDATE_GOLDEN=1 rewrites the kept outputs (the test then fails).
#include <cstdlib>
#include <fstream>

#include "cli/CardFixture.h"

namespace quillar::test {
namespace {

fs::path GoldenDir() {
    const char* src = std::getenv("QUILLAR_SOURCE_DIR");
    return fs::path(src ? src : ".") / "tests/cli/golden/scan";
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

class ScanGoldenTest : public CardTest {};

TEST_F(ScanGoldenTest, OutputsMatchTheKeptOnes) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "CARD" stands for the card's root
    };
    const std::vector<Case> common = {
        {"all-json", {"scan", "--all", "--json", "CARD"}},
        {"all-text", {"scan", "--all", "CARD"}},
        {"first-folder-text", {"scan", "CARD"}},
        {"nested-folder-json", {"scan", "--json", "--folder", "20240518_002/20240518_002", "CARD"}},
        {"date-folder-json", {"scan", "--json", "CARD/20240517_001"}},
        {"triggers-json", {"scan", "--json", "--all", "--triggers", "GM", "CARD"}},
    };
    const std::map<std::string, std::vector<Case>> files = {
        {"kv20",
         {{"combined-file-json", {"scan", "--json", "CARD/20240517_001/004_093017_P.MP4"}},
          {"rear-file-text", {"scan", "CARD/20240517_001/011_093037S_R.MP4"}}}},
        {"kv21",
         {{"front-file-json", {"scan", "--json", "CARD/20240517_001/002_093005GNN_F.MP4"}},
          {"rear-file-text", {"scan", "CARD/20240517_001/011_093052SNN_R.MP4"}}}},
    };
    const bool update = std::getenv("QUILLAR_UPDATE_GOLDEN") != nullptr;
    for (const auto& [family, card] : {std::pair<std::string, fs::path>{"kv20", *dir_ / "kv20"},
                                      std::pair<std::string, fs::path>{"kv21", *dir_ / "kv21"}}) {
        std::vector<Case> cases = common;
        cases.insert(cases.end(), files.at(family).begin(), files.at(family).end());
        for (const Case& c : cases) {
            std::vector<std::string> args;
            for (const std::string& a : c.args)
                args.push_back(a.starts_with("CARD") ? card.string() + a.substr(4) : a);
            const CliResult r = Cli(args);
            ASSERT_EQ(r.status, 0) << family << " " << c.name << ": " << r.err;
            const std::string out = ReplaceAll(r.out, card.string(), "CARD");
            const fs::path kept = GoldenDir() / (family + "-" + c.name + ".txt");
            if (update) {
                fs::create_directories(kept.parent_path());
                std::ofstream(kept, std::ios::binary) << out;
                ADD_FAILURE() << "rewrote " << kept;
                continue;
            }
            ASSERT_TRUE(fs::exists(kept)) << kept << " missing; run with QUILLAR_UPDATE_GOLDEN=1";
            EXPECT_EQ(out, ReadWholeFile(kept)) << family << " " << c.name;
        }
    }
}

}  // namespace
}  // namespace quillar::test
