#pragma once
// The product family a card, a folder or a movie belongs to. The family decides the file-name
// grammar, where a movie keeps its telemetry block and how its records are laid out, the CSV
// columns and the recycle names. It is a value: the programs find it once for the source they
// show (the product marker file, or the user's choice) and hand it down with every call.
#include <optional>
#include <string_view>

namespace quillar {

enum class Family {
    KV20,  // main and rear camera; combined files possible; telemetry in a "gps0" box
    KV21,  // front and rear camera; telemetry appended after the last box
};

// Product words, named after the shortcut files the recorder family leaves on its cards.
inline constexpr std::string_view kKV20ProductWord = "KV20GW_KV20GS_Viewer_download";
inline constexpr std::string_view kKV21ProductWord = "KV21GW_download";

// "kv20" or "kv21", as the command line and the JSON output spell it.
constexpr std::string_view FamilyName(Family family) {
    return family == Family::KV20 ? "kv20" : "kv21";
}

// The family of a name as FamilyName spells it (lower case only); empty for anything else.
constexpr std::optional<Family> FamilyFromName(std::string_view name) {
    if (name == "kv20") return Family::KV20;
    if (name == "kv21") return Family::KV21;
    return std::nullopt;
}

// The family of a product word; empty for an unknown or empty word.
constexpr std::optional<Family> FamilyOfProductWord(std::string_view word) {
    if (word == kKV20ProductWord) return Family::KV20;
    if (word == kKV21ProductWord) return Family::KV21;
    return std::nullopt;
}

// The product word of a family.
constexpr std::string_view ProductWordOf(Family family) {
    return family == Family::KV20 ? kKV20ProductWord : kKV21ProductWord;
}

}  // namespace quillar
