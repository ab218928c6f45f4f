/*
 * Escapes text for JSON strings, XML and HTML along one shared path. Replacement gives what a
 * single byte becomes in a format, and IsPlain uses a table built once from it to return text of
 * unchanged printable ASCII as it is. Otherwise Escape first mends the text with ValidUtf8 and
 * then replaces it byte by byte. Bytes of 0x80 and above never get a replacement, so valid
 * multibyte sequences and U+FFFD pass through whole.
 */
#include "text/TextEscape.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace quillar {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

enum class Format { kJson, kXml, kHtml };

// What one ASCII character becomes in `format`; empty when it stays as it is.
std::string_view Replacement(Format format, unsigned char c, char (&buf)[8]) {
    switch (format) {
        case Format::kJson:
            switch (c) {
                case '"': return "\\\"";
                case '\\': return "\\\\";
                case '\b': return "\\b";
                case '\f': return "\\f";
                case '\n': return "\\n";
                case '\r': return "\\r";
                case '\t': return "\\t";
                default:
                    if (c >= 0x20) return {};
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                    return buf;
            }
        case Format::kXml:
        case Format::kHtml:
            switch (c) {
                case '&': return "&amp;";
                case '<': return "&lt;";
                case '>': return "&gt;";
                case '"': return "&quot;";
                case '\'': return format == Format::kXml ? "&apos;" : "&#39;";
                default:
                    if (format == Format::kXml && c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                        return kReplacement;
                    return {};
            }
    }
    return {};
}

// Per byte of each format: printable ASCII that the format leaves as it is.
struct PlainBytes {
    // Indexed by the Format's enum value; bytes outside 0x20..0x7F stay false, so any control or
    // non-ASCII byte sends the text through Escape's full path.
    bool plain[3][256] = {};
    PlainBytes() {
        char buf[8];
        for (Format f : {Format::kJson, Format::kXml, Format::kHtml})
            for (unsigned c = 0x20; c < 0x80; ++c)
                plain[static_cast<int>(f)][c] = Replacement(f, static_cast<unsigned char>(c), buf).empty();
    }
};

// Text made only of such bytes, the common case, stays as it is.
bool IsPlain(Format format, std::string_view text) {
    // Built on first use by a function-local static; empty text counts as plain.
    static const PlainBytes table;
    const bool* plain = table.plain[static_cast<int>(format)];
    return std::all_of(text.begin(), text.end(),
                       [plain](char ch) { return plain[static_cast<unsigned char>(ch)]; });
}

std::string Escape(Format format, std::string_view text) {
    if (IsPlain(format, text)) return std::string(text);
    // Mending comes first so that invalid bytes become U+FFFD before replacement, and the U+FFFD
    // bytes themselves are left as they are.
    const std::string clean = ValidUtf8(text);
    std::string out;
    out.reserve(clean.size() + 2);
    char buf[8];
    for (const char ch : clean) {
        const std::string_view r = Replacement(format, static_cast<unsigned char>(ch), buf);
        if (r.empty())
            out.push_back(ch);
        else
            out.append(r);
    }
    return out;
}

}  // namespace

std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const unsigned char c = p[i];
    if (c < 0x80) return 1;
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms, and leads
    // past 0xF4 would exceed U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07u;
    }
    // A sequence cut off by the end of the text also gives 0.
    if (len == 0 || i + len > n) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i + k] & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

std::string MendUtf8(std::string_view text, void (*bad)(std::string& out, unsigned char byte)) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Only one byte is consumed on failure, and a stray continuation byte also fails, so a cut
        // three-byte sequence gives three calls of `bad`.
        if (const std::size_t len = Utf8SequenceAt(text, i)) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            bad(out, static_cast<unsigned char>(text[i]));
            ++i;
        }
    }
    return out;
}

std::string ValidUtf8(std::string_view text) {
    return MendUtf8(text, [](std::string& out, unsigned char) { out += kReplacement; });
}

std::string JsonQuote(std::string_view text) {
    std::string out;
    AppendJsonQuoted(out, text);
    return out;
}

void AppendJsonQuoted(std::string& out, std::string_view text) {
    out += '"';
    // The plain case appends directly, without the extra string Escape would return.
    if (IsPlain(Format::kJson, text))
        out += text;
    else
        out += Escape(Format::kJson, text);
    out += '"';
}

std::string XmlEscape(std::string_view text) { return Escape(Format::kXml, text); }

std::string HtmlEscape(std::string_view text) { return Escape(Format::kHtml, text); }

}  // namespace quillar
