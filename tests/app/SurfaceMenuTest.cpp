// The movie surface's right-click menu: items, order, enable states and check marks per play
// state, surface, display model, mode and full screen.
#include <gtest/gtest.h>

#include <string>

#include "app/SurfaceMenu.h"

namespace quillar {
namespace {

// One letter per item: the command's last two digits, "-" for a separator; then "x" when
// disabled and "*" when checked, e.g. "02 00 04x 03x - 10 ...".
std::string Describe(const std::vector<SurfaceMenuItem>& menu) {
    std::string out;
    for (const SurfaceMenuItem& i : menu) {
        if (!out.empty()) out += ' ';
        if (i.separator) {
            out += '-';
            continue;
        }
        // Only the command's last two digits are shown, zero-padded, so 2 appears as "02".
        std::string c = std::to_string(i.command % 100);
        if (c.size() < 2) c = "0" + c;
        out += c + (i.enabled ? "" : "x") + (i.checked ? "*" : "");
    }
    return out;
}

TEST(SurfaceMenu, ItemsAndEnableStatesAsATable) {
    struct Case {
        const char* what;
        // The state is filled positionally and omitted fields keep their defaults. The row names
        // tell the meaning of each position: play state, surface, display model, full screen,
        // mode, flip, mirror, other picture, full mode and step.
        SurfaceMenuState state;
        std::string expected;
    } cases[] = {
        {"closed: browse only", {0, 0, 3}, "14"},
        {"stopped, front sphere", {1, 0, 3}, "02 - 10 02 03x 01 - 06 16 - 14"},
        {"playing, front sphere, ×1", {2, 0, 3}, "02 00 04 03 - 10 02 03x 01 - 06 16 - 14"},
        {"paused: faster and slower disabled", {3, 0, 3}, "02 00 04x 03x - 10 02 03x 01 - 06 16 - 14"},
        {"front panorama: reset disabled", {2, 0, 4}, "02 00 04 03 - 10 02 03x 01x - 06 16 - 14"},
        {"rear surface", {2, 1, 5}, "02 00 04 03 - 10x 02x 03 01x - 06 16 - 14"},
        {"rear surface, sphere: reset still disabled", {1, 1, 3}, "02 - 10x 02x 03 01x - 06 16 - 14"},
        {"checked flip and mirror", {1, 0, 3, false, 0, true, true}, "02 - 10 02* 03x* 01 - 06 16 - 14"},
        {"no rear picture: mirror disabled", {1, 1, 5, false, 0, false, false, false}, "02 - 10x 02x 03x 01x - 06 16 - 14"},
        {"fastest step in full mode", {2, 0, 3, false, 0, false, false, true, true, 4}, "02 00 04x 03 - 10 02 03x 01 - 06 16 - 14"},
        {"step 3 in full mode", {2, 0, 3, false, 0, false, false, true, true, 3}, "02 00 04 03 - 10 02 03x 01 - 06 16 - 14"},
        {"step 1 in light mode", {2, 0, 3, false, 2, false, false, true, true, 1}, "02 00 04x 03 - 10 02 03x 01 - 06 16 - 14"},
        {"slowest step", {2, 0, 3, false, 0, false, false, true, true, -1}, "02 00 04 03x - 10 02 03x 01 - 06 16 - 14"},
        {"full screen in full mode: nothing after reset", {2, 0, 3, true, 0}, "02 00 04 03 - 10 02 03x 01"},
        {"full screen in single mode: switch camera", {2, 0, 3, true, 1}, "02 00 04 03 - 10 02 03x 01 - 18"},
        {"full screen in light mode, other camera without picture", {1, 0, 3, true, 2, false, false, true, false},
         "02 - 10 02 03x 01 - 18x"},
    };
    // Traced: play state 0 leaves only browse (14). Stopped drops the 00 04 03 group, and playing
    // adds it back. Full screen in full mode ends right after reset (01).
    for (const Case& c : cases) EXPECT_EQ(Describe(BuildSurfaceMenu(c.state)), c.expected) << c.what;
}

TEST(SurfaceMenu, TextsFollowThePlayState) {
    // The first item's text depends on the play state: 0 gives 85, 1 and 3 give 87, and 2 gives
    // 86.
    auto first = [](int playState) { return BuildSurfaceMenu({playState, 0, 3}).front().text; };
    EXPECT_EQ(first(0), 85);
    EXPECT_EQ(first(1), 87);
    EXPECT_EQ(first(2), 86);
    EXPECT_EQ(first(3), 87);
    std::vector<int> texts;
    // Separators carry no text, so they are skipped to compare the item texts in order.
    for (const auto& i : BuildSurfaceMenu({2, 0, 3}))
        if (!i.separator) texts.push_back(i.text);
    EXPECT_EQ(texts, (std::vector<int>{86, 91, 83, 89, 154, 6, 177, 162, 90, 88, 85}));
}

}  // namespace
}  // namespace quillar
