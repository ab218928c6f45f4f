#include "text/UiText.h"

#include <array>
#include <cstdlib>

#include "text/UiTextTable.h"

namespace quillar {
namespace {

static_assert(uitext::kCount == kUiTextCount, "every text number has a name in UiTextId.h");

struct Rows {
    // Row 0 Japanese, row 1 English.
    std::array<std::array<std::string, kUiTextCount>, 2> rows;
    Rows() {
        for (int i = 0; i < kUiTextCount; ++i) {
            rows[0][static_cast<size_t>(i)] = uitext::kJapanese[i];
            rows[1][static_cast<size_t>(i)] = uitext::kEnglish[i];
        }
    }
};

const Rows& Table() {
    static const Rows table;
    return table;
}

// KV20 text and its KV21 twin, in the order the family-dependent places use them.
constexpr std::array<std::array<int, 2>, 11> kTwins = {{
    {uitext::kMainCamera, uitext::kFrontCamera},
    {uitext::kCsvMainDataSize, uitext::kCsvFrontDataSize},
    {uitext::kJoinMain, uitext::kJoinFront},
    {uitext::kNoMainCameraData, uitext::kNoFrontCameraData},
    {uitext::kFullModeDescription, uitext::kFullModeDescriptionFront},
    {uitext::kSingleModeDescription, uitext::kSingleModeDescriptionFront},
    {uitext::kSettingFullModeDescription, uitext::kSettingFullModeDescriptionFront},
    {uitext::kSettingSingleModeDescription, uitext::kSettingSingleModeDescriptionFront},
    {uitext::kSettingLightModeDescription, uitext::kSettingLightModeDescriptionFront},
    {uitext::kOutputMain, uitext::kOutputFront},
    {uitext::kSaveMain, uitext::kSaveFront},
}};

}  // namespace

const std::string& UiTextInRow(int row, int number) {
    static const std::string empty;
    if (number < 0 || number >= kUiTextCount) return empty;
    const auto& rows = Table().rows;
    return rows[row == 1 ? 1 : 0][static_cast<size_t>(number)];
}

int TwinOfKV20Text(int kv20Number) {
    for (const auto& pair : kTwins)
        if (pair[0] == kv20Number) return pair[1];
    return kv20Number;
}

int UiRowForLanguage(std::string_view name) {
    // "ja", "ja_JP.UTF-8", "en", "en-GB", "EN"...: the language is the part before '_', '-', '.'
    // or '@'.
    const size_t end = name.find_first_of("_-.@");
    const std::string_view lang = name.substr(0, end);
    auto is = [lang](std::string_view code) {
        if (lang.size() != code.size()) return false;
        for (size_t i = 0; i < lang.size(); ++i)
            if ((lang[i] | 0x20) != code[i]) return false;
        return true;
    };
    if (is("ja")) return 0;
    if (is("en")) return 1;
    return -1;
}

int UiRowForLocale(std::string_view locale) { return UiRowForLanguage(locale) == 1 ? 1 : 0; }

int ChooseUiRow(std::string_view setting) {
    // The setting names the row outright ("ja" or "en"); empty or anything else leaves the choice
    // to the environment.
    const int chosen = UiRowForLanguage(setting);
    if (chosen >= 0) return chosen;
    // The locale that governs messages: the first of LC_ALL, LC_MESSAGES, LANG that is set.
    std::string_view locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    // LANGUAGE is a list of languages in order of preference ("de:en"), which the C library's
    // message catalogues honour unless the locale is C/POSIX; the first one that this program
    // has decides.
    const bool plainLocale = locale.empty() || locale == "C" || locale == "POSIX";
    if (const char* list = std::getenv("LANGUAGE"); list && *list && !plainLocale) {
        std::string_view rest = list;
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const int row = UiRowForLanguage(rest.substr(0, colon));
            if (row >= 0) return row;
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return UiRowForLocale(locale);
}

int ChooseUiRow() { return ChooseUiRow({}); }

}  // namespace quillar
