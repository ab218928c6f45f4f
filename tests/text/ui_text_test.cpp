#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "text/UiText.h"

namespace quillar {
namespace {

// The texts that are the same in both rows: the CSV heading cells, which the recorder's tools
// read by their Japanese form, and the font face name.
bool KeptJapanese(int n) {
    for (int k : {34, 35, 36, 37, 39, 40, 41, 42, 43, 163, 169, 170, 178, 183, 184, 226, 229, 115})
        if (k == n) return true;
    return false;
}

bool HasNonAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

size_t Count(const std::string& s, std::string_view what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
    return n;
}

TEST(UiText, EveryNumberHasATextInBothRowsAndOnlyTheCsvHeadingsAreSharedJapanese) {
    for (int n = 0; n < kUiTextCount; ++n) {
        SCOPED_TRACE(n);
        const std::string& ja = UiTextInRow(0, n);
        const std::string& en = UiTextInRow(1, n);
        EXPECT_FALSE(ja.empty());
        EXPECT_FALSE(en.empty());
        if (KeptJapanese(n)) {
            EXPECT_EQ(en, ja);
            continue;
        }
        // English texts are plain ASCII; the Japanese ones they replace are not (but for the
        // few that are the same in both languages, such as "CSV", "ID" and "OK").
        EXPECT_FALSE(HasNonAscii(en)) << en;
        if (HasNonAscii(ja)) {
            EXPECT_NE(en, ja);
        }
        // Format directives, line breaks and a trailing line break survive translation.
        EXPECT_EQ(Count(en, "%"), Count(ja, "%")) << en;
        EXPECT_EQ(Count(en, "\n"), Count(ja, "\n")) << en;
        EXPECT_EQ(Count(en, "\r"), Count(ja, "\r")) << en;
        EXPECT_EQ(en.back() == '\n', ja.back() == '\n') << en;
    }
    EXPECT_EQ(kUiTextCount, 239);
}

TEST(UiText, EnglishSpotChecksAndTwins) {
    EXPECT_EQ(UiTextInRow(1, 0), "Close");
    EXPECT_EQ(UiTextInRow(1, 38), "%d items");
    EXPECT_EQ(UiTextInRow(1, 196), "Cancel");
    EXPECT_EQ(UiTextInRow(1, 100), "The movie could not be opened.");
    // Twins say "front" where the KV20 text says "main".
    const int kv20[] = {166, 179, 197, 199, 204, 207, 208, 209, 214, 217};
    for (int n : kv20) {
        SCOPED_TRACE(n);
        std::string expected = UiTextInRow(1, n);
        for (const char* from : {"Main", "main"}) {
            const std::string to = from[0] == 'M' ? "Front" : "front";
            for (size_t at; (at = expected.find(from)) != std::string::npos;)
                expected.replace(at, 4, to);
        }
        EXPECT_NE(expected, UiTextInRow(1, n));
        EXPECT_EQ(UiTextInRow(1, TwinOfKV20Text(n)), expected);
    }
}

TEST(UiText, NumbersOutsideTheTableGiveAnEmptyText) {
    EXPECT_TRUE(UiTextInRow(0, -1).empty());
    EXPECT_TRUE(UiTextInRow(0, 239).empty());
    EXPECT_TRUE(UiTextInRow(1, 1000).empty());
}

TEST(UiText, SpotChecks) {
    struct Case {
        int number;
        const char* text;
    };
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
    EXPECT_EQ(UiTextInRow(0, 0), UiTextInRow(0, 82));
    EXPECT_EQ(UiTextInRow(0, 17), UiTextInRow(0, 88));
    EXPECT_EQ(UiTextInRow(0, 17), UiTextInRow(0, 126));
    EXPECT_EQ(UiTextInRow(0, 188), UiTextInRow(0, 202));
    for (int n : {34, 35, 36, 37, 39, 40, 41, 42, 43, 163, 169, 178, 183, 184, 226, 229}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(UiTextInRow(0, n).back(), ',');
    }
    // Full-width spaces where the table has them, never an ASCII space in their place.
    for (int n : {69, 70, 71, 187, 208, 209, 235, 236}) {
        SCOPED_TRACE(n);
        EXPECT_NE(UiTextInRow(0, n).find("\u3000"), std::string::npos);
    }
}

TEST(UiText, KV21TwinsDifferOnlyByFrontForMain) {
    const int kv20[] = {166, 169, 179, 197, 199, 204, 207, 208, 209, 214, 217};
    const int kv21[] = {228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238};
    for (size_t i = 0; i < std::size(kv20); ++i) {
        SCOPED_TRACE(kv20[i]);
        EXPECT_EQ(TwinOfKV20Text(kv20[i]), kv21[i]);
        std::string expected = UiTextInRow(0, kv20[i]);
        size_t at;
        int replaced = 0;
        while ((at = expected.find("メイン")) != std::string::npos) {
            expected.replace(at, std::string("メイン").size(), "フロント");
            ++replaced;
        }
        EXPECT_GE(replaced, 1);
        EXPECT_EQ(UiTextInRow(0, kv21[i]), expected);
    }
    EXPECT_EQ(TwinOfKV20Text(167), 167);
}

TEST(UiText, FamilyTwinSaysFrontWhereKV20SaysMain) {
    EXPECT_EQ(UiTextInRow(0, 166), "メインカメラ");
    EXPECT_EQ(UiTextInRow(0, TwinOfKV20Text(166)), "フロントカメラ");
    EXPECT_EQ(UiTextInRow(0, TwinOfKV20Text(217)), "フロントを保存");
    EXPECT_EQ(UiTextInRow(0, TwinOfKV20Text(167)), "リヤカメラ");
}

// The names stand for the numbers the texts have in the table: a slip in the list of names (a
// shifted line, two names swapped) shows as a different text.
TEST(UiText, NamesGiveTheirTexts) {
    const struct {
        int id;
        const char* japanese;
    } cases[] = {
        {uitext::kClose, "閉じる"},
        {uitext::kFastForward, "早送り"},
        {uitext::kTriggerImpact, "衝撃"},
        {uitext::kCsvDate, "日付,"},
        {uitext::kItemCount, "%d個"},
        {uitext::kCompleted, "完了しました。"},
        {uitext::kSpeedQuarter, "再生速度x0.25"},
        {uitext::kAxisUpDown, "上下"},
        {uitext::kMenuStop, "停止"},
        {uitext::kFileExistsQuestion, "同名のファイルが存在します。続行しますか？"},
        {uitext::kOpenMovieFailed, "動画のオープンに失敗しました。"},
        {uitext::kConfirmCaption, "確認"},
        {uitext::kUiFontFace, "メイリオ"},
        {uitext::kSettingsCaption, "設定"},
        {uitext::kTriggerParkingImpact, "駐車衝撃"},
        {uitext::kTriggerRadar, "レーダー"},
        {uitext::kReset, "リセット"},
        {uitext::kMainCamera, "メインカメラ"},
        {uitext::kUploadOverwrite,
         "同名のアップロード変換済みファイルが存在します。続行しますか？"},
        {uitext::kSpeedX1, "再生速度x1.0"},
        {uitext::kCancel, "キャンセル"},
        {uitext::kSplitFailed, "動画の分割に失敗しました。"},
        {uitext::kGpsDataInfo, "GPSデータ情報"},
        {uitext::kSaveFront, "フロントを保存"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(UiTextInRow(0, c.id), c.japanese);
    }
    EXPECT_EQ(uitext::kNamedCount, kUiTextCount);
}

TEST(UiText, RowFromLocaleName) {
    struct Case {
        const char* locale;
        int row;
    };
    const Case cases[] = {
        {"en_US", 1},      {"en_US.UTF-8", 1}, {"en_US.ISO-8859-1", 1}, {"en_US@euro", 1},
        {"en_GB.UTF-8", 1}, {"en", 1},         {"ja_JP.UTF-8", 0},     {"ja", 0},
        {"de_DE.UTF-8", 0}, {"C", 0},          {"C.UTF-8", 0},         {"POSIX", 0},
        {"", 0},            {"eng", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(UiRowForLocale(c.locale), c.row);
    }
}

// Sets or clears the locale variables for one test and puts them back afterwards.
class LocaleEnv {
  public:
    LocaleEnv() {
        for (int i = 0; i < kCount; ++i) {
            const char* v = std::getenv(kNames[i]);
            if (v) saved_[i] = v;
            unsetenv(kNames[i]);
        }
    }
    ~LocaleEnv() {
        for (int i = 0; i < kCount; ++i) {
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    static constexpr int kCount = 4;
    static constexpr const char* kNames[kCount] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};

  private:
    std::optional<std::string> saved_[kCount];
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
    EXPECT_EQ(ChooseUiRow(), 0);
}

TEST(UiText, SettingThenLanguageListThenLocale) {
    struct Case {
        const char* setting;
        const char* language;  // nullptr: unset
        const char* lang;
        int row;
    };
    const Case cases[] = {
        {"", nullptr, "de_DE.UTF-8", 0},       // a language without a row: Japanese, as before
        {"", "de:en", "de_DE.UTF-8", 1},       // the first listed language that has a row
        {"", "fr:ja:en", "en_US.UTF-8", 0},    // the list wins over the locale
        {"", "de", "en_GB.UTF-8", 1},          // nothing in the list: the locale decides
        {"", "en", "C", 0},                    // the list is ignored under the C locale
        {"", "en", "POSIX", 0},
        {"en", nullptr, "ja_JP.UTF-8", 1},     // the setting wins over everything
        {"ja", "en", "en_US.UTF-8", 0},
        {"EN", nullptr, "ja_JP.UTF-8", 1},
        {"auto", nullptr, "en_US.UTF-8", 1},   // anything else leaves it to the environment
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + "|" + (c.language ? c.language : "-") + "|" + c.lang);
        LocaleEnv env;
        if (c.language) setenv("LANGUAGE", c.language, 1);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(ChooseUiRow(c.setting), c.row);
    }
}

}  // namespace
}  // namespace quillar
