/*
 * Checks NamePattern against std::regex with the same pattern. Both must agree on full matches and
 * partial searches for thousands of randomly mutated names, and constructs outside the matcher's
 * subset must be refused with std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <stdexcept>
#include <string>

#include "catalogue/NamePattern.h"

namespace quillar {
namespace {

// The matcher must classify names exactly as std::regex does with the same pattern. Names are
// the typical ones mutated at random with characters that matter (digits, trigger and camera
// letters, "_", ".", line breaks, bytes above 0x7F) and cut or lengthened.
TEST(NamePattern, AgreesWithStdRegex) {
    // Every count is written as a fixed pair such as {3,3}; the second test shows that ranges like
    // {1,3} and the short form {2} are refused.
    const std::string head = "[0-9]{3,3}_[0-9]{6,6}";
    const std::string flags = "[NT]{1,1}[NO]{1,1}";
    const std::vector<std::string> patterns = {
        head + "_[APGSM_]{1,1}.MP4",
        head + "[APGSM_]{1,1}_[M]{1,1}.mp4",
        "J[MRBN]{1,1}[0-9]{2,2}_" + head + "[APGSM_]{1,1}_[MR]{1,1}.MP4",
        head + "[APGSM_]{1,1}" + flags + "_[FR]{1,1}.MP4",
        "J[MRBN]{1,1}[0-9]{2,2}_" + head + "_[APGSM_]{1,1}" + flags + "_.mp4",
        head + "[APGSM_]{1,1}" + flags + "_[R]{1,1}.DAT",
        "J[MRB]{1,1}[0-9]{2,2}_[0-9]{3,3}_",
        "[0-9]{8,8}_[0-9]{3,3}",
    };
    const std::vector<std::string> seeds = {
        "001_123456G_M.MP4",   "001_123456_A.MP4",         "JM01_001_123456G_R.mp4",
        "001_123456GNN_F.MP4", "JB12_001_123456_ATO_.mp4", "001_123456_TN_R.DAT",
        "20240517_001",        "x20240517_0012",
    };
    // The alphabet includes "\n", "\r" and bytes above 0x7F because ECMAScript "." does not match
    // line terminators, and the matcher must agree with that.
    const std::string alphabet = "0123456789_.JMRBNAPGSTOUFXmpd4\n\r\x80\xE3 ";
    // A fixed seed makes every run see the same mutations, so a failure can be reproduced.
    std::mt19937 rng(11);
    int checked = 0;
    for (const auto& text : patterns) {
        const NamePattern mine(text);
        const std::regex reference(text, std::regex::ECMAScript);
        for (const auto& seed : seeds) {
            for (int round = 0; round < 400; ++round) {
                std::string name = seed;
                // Each name gets zero to three edits. A cut at position 0 empties the name, which
                // ends the edits early, so the empty name is tested too.
                const int edits = static_cast<int>(rng() % 4);
                for (int e = 0; e < edits && !name.empty(); ++e) {
                    const std::size_t at = rng() % name.size();
                    switch (rng() % 4) {
                        case 0:
                            name[at] = alphabet[rng() % alphabet.size()];
                            break;
                        case 1:
                            name.erase(at, 1);
                            break;
                        case 2:
                            name.insert(at, 1, alphabet[rng() % alphabet.size()]);
                            break;
                        default:
                            name = name.substr(0, at);
                            break;
                    }
                }
                // ASSERT stops the test at the first disagreement, which keeps a broken matcher
                // from printing thousands of failures.
                ASSERT_EQ(mine.Match(name), std::regex_match(name, reference))
                    << text << " / " << name;
                ASSERT_EQ(mine.Search(name), std::regex_search(name, reference))
                    << text << " / " << name;
                ++checked;
            }
        }
    }
    // 8 patterns × 8 seeds × 400 rounds gives 25600 checks.
    EXPECT_EQ(checked, 8 * 8 * 400);
    // The seeds themselves match their own patterns.
    EXPECT_TRUE(NamePattern(patterns[0]).Match("001_123456_A.MP4"));
    EXPECT_TRUE(NamePattern(patterns[6]).Search("x_JM01_001_123456G_M.MP4"));
}

TEST(NamePattern, RefusesConstructsItDoesNotImplement) {
    // Each of these is a regex construct NamePattern does not implement: a star, a range count, a
    // group, an alternation, a negated class, an unclosed class, the short count form and a class
    // escape.
    for (const char* bad : {"a*", "[0-9]{1,3}", "(ab)", "a|b", "[^a]", "[a", "a{2}", "\\d"})
        EXPECT_THROW(NamePattern{bad}, std::invalid_argument) << bad;
}

}  // namespace
}  // namespace quillar
