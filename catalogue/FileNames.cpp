/*
 * Sorts recorder file names into combined, front, rear and camera files by family and reads
 * trigger codes (0 to 8) from fixed positions counted from the end of a name. All patterns are
 * compiled once in one function-local static, and NameGrammar::Of hands out one grammar per family
 * built on that family's pattern lists. Every name test rejects on one character first, then tries
 * the patterns in order, then requires a known trigger letter. FolderIndex reads a folder's file
 * names once and keys them by case-folded name, so FindPartnerFile can try dozens of candidate
 * names (camera swapped, each trigger letter, shifted times) without touching the disk for each
 * try.
 */
#include "catalogue/FileNames.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "catalogue/NamePattern.h"
#include "text/UiTextId.h"

namespace quillar {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// ASCII-only lowering: other bytes, including those of UTF-8 sequences, pass unchanged, so case
// folding never changes a name's length.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = FoldCase(c);
    return out;
}

// Compares the last tail.size() characters of `s` with `tail`, ignoring ASCII case; a `s` shorter
// than `tail` never matches.
bool EndsWithNoCase(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size()) return false;
    s.remove_prefix(s.size() - tail.size());
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (FoldCase(s[i]) != FoldCase(tail[i])) return false;
    return true;
}

// ---- patterns, compiled once -------------------------------------------------------------

// A test's patterns in the order they are tried: the base pattern, the same with its ending
// ("MP4", "DAT") in lower case and, when asked, the two "J" prefixed variants.
std::vector<NamePattern> Variants(const std::string& base, bool prefixed) {
    std::string lower = base.substr(0, base.size() - 3) + Folded(base.substr(base.size() - 3));
    std::vector<std::string> texts{base, lower};
    if (prefixed) {
        // Five characters ("J", one of M R B N, two digits, "_"), so in a prefixed name the
        // three-digit file number sits at 5 to 7 and its "_" at 8, which is where QuickReject
        // looks.
        const std::string prefix = "J[MRBN]{1,1}[0-9]{2,2}_";
        texts.push_back(prefix + base);
        texts.push_back(prefix + lower);
    }
    std::vector<NamePattern> out;
    out.reserve(texts.size());
    for (const auto& t : texts) out.emplace_back(t);
    return out;
}

}  // namespace

// One family's pattern lists; each comes from Variants and is tried in order by MatchesAny.
struct NameGrammar::Patterns {
    std::vector<NamePattern> combined, front, rear, camera;
};

namespace {

using FamilyPatterns = NameGrammar::Patterns;

struct Patterns {
    FamilyPatterns kv20, kv21;
    std::vector<NamePattern> frontMovieOrData, rearMovieOrData;
    NamePattern prefixSearch;

    // Unlike the Variants prefix, this search pattern also requires the three-digit file number
    // and its "_" after the prefix.
    Patterns() : prefixSearch("J[MRB]{1,1}[0-9]{2,2}_[0-9]{3,3}_") {
        const std::string head = "[0-9]{3,3}_[0-9]{6,6}";
        // KV20 camera names read e.g. "001_123456A_M.MP4" (number, time, trigger, "_", camera);
        // the combined form "001_123456_M.MP4" has "_" and then the trigger right before the
        // ending.
        kv20.combined = Variants(head + "_[APGSM_]{1,1}.MP4", true);
        kv20.front = Variants(head + "[APGSM_]{1,1}_[M]{1,1}.MP4", true);
        kv20.rear = Variants(head + "[APGSM_]{1,1}_[R]{1,1}.MP4", true);
        kv20.camera = Variants(head + "[APGSM_]{1,1}_[MR]{1,1}.MP4", true);
        const std::string flags = "[NT]{1,1}[NO]{1,1}";
        // KV21 adds two flag letters after the trigger, time-lapse (T or N) and speed trap (N or
        // O), so "001_123456ANN_F.MP4" has its trigger 9, lapse 8 and trap 7 characters from the
        // end.
        kv21.combined = Variants(head + "_[APGSM_]{1,1}" + flags + "_.MP4", true);
        kv21.front = Variants(head + "[APGSM_]{1,1}" + flags + "_[F]{1,1}.MP4", true);
        kv21.rear = Variants(head + "[APGSM_]{1,1}" + flags + "_[R]{1,1}.MP4", true);
        kv21.camera = Variants(head + "[APGSM_]{1,1}" + flags + "_[FR]{1,1}.MP4", true);
        // Front and rear lists for the data tests: movie and .DAT variants without the "J" prefix,
        // in KV21 layout only.
        for (char cam : {'F', 'R'}) {
            std::string movie = head + "[APGSM_]{1,1}" + flags + "_[" + cam + "]{1,1}.MP4";
            std::string data = head + "[APGSM_]{1,1}" + flags + "_[" + cam + "]{1,1}.DAT";
            auto rx = Variants(movie, false);
            auto rxData = Variants(data, false);
            rx.insert(rx.end(), rxData.begin(), rxData.end());
            (cam == 'F' ? frontMovieOrData : rearMovieOrData) = std::move(rx);
        }
    }
};

const Patterns& ThePatterns() {
    // Built on first use only; C++ initialises a function-local static once even when threads race
    // to it.
    static const Patterns patterns;
    return patterns;
}

}  // namespace

// Two grammars exist for the whole run; any family other than KV20 gets the KV21 grammar, and
// callers may keep the returned reference.
const NameGrammar& NameGrammar::Of(Family family) {
    static const NameGrammar kv20(Family::KV20, ThePatterns().kv20);
    static const NameGrammar kv21(Family::KV21, ThePatterns().kv21);
    return family == Family::KV20 ? kv20 : kv21;
}

namespace {

// The first pattern that matches ends the search; an empty list matches nothing.
bool MatchesAny(std::string_view name, const std::vector<NamePattern>& patterns) {
    for (const auto& pattern : patterns)
        if (pattern.Match(name)) return true;
    return false;
}

// ---- trigger reading ---------------------------------------------------------------------

int CodeOfLetter(char c) {
    // One code table for both families: A 0, G 1, M 2, P 3, S 4, O 5, R 6, T 7, U 8; -1 for any
    // other letter.
    switch (c) {
        case 'A':
            return 0;
        case 'G':
            return 1;
        case 'M':
            return 2;
        case 'P':
            return 3;
        case 'S':
            return 4;
        case 'O':
            return 5;
        case 'R':
            return 6;
        case 'T':
            return 7;
        case 'U':
            return 8;
        default:
            return -1;
    }
}

// The letter in the KV20 trigger position, or 0. A name ending "_M.MP4"/"_R.MP4" carries its
// trigger before that suffix; only the combined form (digits right before "_M.MP4", where the
// "M" is the trigger itself) reads the letter before ".MP4". A camera letter is never a trigger,
// so "001_123456__M.MP4" has none.
char Kv20TriggerLetter(std::string_view name) {
    const std::size_t n = name.size();
    // "001_123456A_M.MP4": n is 17 and name[10] is 'A', a trigger. For "001_123456_M.MP4" name[9]
    // is the digit '6', so the code falls through and reads 'M' before ".MP4".
    if (EndsWithNoCase(name, "_M.MP4") || EndsWithNoCase(name, "_R.MP4")) {
        if (n < 7) return 0;
        const char c = name[n - 7];
        if (CodeOfLetter(c) >= 0) return c;
        if (!IsDigit(c)) return 0;
    }
    // Combined names not ending in "_M" or "_R", e.g. "001_123456_A.MP4", take the letter right
    // before ".MP4".
    if (n >= 5 && EndsWithNoCase(name, ".MP4")) return name[n - 5];
    return 0;
}

int Kv21Trigger(std::string_view name) {
    // Names shorter than nine characters have no trigger position; only the five ordinary trigger
    // letters count here.
    if (name.size() < 9) return -1;
    switch (name[name.size() - 9]) {
        case 'A':
            return 0;
        case 'M':
            return 2;
        case 'G':
            return 1;
        case 'P':
            return 3;
        case 'S':
            return 4;
        default:
            return -1;
    }
}
// The time-lapse flag eight characters from the end: 'T' gives code 7, 'U' code 8.
int Kv21TimeLapse(std::string_view name) {
    if (name.size() < 8) return -1;
    const char c = name[name.size() - 8];
    return c == 'T' ? 7 : c == 'U' ? 8 : -1;
}
// The speed-trap flag seven characters from the end: 'O' gives code 5, 'R' code 6.
int Kv21SpeedTrap(std::string_view name) {
    if (name.size() < 7) return -1;
    const char c = name[name.size() - 7];
    return c == 'O' ? 5 : c == 'R' ? 6 : -1;
}
// A KV21 name has a known trigger when any one of its three flag positions holds a recognised
// letter.
bool Kv21Check(std::string_view name) {
    return Kv21Trigger(name) != -1 || Kv21TimeLapse(name) != -1 || Kv21SpeedTrap(name) != -1;
}

// Names whose character after the file number (or after prefix and file number) is not "_" are
// rejected before any pattern is tried.
bool QuickReject(const NameGrammar& grammar, std::string_view name) {
    // Index 8 for prefixed names and 3 otherwise holds the "_" after the file number; a name too
    // short to reach that index is left to the patterns.
    const std::size_t p = grammar.IsPrefixedName(name) ? 8 : 3;
    return name.size() > p && name[p] != '_';
}

// The one-character rejection runs first, then the patterns, then the trigger check.
bool Classify(const NameGrammar& grammar, std::string_view name,
              const std::vector<NamePattern>& patterns) {
    if (QuickReject(grammar, name)) return false;
    return MatchesAny(name, patterns) && grammar.HasKnownTrigger(name);
}

// The KV21-grammar data tests, whatever the family. The quick rejection looks for the "J" prefix
// as the KV21 grammar reads it.
bool ClassifyData(std::string_view name, const std::vector<NamePattern>& patterns) {
    // Uses the KV21 grammar's prefix test whatever the family, so the rejection index is the same
    // for KV20 and KV21 names.
    if (QuickReject(NameGrammar::Of(Family::KV21), name)) return false;
    return MatchesAny(name, patterns) && Kv21Check(name);
}

}  // namespace

// ---- tests -------------------------------------------------------------------------------

bool NameGrammar::IsPrefixedName(std::string_view name) const {
    // Both the prefix search and a known trigger are needed. QuickReject calls this for every name
    // it tests, so the trigger is read twice on that path.
    return ThePatterns().prefixSearch.Search(name) && HasKnownTrigger(name);
}

bool NameGrammar::IsCombinedName(std::string_view name) const { return Classify(*this, name, patterns_->combined); }

// In KV20 a combined name also passes as a front name; IsRearName has no such fallback.
bool NameGrammar::IsFrontName(std::string_view name) const {
    if (Classify(*this, name, patterns_->front)) return true;
    return family_ == Family::KV20 && IsCombinedName(name);
}

bool NameGrammar::IsRearName(std::string_view name) const { return Classify(*this, name, patterns_->rear); }

bool NameGrammar::IsCameraName(std::string_view name) const {
    if (Classify(*this, name, patterns_->camera)) return true;
    return family_ == Family::KV20 && IsCombinedName(name);
}

bool IsFrontMovieOrData(std::string_view name) {
    return ClassifyData(name, ThePatterns().frontMovieOrData);
}

bool IsRearMovieOrData(std::string_view name) {
    return ClassifyData(name, ThePatterns().rearMovieOrData);
}

// Only unprefixed names qualify: they must start with three digits and "_", so a leading "J"
// fails.
bool NameGrammar::IsNumberedName(std::string_view name) const {
    if (name.size() < 4) return false;
    if (!IsDigit(name[0]) || !IsDigit(name[1]) || !IsDigit(name[2]) || name[3] != '_') return false;
    return HasKnownTrigger(name);
}

bool NameGrammar::IsListableMovie(const std::filesystem::path& path) const {
    // The file name and its extension as path::filename() and path::extension() give them,
    // read in place: a scan asks for every file of the card.
    const std::string_view full = path.native();
    // Only '/' separates folders here; the name is a view into the path's own storage and must not
    // outlive `path`.
    const std::size_t slash = full.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? full : full.substr(slash + 1);
    if (!IsCameraName(name)) return false;
    const std::size_t dot = name.rfind('.');
    const std::string_view ext =
        dot == std::string_view::npos || dot == 0 || name == ".." ? std::string_view() : name.substr(dot);
    // Exactly four characters equal to ".MP4" in any case; ".MP45" or ".MP" fail.
    return ext.size() == 4 && EndsWithNoCase(ext, ".MP4");
}

int NameGrammar::TriggerOfName(std::string_view name) const {
    // KV20 reads its one trigger letter in place; KV21 reads only the position nine from the end,
    // so its lapse and trap flags give -1 here.
    if (family_ == Family::KV20) return CodeOfLetter(Kv20TriggerLetter(name));
    return Kv21Trigger(name);
}

// In KV20 time-lapse is not a separate flag but the trigger letter itself (T or U).
int NameGrammar::TimeLapseOfName(std::string_view name) const {
    if (family_ == Family::KV20) {
        const int code = CodeOfLetter(Kv20TriggerLetter(name));
        return (code == 7 || code == 8) ? code : -1;
    }
    return Kv21TimeLapse(name);
}

int NameGrammar::SpeedTrapOfName(std::string_view name) const {
    if (family_ == Family::KV20) {
        const int code = CodeOfLetter(Kv20TriggerLetter(name));
        return (code == 5 || code == 6) ? code : -1;
    }
    return Kv21SpeedTrap(name);
}

bool NameGrammar::HasKnownTrigger(std::string_view name) const {
    if (family_ == Family::KV20) return TriggerOfName(name) != -1;
    return Kv21Check(name);
}

// Event recordings are impact (1), manual (2), parking impact (4), the speed codes 5 and 6 and the
// code 8. KV21 reads codes 5 and 6 from the trap flag, and 8 does not count there.
bool NameGrammar::IsEventName(std::string_view name) const {
    if (family_ == Family::KV20) {
        switch (TriggerOfName(name)) {
            case 1:
            case 2:
            case 4:
            case 5:
            case 6:
            case 8:
                return true;
            default:
                return false;
        }
    }
    const int trigger = Kv21Trigger(name);
    const int trap = Kv21SpeedTrap(name);
    return trigger == 1 || trigger == 2 || trigger == 4 || trap == 5 || trap == 6;
}

// Parking covers codes 3, 4, 7 and 8. For KV21 the separate lapse flag counts too, so any 'T' in
// the lapse position marks a parking recording.
bool NameGrammar::IsParkingName(std::string_view name) const {
    const int trigger = TriggerOfName(name);
    if (trigger == 3 || trigger == 4 || trigger == 7 || trigger == 8) return true;
    const int lapse = TimeLapseOfName(name);
    return lapse == 7 || lapse == 8;
}

// Returns 0 when there is no text. KV20 names of 13 characters or fewer get 0 before their code is
// read; codes 5 to 8 have texts only in KV20, and 7 and 8 reuse the parking texts.
int NameGrammar::TriggerTextNumber(std::string_view name) const {
    const int code = TriggerOfName(name);
    if (family_ == Family::KV20 && name.size() <= 13) return 0;
    switch (code) {
        case 0:
            return uitext::kTriggerContinuous;
        case 1:
            return uitext::kTriggerImpact;
        case 2:
            return uitext::kTriggerManual;
        case 3:
            return uitext::kTriggerParking;
        case 4:
            return uitext::kTriggerParkingImpact;
        default:
            break;
    }
    if (family_ != Family::KV20) return 0;
    switch (code) {
        case 5:
            return uitext::kTriggerSpeedCamera;
        case 6:
            return uitext::kTriggerRadar;
        case 7:
            return uitext::kTriggerParking;
        case 8:
            return uitext::kTriggerParkingImpact;
        default:
            return 0;
    }
}

bool NameGrammar::AddTriggerBits(std::string_view name, TriggerBits& bits) const {
    // Indexed by trigger code 0 to 8; codes 7 and 8 map back to the parking and parking impact
    // bits.
    static constexpr std::array<TriggerBits, 9> kBits{
        kBitContinuous,  kBitImpact, kBitManual,  kBitParking,      kBitParkingImpact,
        kBitSpeedCamera, kBitRadar,  kBitParking, kBitParkingImpact};
    const int code = TriggerOfName(name);
    // Only adds bits and never clears any. A name with no trigger leaves `bits` unchanged, and the
    // function returns true in every case.
    if (code >= 0) bits |= kBits[static_cast<std::size_t>(code)];
    if (family_ != Family::KV20) {
        const int trap = Kv21SpeedTrap(name);
        if (trap == 5) bits |= kBitSpeedCamera;
        if (trap == 6) bits |= kBitRadar;
    }
    return true;
}

// Cuts at the first dot and also drops a "_<letter>" camera suffix: "001_123456A_M.MP4" and its
// "_R" partner both give "001_123456A", while the combined "001_123456_M.MP4" keeps
// "001_123456_M".
std::string RecordingName(std::string_view name) {
    const std::size_t d = name.find('.');
    if (d == std::string_view::npos || d == 0) return std::string(name);
    if (d >= 4 && IsAsciiLetter(name[d - 3]) && name[d - 2] == '_')
        return std::string(name.substr(0, d - 2));
    return std::string(name.substr(0, d));
}

// ---- folder index ------------------------------------------------------------------------

FolderIndex::FolderIndex(const std::filesystem::path& folder) : folder_(folder) {
    std::error_code ec;
    // An empty folder lists the current directory, while folder_ stays empty.
    const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
    std::filesystem::directory_iterator it(where, ec), end;
    std::vector<std::string> names;
    // A listing error ends the scan quietly with the names read so far; an entry whose type cannot
    // be read is kept as a file.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc)) continue;
        names.push_back(it->path().filename().string());
    }
    // Sorting makes each folded bucket hold its names in ascending order, so Find's
    // case-insensitive fallback always picks the same name.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) Add(n);
}

// Builds the index from given names without reading the disk, with the same sorting as the listing
// constructor.
FolderIndex::FolderIndex(const std::filesystem::path& folder,
                         const std::vector<std::string>& fileNames)
    : folder_(folder) {
    std::vector<std::string> names = fileNames;
    std::sort(names.begin(), names.end());
    for (const auto& n : names) Add(n);
}

// Names that differ only in case share one bucket; duplicates are kept.
void FolderIndex::Add(const std::string& name) { byFolded_[Folded(name)].push_back(name); }

std::string FolderIndex::Find(std::string_view name) const {
    // Recorder names are short: they are folded on the stack.
    char buffer[128];
    std::string folded;
    std::string_view key;
    // Names of up to 128 characters are folded into the stack buffer; longer ones fall back to an
    // allocated copy.
    if (name.size() <= sizeof buffer) {
        for (std::size_t i = 0; i < name.size(); ++i) buffer[i] = FoldCase(name[i]);
        key = std::string_view(buffer, name.size());
    } else {
        folded = Folded(name);
        key = folded;
    }
    auto it = byFolded_.find(key);
    if (it == byFolded_.end()) return {};
    // An exact-case match wins; otherwise the lowest name in sort order that folds to the same
    // key. An empty string means no match.
    for (const auto& n : it->second)
        if (n == name) return n;
    return it->second.front();
}

// ---- partner search ----------------------------------------------------------------------

std::filesystem::path FindPartnerFile(const std::filesystem::path& path, bool includeData,
                                      Family family) {
    // Reads the whole parent folder on every call; when many files are paired, the overload taking
    // a prebuilt FolderIndex avoids repeated listings.
    return NameGrammar::Of(family).FindPartnerFile(path, includeData, FolderIndex(path.parent_path()));
}

std::filesystem::path FindPartnerFile(const std::filesystem::path& path, bool includeData,
                                      const FolderIndex& folder, Family family) {
    return NameGrammar::Of(family).FindPartnerFile(path, includeData, folder);
}

std::filesystem::path NameGrammar::FindPartnerFile(const std::filesystem::path& path,
                                                   bool includeData,
                                                   const FolderIndex& folder) const {
    const std::string name = path.filename().string();
    const bool kv20 = family_ == Family::KV20;
    // A combined movie holds both pictures; its name has no camera letter to swap, and the
    // candidates would only name other recordings.
    if (kv20 && IsCombinedName(name)) return {};

    const std::size_t n = name.size();
    // Where the six time digits start: index 4 after "NNN_", index 9 after a "J" prefix and file
    // number, else 0.
    const std::size_t skip = IsNumberedName(name) ? 4 : IsPrefixedName(name) ? 9 : 0;
    // KV20 reads as deep as n-7 (its trigger) and KV21 as deep as n-9, so shorter names cannot be
    // varied.
    const std::size_t lowest = kv20 ? 7 : 9;  // deepest position read from the end
    if (n < lowest || n < skip + 6) return {};

    // Start time and the shifted times to try, +1, -1, +2, -2, ... +10, -10 seconds. Both
    // directions wrap around midnight, so that a recording whose files straddle 00:00:00 pairs
    // whichever of its files is listed first.
    bool hasTime = true;
    // A name without six time digits is tried only at its own time.
    for (std::size_t i = skip; i < skip + 6; ++i) hasTime = hasTime && IsDigit(name[i]);
    std::vector<std::array<char, 6>> shifted;
    if (hasTime) {
        shifted.reserve(20);
        auto two = [&](std::size_t i) { return (name[i] - '0') * 10 + (name[i + 1] - '0'); };
        // The time in seconds: "235959" gives 86399. Then push(86400) wraps to "000000", and for
        // "000000" push(0 - 1 + 86400) gives "235959".
        const int t = two(skip) * 3600 + two(skip + 2) * 60 + two(skip + 4);
        auto push = [&](int s) {
            const int h = (s / 3600) % 24, m = (s / 60) % 60, sec = s % 60;
            shifted.push_back({static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10),
                               static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10),
                               static_cast<char>('0' + sec / 10),
                               static_cast<char>('0' + sec % 10)});
        };
        for (int k = 1; k <= 10; ++k) {
            push(t + k);
            push(t - k + 86400);
        }
    }

    std::string base = name;
    // The camera letter five characters from the end is swapped; any other letter stays, so the
    // candidate keeps the same camera.
    char& camera = base[n - 5];
    if (kv20) {
        if (camera == 'M')
            camera = 'R';
        else if (camera == 'R')
            camera = 'M';
    } else {
        if (camera == 'F')
            camera = 'R';
        else if (camera == 'R')
            camera = 'F';
    }

    // One candidate buffer, changed in place: trying a name allocates nothing.
    std::string found;
    std::string candidate = base;
    // Tries the exact time first, then each shifted time in order. On failure the original digits
    // are restored so the next trigger variant starts from them.
    auto tryTimes = [&]() {
        found = folder.Find(candidate);
        if (!found.empty()) return true;
        char original[6];
        std::copy_n(candidate.begin() + static_cast<std::ptrdiff_t>(skip), 6, original);
        for (const auto& time : shifted) {
            std::copy(time.begin(), time.end(), candidate.begin() + static_cast<std::ptrdiff_t>(skip));
            found = folder.Find(candidate);
            if (!found.empty()) return true;
        }
        std::copy_n(original, 6, candidate.begin() + static_cast<std::ptrdiff_t>(skip));
        return false;
    };

    // Trigger letters are tried in this order, and the first name found wins. KV20 replaces only
    // its trigger letter, so the time-lapse and speed letters are never tried.
    const char triggers[] = {'A', 'G', 'M', 'P', 'S'};
    if (kv20) {
        for (char trigger : triggers) {
            candidate.assign(base);
            candidate[n - 7] = trigger;
            if (tryTimes()) return path.parent_path() / found;
        }
        return {};
    }
    // Five triggers, two lapse flags and three trap flags give 30 candidates (60 with data files),
    // each tried at up to 21 times. The lower-case endings still find upper-case files because the
    // lookup ignores case.
    for (char trigger : triggers) {
        for (char lapse : {'T', 'N'}) {
            for (char trap : {'O', 'N', '_'}) {
                for (const char* ext : {".mp4", ".dat"}) {
                    if (ext[1] == 'd' && !includeData) continue;
                    candidate.assign(base);
                    candidate[n - 9] = trigger;
                    candidate[n - 8] = lapse;
                    candidate[n - 7] = trap;
                    candidate.replace(n - 4, 4, ext);
                    // Joins the name as stored in the folder, with its real case, to the input's
                    // parent folder.
                    if (tryTimes()) return path.parent_path() / found;
                }
            }
        }
    }
    return {};
}

}  // namespace quillar
