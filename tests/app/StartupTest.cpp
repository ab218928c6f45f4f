// Start-up decisions: display scale, source detection, product word, product selection and the
// restart request.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/DisplayScale.h"
#include "app/ProductSelection.h"
#include "app/RestartRequest.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "app/StartupSource.h"
#include "common/TempDir.h"

namespace quillar {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "[InternetShortcut]\n";
}

// ---- Display scale -------------------------------------------------------------------------

TEST(DisplayScale, LandscapeAndPortraitWorkAreas) {
    struct Case {
        int w, h, dpiX, dpiY;
        bool landscape;
        float layout;
        int dpi;
    };
    const Case cases[] = {
        {1920, 1040, 96, 96, true, 1040.0f / 1056.0f, 96},
        {2560, 1400, 144, 120, true, 1400.0f / 1056.0f, 144},  // horizontal DPI in landscape
        {1080, 1880, 96, 120, false, 1080.0f * 7 / 8 / 1056.0f, 120},  // vertical in portrait
        {1000, 1000, 96, 96, false, 1000.0f * 7 / 8 / 1056.0f, 96},    // square counts as portrait
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        DisplayScale s = ComputeDisplayScale(c.w, c.h, c.dpiX, c.dpiY);
        EXPECT_EQ(s.landscape, c.landscape);
        EXPECT_NEAR(s.layoutScale, c.layout, 1e-6);
        EXPECT_EQ(s.dpi, c.dpi);
        EXPECT_NEAR(s.fontScale, c.layout * 96.0f / static_cast<float>(c.dpi), 1e-6);
    }
    // With zero DPI the font scale is expected to be exactly 0, so the division by the DPI must be
    // guarded rather than left to give infinity or NaN.
    EXPECT_EQ(ComputeDisplayScale(1920, 1080, 0, 0).fontScale, 0.0f);
}

TEST(DisplayScale, ScaledSizesAndFontHeights) {
    // A landscape height of 1056 is the layout divisor itself, so the layout scale is exactly 1
    // and sizes pass through unchanged.
    DisplayScale s = ComputeDisplayScale(1920, 1056, 96, 96);  // layout scale exactly 1
    EXPECT_FLOAT_EQ(s.layoutScale, 1.0f);
    EXPECT_EQ(ScaledSize(1100, s.layoutScale), 1100);
    EXPECT_EQ(ScaledSize(1100, 0.75f), 825);
    // 700 × 0.999 = 699.3, and the result keeps the integer part only.
    EXPECT_EQ(ScaledSize(700, 0.999f), 699);  // truncated, not rounded

    // 9 pt at scale 1 and 96 DPI: MulDiv(9, 96, 72) = 12.
    EXPECT_EQ(SharedFontHeights(1.0f, 96), (std::array<int, 7>{-12, -13, -17, -23, -29, -16, -20}));
    // Scale 0.9848 (1920 x 1040): trunc(8.86) = 8 → -MulDiv(8, 96, 72) = -11 (10.67 rounds up).
    EXPECT_EQ(SharedFontHeight(9, 1040.0f / 1056.0f, 96), -11);
    // 10 pt at 144 DPI: 10 × 144 / 72 = 20, negated to -20 as a font height.
    EXPECT_EQ(SharedFontHeight(10, 1.0f, 144), -20);
    // Halves round away from zero on both signs: 3/2 = 1.5 gives 2 and -3/2 = -1.5 gives -2.
    EXPECT_EQ(MulDivRound(3, 1, 2), 2);
    EXPECT_EQ(MulDivRound(-3, 1, 2), -2);
    // A zero divisor gives -1 instead of a division fault.
    EXPECT_EQ(MulDivRound(5, 5, 0), -1);
}

// ---- Source detection and product word -------------------------------------------------------

TEST(StartupSource, CardThenFolderThenFileThenNone) {
    TempDir dir;
    SettingsStore settings(dir / "conf");
    const fs::path cardE = dir / "media" / "E", cardF = dir / "media" / "F";
    const fs::path folder = dir / "recordings", file = dir / "one.mp4";

    // An empty drive list with no stored SOURCE entries yields kNone.
    EXPECT_EQ(DetectSource({}, settings).kind, SourceKind::kNone);

    // The stored FILE and FOLDER paths do not exist yet, so detection still reports kNone: a
    // stored path counts only once it exists on disk.
    ASSERT_TRUE(settings.Write("SOURCE", "FILE", file.string()));
    ASSERT_TRUE(settings.Write("SOURCE", "FOLDER", folder.string()));
    EXPECT_EQ(DetectSource({cardE}, settings).kind, SourceKind::kNone);  // nothing exists yet

    // From here each step adds a higher-priority source: a file is beaten by a folder, and a
    // folder by a card.
    Touch(file);
    DetectedSource d = DetectSource({cardE, cardF}, settings);
    EXPECT_EQ(d.kind, SourceKind::kFile);
    EXPECT_EQ(d.path, file);

    fs::create_directories(folder);
    d = DetectSource({cardE, cardF}, settings);
    EXPECT_EQ(d.kind, SourceKind::kFolder);
    EXPECT_EQ(d.path, folder);

    fs::create_directories(cardE);
    d = DetectSource({cardE, cardF}, settings);
    EXPECT_EQ(d.kind, SourceKind::kCard);
    EXPECT_EQ(d.path, cardE);

    fs::create_directories(cardF);  // both exist: the later one in drive order wins
    d = DetectSource({cardE, cardF}, settings);
    EXPECT_EQ(d.kind, SourceKind::kCard);
    EXPECT_EQ(d.path, cardF);
}

TEST(StartupSource, StartupDetectionUsesTheDeclaredCardRoots) {
    TempDir dir;
    const fs::path card = dir / "card";
    fs::create_directories(card);
    // The variable's earlier value is saved so it can be put back; otherwise later tests in the
    // same process would see a card root inside a deleted temp folder.
    const char* old = std::getenv("QUILLAR_CARD_ROOTS");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("QUILLAR_CARD_ROOTS", card.c_str(), 1);
    // The settings folder holds no SOURCE entries, so the card can only have come from the
    // environment variable.
    DetectedSource d = DetectStartupSource(SettingsStore(dir / "conf"));
    // The environment is restored before any check runs, so it returns to its earlier state
    // whatever the checks find.
    if (saved)
        setenv("QUILLAR_CARD_ROOTS", saved->c_str(), 1);
    else
        unsetenv("QUILLAR_CARD_ROOTS");
    EXPECT_EQ(d.kind, SourceKind::kCard);
    EXPECT_EQ(d.path, card);
}

TEST(StartupSource, ProductWordFromTheShortcutFiles) {
    TempDir dir;
    // Both an empty folder and an empty path give an empty product word.
    EXPECT_EQ(DetectProductWord(dir.path()), "");
    EXPECT_EQ(DetectProductWord(""), "");
    Touch(dir / "KV21GW_download.url");
    EXPECT_EQ(DetectProductWord(dir.path()), "KV21GW_download");
    Touch(dir / "KV20GW_KV20GS_Viewer_download.url");  // the KV20 file is looked for first
    EXPECT_EQ(DetectProductWord(dir.path()), "KV20GW_KV20GS_Viewer_download");
    Touch(dir / "sub" / "KV21GW_download.url");  // only the root counts
    // The sub folder is searched at its own root, so its shortcut file is found.
    EXPECT_EQ(DetectProductWord(dir / "sub"), "KV21GW_download");
    // A folder that does not exist gives an empty word, not an error.
    EXPECT_EQ(DetectProductWord(dir / "other"), "");
}

// ---- Product selection -----------------------------------------------------------------------

using A = DialogAnswer;
using R = ProductSelectionResult;
// These are the product words as DetectProductWord returns them: the shortcut file name without
// its .url extension.
constexpr const char* kKV20 = "KV20GW_KV20GS_Viewer_download";
constexpr const char* kKV21 = "KV21GW_download";

// Each row drives one SelectProduct branch. Flags use 1 for KV20 and 0 for KV21, as familyOf maps
// them. modeAnswer follows the same nullopt rule as productAnswer.
struct SelectionCase {
    const char* name;
    const char* word;
    // existed means the settings file was there before this start; finished means start-up has
    // already completed.
    bool existed, finished;
    int flagBefore, selectionBefore, modeBefore;  // process flag and window fields before
    const char* storedSelection;                  // nullptr: absent
    const char* storedMode;
    std::optional<A> productAnswer;  // nullopt: the dialog must not be shown
    std::optional<A> modeAnswer;
    // The expected result, then the family flag, model selection and operating mode after the
    // call.
    R result;
    int flagAfter, selectionAfter, modeAfter;
};

// Traced rows: on a first start, choosing KV20 with the first mode answer gives selection 1 and
// mode 0, while the second mode answer gives selection 2 and mode 1. KV21 gives selection 3 and
// mode 0 and never asks for a mode. A stored selection of 9 with mode "x" falls back to selection
// 0, mode 0 and the KV20 family.
const SelectionCase kSelectionCases[] = {
    // First start (no settings file), no card: product dialog, then for KV20 the mode dialog.
    {"first/no card/KV20 full", "", false, false, 0, 0, 0, nullptr, nullptr, A::kFirst, A::kFirst,
     R::kAccepted, 1, 1, 0},
    {"first/no card/KV20 single", "", false, false, 0, 0, 0, nullptr, nullptr, A::kFirst,
     A::kSecond, R::kAccepted, 1, 2, 1},
    {"first/no card/KV21", "", false, false, 1, 0, 0, nullptr, nullptr, A::kSecond, std::nullopt,
     R::kAccepted, 0, 3, 0},
    // First start with a card: the card decides the family.
    {"first/KV21 card", kKV21, false, false, 1, 0, 0, nullptr, nullptr, std::nullopt, std::nullopt,
     R::kAccepted, 0, 3, 0},
    {"first/KV20 card", kKV20, false, false, 0, 0, 0, nullptr, nullptr, std::nullopt, A::kSecond,
     R::kAccepted, 1, 2, 1},
    // Later starts without a card follow the stored selection.
    {"later/no card/stored 3", "", true, false, 1, 0, 0, "3", "0", std::nullopt, std::nullopt,
     R::kAccepted, 0, 3, 0},
    {"later/no card/stored 1", "", true, false, 0, 0, 0, "1", "2", std::nullopt, std::nullopt,
     R::kAccepted, 1, 1, 2},
    {"later/no card/stored 0", "", true, false, 0, 0, 0, "0", "1", std::nullopt, std::nullopt,
     R::kAccepted, 1, 0, 1},
    {"later/no card/stored 9", "", true, false, 0, 0, 0, "9", "x", std::nullopt, std::nullopt,
     R::kAccepted, 1, 0, 0},
    // Later starts with a KV20 card: stored 1 or 2 taken, 3 asks again, 0 keeps what is there.
    {"later/KV20 card/stored 2", kKV20, true, false, 0, 0, 0, "2", "1", std::nullopt, std::nullopt,
     R::kAccepted, 1, 2, 1},
    {"later/KV20 card/stored 3", kKV20, true, false, 0, 3, 0, "3", "0", std::nullopt, A::kFirst,
     R::kAccepted, 1, 1, 0},
    {"later/KV20 card/stored 0", kKV20, true, false, 0, 2, 2, "0", "0", std::nullopt, std::nullopt,
     R::kAccepted, 1, 2, 2},
    {"later/KV21 card/stored mode", kKV21, true, false, 1, 1, 0, "1", "2", std::nullopt,
     std::nullopt, R::kAccepted, 0, 3, 2},
    // After start-up the other family is refused and nothing changes.
    {"finished/KV20 card on KV21", kKV20, true, true, 0, 3, 0, "3", "0", std::nullopt, std::nullopt,
     R::kRefused, 0, 3, 0},
    {"finished/KV21 card on KV20", kKV21, true, true, 1, 1, 0, "1", "0", std::nullopt, std::nullopt,
     R::kRefused, 1, 1, 0},
    {"finished/KV21 card on unset", kKV21, true, true, 1, 0, 1, "0", "1", std::nullopt,
     std::nullopt, R::kRefused, 1, 0, 1},
    {"finished/KV21 card on KV21", kKV21, true, true, 0, 3, 0, "3", "0", std::nullopt, std::nullopt,
     R::kAccepted, 0, 3, 0},
    {"finished/KV20 card on KV20", kKV20, true, true, 1, 2, 1, "2", "1", std::nullopt, std::nullopt,
     R::kAccepted, 1, 2, 1},
    // A dialog that cannot be shown: false, what was set before stays, nothing is stored.
    {"failed/product dialog", "", false, false, 0, 0, 0, nullptr, nullptr, A::kFailed, std::nullopt,
     R::kDialogFailed, 0, 0, 0},
    {"failed/mode dialog after product", "", false, false, 0, 0, 0, nullptr, nullptr, A::kFirst,
     A::kFailed, R::kDialogFailed, 1, 0, 0},
    {"failed/mode dialog on KV20 card", kKV20, true, false, 0, 3, 0, "3", "0", std::nullopt,
     A::kFailed, R::kDialogFailed, 1, 3, 0},
};

TEST(ProductSelection, EveryBranch) {
    // Families as the table writes them: 1 KV20, 0 KV21.
    const auto familyOf = [](int flag) { return flag == 1 ? Family::KV20 : Family::KV21; };
    for (const auto& c : kSelectionCases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh temp folder, so stored values cannot leak from one case into the
        // next.
        TempDir dir;
        SettingsStore settings(dir.path());
        // A null stored field leaves its key unwritten. When both are null no settings file is
        // created at all, which is what the first-start rows need.
        if (c.storedSelection) {
            ASSERT_TRUE(settings.Write("DISPLAY", "MODELSELECT", c.storedSelection));
        }
        if (c.storedMode) {
            ASSERT_TRUE(settings.Write("DISPLAY", "LOWLOAD", c.storedMode));
        }
        // This snapshot ("mode/selection", or "none" when no file exists) lets refused and failed
        // rows prove that nothing was written.
        const std::string fileBefore = settings.FileExists()
                                           ? settings.Read("DISPLAY", "LOWLOAD") + "/" +
                                                 settings.Read("DISPLAY", "MODELSELECT")
                                           : "none";
        ProductSelectionState state;
        state.family = familyOf(c.flagBefore);
        state.settingsFileExisted = c.existed;
        state.startupFinished = c.finished;
        state.modelSelection = c.selectionBefore;
        state.operatingMode = c.modeBefore;

        int productAsked = 0, modeAsked = 0, flagWhenModeAsked = -1;
        SelectionDialogs dialogs;
        // The fakes count their calls. A dialog with no prepared answer returns kFailed, so an
        // unexpected call also changes the result, not only the count.
        dialogs.askProduct = [&] {
            ++productAsked;
            return c.productAnswer.value_or(A::kFailed);
        };
        dialogs.askOperatingMode = [&](Family family) {
            ++modeAsked;
            // Every row that shows the mode dialog expects KV20 here, so that dialog is only ever
            // asked for the KV20 family.
            flagWhenModeAsked = family == Family::KV20 ? 1 : 0;
            return c.modeAnswer.value_or(A::kFailed);
        };

        EXPECT_EQ(SelectProduct(c.word, state, dialogs, settings), c.result);
        EXPECT_EQ(productAsked, c.productAnswer ? 1 : 0);
        EXPECT_EQ(modeAsked, c.modeAnswer ? 1 : 0);
        if (c.modeAnswer) {
            EXPECT_EQ(flagWhenModeAsked, 1);
        }
        EXPECT_EQ(state.family, familyOf(c.flagAfter));
        EXPECT_EQ(state.modelSelection, c.selectionAfter);
        EXPECT_EQ(state.operatingMode, c.modeAfter);
        // An accepted selection marks the settings file as existing and stores both values as
        // decimal text of the final state.
        if (c.result == R::kAccepted) {
            EXPECT_TRUE(state.settingsFileExisted);
            EXPECT_EQ(settings.Read("DISPLAY", "LOWLOAD"), std::to_string(c.modeAfter));
            EXPECT_EQ(settings.Read("DISPLAY", "MODELSELECT"), std::to_string(c.selectionAfter));
        } else {
            // A refused or failed selection leaves the existed flag and the file contents exactly
            // as they were.
            EXPECT_EQ(state.settingsFileExisted, c.existed);
            const std::string fileAfter = settings.FileExists()
                                              ? settings.Read("DISPLAY", "LOWLOAD") + "/" +
                                                    settings.Read("DISPLAY", "MODELSELECT")
                                              : "none";
            EXPECT_EQ(fileAfter, fileBefore);
        }
    }
}

TEST(ProductSelection, FirstStartLeavesTheFiveStartValues) {
    TempDir dir;
    SettingsStore settings(dir.path());
    ProductSelectionState state;
    // On the first call there is no file yet, so this returns false and writes the first-start
    // values.
    state.settingsFileExisted = SettingsFileExistedElseWriteFirstStart(settings);
    EXPECT_FALSE(state.settingsFileExisted);
    // Both dialogs answer kFirst, choosing KV20 in full mode, so the stored result is LOWLOAD 0
    // and MODELSELECT 1.
    SelectionDialogs dialogs{[] { return A::kFirst; }, [](Family) { return A::kFirst; }};
    ASSERT_EQ(SelectProduct("", state, dialogs, settings), R::kAccepted);
    std::ifstream in(settings.file());
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "[DISPLAY]\nINFOCHECK=31\nASPECT=on\nVOLUME=65535\nLOWLOAD=0\nMODELSELECT=1\n");

    // The next start reads it back without asking.
    ProductSelectionState next;
    // The file now exists, so this second call reports true.
    next.settingsFileExisted = SettingsFileExistedElseWriteFirstStart(settings);
    next.family = Family::KV21;
    SelectionDialogs none;  // any dialog would fail the selection
    EXPECT_EQ(SelectProduct("", next, none, settings), R::kAccepted);
    // The stored selection 1 overrides the KV21 family preset on the state.
    EXPECT_EQ(next.family, Family::KV20);
    EXPECT_EQ(next.modelSelection, 1);
}

// ---- The start-up sequence -------------------------------------------------------------------

std::string FileText(const fs::path& p) {
    // A file that cannot be opened yields an empty string.
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(StartupSequence, FirstStartWithAKV21CardAsksNothingAndLaterStartsKeepTheFamily) {
    TempDir dir;
    SettingsStore settings(dir / "conf");
    const fs::path card = dir / "card";
    Touch(card / "KV21GW_download.url");
    int asked = 0;
    // One counter is shared by both dialogs, so a final count of 0 proves neither was shown.
    SelectionDialogs dialogs{[&] {
                                 ++asked;
                                 return A::kFirst;
                             },
                             [&](Family) {
                                 ++asked;
                                 return A::kFirst;
                             }};

    // This is a first start with a KV21 card: there is no settings file, the card's shortcut
    // decides the family without asking, and MODELSELECT becomes 3.
    StartupOutcome first = RunStartupSelection(settings, {card}, dialogs);
    EXPECT_FALSE(first.settingsFileExisted);
    EXPECT_EQ(first.volume, 65535);
    EXPECT_EQ(first.source.kind, SourceKind::kCard);
    EXPECT_EQ(first.productWord, "KV21GW_download");
    EXPECT_EQ(first.selection, R::kAccepted);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(first.selectionState.family, Family::KV21);
    EXPECT_EQ(FileText(settings.file()),
              "[DISPLAY]\nINFOCHECK=31\nASPECT=on\nVOLUME=65535\nLOWLOAD=0\nMODELSELECT=3\n");

    // A later start without a card: the stored selection 3 chooses the KV21 family, no dialog.
    ASSERT_TRUE(WriteVolume(settings, 1234));
    // The "gone" folder is never created, so no card is found.
    StartupOutcome later = RunStartupSelection(settings, {dir / "gone"}, dialogs);
    EXPECT_TRUE(later.settingsFileExisted);
    EXPECT_EQ(later.volume, 1234);
    EXPECT_EQ(later.source.kind, SourceKind::kNone);
    EXPECT_EQ(later.productWord, "");
    EXPECT_EQ(later.selection, R::kAccepted);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(later.selectionState.family, Family::KV21);

    // A card found only through the stored folder gives no product word.
    fs::create_directories(dir / "rec");
    ASSERT_TRUE(settings.Write("SOURCE", "FOLDER", (dir / "rec").string()));
    Touch(dir / "rec" / "KV20GW_KV20GS_Viewer_download.url");
    StartupOutcome folder = RunStartupSelection(settings, {}, dialogs);
    EXPECT_EQ(folder.source.kind, SourceKind::kFolder);
    EXPECT_EQ(folder.productWord, "");
    // The family still follows the stored selection 3, even though the folder holds a KV20
    // shortcut.
    EXPECT_EQ(folder.selectionState.family, Family::KV21);
}

TEST(StartupSequence, BrowseStartsAtTheStoredFolderElseTheSettingsFolder) {
    TempDir dir;
    SettingsStore settings(dir.path());
    // With nothing stored, browsing starts at the settings folder itself.
    EXPECT_EQ(BrowseStartFolder(settings, "FOLDERPATH", "CSV_FOLDER"), dir.path());
    ASSERT_TRUE(settings.Write("FOLDERPATH", "CSV_FOLDER", "/srv/exports"));
    // The stored path is returned even though /srv/exports is never created here.
    EXPECT_EQ(BrowseStartFolder(settings, "FOLDERPATH", "CSV_FOLDER"), fs::path("/srv/exports"));
}

// ---- Restart request -------------------------------------------------------------------------

TEST(RestartRequest, SameModeDeclinedAcceptedAndFailedRelaunch) {
    // param is the restart request code and current is the running operating mode. Traced: 6 maps
    // to mode 0 and 8 to mode 2, 9 gives -1, and 5 is ignored with no calls made. 7 is treated as
    // the current mode 1. A declined request resets the mode choice to 1. An accepted request
    // stores the new mode before relaunching. A failed relaunch puts "1" back and resets the
    // choice.
    struct Case {
        const char* name;
        int param, current;
        bool yes, relaunchOk;
        RestartOutcome outcome;
        std::vector<std::string> calls;  // in order
        const char* storedAfter;         // LOWLOAD after, starting from "1"
    };
    const Case cases[] = {
        {"not a mode", 5, 1, true, true, RestartOutcome::kIgnored, {}, "1"},
        {"same mode", 7, 1, true, true, RestartOutcome::kSameMode, {"choice 1"}, "1"},
        {"no", 8, 1, false, true, RestartOutcome::kDeclined, {"confirm", "choice 1"}, "1"},
        {"yes",
         6,
         1,
         true,
         true,
         RestartOutcome::kRestarting,
         {"confirm", "relaunch stored 0", "shutdown"},
         "0"},
        {"yes, relaunch fails",
         8,
         1,
         true,
         false,
         RestartOutcome::kRelaunchFailed,
         {"confirm", "relaunch stored 2", "choice 1"},
         "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SettingsStore settings(dir.path());
        // Every case starts from a stored LOWLOAD of "1".
        ASSERT_TRUE(WriteOperatingMode(settings, 1));
        std::vector<std::string> calls;
        RestartActions actions;
        actions.confirm = [&] {
            calls.push_back("confirm");
            return c.yes;
        };
        actions.setModeChoice = [&](int mode) {
            calls.push_back("choice " + std::to_string(mode));
        };
        actions.relaunch = [&] {
            // The fake reads LOWLOAD at the moment of relaunch, proving the new mode is written
            // before the relaunch and not after it.
            calls.push_back("relaunch stored " + settings.Read("DISPLAY", "LOWLOAD"));
            return c.relaunchOk;
        };
        actions.shutDown = [&] { calls.push_back("shutdown"); };
        EXPECT_EQ(HandleRestartRequest(c.param, c.current, settings, actions), c.outcome);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(settings.Read("DISPLAY", "LOWLOAD"), c.storedAfter);
    }
    EXPECT_EQ(OperatingModeFromRestartParam(6), 0);
    EXPECT_EQ(OperatingModeFromRestartParam(8), 2);
    EXPECT_EQ(OperatingModeFromRestartParam(9), -1);
}

}  // namespace
}  // namespace quillar
