#pragma once
// One escaper for every text this program writes into another language: JSON strings (the
// command-line program's output and the messages to the map page, whose script reads them as
// JavaScript string literals), XML character data and attribute values (GPX, KML) and HTML
// text (the update window). Every output is valid UTF-8: a byte sequence that is not UTF-8
// (file names on Linux are bytes) becomes U+FFFD first.
//
// Standard library only; no state.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillar {

// Length of the valid UTF-8 sequence that starts at byte `i` of `text` (i < text.size()), or 0
// when the byte there does not start one.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i);

// `text` with each byte that does not start a valid UTF-8 sequence replaced by what `bad`
// appends to the output for it.
std::string MendUtf8(std::string_view text, void (*bad)(std::string& out, unsigned char byte));

// `text` with every byte sequence that is not valid UTF-8 (overlong forms, surrogates, values
// past U+10FFFF, cut sequences) replaced by U+FFFD, one per byte.
std::string ValidUtf8(std::string_view text);

// A JSON string literal of `text`, quotes included: \" \\ \b \f \n \r \t, \u00XX for the other
// control characters, everything else as it is.
std::string JsonQuote(std::string_view text);
// The same, appended to `out`.
void AppendJsonQuoted(std::string& out, std::string_view text);

// `text` for XML character data and attribute values: &amp; &lt; &gt; &quot; &apos;; the control
// characters XML 1.0 forbids (all below U+0020 but tab, line feed and carriage return) become
// U+FFFD.
std::string XmlEscape(std::string_view text);

// `text` for HTML text and attribute values: &amp; &lt; &gt; &quot; and &#39; (HTML 4 has no
// &apos;); everything else as it is.
std::string HtmlEscape(std::string_view text);

}  // namespace quillar
