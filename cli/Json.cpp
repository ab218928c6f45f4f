/*
 * Writes JSON text and prepares byte strings for it. IsValidUtf8, EscapeInvalidUtf8 and Base64
 * turn raw bytes into text a JSON string can hold, and FormatNumber gives short decimal text.
 * JsonWriter appends to one string, keeping two parallel stacks, hasElement_ and inline_, with one
 * entry per open container. Every value call first goes through BeforeValue, which picks the
 * comma, space or newline from those stacks and from afterKey_. Begin and End calls must pair,
 * because each End pops the entries its Begin pushed.
 */
#include "cli/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quillar::cli {

// An empty string passes the ASCII check and counts as valid. Other text is walked one sequence at
// a time with Utf8SequenceAt, and a zero length anywhere makes the whole text invalid.
bool IsValidUtf8(std::string_view text) {
    // ASCII, the common case, is valid as it is.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return true;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = Utf8SequenceAt(text, i);
        if (!len) return false;
        i += len;
    }
    return true;
}

std::string EscapeInvalidUtf8(std::string_view text) {
    // The callback appends a byte that MendUtf8 hands it as \x and two uppercase hex digits. For
    // example, 0xC3 becomes \xC3, since 0xC3 >> 4 = 12 gives 'C' and 0xC3 & 15 = 3 gives '3'.
    return MendUtf8(text, [](std::string& out, unsigned char c) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    });
}

// Each 3-byte group becomes a 24-bit value and then four 6-bit digits, and a short last group is
// padded with '='. For one byte 0x4D, v = 0x4D0000, which gives digits 19 and 16, so the output is
// "TQ==".
std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes. For example, 1 byte reserves (1 + 2)
    // / 3 * 4 = 4.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const std::uint32_t v = (std::uint32_t{p[i]} << 16) |
                                (left > 1 ? std::uint32_t{p[i + 1]} << 8 : 0) |
                                (left > 2 ? std::uint32_t{p[i + 2]} : 0);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += left > 1 ? kDigits[(v >> 6) & 63] : '=';
        out += left > 2 ? kDigits[v & 63] : '=';
    }
    return out;
}

// The precision is clamped to 0-12 before snprintf. For example, 12.5 with 2 decimals prints
// "12.50" and comes out as "12.5".
std::string FormatNumber(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 12) decimals = 12;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    // Zeros are stripped only after a decimal point, so 100 with 0 decimals keeps "100".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // A small negative value such as -0.0001 with 2 decimals prints "-0.00" and is trimmed to
    // "-0", so it is normalised here.
    if (s == "-0") s = "0";
    return s;
}

// The indent is two spaces per container still open. Callers pop before closing, so a closing
// bracket lines up with its parent.
void JsonWriter::NewLine() {
    out_ += '\n';
    out_.append(hasElement_.size() * 2, ' ');
}

// A value right after Key stays on the key's line, and a top-level value gets no separator. Inside
// a one-line container, elements are separated by ", ". Otherwise a comma follows the previous
// element and each element starts on its own indented line.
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
    // A container opened inside a one-line array is one-line too, whatever Begin call opened it.
    inline_.push_back(!inline_.empty() && inline_.back());
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    const bool any = hasElement_.back();
    const bool oneLine = inline_.back();
    hasElement_.pop_back();
    inline_.pop_back();
    // An empty container closes on the same line, as {} or [].
    if (any && !oneLine) NewLine();
    out_ += '}';
    // Closing the outermost container ends the document with a newline.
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

// The key counts as the container's element. afterKey_ then makes the following value skip its own
// separator.
JsonWriter& JsonWriter::Key(std::string_view key) {
    BeforeValue();
    AppendJsonQuoted(out_, key);
    out_ += ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
    BeforeValue();
    AppendJsonQuoted(out_, value);
    return *this;
}

// Bytes that are not UTF-8 give two fields: the escaped text under the key, and the raw bytes in
// Base64 under the key plus "Bytes", such as "path" and "pathBytes".
JsonWriter& JsonWriter::Path(std::string_view key, std::string_view path) {
    if (IsValidUtf8(path)) {
        Key(key).String(path);
        return *this;
    }
    Key(key).String(EscapeInvalidUtf8(path));
    Key(std::string(key) + "Bytes").String(Base64(path));
    return *this;
}

JsonWriter& JsonWriter::Int(std::int64_t value) {
    BeforeValue();
    // The longest int64 text is 20 characters (sign and 19 digits), so 24 bytes always suffice.
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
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
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(value)) return Null();
    BeforeValue();
    out_ += FormatNumber(value, decimals);
    return *this;
}

}  // namespace quillar::cli
