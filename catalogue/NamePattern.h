#pragma once
// A matcher for the fixed-length patterns of the recorder's file names, written as ECMAScript
// regular expressions of the forms "[0-9]{3,3}", "[APGSM_]{1,1}", "_", "J" and "." (any
// character but a line break). It classifies every name exactly as std::regex_match and
// std::regex_search classify it with that pattern, without their cost: a card of thousands of
// files asks for tens of matches per file.
#include <array>
#include <bitset>
#include <cstddef>
#include <string_view>
#include <vector>

namespace quillar {

class NamePattern {
  public:
    // Throws std::invalid_argument for a construct outside the forms above.
    explicit NamePattern(std::string_view pattern);

    // The whole text matches (std::regex_match).
    bool Match(std::string_view text) const;
    // The pattern occurs somewhere in the text (std::regex_search).
    bool Search(std::string_view text) const;

  private:
    bool MatchAt(std::string_view text, std::size_t at) const;
    std::vector<std::bitset<256>> positions_;  // the bytes each position admits
};

}  // namespace quillar
