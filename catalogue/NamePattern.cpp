/*
 * Compiles a pattern into one set of admitted bytes per character position. Match then needs a
 * text of exactly that length whose every byte is in its position's set. Search slides the same
 * fixed-length window along the text and succeeds at the first offset where every position admits
 * its byte. The constructor reads items in order: a bracket class, a dot or a literal byte, each
 * optionally followed by a "{n,n}" count.
 */
#include "catalogue/NamePattern.h"

#include <stdexcept>
#include <string>

namespace quillar {
namespace {

[[noreturn]] void Unsupported(std::string_view pattern) {
    throw std::invalid_argument("unsupported name pattern: " + std::string(pattern));
}

}  // namespace

NamePattern::NamePattern(std::string_view pattern) {
    std::size_t i = 0;
    while (i < pattern.size()) {
        std::bitset<256> set;
        const char c = pattern[i];
        if (c == '[') {
            const std::size_t close = pattern.find(']', i + 1);
            // An unclosed bracket or an empty class "[]" throws.
            if (close == std::string_view::npos || close == i + 1) Unsupported(pattern);
            for (std::size_t k = i + 1; k < close; ++k) {
                const auto from = static_cast<unsigned char>(pattern[k]);
                if (from == '^' || from == '\\' || from == '[') Unsupported(pattern);
                // A '-' makes a range only when another character follows it before ']'. For
                // example "[0-9]" admits bytes '0' to '9', while in "[A-]" the '-' is taken as a
                // literal.
                if (k + 2 < close && pattern[k + 1] == '-') {
                    const auto to = static_cast<unsigned char>(pattern[k + 2]);
                    for (unsigned b = from; b <= to; ++b) set.set(b);
                    k += 2;
                } else {
                    set.set(from);
                }
            }
            i = close + 1;
        } else if (c == '.') {
            // A dot admits every byte except '\n' and '\r'.
            set.set();
            set.reset('\n');
            set.reset('\r');
            ++i;
        } else if (c == '{' || c == '}' || c == '(' || c == ')' || c == '*' || c == '+' ||
                   c == '?' || c == '|' || c == '\\' || c == '^' || c == '$' || c == ']') {
            Unsupported(pattern);
        } else {
            set.set(static_cast<unsigned char>(c));
            ++i;
        }
        std::size_t count = 1;
        if (i < pattern.size() && pattern[i] == '{') {
            // "{n,n}": exactly n times.
            const std::size_t close = pattern.find('}', i);
            if (close == std::string_view::npos) Unsupported(pattern);
            const std::string inner(pattern.substr(i + 1, close - i - 1));
            const std::size_t comma = inner.find(',');
            // Both sides of the comma must be the same digit string. "{3,3}" gives a count of 3,
            // while "{3}", "{2,3}", "{,}" and "{03,3}" all throw.
            if (comma == std::string::npos || inner.substr(0, comma) != inner.substr(comma + 1) ||
                comma == 0 || inner.find_first_not_of("0123456789,") != std::string::npos)
                Unsupported(pattern);
            count = static_cast<std::size_t>(std::stoul(inner.substr(0, comma)));
            i = close + 1;
        }
        // A repeated item takes one position per repetition, so "[0-9]{3,3}" adds three equal
        // sets.
        positions_.insert(positions_.end(), count, set);
    }
}

bool NamePattern::MatchAt(std::string_view text, std::size_t at) const {
    for (std::size_t k = 0; k < positions_.size(); ++k)
        if (!positions_[k].test(static_cast<unsigned char>(text[at + k]))) return false;
    return true;
}

bool NamePattern::Match(std::string_view text) const {
    // The length check comes first, so that MatchAt never reads past the end of the text.
    return text.size() == positions_.size() && MatchAt(text, 0);
}

bool NamePattern::Search(std::string_view text) const {
    // With an empty pattern, Search is true for any text, since the empty window matches at offset
    // 0.
    if (text.size() < positions_.size()) return false;
    for (std::size_t at = 0; at + positions_.size() <= text.size(); ++at)
        if (MatchAt(text, at)) return true;
    return false;
}

}  // namespace quillar
