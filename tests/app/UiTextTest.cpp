/*
 * Checks the numbered interface-text table and the functions that read it. The table has two rows,
 * and a number picks one text in a row. Row 0 and row 1 currently hold identical texts. UiText and
 * UiTextInRow give an empty string for any number outside the table. UiTextForFamily swaps a KV20
 * text for its KV21 twin according to the global product model. ChooseUiRow takes the row from the
 * locale environment variables; the LocaleEnv guard sets them for each test and restores them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/ProductState.h"
#include "app/UiText.h"

namespace quillar {
namespace {

TEST(UiText, EveryNumberHasATextInBothRowsAndTheRowsAgree) {
    for (int n = 0; n < kUiTextCount; ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(UiTextInRow(0, n).empty());
        EXPECT_EQ(UiTextInRow(0, n), UiTextInRow(1, n));
    }
    // Pins the table size, so the out-of-range check with 239 below stays one past the last
    // number.
    EXPECT_EQ(kUiTextCount, 239);
}

TEST(UiText, NumbersOutsideTheTableGiveAnEmptyText) {
    EXPECT_TRUE(UiText(-1).empty());
    // With 239 entries the valid numbers are 0 to 238, so 239 is the first number outside the
    // table.
    EXPECT_TRUE(UiText(239).empty());
    EXPECT_TRUE(UiTextInRow(1, 1000).empty());
}

TEST(UiText, SpotChecks) {
    struct Case {
        int number;
        const char* text;
    };
    // Each expected text must match byte for byte, including \r\n pairs, trailing \n and
    // full-width punctuation.
    const Case cases[] = {
        {0, "閉じる"},
        {2, "動画保存（分割）"},
        {3, "CSV"},
        {34, "日付,"},
        {38, "%d個"},
        {69, "ドライブサポート　急加速"},
        {107, "表示数が1500を超えています。1500項目表示します。"},
        {109,
         "新しいバージョンのソフトを利用できます。\r\nダウンロードする場合は下記URLをクリックしてく"
         "ださい。"},
        {115, "メイリオ"},
        {137, "実行中..."},
        {187, "動作モード設定　※再起動後有効"},
        {205, "フルモード（KV20GW推奨設定）"},
        {207, "：メインカメラ映像とリヤカメラ映像を別ウィンドウで同時に再生します。\n"},
        {216, "拡大モードです\n\n拡大したい場所を\nクリックしてください"},
        {221, "Windows 8.1以降対応のため、起動できません。"},
        {225,
         "WebView2ランタイムがインストールされていないと正常に地図が表示されません。\r\n"
         "WEBサイトからランタイムをダウンロードし、インストールを行なってください。\r\n\r\n\r\n"
         "※ダウンロードする際は「エバーグリーン ブートストラップ」版を選択してください。\r\n"},
        {226, "オービス,"},
        {238, "フロントを保存"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(UiTextInRow(0, c.number), c.text);
    }
}

TEST(UiText, SharedTextsAndCsvCellsKeepTheirExactForm) {
    EXPECT_EQ(UiText(0), UiText(82));
    EXPECT_EQ(UiText(17), UiText(88));
    EXPECT_EQ(UiText(17), UiText(126));
    EXPECT_EQ(UiText(188), UiText(202));
    // These texts are CSV header cells, such as 34 "日付,", so each must keep its trailing comma.
    for (int n : {34, 35, 36, 37, 39, 40, 41, 42, 43, 163, 169, 178, 183, 184, 226, 229}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(UiText(n).back(), ',');
    }
    // Full-width spaces where the table has them, never an ASCII space in their place.
    for (int n : {69, 70, 71, 187, 208, 209, 235, 236}) {
        SCOPED_TRACE(n);
        EXPECT_NE(UiText(n).find("\u3000"), std::string::npos);
    }
}

TEST(UiText, KV21TwinsDifferOnlyByFrontForMain) {
    const int kv20[] = {166, 169, 179, 197, 199, 204, 207, 208, 209, 214, 217};
    const int kv21[] = {228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238};
    for (size_t i = 0; i < std::size(kv20); ++i) {
        SCOPED_TRACE(kv20[i]);
        // Index i of kv20 pairs with index i of kv21; for example, 217 pairs with 238, which is
        // "フロントを保存".
        EXPECT_EQ(TwinOfKV20Text(kv20[i]), kv21[i]);
        std::string expected = UiText(kv20[i]);
        size_t at;
        int replaced = 0;
        // The search restarts from the beginning each time, which ends because "フロント" does not
        // contain "メイン".
        while ((at = expected.find("メイン")) != std::string::npos) {
            expected.replace(at, std::string("メイン").size(), "フロント");
            ++replaced;
        }
        // Requires at least one replacement, so every twin really differs from its KV20 text.
        EXPECT_GE(replaced, 1);
        EXPECT_EQ(UiText(kv21[i]), expected);
    }
    // A number with no twin maps to itself.
    EXPECT_EQ(TwinOfKV20Text(167), 167);
}

TEST(UiText, FamilyChooserFollowsTheProductModel) {
    // The product model is global, so the test saves it and puts it back; EXPECT failures do not
    // abort, so the restore still runs.
    const int saved = ProductModel();
    SetProductModel(kProductKV20);
    EXPECT_EQ(UiTextForFamily(166), "メインカメラ");
    EXPECT_EQ(UiTextForFamily(167), "リヤカメラ");
    SetProductModel(kProductKV21);
    EXPECT_EQ(UiTextForFamily(166), "フロントカメラ");
    // Under KV21, 217 yields its twin 238's text.
    EXPECT_EQ(UiTextForFamily(217), "フロントを保存");
    EXPECT_EQ(UiTextForFamily(167), "リヤカメラ");
    SetProductModel(saved);
}

TEST(UiText, RowFromLocaleName) {
    struct Case {
        const char* locale;
        int row;
    };
    const Case cases[] = {
        {"en_US", 1},      {"en_US.UTF-8", 1}, {"en_US.ISO-8859-1", 1},
        {"en_US@euro", 1}, {"en_GB.UTF-8", 0}, {"ja_JP.UTF-8", 0},
        {"C", 0},          {"POSIX", 0},       {"", 0},
        {"en_USA", 0},     {"en", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // Only "en_US", alone or followed by ".codeset" or "@modifier", gives row 1; "en_USA",
        // "en", other English regions, "C", "POSIX" and "" all give row 0.
        EXPECT_EQ(UiRowForLocale(c.locale), c.row);
    }
}

// Sets or clears the locale variables for one test and puts them back afterwards.
class LocaleEnv {
  public:
    // Saves each variable and then unsets it, so every test starts with none of the three set.
    LocaleEnv() {
        for (int i = 0; i < 3; ++i) {
            const char* v = std::getenv(kNames[i]);
            if (v) saved_[i] = v;
            unsetenv(kNames[i]);
        }
    }
    // Restores a saved value, or unsets a variable that was unset before.
    ~LocaleEnv() {
        for (int i = 0; i < 3; ++i) {
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    // The names are listed in the order in which ChooseUiRow gives them precedence.
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};

  private:
    // A nullopt entry means that the variable was not set when the guard was made.
    std::optional<std::string> saved_[3];
};

TEST(UiText, RowFromEnvironmentTakesTheFirstSetVariable) {
    LocaleEnv env;
    EXPECT_EQ(ChooseUiRow(), 0);
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(ChooseUiRow(), 1);
    setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
    EXPECT_EQ(ChooseUiRow(), 0);
    setenv("LC_ALL", "en_US", 1);
    EXPECT_EQ(ChooseUiRow(), 1);
    setenv("LC_ALL", "", 1);  // empty counts as not set
    // The empty LC_ALL is skipped, so LC_MESSAGES "ja_JP.UTF-8" decides and gives row 0.
    EXPECT_EQ(ChooseUiRow(), 0);
}

}  // namespace
}  // namespace quillar
