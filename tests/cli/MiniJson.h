/*
 * Reads JSON by recursive descent over one offset i_, with one method per part of the grammar.
 * Value dispatches on the first character and recurses for arrays and objects, and Parse then
 * requires that only whitespace remains. Every error goes through Fail, which throws with the
 * current offset. JsonValue keeps every kind of value in one struct, with type telling which field
 * applies; its indexers throw rather than insert a key or read past the end.
 */
#pragma once
// A strict JSON reader for tests (RFC 8259 grammar): a value tree to compare program output with
// what was written, and a failure for anything a JSON consumer would refuse.
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillar::test {

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<JsonValue> array;
    std::map<std::string, JsonValue> object;

    // Has does not check the type: on a non-object the map is empty, so the answer is false.
    bool Has(const std::string& key) const { return object.count(key) != 0; }
    // Throws both when the value is not an object and when the key is missing.
    const JsonValue& operator[](const std::string& key) const {
        const auto it = object.find(key);
        if (type != Type::Object || it == object.end()) throw std::runtime_error("no key " + key);
        return it->second;
    }
    const JsonValue& operator[](std::size_t i) const {
        if (type != Type::Array || i >= array.size()) throw std::runtime_error("no index");
        return array[i];
    }
    bool IsNull() const { return type == Type::Null; }
};

class JsonParser {
  public:
    // s_ is a reference, so the text must outlive the parser. ParseJson keeps its argument alive
    // for the whole Parse call.
    explicit JsonParser(const std::string& text) : s_(text) {}

    // Throws std::runtime_error with the offset on malformed input.
    JsonValue Parse() {
        JsonValue v = Value();
        Space();
        if (i_ != s_.size()) Fail("trailing characters");
        return v;
    }

  private:
    [[noreturn]] void Fail(const std::string& what) {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(i_));
    }
    void Space() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
            ++i_;
    }
    // Skips whitespace first, so callers need no Space() call before a punctuation character.
    bool Eat(char c) {
        Space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Eat(c)) Fail(std::string("expected '") + c + "'");
    }
    // Compares letter by letter from the current offset. Value has looked only at the first
    // letter, so a cut literal such as "tru" fails here.
    void Word(const char* w) {
        for (const char* p = w; *p; ++p, ++i_)
            if (i_ >= s_.size() || s_[i_] != *p) Fail("bad literal");
    }
    JsonValue Value() {
        Space();
        if (i_ >= s_.size()) Fail("unexpected end");
        JsonValue v;
        const char c = s_[i_];
        if (c == '{') {
            ++i_;
            v.type = JsonValue::Type::Object;
            // Eat skips whitespace, so "{ }" is an empty object.
            if (Eat('}')) return v;
            do {
                Space();
                if (i_ >= s_.size() || s_[i_] != '"') Fail("expected key");
                std::string key = String();
                // A repeated key is refused rather than letting the later value replace the
                // earlier one.
                if (v.object.count(key)) Fail("duplicate key " + key);
                Expect(':');
                v.object[key] = Value();
            } while (Eat(','));
            Expect('}');
        } else if (c == '[') {
            ++i_;
            v.type = JsonValue::Type::Array;
            if (Eat(']')) return v;
            do v.array.push_back(Value());
            while (Eat(','));
            Expect(']');
        } else if (c == '"') {
            v.type = JsonValue::Type::String;
            v.string = String();
        } else if (c == 't') {
            Word("true");
            v.type = JsonValue::Type::Bool;
            v.boolean = true;
        } else if (c == 'f') {
            Word("false");
            v.type = JsonValue::Type::Bool;
        } else if (c == 'n') {
            Word("null");
        } else {
            v.type = JsonValue::Type::Number;
            v.number = Number();
        }
        return v;
    }
    double Number() {
        const std::size_t start = i_;
        if (s_[i_] == '-') ++i_;
        auto digits = [&] {
            const std::size_t d = i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
            if (i_ == d) Fail("expected digits");
        };
        // A leading 0 is taken alone. In "012", Number returns 0 with the offset at "1", and Parse
        // then fails with "trailing characters".
        if (i_ < s_.size() && s_[i_] == '0')
            ++i_;
        else
            digits();
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            digits();
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            digits();
        }
        // The grammar has already been checked, so strtod only converts the text already matched.
        return std::strtod(s_.substr(start, i_ - start).c_str(), nullptr);
    }
    std::string String() {
        ++i_;  // opening quote
        std::string out;
        while (true) {
            if (i_ >= s_.size()) Fail("unterminated string");
            // Bytes of 0x80 and above are copied as they are, so UTF-8 text passes through
            // unchanged.
            const unsigned char c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"') return out;
            if (c < 0x20) Fail("control character in string");
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            if (i_ >= s_.size()) Fail("bad escape");
            const char e = s_[i_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    if (i_ + 4 > s_.size()) Fail("bad \\u escape");
                    const unsigned long cp = std::strtoul(s_.substr(i_, 4).c_str(), nullptr, 16);
                    i_ += 4;
                    if (cp < 0x80)
                        out.push_back(static_cast<char>(cp));
                    else if (cp < 0x800) {
                        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
                        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                    } else {
                        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
                        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                    }
                    break;
                }
                default:
                    Fail("bad escape");
            }
        }
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

// The temporary parser binds text by reference, and text lives until this full expression ends.
inline JsonValue ParseJson(const std::string& text) { return JsonParser(text).Parse(); }

}  // namespace quillar::test
