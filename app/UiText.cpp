/*
 * Looks up interface texts by number in a two-row table built once from the compiled-in Japanese
 * strings. It maps KV20 text numbers to their KV21 twins for the current product. It also picks
 * the row from the locale environment.
 */
#include "app/UiText.h"

#include <array>
#include <cstdlib>

#include "app/ProductState.h"
#include "app/UiTextTable.h"

namespace quillar {
namespace {

// The table and the number constants must agree in size, or indexing by number breaks.
static_assert(uitext::kCount == kUiTextCount);

struct Rows {
    // Row 1 carries the Japanese texts as well; it exists so that a second interface language
    // can be dropped in by row.
    std::array<std::array<std::string, kUiTextCount>, 2> rows;
    Rows() {
        for (auto& row : rows)
            for (int i = 0; i < kUiTextCount; ++i)
                row[static_cast<size_t>(i)] = uitext::kJapanese[i];
    }
};

const Rows& Table() {
    // Built on first use and shared afterwards.
    static const Rows table;
    return table;
}

// KV20 text and its KV21 twin, in the order the family-dependent places use them.
constexpr std::array<std::array<int, 2>, 11> kTwins = {{
    {166, 228},
    {169, 229},
    {179, 230},
    {197, 231},
    {199, 232},
    {204, 233},
    {207, 234},
    {208, 235},
    {209, 236},
    {214, 237},
    {217, 238},
}};

}  // namespace

const std::string& UiTextInRow(int row, int number) {
    static const std::string empty;
    // Out-of-range numbers get a static empty string, so the returned reference stays valid.
    if (number < 0 || number >= kUiTextCount) return empty;
    const auto& rows = Table().rows;
    // Any row other than 1 reads row 0.
    return rows[row == 1 ? 1 : 0][static_cast<size_t>(number)];
}

const std::string& UiText(int number) { return UiTextInRow(UiRowIndex(), number); }

int TwinOfKV20Text(int kv20Number) {
    // A number without a twin, KV21 ones included, comes back unchanged.
    for (const auto& pair : kTwins)
        if (pair[0] == kv20Number) return pair[1];
    return kv20Number;
}

const std::string& UiTextForFamily(int kv20Number) {
    return UiText(ProductModel() == kProductKV21 ? TwinOfKV20Text(kv20Number) : kv20Number);
}

int UiRowForLocale(std::string_view locale) {
    constexpr std::string_view kEnglishUS = "en_US";
    // Examples: "en_US" and "en_US.UTF-8" give 1; "en_USX", "ja_JP" and "C" give 0.
    if (locale.substr(0, kEnglishUS.size()) != kEnglishUS) return 0;
    if (locale.size() == kEnglishUS.size()) return 1;
    const char next = locale[kEnglishUS.size()];
    return next == '.' || next == '@' ? 1 : 0;
}

int ChooseUiRow() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first non-empty variable decides alone: LC_ALL=ja_JP gives row 0 even when LANG is
        // en_US.
        if (value && *value) return UiRowForLocale(value);
    }
    return 0;
}

}  // namespace quillar
