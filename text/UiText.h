#pragma once
// Numbered interface texts. Every caption, label, message and CSV heading the program shows comes
// from here by number, in the row the caller shows (ChooseUiRow settles it for a run). Callers
// name the numbers by UiTextId.h (uitext::kConfirmCaption, ...).
// Safe to call from any thread: the table is constant data.
#include <string>
#include <string_view>

#include "text/UiTextId.h"

namespace quillar {

constexpr int kUiTextCount = uitext::kNamedCount;  // numbers 0..238

// The text with this number (UTF-8) in the row (0 or 1; any other row counts as 0). A number
// outside 0..238 gives an empty text (callers pass constants, so this only guards against a slip).
const std::string& UiTextInRow(int row, int number);

// Texts that name the main camera of the KV20 family have a twin for the KV21 family that says
// "front" instead. TwinOfKV20Text gives the KV21 number for a KV20 number, or the number itself
// when it has no twin.
int TwinOfKV20Text(int kv20Number);

// Row for a language name or locale ("ja", "en", "ja_JP.UTF-8", "en-GB"): 0 Japanese,
// 1 English, -1 for any other language or an empty name.
int UiRowForLanguage(std::string_view name);

// Row for a locale name such as "en_US.UTF-8": 1 for English (any country), else 0.
int UiRowForLocale(std::string_view locale);

// The row the interface uses. `setting` is the stored choice (DISPLAY/LANGUAGE: "ja" or "en");
// when it names neither, the environment decides: the first language of LANGUAGE that the
// table has (unless the locale is C or POSIX), else the locale of LC_ALL, LC_MESSAGES or LANG
// (the first one set): English for an English locale, Japanese otherwise.
int ChooseUiRow(std::string_view setting);
int ChooseUiRow();

// Language code of a row, for loading other libraries' translations: "ja" or "en".
inline const char* UiRowLanguageCode(int row) { return row == 1 ? "en" : "ja"; }

}  // namespace quillar
