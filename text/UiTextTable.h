#pragma once
// The compiled-in table of interface texts (generated data, see gen_ui_text_table.py).

namespace quillar::uitext {

constexpr int kCount = 239;

// Japanese texts by number, UTF-8: row 0 of the UI string table.
extern const char* const kJapanese[kCount];

// English texts by number, UTF-8: row 1 (UiTextEnglish.cpp).
extern const char* const kEnglish[kCount];

}  // namespace quillar::uitext
