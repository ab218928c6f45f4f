#pragma once
// A small streaming JSON writer for the command-line program's output, and the text clean-up
// that JSON and XML output share: every string written is valid UTF-8 (file names on Linux are
// bytes and may not be), and numbers that are not finite come out as null.
//
// Not thread-safe; one writer per document.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/TextEscape.h"

namespace quillar::cli {

// JsonQuote and ValidUtf8 come from text/TextEscape.h.

// Builds one JSON document, pretty-printed with two-space indents. Values go inside the
// innermost open object (after Key) or array. The calls must nest properly; Text() closes
// nothing on its own.
class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    // An array written on one line ("[1, 2]"), with everything inside it on that line too.
    JsonWriter& BeginInlineArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view key);

    JsonWriter& String(std::string_view value);
    JsonWriter& Int(std::int64_t value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    // A number with at most `decimals` digits after the point, trailing zeros dropped; null when
    // the value is not finite.
    JsonWriter& Number(double value, int decimals = 6);

    // Key followed by a value.
    template <typename F>
    JsonWriter& Field(std::string_view key, F&& write) {
        Key(key);
        write(*this);
        return *this;
    }

    const std::string& Text() const { return out_; }

  private:
    void BeforeValue();
    void NewLine();

    std::string out_;
    // One entry per open container: whether it already holds an element.
    std::vector<bool> hasElement_;
    std::vector<bool> inline_;  // per open container: written on one line
    bool afterKey_ = false;
};

// Decimal text of `value` with at most `decimals` digits after the point and no trailing zeros
// ("12.5", "3", "-0.25"); "nan"/"inf" are never produced (callers check finiteness).
std::string FormatNumber(double value, int decimals);

}  // namespace quillar::cli
