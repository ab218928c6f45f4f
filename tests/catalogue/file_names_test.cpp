/*
 * Checks how file names are read for the two camera families. Tables of names are run through
 * every NameGrammar predicate and reading, and the free functions for data files, listable movies,
 * trigger bits and recording names are tested directly. Partner search is then run against files
 * created in a temporary folder, where the result depends on trigger order, offsets of up to ten
 * seconds, midnight wrap and the case of the extension. FolderIndex lookup is checked last: an
 * exact name is preferred to a match that ignores case.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "catalogue/FileNames.h"
#include "common/TempDir.h"
#include "text/UiText.h"

namespace quillar {
namespace {

// One expected reading of a name. Trigger, time-lapse and speed-trap are -1 when the grammar reads
// none, and textNumber is 0 when the name gives no trigger text.
struct NameCase {
    const char* name;
    bool prefixed, combined, front, rear, camera, numbered;
    int trigger, timeLapse, speedTrap;
    bool event, parking;
    int textNumber;
    const char* recordingName;
};

// Compares every reading of the grammar for family f with one row. SCOPED_TRACE adds the name to
// any failure message, so the failing row of a long table can be found. RecordingName takes no
// family, so one expected value serves both families.
void CheckName(const NameCase& c, Family f) {
    SCOPED_TRACE(c.name);
    const NameGrammar& grammar = NameGrammar::Of(f);
    EXPECT_EQ(grammar.family(), f);
    EXPECT_EQ(grammar.IsPrefixedName(c.name), c.prefixed);
    EXPECT_EQ(grammar.IsCombinedName(c.name), c.combined);
    EXPECT_EQ(grammar.IsFrontName(c.name), c.front);
    EXPECT_EQ(grammar.IsRearName(c.name), c.rear);
    EXPECT_EQ(grammar.IsCameraName(c.name), c.camera);
    EXPECT_EQ(grammar.IsNumberedName(c.name), c.numbered);
    EXPECT_EQ(grammar.TriggerOfName(c.name), c.trigger);
    EXPECT_EQ(grammar.TimeLapseOfName(c.name), c.timeLapse);
    EXPECT_EQ(grammar.SpeedTrapOfName(c.name), c.speedTrap);
    EXPECT_EQ(grammar.IsEventName(c.name), c.event);
    EXPECT_EQ(grammar.IsParkingName(c.name), c.parking);
    EXPECT_EQ(grammar.TriggerTextNumber(c.name), c.textNumber);
    EXPECT_EQ(RecordingName(c.name), c.recordingName);
}

// The readings are decoded even where the patterns refuse the name. For example,
// "001_123456T_M.MP4" is no camera name, yet it reads trigger 7 and time-lapse 7. The ".mp4"
// ending passes and ".Mp4" fails, though the name still counts as numbered. The "JN" prefix is
// refused, but its trigger is still read.
TEST(FileNames, Kv20Readings) {
    const Family f = Family::KV20;
    // clang-format off
    const NameCase cases[] = {
        // name                      pref   comb   front  rear   cam    numb  trg tl  st  event  park  text  display
        {"001_123456G_M.MP4",        false, false, true,  false, true,  true,  1, -1, -1, true,  false, 30, "001_123456G"},
        {"001_123456G_R.MP4",        false, false, false, true,  true,  true,  1, -1, -1, true,  false, 30, "001_123456G"},
        {"001_123456_A.MP4",         false, true,  true,  false, true,  true,  0, -1, -1, false, false, 27, "001_123456_A"},
        {"001_123456_M.MP4",         false, true,  true,  false, true,  true,  2, -1, -1, true,  false, 28, "001_123456_M"},
        // The camera letter is not a trigger: "_" in the trigger position is rejected.
        {"001_123456__M.MP4",        false, false, false, false, false, false, -1, -1, -1, false, false, 0, "001_123456__M"},
        {"001_123456__R.MP4",        false, false, false, false, false, false, -1, -1, -1, false, false, 0, "001_123456__R"},
        {"001_123456__.MP4",         false, false, false, false, false, false, -1, -1, -1, false, false, 0, "001_123456__"},
        {"001_123456A_M.mp4",        false, false, true,  false, true,  true,  0, -1, -1, false, false, 27, "001_123456A"},
        {"001_123456A_M.Mp4",        false, false, false, false, false, true,  0, -1, -1, false, false, 27, "001_123456A"},
        {"JM01_001_123456G_M.MP4",   true,  false, true,  false, true,  false, 1, -1, -1, true,  false, 30, "JM01_001_123456G"},
        {"JR99_001_123456P_R.mp4",   true,  false, false, true,  true,  false, 3, -1, -1, false, true,  29, "JR99_001_123456P"},
        {"JB12_001_123456_S.MP4",    true,  true,  true,  false, true,  false, 4, -1, -1, true,  true, 143, "JB12_001_123456_S"},
        {"JN01_001_123456G_M.MP4",   false, false, false, false, false, false, 1, -1, -1, true,  false, 30, "JN01_001_123456G"},
        {"001_123456S_M.MP4",        false, false, true,  false, true,  true,  4, -1, -1, true,  true, 143, "001_123456S"},
        // Letters the patterns refuse but the readings know.
        {"001_123456T_M.MP4",        false, false, false, false, false, true,  7,  7, -1, false, true,  29, "001_123456T"},
        {"001_123456U_R.MP4",        false, false, false, false, false, true,  8,  8, -1, true,  true, 143, "001_123456U"},
        {"001_123456O_M.MP4",        false, false, false, false, false, true,  5, -1,  5, true,  false, 147, "001_123456O"},
        {"001_123456R_R.MP4",        false, false, false, false, false, true,  6, -1,  6, true,  false, 148, "001_123456R"},
        // 13 characters or fewer: readable trigger but no text.
        {"1_12A_M.MP4",              false, false, false, false, false, false, 0, -1, -1, false, false, 0, "1_12A"},
        // Quick rejection: the fourth character is not "_".
        {"0011123456A_M.MP4",        false, false, false, false, false, false, 0, -1, -1, false, false, 27, "0011123456A"},
        {"001_123456G_M.DAT",        false, false, false, false, false, false, -1, -1, -1, false, false, 0, "001_123456G"},
        {"001_123456GNN_F.MP4",      false, false, false, false, false, false, -1, -1, -1, false, false, 0, "001_123456GNN"},
        {"",                         false, false, false, false, false, false, -1, -1, -1, false, false, 0, ""},
    };
    // clang-format on
    for (const auto& c : cases) CheckName(c, f);
}

// The two letters after the trigger are flags. A first letter T gives time-lapse 7, and a second
// letter O or R gives speed trap 5 or 6. A "_" trigger is accepted only when one flag is set, so
// "_NN" is refused while "_TN" and "_NO" pass. "ANR" reads speed trap 6, yet the patterns refuse
// it.
TEST(FileNames, Kv21Readings) {
    const Family f = Family::KV21;
    // clang-format off
    const NameCase cases[] = {
        {"001_123456GNN_F.MP4",      false, false, true,  false, true,  true,  1, -1, -1, true,  false, 30, "001_123456GNN"},
        {"001_123456GNN_R.MP4",      false, false, false, true,  true,  true,  1, -1, -1, true,  false, 30, "001_123456GNN"},
        {"001_123456ANN_F.mp4",      false, false, true,  false, true,  true,  0, -1, -1, false, false, 27, "001_123456ANN"},
        {"001_123456ANN_F.Mp4",      false, false, false, false, false, true,  0, -1, -1, false, false, 27, "001_123456ANN"},
        // "_" trigger with a flag set: accepted, no trigger text.
        {"001_123456_TN_F.MP4",      false, false, true,  false, true,  true, -1,  7, -1, false, true,   0, "001_123456_TN"},
        {"001_123456_NO_R.MP4",      false, false, false, true,  true,  true, -1, -1,  5, true,  false,  0, "001_123456_NO"},
        {"001_123456_NN_F.MP4",      false, false, false, false, false, false, -1, -1, -1, false, false, 0, "001_123456_NN"},
        {"001_123456PTN_F.MP4",      false, false, true,  false, true,  true,  3,  7, -1, false, true,  29, "001_123456PTN"},
        {"001_123456SNO_R.MP4",      false, false, false, true,  true,  true,  4, -1,  5, true,  true, 143, "001_123456SNO"},
        {"001_123456ANR_F.MP4",      false, false, false, false, false, true,  0, -1,  6, true,  false, 27, "001_123456ANR"},
        // Combined forms are never combined movies in this family.
        {"001_123456_GNN_.MP4",      false, false, false, false, false, false, -1, -1, -1, false, false, 0, "001_123456_GNN_"},
        {"001_123456_GNN_X.MP4",     false, false, false, false, false, true,  1, -1, -1, true,  false, 30, "001_123456_GNN"},
        {"JM01_001_123456MTO_F.mp4", true,  false, true,  false, true,  false, 2,  7,  5, true,  true,  28, "JM01_001_123456MTO"},
        {"JN01_001_123456GNN_F.MP4", false, false, false, false, false, false, 1, -1, -1, true,  false, 30, "JN01_001_123456GNN"},
        // A KV20 name read with the KV21 grammar.
        {"001_123456G_M.MP4",        false, false, false, false, false, false, -1, -1, -1, false, false, 0, "001_123456G"},
        // Short KV21 names still give their text (no length rule in this family).
        {"AN_F.MP4",                 false, false, false, false, false, false, -1, -1, -1, false, false, 0, "AN"},
        {"GNN_F.MP4",                false, false, false, false, false, false,  1, -1, -1, true,  false, 30, "GNN"},
    };
    // clang-format on
    for (const auto& c : cases) CheckName(c, f);
}

// These functions take no family, and the rows show that they read with the KV21 grammar. ".MP4",
// ".mp4", ".DAT" and ".dat" pass, a mixed-case ".Dat" fails, and a KV20 name or a prefixed name is
// refused.
TEST(FileNames, DataFileTestsUseKv21GrammarInBothFamilies) {
    {
        EXPECT_TRUE(IsFrontMovieOrData("001_123456GNN_F.MP4"));
        EXPECT_TRUE(IsFrontMovieOrData("001_123456GNN_F.mp4"));
        EXPECT_TRUE(IsFrontMovieOrData("001_123456GNN_F.DAT"));
        EXPECT_TRUE(IsFrontMovieOrData("001_123456_TN_F.dat"));
        EXPECT_FALSE(IsFrontMovieOrData("001_123456GNN_F.Dat"));
        EXPECT_FALSE(IsFrontMovieOrData("001_123456GNN_R.DAT"));
        EXPECT_FALSE(IsFrontMovieOrData("JM01_001_123456GNN_F.MP4"));  // no prefixed variants
        EXPECT_FALSE(IsFrontMovieOrData("001_123456_NN_F.DAT"));       // no trigger, no flag
        EXPECT_TRUE(IsRearMovieOrData("001_123456GNN_R.dat"));
        EXPECT_FALSE(IsRearMovieOrData("001_123456GNN_F.MP4"));
        EXPECT_FALSE(IsFrontMovieOrData("001_123456G_M.MP4"));
    }
}

// Only the last path component is matched, so a folder name ending in ".MP4" has no effect. The
// family chooses the grammar, which is why a KV21 name is not listable under KV20.
TEST(FileNames, ListableMovie) {
    const Family f = Family::KV20;
    EXPECT_TRUE(IsListableMovie("/card/20240101_001/001_123456G_M.MP4", f));
    EXPECT_TRUE(IsListableMovie("/card/001_123456_A.mp4", f));
    EXPECT_FALSE(IsListableMovie("/card/001_123456G_M.Mp4", f));  // pattern refuses the ending
    EXPECT_FALSE(IsListableMovie("/card/001_123456G_MxMP4", f));  // pattern's "." passes, no extension
    EXPECT_FALSE(IsListableMovie("/card/001_123456G_M.DAT", f));
    EXPECT_TRUE(IsListableMovie("/card/001_123456GNN_R.MP4", Family::KV21));
    EXPECT_FALSE(IsListableMovie("/card/001_123456GNN_R.DAT", Family::KV21));
    EXPECT_FALSE(IsListableMovie("/card/001_123456GNN_R.MP4", Family::KV20));
    // The name is the last part of the path, as path::filename() gives it.
    EXPECT_TRUE(IsListableMovie("001_123456G_M.MP4", f));
    // A trailing separator makes filename() empty, so nothing matches.
    EXPECT_FALSE(IsListableMovie("/card/001_123456G_M.MP4/", f));
    EXPECT_FALSE(IsListableMovie("/card/001_123456G_M.MP4/x", f));
    EXPECT_TRUE(IsListableMovie("/card.MP4/001_123456G_M.MP4", f));
}

// Each trigger letter sets one bit: A 0x01, M 0x02, G 0x04, P and T 0x08, S and U 0x10, O 0x20, R
// 0x40. In KV21 the speed-trap flag adds its own bit to the trigger's bit. For example, "GNO"
// gives 0x04|0x20 = 0x24 and "SNR" gives 0x10|0x40 = 0x50, while a "_" trigger with flag R gives
// only 0x40.
TEST(FileNames, TriggerBits) {
    struct BitCase {
        Family f;
        const char* name;
        TriggerBits bits;
    };
    // clang-format off
    const BitCase cases[] = {
        {Family::KV20, "001_123456A_M.MP4", 0x01},
        {Family::KV20, "001_123456M_M.MP4", 0x02},
        {Family::KV20, "001_123456G_R.MP4", 0x04},
        {Family::KV20, "001_123456P_M.MP4", 0x08},
        {Family::KV20, "001_123456T_M.MP4", 0x08},
        {Family::KV20, "001_123456S_M.MP4", 0x10},
        {Family::KV20, "001_123456U_M.MP4", 0x10},
        {Family::KV20, "001_123456O_M.MP4", 0x20},
        {Family::KV20, "001_123456R_M.MP4", 0x40},
        {Family::KV20, "001_123456__M.MP4", 0x00},
        {Family::KV21, "001_123456ANN_F.MP4", 0x01},
        {Family::KV21, "001_123456PTN_F.MP4", 0x08},   // time-lapse flag adds nothing
        {Family::KV21, "001_123456GNO_F.MP4", 0x24},
        {Family::KV21, "001_123456SNR_R.MP4", 0x50},
        {Family::KV21, "001_123456_NR_R.MP4", 0x40},
    };
    // clang-format on
    for (const auto& c : cases) {
        TriggerBits bits = 0x100;  // bits already set stay
        EXPECT_TRUE(AddTriggerBits(c.name, bits, c.f));
        // The 0x100 bit must survive, so AddTriggerBits ORs into bits and does not assign to it.
        EXPECT_EQ(bits, 0x100u | c.bits) << c.name;
    }
}

// The extension always goes, but the rows show the part from the last "_" goes only in some cases:
// not when the first dot is at index 3 or less, and not when a digit comes before that "_".
TEST(FileNames, RecordingNameEdges) {
    // A name with no dot is returned whole.
    EXPECT_EQ(RecordingName("noext"), "noext");
    EXPECT_EQ(RecordingName(".hidden"), ".hidden");
    EXPECT_EQ(RecordingName("ab_c.MP4"), "ab");
    EXPECT_EQ(RecordingName("a_c.MP4"), "a_c");      // dot at index 3: too close to the start
    EXPECT_EQ(RecordingName("ab1_1.MP4"), "ab1_1");  // digit before the last "_"
    EXPECT_EQ(RecordingName("ab_M.tar.gz"), "ab");   // the first dot counts
}

// ---- partner search on real folders ----------------------------------------------------

class PartnerSearch : public ::testing::Test {
  protected:
    // Writes a one-byte file so that the partner search finds it on disk.
    void Touch(const std::string& name) { std::ofstream(dir / name) << "x"; }
    // Gives the found path as a string, empty when there is no partner, so the result can be
    // compared with At().
    std::string Partner(const std::string& name, bool includeData = false) {
        return FindPartnerFile(dir / name, includeData, f).string();
    }
    std::string At(const std::string& name) { return (dir / name).string(); }
    // gtest builds a fresh fixture for each test, so each test has its own folder and files
    // touched in one test are not seen in another.
    test::TempDir dir{"partner"};
    Family f = Family::KV20;
};

// A partner may lie up to ten seconds before or after and may have any trigger letter. 120013 is
// ten seconds from 120003 and is found, while 120014 is eleven seconds away and is not. The name
// searched from need not exist on disk, but its file number must match.
TEST_F(PartnerSearch, Kv20OffsetsBothWaysAndTriggerVariants) {
    f = Family::KV20;
    Touch("001_120000A_M.MP4");
    Touch("001_120003G_R.MP4");
    EXPECT_EQ(Partner("001_120000A_M.MP4"), At("001_120003G_R.MP4"));
    EXPECT_EQ(Partner("001_120003G_R.MP4"), At("001_120000A_M.MP4"));
    EXPECT_EQ(Partner("001_120014A_M.MP4"), "");  // eleven seconds away
    EXPECT_EQ(Partner("001_120013A_M.MP4"), At("001_120003G_R.MP4"));
    EXPECT_EQ(Partner("002_120000A_M.MP4"), "");  // other file number
}

// The A candidate at +1 beats the G candidate at offset 0, so each trigger letter is tried over
// all offsets before the next letter is tried. Within one letter, +1 comes before -1.
TEST_F(PartnerSearch, TriggerOrderComesBeforeTimeOrder) {
    f = Family::KV20;
    Touch("001_120000G_R.MP4");  // same time, trigger G
    Touch("001_120001A_R.MP4");  // one second later, trigger A: tried first
    EXPECT_EQ(Partner("001_120000G_M.MP4"), At("001_120001A_R.MP4"));
    Touch("001_115959A_R.MP4");  // -1 comes after +1
    EXPECT_EQ(Partner("001_120000G_M.MP4"), At("001_120001A_R.MP4"));
}

// Seconds wrap across midnight in both directions. Nearer offsets are tried first, so a file at -7
// wins over one at +10 even though +10 is found when it stands alone.
TEST_F(PartnerSearch, MidnightBothWays) {
    f = Family::KV20;
    Touch("001_235954A_R.MP4");  // -11 across midnight
    Touch("001_000016A_R.MP4");  // +11
    EXPECT_EQ(Partner("001_000005A_M.MP4"), "");
    Touch("001_000015A_R.MP4");  // +10
    EXPECT_EQ(Partner("001_000005A_M.MP4"), At("001_000015A_R.MP4"));
    Touch("001_235958A_R.MP4");  // -7 wraps to the previous evening and comes before +10
    EXPECT_EQ(Partner("001_000005A_M.MP4"), At("001_235958A_R.MP4"));
    Touch("001_000002A_M.MP4");  // 23:59:55 + 7 wraps to 00:00:02
    EXPECT_EQ(Partner("001_235955A_R.MP4"), At("001_000002A_M.MP4"));
}

// A prefixed name finds a prefixed partner. A combined movie gets no partner even when another
// combined movie is one second away, and a name too short for the positions read gives an empty
// result rather than an error.
TEST_F(PartnerSearch, PrefixedAndCombinedNames) {
    f = Family::KV20;
    Touch("JM01_001_120001G_R.MP4");
    EXPECT_EQ(Partner("JM01_001_120000G_M.MP4"), At("JM01_001_120001G_R.MP4"));
    Touch("001_120001_A.MP4");  // another combined movie one second later is no partner
    EXPECT_EQ(Partner("001_120000_A.MP4"), "");
    EXPECT_EQ(Partner("A_M.MP4"), "");  // too short for the positions it reads
}

// In KV21 the flag letters of the partner need not match: GNN finds ATO two seconds away.
TEST_F(PartnerSearch, Kv21FlagsCaseAndData) {
    f = Family::KV21;
    Touch("001_120002ATO_R.MP4");  // upper-case ending on disk, candidates say ".mp4"
    EXPECT_EQ(Partner("001_120000GNN_F.MP4"), At("001_120002ATO_R.MP4"));
    Touch("001_120000GN__F.mp4");  // "_" speed-camera candidate
    EXPECT_EQ(Partner("001_120001PNN_R.MP4"), At("001_120000GN__F.mp4"));

    // A data file is found as a partner only when includeData is true.
    Touch("005_080000GNN_R.DAT");
    EXPECT_EQ(Partner("005_080000GNN_F.MP4", false), "");
    EXPECT_EQ(Partner("005_080000GNN_F.MP4", true), At("005_080000GNN_R.DAT"));
    // A ".mp4" candidate is preferred to a ".dat" one of the same letters and time.
    Touch("005_080000GNN_R.mp4");
    EXPECT_EQ(Partner("005_080000GNN_F.MP4", true), At("005_080000GNN_R.mp4"));
}

// Find returns the listed name when it is there exactly. Otherwise it returns the first name, in
// code-unit order, that equals it when case is ignored, and an empty string when nothing matches
// or the folder cannot be read.
TEST(FolderIndexTest, PrefersExactNameThenFirstInOrder) {
    FolderIndex index("/nowhere", {"b.MP4", "B.mp4", "a.Mp4"});
    EXPECT_EQ(index.Find("B.mp4"), "B.mp4");
    EXPECT_EQ(index.Find("b.mp4"), "B.mp4");  // "B.mp4" < "b.MP4" in code-unit order
    EXPECT_EQ(index.Find("A.MP4"), "a.Mp4");
    EXPECT_EQ(index.Find("c.MP4"), "");
    EXPECT_EQ(FolderIndex("/no/such/folder").Find("x"), "");
}

}  // namespace
}  // namespace quillar
