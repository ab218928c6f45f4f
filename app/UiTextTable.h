#pragma once
// The compiled-in table of interface texts (generated data, see gen_ui_text_table.py).

namespace quillar::uitext {

constexpr int kCount = 239;

// Japanese texts by number, UTF-8. Both rows of the UI string table use these.
extern const char* const kJapanese[kCount];

}  // namespace quillar::uitext
