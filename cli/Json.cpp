#include "cli/Json.h"

#include <cmath>
#include <cstdio>

namespace quillar::cli {

std::string FormatNumber(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 12) decimals = 12;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

void JsonWriter::NewLine() {
    out_ += '\n';
    out_.append(hasElement_.size() * 2, ' ');
}

void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (hasElement_.empty()) return;
    if (inline_.back()) {
        if (hasElement_.back()) out_ += ", ";
        hasElement_.back() = true;
        return;
    }
    if (hasElement_.back()) out_ += ',';
    hasElement_.back() = true;
    NewLine();
}

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    out_ += '{';
    hasElement_.push_back(false);
    inline_.push_back(!inline_.empty() && inline_.back());
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    const bool any = hasElement_.back();
    const bool oneLine = inline_.back();
    hasElement_.pop_back();
    inline_.pop_back();
    if (any && !oneLine) NewLine();
    out_ += '}';
    if (hasElement_.empty()) out_ += '\n';
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    BeforeValue();
    out_ += '[';
    hasElement_.push_back(false);
    inline_.push_back(!inline_.empty() && inline_.back());
    return *this;
}

JsonWriter& JsonWriter::BeginInlineArray() {
    BeforeValue();
    out_ += '[';
    hasElement_.push_back(false);
    inline_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    const bool any = hasElement_.back();
    const bool oneLine = inline_.back();
    hasElement_.pop_back();
    inline_.pop_back();
    if (any && !oneLine) NewLine();
    out_ += ']';
    if (hasElement_.empty()) out_ += '\n';
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
    BeforeValue();
    out_ += JsonQuote(key);
    out_ += ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
    BeforeValue();
    out_ += JsonQuote(value);
    return *this;
}

JsonWriter& JsonWriter::Int(std::int64_t value) {
    BeforeValue();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::Number(double value, int decimals) {
    if (!std::isfinite(value)) return Null();
    BeforeValue();
    out_ += FormatNumber(value, decimals);
    return *this;
}

}  // namespace quillar::cli
