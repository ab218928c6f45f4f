// The one escaper for JSON strings, XML text and HTML text. The expected outputs for valid UTF-8
// are what the command-line program's JSON and route files, the map page's messages and the
// update window wrote before they shared it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/TextEscape.h"

namespace quillar {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct Case {
    const char* name;
    std::string in;
    std::string json;  // without the quotes
    std::string xml;
    std::string html;
};

TEST(TextEscape, EachFormatEscapesWhatItMust) {
    const std::vector<Case> cases = {
        {"plain", "plain text", "plain text", "plain text", "plain text"},
        {"double quotes", "say \"hi\"", "say \\\"hi\\\"", "say &quot;hi&quot;", "say &quot;hi&quot;"},
        {"apostrophe", "it's", "it's", "it&apos;s", "it&#39;s"},
        {"markup", "<a href=\"x\">&amp;</a>", "<a href=\\\"x\\\">&amp;</a>",
         "&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;",
         "&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;"},
        {"script end", "</script>", "</script>", "&lt;/script&gt;", "&lt;/script&gt;"},
        {"backslash", "C:\\dir\\file", "C:\\\\dir\\\\file", "C:\\dir\\file", "C:\\dir\\file"},
        {"tab, line feed, carriage return", "a\tb\nc\rd", "a\\tb\\nc\\rd", "a\tb\nc\rd",
         "a\tb\nc\rd"},
        {"other control characters", std::string("\x01x\x1F\b\f\0y", 7),
         "\\u0001x\\u001f\\b\\f\\u0000y", kFffd + "x" + kFffd + kFffd + kFffd + kFffd + "y",
         std::string("\x01x\x1F\b\f\0y", 7)},
        {"delete", "a\x7F", "a\x7F", "a\x7F", "a\x7F"},
        {"non-ASCII", "東京 café ✓ 😀", "東京 café ✓ 😀", "東京 café ✓ 😀", "東京 café ✓ 😀"},
        {"line separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\xE2\x80\xA8" "b\xE2\x80\xA9",
         "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\xE2\x80\xA8" "b\xE2\x80\xA9"},
        {"empty", "", "", "", ""},
        // Not UTF-8: each bad byte becomes U+FFFD in every format.
        {"invalid byte", "bad\xFF<", "bad" + kFffd + "<", "bad" + kFffd + "&lt;",
         "bad" + kFffd + "&lt;"},
        {"overlong form", "\xC0\xAF", kFffd + kFffd, kFffd + kFffd, kFffd + kFffd},
        {"cut sequence", "cut\xE5\xB8", "cut" + kFffd + kFffd, "cut" + kFffd + kFffd,
         "cut" + kFffd + kFffd},
        {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd, kFffd + kFffd + kFffd,
         kFffd + kFffd + kFffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80'", kFffd + kFffd + kFffd + kFffd + "'",
         kFffd + kFffd + kFffd + kFffd + "&apos;", kFffd + kFffd + kFffd + kFffd + "&#39;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonQuote(c.in), "\"" + c.json + "\"");
        EXPECT_EQ(XmlEscape(c.in), c.xml);
        EXPECT_EQ(HtmlEscape(c.in), c.html);
    }
}

TEST(TextEscape, ValidUtf8KeepsEveryValidSequenceWhole) {
    // One of each length at the edges of the valid ranges.
    const std::string valid = "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
    EXPECT_EQ(ValidUtf8(valid), valid);
    EXPECT_EQ(ValidUtf8("\xC1\xBF"), kFffd + kFffd);                  // overlong two-byte form
    EXPECT_EQ(ValidUtf8("\xE0\x9F\xBF"), kFffd + kFffd + kFffd);      // overlong three-byte form
    EXPECT_EQ(ValidUtf8("\xF0\x8F\xBF\xBF"), kFffd + kFffd + kFffd + kFffd);  // overlong four
    EXPECT_EQ(ValidUtf8("\xE2\x82x"), kFffd + kFffd + "x");           // cut before an ASCII byte
}

}  // namespace
}  // namespace quillar
