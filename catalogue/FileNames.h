#pragma once
// The recorder's file-name grammar: which names are recordings, which camera a file belongs to,
// the trigger and flags a name carries, the display name of a recording and the search for the
// other camera's file of the same recording.
//
// The grammar differs between the product families, so it is an object made for one family
// (NameGrammar::Of); the free functions take the family and ask its grammar. Names are file
// names without a folder, as UTF-8; the grammar itself is ASCII. All functions are thread-safe
// (each family's patterns are compiled once, on first use), and two families can be used side by
// side.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mp4/Family.h"

namespace quillar {

// Why a recording was made. Functions below return these values as plain ints; -1 is "none".
enum class TriggerCode : int {
    None = -1,
    Continuous = 0,       // A
    Impact = 1,           // G
    Manual = 2,           // M
    Parking = 3,          // P
    ParkingImpact = 4,    // S
    SpeedCamera = 5,      // O
    Radar = 6,            // R
    TimeLapse = 7,        // T
    TimeLapseImpact = 8,  // U
};
constexpr int operator+(TriggerCode c) { return static_cast<int>(c); }

// One bit per trigger kind; parking and time-lapse share 0x08, their impacts 0x10.
using TriggerBits = std::uint32_t;
constexpr TriggerBits kBitContinuous = 0x01;
constexpr TriggerBits kBitManual = 0x02;
constexpr TriggerBits kBitImpact = 0x04;
constexpr TriggerBits kBitParking = 0x08;
constexpr TriggerBits kBitParkingImpact = 0x10;
constexpr TriggerBits kBitSpeedCamera = 0x20;
constexpr TriggerBits kBitRadar = 0x40;

class FolderIndex;

// The grammar of one product family. Made once per family and shared (NameGrammar::Of); every
// member is const and thread-safe.
class NameGrammar {
  public:
    // The grammar of `family`, compiled on first use.
    static const NameGrammar& Of(Family family);

    Family family() const { return family_; }

    // The "J" prefix of joined recordings ("JM01_" etc.) occurs in the name and the trigger
    // check holds.
    bool IsPrefixedName(std::string_view name) const;
    // A KV20 movie holding both pictures ("001_123456_G.MP4"). Never true in the KV21 family.
    bool IsCombinedName(std::string_view name) const;
    // Front (main) camera movie; in the KV20 family also a combined movie.
    bool IsFrontName(std::string_view name) const;
    // Rear camera movie (never a combined movie).
    bool IsRearName(std::string_view name) const;
    // Front or rear movie; in the KV20 family also a combined movie.
    bool IsCameraName(std::string_view name) const;
    // Three digits, "_", and the trigger check holds.
    bool IsNumberedName(std::string_view name) const;
    // A path worth listing: IsCameraName of its file name and an extension ".MP4" in any case.
    bool IsListableMovie(const std::filesystem::path& path) const;

    // Trigger of the trigger position (0..8) or -1. In the KV20 family the camera letter of a
    // "_M"/"_R" suffix is never taken for a trigger.
    int TriggerOfName(std::string_view name) const;
    // 7 (T) or 8 (U) from the time-lapse position, else -1.
    int TimeLapseOfName(std::string_view name) const;
    // 5 (O) or 6 (R) from the speed-camera position, else -1.
    int SpeedTrapOfName(std::string_view name) const;
    // The trigger check: KV20 a readable trigger; KV21 a trigger or one of the two flags.
    bool HasKnownTrigger(std::string_view name) const;
    // The recording was caused by an event (impact, manual, speed camera, ...).
    bool IsEventName(std::string_view name) const;
    // A parking recording (parking, parking impact, time-lapse, time-lapse impact).
    bool IsParkingName(std::string_view name) const;
    // Number of the UI text that names the trigger, 0 when the name has none to show.
    int TriggerTextNumber(std::string_view name) const;
    // ORs the name's trigger bits into `bits`. Always returns true.
    bool AddTriggerBits(std::string_view name, TriggerBits& bits) const;

    // Full path of the other camera's file of the same recording, or an empty path (see
    // FindPartnerFile below).
    std::filesystem::path FindPartnerFile(const std::filesystem::path& path, bool includeData,
                                          const FolderIndex& folder) const;

    struct Patterns;  // the family's compiled patterns (FileNames.cpp)

  private:
    NameGrammar(Family family, const Patterns& patterns) : family_(family), patterns_(&patterns) {}

    Family family_;
    const Patterns* patterns_;
};

// The same readings as free functions of a name and the family it belongs to.
inline bool IsPrefixedName(std::string_view name, Family family) {
    return NameGrammar::Of(family).IsPrefixedName(name);
}
inline bool IsCombinedName(std::string_view name, Family family) {
    return NameGrammar::Of(family).IsCombinedName(name);
}
inline bool IsFrontName(std::string_view name, Family family) {
    return NameGrammar::Of(family).IsFrontName(name);
}
inline bool IsRearName(std::string_view name, Family family) {
    return NameGrammar::Of(family).IsRearName(name);
}
inline bool IsCameraName(std::string_view name, Family family) {
    return NameGrammar::Of(family).IsCameraName(name);
}
inline bool IsNumberedName(std::string_view name, Family family) {
    return NameGrammar::Of(family).IsNumberedName(name);
}
inline bool IsListableMovie(const std::filesystem::path& path, Family family) {
    return NameGrammar::Of(family).IsListableMovie(path);
}
inline int TriggerOfName(std::string_view name, Family family) {
    return NameGrammar::Of(family).TriggerOfName(name);
}
inline int TimeLapseOfName(std::string_view name, Family family) {
    return NameGrammar::Of(family).TimeLapseOfName(name);
}
inline int SpeedTrapOfName(std::string_view name, Family family) {
    return NameGrammar::Of(family).SpeedTrapOfName(name);
}
inline bool HasKnownTrigger(std::string_view name, Family family) {
    return NameGrammar::Of(family).HasKnownTrigger(name);
}
inline bool IsEventName(std::string_view name, Family family) {
    return NameGrammar::Of(family).IsEventName(name);
}
inline bool IsParkingName(std::string_view name, Family family) {
    return NameGrammar::Of(family).IsParkingName(name);
}
inline int TriggerTextNumber(std::string_view name, Family family) {
    return NameGrammar::Of(family).TriggerTextNumber(name);
}
inline bool AddTriggerBits(std::string_view name, TriggerBits& bits, Family family) {
    return NameGrammar::Of(family).AddTriggerBits(name, bits);
}

// KV21-grammar front (rear) movie or ".DAT" data file, whatever the product family.
bool IsFrontMovieOrData(std::string_view name);
bool IsRearMovieOrData(std::string_view name);
// Display name: the name without camera suffix and extension ("001_123456G_M.MP4" ->
// "001_123456G"; a combined name keeps its trigger letter).
std::string RecordingName(std::string_view name);

// The names in one folder, read once and folded for case, so that candidate names can be looked
// up without a system call each and found whatever case they have on disk (the recorder's card
// is FAT, where names match without regard to case).
class FolderIndex {
  public:
    FolderIndex() = default;
    // Lists `folder` (files only). An unreadable folder gives an empty index.
    explicit FolderIndex(const std::filesystem::path& folder);
    // Builds the index from names already listed.
    FolderIndex(const std::filesystem::path& folder, const std::vector<std::string>& fileNames);

    const std::filesystem::path& folder() const { return folder_; }
    // The name as it stands on disk that equals `name` without regard to (ASCII) case: `name`
    // itself when that exists exactly, else the first such name in code-unit order; empty when
    // none exists.
    std::string Find(std::string_view name) const;

  private:
    // Lookups by a folded view, without making a string per candidate name.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    void Add(const std::string& name);
    std::filesystem::path folder_;
    std::unordered_map<std::string, std::vector<std::string>, Hash, std::equal_to<>> byFolded_;
};

// Full path of the other camera's file of the same recording, or an empty path. Candidates vary
// the trigger letter, the KV21 flags and extension and the start time by up to ten seconds either
// way (across midnight in both directions); the first that exists (without regard to case) wins
// and is returned as named on disk. A combined movie holds both pictures and has no partner. The
// second form looks candidates up in an index of the file's folder that the caller already holds.
std::filesystem::path FindPartnerFile(const std::filesystem::path& path, bool includeData,
                                      Family family);
std::filesystem::path FindPartnerFile(const std::filesystem::path& path, bool includeData,
                                      const FolderIndex& folder, Family family);

}  // namespace quillar
